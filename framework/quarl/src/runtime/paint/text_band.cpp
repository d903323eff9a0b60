/*
 * Picks the text layout to draw for a visible band when the node's own layout has shaped only some
 * of its lines. left_out_between finds the unshaped bytes in the band; drawn then returns the own
 * layout, a kept one that covers the band, or a newly made one kept in the text system per node.
 */
#include "runtime/paint/text_band.h"

#include <algorithm>

#include "runtime/commit/relayout.h"
#include "runtime/commit/system_text.h"
#include "text/text_system.h"

namespace quarl::runtime::text_band {

std::optional<std::pair<std::size_t, std::size_t>> left_out_between(
    const text::engine::Layout& layout, float top, float bottom) {
  // No shaped ranges means nothing is reported left out.
  if (layout.shaped().empty()) return std::nullopt;
  const std::vector<text::engine::Line>& lines = layout.lines();
  auto line = std::partition_point(lines.begin(), lines.end(),
                                   [&](const auto& l) { return l.top + l.line_height < top; });
  std::optional<std::pair<std::size_t, std::size_t>> out;
  for (; line != lines.end() && line->top <= bottom; ++line) {
    const bool shaped = std::ranges::any_of(layout.shaped(), [&](const auto& w) {
      // An empty line counts as one byte long, or it could never overlap a range.
      return line->start < w.second && std::max(line->end, line->start + 1) > w.first;
    });
    if (shaped) continue;
    if (!out) out.emplace(line->start, line->end);
    // The result is one span, so shaped lines between two unshaped ones fall inside it.
    out->second = line->end;
  }
  return out;
}

const Rc<text::engine::Layout>& drawn(WindowState& w, const types::Node& node, float top,
                                      float bottom) {
  const Rc<text::engine::Layout>& own = node.text_layout;
  if (!own || own->shaped().empty() || !node.text || !w.layout.text) return own;
  text::TextSystem& system = *w.layout.text;
  const auto left_out = left_out_between(*own, top, bottom);
  if (!left_out) {
    // The own layout suffices again, so the kept one is let go.
    if (const auto it = system.shown.find(node.id.value); it != system.shown.end()) {
      it->second.drawn = {};
      it->second.drawn_at = system.commits();
    }
    return own;
  }
  // Texts not drawn for a while are gone, or shaped where they are shown.
  constexpr std::uint32_t kForgetAfter = 64;
  const std::uint32_t now = system.commits();
  std::erase_if(system.shown,
                [&](const auto& e) { return now - e.second.drawn_at > kForgetAfter; });
  text::TextSystem::Shown& shown = system.shown[node.id.value];
  shown.drawn_at = now;
  // A kept layout serves only while it was made over the current own layout and covers this band.
  if (shown.over == own->serial() && shown.drawn && !left_out_between(*shown.drawn, top, bottom))
    return shown.drawn;
  shown.bytes = *left_out;
  // Laying out a copy leaves the node's own layout untouched.
  types::Node copy = node;
  text_layout::SystemText text(system);
  relayout::lay_out_text_in_place(text, copy, w.layout.scale);
  shown.over = own->serial();
  shown.drawn = std::move(copy.text_layout);
  return shown.drawn ? shown.drawn : own;
}

}  // namespace quarl::runtime::text_band
