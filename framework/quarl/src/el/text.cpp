// Text elements, text inputs and their builders.
#include <algorithm>
#include <utility>

#include "el/el.h"
#include "el/input.h"

namespace quarl::el {
namespace {

using edit::model::Block;

// No marks, no composition, only plain paragraphs.
bool plain_model(const edit::TextEdit& e) {
  return e.marks.empty() && !e.preedit &&
         std::all_of(e.blocks.begin(), e.blocks.end(),
                     [](const Block& b) { return b.kind == Block::kParagraph; });
}

}  // namespace

El text(std::string_view content) {
  El e;
  e.b_->role_ = "text";
  e.b_->text_.emplace(text_spec::TextSpec(content));
  return e;
}

// Builds the input from a copy of the model, so the caller's edit is untouched. It starts out
// multi-line and wrapping; single_line switches that afterwards.
El text_input(const edit::TextEdit& model, const tok::Font& font) {
  edit::TextEdit edit = model;
  edit.line_mode = edit::model::LineMode::Multi;
  edit.sync_invariants();
  // Shown as it is unless concealed or composing: a long text is not copied once more for it.
  El e = edit.secure || edit.preedit ? text(edit.display().text) : text(edit.text.view());
  text_spec::TextSpec& shown = e.b_->text_->make_mut();
  shown.font = font;
  e.b_->role_ = "textbox";
  if (edit.secure) e.a11y_mut().secret = true;
  shown.wrap = true;
  shown.secure_flag = edit.secure;
  shown.concealed = edit.secure;
  // The caret is an index into the edit's text while the element shows the display text, hence the
  // conversion. It has to be read before the edit is moved into the input below.
  shown.near = edit.display_index(edit.caret);
  e.b_->input_ = std::make_unique<InputSpec>();
  e.b_->input_->edit = std::move(edit);
  // Pills come first, because sync_input_rich reads the chips' colours and ranges from the text
  // spec.
  e.sync_input_pills();
  e.sync_input_rich();
  return e;
}

void El::set_on_edit(InputSpec& input, Closure<edit::TextEdit&(states::States&)> handler) {
  input.on_edit = std::move(handler);
}

El&& El::font(tok::Font f) && {
  if (text_spec::TextSpec* style = own_text()) {
    style->font = std::move(f);
    // The font's weight goes into the rich spans, so they are rebuilt for the new font.
    if (b_->input_) sync_input_rich();
  }
  return std::move(*this);
}

El&& El::color(color::Color c) && {
  if (text_spec::TextSpec* ts = own_text()) {
    ts->color = c;
    ts->color_set = true;
  }
  if (b_->paint_.visual.is_some()) {
    visual::VisualCold& v = b_->paint_.visual.make_mut();
    // An icon is tinted here only if it is already set when this runs.
    if (v.icon != nullptr) {
      v.icon_tint = c;
      v.icon_tint_set = true;
    }
  }
  // Underlines that follow the text colour have that colour written into their spans, so the spans
  // are computed again.
  if (b_->input_ && b_->text_) sync_input_rich();
  return std::move(*this);
}

El&& El::wrap() && {
  if (text_spec::TextSpec* ts = own_text()) ts->wrap = true;
  return std::move(*this);
}

El&& El::align(text::Align alignment) && {
  if (text_spec::TextSpec* ts = own_text()) ts->align = alignment;
  return std::move(*this);
}

El&& El::elide(std::uint8_t mode) && {
  // Inputs are left as they are, wrapping included.
  if (b_->input_) return std::move(*this);
  if (text_spec::TextSpec* ts = own_text()) {
    ts->wrap = false;
    ts->secure_flag = false;
    ts->elision = 0;
    ts->elide = true;
    ts->elide_after = 0;
    ts->elide_mode = mode;
  }
  shrink_style(b_->style_);
  return std::move(*this);
}

El&& El::single_line() && {
  if (!b_->input_) return std::move(*this);
  b_->input_->single_line = true;
  // The line mode is changed first, so the display text fetched below for a concealed edit is
  // taken in single-line mode.
  b_->input_->edit.line_mode = edit::model::LineMode::Single;
  if (text_spec::TextSpec* ts = own_text()) {
    ts->wrap = false;
    ts->secure_flag = false;
    if (b_->input_->edit.concealed()) ts->replace_content(b_->input_->edit.display().text);
  }
  return std::move(*this);
}

El&& El::placeholder(std::string_view text, color::Color c) && {
  if (b_->input_) {
    b_->input_->placeholder = std::string(text);
    b_->input_->placeholder_color = c;
    b_->input_->placeholder_color_set = true;
  }
  return std::move(*this);
}

// Derives the styling of the shown text from the input's edit. It does nothing unless the element
// has both an input and text, so a builder may call it without checking for both.
void El::sync_input_rich() {
  if (!b_->input_ || !b_->text_) return;
  text_spec::TextSpec& ts = b_->text_->make_mut();
  const InputSpec& in = *b_->input_;
  ts.rich_style = in.rich_style;
  // A plain edit without extra spans needs no styling, so the span, range, block, value and pill
  // lists left by an earlier, richer state are emptied.
  if (plain_model(in.edit) && in.extra_spans.empty()) {
    ts.spans.clear();
    ts.ranges_c.clear();
    ts.display_bytes.clear();
    ts.edit_values.clear();
    ts.pills.clear();
    return;
  }
  edit::RichDisplaySpecs rich = in.edit.rich_display_specs(ts.font.weight, in.rich_style);
  std::vector<text::span::Span> spans = std::move(rich.spans);
  for (const text::span::Span& extra : in.extra_spans) {
    // Extra spans are given in the edit's offsets. One may map to several display ranges, each
    // getting its own copy, or to none, and then it adds nothing.
    for (const edit::Range& r : in.edit.map_range_to_display(extra.start, extra.end)) {
      text::span::Span copy = extra;
      copy.start = r.first;
      copy.end = r.second;
      spans.push_back(copy);
    }
  }
  for (const text::span::PillChip& chip : ts.pills) {
    // The chip's own colour wins over the general pill colour; with neither, no span is added for
    // the pill.
    const std::optional<color::Color> ink = chip.text_color ? chip.text_color : ts.pill_color;
    if (!ink) continue;
    text::span::Span span;
    span.color = ink;
    span.start = chip.start;
    span.end = chip.end;
    spans.push_back(span);
  }
  std::vector<text::span::Span> flat = text::span::flatten_spans(std::move(spans));
  for (text::span::Span& s : flat) {
    // An all-zero underline colour stands for "same as the text": the span's colour if it has one,
    // else the spec's. This follows the flattening, so the colour read is that of the flattened
    // span.
    if (s.underline && *s.underline == color::Color{0, 0, 0, 0})
      s.underline = s.color ? *s.color : ts.color;
  }
  ts.spans = std::move(flat);
  ts.ranges_c.clear();
  for (const edit::StrikeRange& s : rich.strikes) ts.ranges_c.emplace_back(s.start, s.end);
  ts.display_bytes.clear();
  for (const Block& b : rich.blocks) {
    // Two bytes per block, kind then level, so three blocks give six bytes.
    ts.display_bytes.push_back(b.kind);
    ts.display_bytes.push_back(b.level);
  }
  ts.edit_values = in.edit.values;
  ts.links = std::move(rich.links);
}

void El::sync_input_pills() {
  if (!b_->input_ || !b_->text_) return;
  text_spec::TextSpec& ts = b_->text_->make_mut();
  const InputSpec& in = *b_->input_;
  if (plain_model(in.edit)) {
    ts.pills.clear();
    return;
  }
  std::vector<text::span::PillChip> chips;
  // A secure edit ends up with an empty chip list, so none of its pills reach the text spec.
  if (!in.edit.secure) {
    for (const edit::DisplayPill& pill : in.edit.display_pills()) {
      text::span::PillChip chip;
      // chip_handler has the first say; when it is missing or returns nothing,
      // chip_content_handler supplies the icon and image. With neither, the chip carries only its
      // range.
      if (std::optional<text::span::PillChip> made =
              in.chip_handler ? in.chip_handler(pill.id) : std::nullopt) {
        chip = std::move(*made);
      } else if (in.chip_content_handler) {
        text::span::PillContent content = in.chip_content_handler(pill.id);
        chip.icon = content.icon;
        chip.image = std::move(content.image);
      }
      // Set last, so a range filled in by the handler gives way to the pill's place in the display
      // text.
      chip.start = pill.start;
      chip.end = pill.end;
      chips.push_back(std::move(chip));
    }
  }
  ts.pills = std::move(chips);
}

}  // namespace quarl::el
