/*
 * Answers the element text layout's requests from the window's text system and feeds the resulting
 * sizes to the layout engine. A pass starts in compute_layout; for a text leaf the engine calls
 * TextMeasurer, which turns the node into a TextInput and runs measure_text, and that comes back
 * to SystemText for run widths, layouts and line metrics. The elisions kept live in the
 * TextSystem, to which SystemText holds only a reference, so several SystemText objects over one
 * system share them.
 */
#include "runtime/commit/system_text.h"

#include <cstring>
#include <utility>

#include "quarl_base/fatal.h"
#include "text/cursor.h"
#include "text/engine/layout.h"
#include "text/hash.h"

namespace quarl::runtime::text_layout {

namespace {

// No result when every block is of kind 0, so such text gets the same elision key as text without
// blocks.
std::optional<std::span<const edit::model::Block>> blocks_of(const TextInput& input) {
  if (!input.has_blocks()) return std::nullopt;
  return input.blocks;
}

// The text system places lines at the start, the centre or the end and does not justify: a
// justified text keeps to the start, as the line a justification cannot stretch does.
text::Align text_align(Align a) {
  switch (a) {
    case Align::Centre:
      return text::Align::Center;
    case Align::End:
      return text::Align::End;
    case Align::Start:
    case Align::Justified:
      break;
  }
  return text::Align::Start;
}

}  // namespace

// r.input is read unchecked and must be set. The elision probes switch the boxes off: they move
// the spans onto the cut text, but not the box offsets.
SystemText::Layout SystemText::layout(const Request& r) {
  const TextInput& in = *r.input;
  static const tok::Font kDefault{};
  const std::span<const edit::model::Block> blocks =
      in.has_blocks() ? in.blocks : std::span<const edit::model::Block>{};
  return text_.layout_keyed(
      {.text = r.text,
       .font = in.font ? *in.font : kDefault,
       .scale = r.scale,
       .max_width = r.wrap_width,
       .spans = r.spans,
       .blocks = blocks,
       .pills = r.with_boxes ? in.boxes : std::span<const text::span::PillChip>{},
       .alignment = text_align(r.alignment),
       .secure = in.break_anywhere,
       .cacheable = r.cacheable,
       .key = r.key,
       .near = in.near,
       .shown = in.shown});
}

// The node must have a text; measure checks that before it calls. The result points into the
// node's text specification and must not outlive it.
TextInput SystemText::input_of(const types::Node& node) {
  TextInput in = text_layout::input_of(**node.text);
  // A long text of no input, on several lines or wrapped, is laid out as if its caret stood at
  // its start, and where it is shown; shorter, elided or clamped ones, and single lines, whole.
  if (!in.near && !node.input && in.text.size() >= text::engine::kWindowFrom && !in.elide &&
      in.max_lines == 0 && !in.concealed &&
      (in.wrap || std::memchr(in.text.data(), '\n', in.text.size()) != nullptr))
    in.near = 0;
  if (in.near && !text_.shown.empty()) {
    if (const auto it = text_.shown.find(node.id.value); it != text_.shown.end()) {
      in.shown = std::pair(static_cast<std::uint32_t>(it->second.bytes.first),
                           static_cast<std::uint32_t>(it->second.bytes.second));
    }
  }
  return in;
}

// The width is the gap between the stop at run_offset and the next one: with stops at x 0, 7, 15
// and 20, the second gives 8. height is written only on success; without a result, measure_text
// lays the text out the ordinary way.
std::optional<float> SystemText::run_width(const TextInput& input, float scale, float& height) {
  if (!input.run || !input.font) return std::nullopt;
  const Rc<text::run::RunLayout> run =
      text_.run_layout({input.run, input.run_key}, *input.font, scale);
  if (!run || run->stops.size() < 2) return std::nullopt;
  const text::run::Stop* stop = run->stop(input.run_offset);
  // The last grapheme has no next one to measure against.
  if (stop == nullptr || stop + 1 == &run->stops.back()) return std::nullopt;
  height = run->layout ? run->layout->height() : 0.0f;
  return (stop + 1)->x - stop->x;
}

// Gives the layout of the whole run, not of the piece at run_offset; the offset only has to have a
// stop.
std::optional<SystemText::Layout> SystemText::run_full_layout(const TextInput& input, float scale) {
  if (!input.run || !input.font) return std::nullopt;
  const Rc<text::run::RunLayout> run =
      text_.run_layout({input.run, input.run_key}, *input.font, scale);
  if (!run || run->stops.empty()) return std::nullopt;
  const text::run::Stop* stop = run->stop(input.run_offset);
  if (stop == nullptr) return std::nullopt;
  return run->layout;
}

// The width goes unused, so one shape key serves every width; elide_key mixes the width in.
std::uint64_t SystemText::shape_key(const TextInput& input, float scale, float) {
  static const tok::Font kDefault{};
  return text::hash::shape_key(input.text, input.spans, input.font ? *input.font : kDefault,
                               input.break_anywhere, scale, input.boxes);
}

// kind keeps the two meanings of parameter apart: 0 comes with an elide mode, 1 with a line limit.
// Without it, a cut in the middle (mode 1) and a clamp to one line could share a key.
std::uint64_t SystemText::elide_key(std::uint64_t shape, std::uint8_t kind, std::uint32_t parameter,
                                    Align alignment, const TextInput& input, float width_px) {
  return text::hash::elide_key(shape, kind, parameter, width_px, std::to_underlying(alignment),
                               blocks_of(input));
}

std::optional<std::pair<SystemText::Layout, Elision>> SystemText::find_elision(std::uint64_t key) {
  auto it = text_.elisions().find(key);
  if (it == text_.elisions().end()) return std::nullopt;
  // A hit gets the current commit count, the same stamp a newly kept entry receives.
  it->second.stamp = text_.commits();
  const text::layout_cache::CachedElision& c = it->second.value;
  return std::pair(c.layout,
                   Elision{static_cast<std::uint32_t>(c.start), static_cast<std::uint32_t>(c.end)});
}

void SystemText::keep_elision(std::uint64_t key, const Layout& layout, Elision cut,
                              std::uint64_t shape, std::uint32_t cost) {
  text::layout_cache::Entry<text::layout_cache::CachedElision> entry;
  entry.value = {layout, cut.start, cut.end};
  // Records the shape key of the uncut text rather than the entry's own map key, which ties
  // elisions of one shape at several widths together.
  entry.key = shape;
  entry.stamp = text_.commits();
  entry.bytes = cost;
  text_.elisions().insert_or_assign(key, std::move(entry));
}

Metrics SystemText::metrics(const Layout& layout) {
  Metrics m;
  if (!layout) return m;
  m.width = layout->width();
  m.height = layout->height();
  for (const text::engine::Line& line : layout->lines()) {
    // The widest line with trailing whitespace need not be the widest without it, so this maximum
    // is taken separately. A NaN sum fails the comparison inside std::max and leaves the maximum
    // as it was.
    m.full_width = std::max(m.full_width, line.advance + line.trailing_whitespace);
  }
  return m;
}

// Nothing is checked here: the layout must not be empty and i must be below line_count.
LineInfo SystemText::line(const Layout& layout, std::size_t i) {
  const text::engine::Line& l = layout->lines()[i];
  return {static_cast<std::uint32_t>(l.start),
          static_cast<std::uint32_t>(l.end),
          l.offset + l.start_offset,
          l.advance,
          l.trailing_whitespace,
          l.top + l.line_height};
}

float SystemText::caret_x(const Layout& layout, std::uint32_t byte, float caret_width) {
  if (!layout) return 0.0f;
  const std::size_t index = std::min<std::size_t>(byte, layout->text().size());
  return static_cast<float>(text::cursor::cursor_geometry(
                                {index, text::engine::Affinity::Downstream}, *layout, caret_width)
                                .x0);
}

quarl_layout::style::Size<float> TextMeasurer::measure(
    std::uint32_t node, const quarl_layout::style::Size<quarl_layout::engine::Opt>& known,
    const quarl_layout::style::Size<quarl_layout::engine::AvailableSpace>& available) {
  if (node >= nodes_.size() || !nodes_[node].text)
    quarl::fatal("text measure: a measured leaf without text");
  const TextInput input = text_.input_of(nodes_[node]);
  using Kind = quarl_layout::engine::AvailableSpace::Kind;
  const Space space = available.width.kind == Kind::Definite     ? Space::Definite
                      : available.width.kind == Kind::MinContent ? Space::MinContent
                                                                 : Space::MaxContent;
  // The width value is passed for every kind of space, but measure_text reads it only when the
  // space is definite.
  const Measured m =
      measure_text(text_, input, scale_, known.width, known.height, space, available.width.value);
  return {m.width, m.height};
}

void compute_layout(quarl_layout::store::LayoutStore& store, std::uint32_t root,
                    quarl_layout::style::Size<quarl_layout::engine::AvailableSpace> available,
                    std::span<const types::Node> nodes, text::TextSystem& text, float scale) {
  // Declared before the view that takes its address, so that it outlives the view.
  TextMeasurer measurer(nodes, text, scale);
  quarl_layout::view::LayoutStoreView view(store, &measurer);
  quarl_layout::view::compute_layout(view, root, available);
}

}  // namespace quarl::runtime::text_layout
