#include "runtime/paint/text_band.h"

#include <algorithm>

#include "runtime/commit/relayout.h"
#include "runtime/commit/system_text.h"
#include "text/text_system.h"

namespace quarl::runtime::text_band {

std::pair<std::size_t, std::size_t> bytes_between(const text::engine::Layout& layout, float top,
                                                  float bottom) {
  const std::vector<text::engine::Line>& lines = layout.lines();
  const auto first = std::partition_point(lines.begin(), lines.end(), [&](const auto& line) {
    return line.top + line.line_height < top;
  });
  const auto last = std::partition_point(first, lines.end(),
                                         [&](const auto& line) { return line.top <= bottom; });
  if (first == last) return {0, 0};
  return {first->start, std::prev(last)->end};
}

const Rc<text::engine::Layout>& drawn(WindowState& w, const types::Node& node, float top,
                                      float bottom) {
  const Rc<text::engine::Layout>& own = node.text_layout;
  if (!own || own->shaped().empty() || !node.input || !node.text || !w.layout.text) return own;
  text::TextSystem& system = *w.layout.text;
  const auto [start, end] = bytes_between(*own, top, bottom);
  if (start >= end || own->shapes(start, end)) {
    if (const auto it = system.shown.find(node.id.value); it != system.shown.end())
      it->second.drawn = {};
    return own;
  }
  text::TextSystem::Shown& shown = system.shown[node.id.value];
  if (shown.over == own->serial() && shown.drawn && shown.drawn->shapes(start, end))
    return shown.drawn;
  shown.bytes = {start, end};
  types::Node copy = node;
  text_layout::SystemText text(system);
  relayout::lay_out_text_in_place(text, copy, w.layout.scale);
  shown.over = own->serial();
  shown.drawn = std::move(copy.text_layout);
  return shown.drawn ? shown.drawn : own;
}

}  // namespace quarl::runtime::text_band
