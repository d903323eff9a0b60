// The runtime's side of links in text: their boxes on screen, the link under a point, keyboard
// activation of the link stop, and the tooling's elements for text highlights.
#include "runtime/links/links.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "el/text_spec.h"
#include "runtime/links/boxes.h"
#include "runtime/links/link_fx.h"
#include "runtime/links/origin.h"
#include "runtime/state/hit.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/cursor.h"

namespace quarl::runtime {

namespace links {

std::vector<std::pair<text::engine::Rect, std::size_t>> boxes(const text::engine::Layout& layout,
                                                              std::uint32_t shown_len,
                                                              std::uint32_t start,
                                                              std::uint32_t end) {
  return text::cursor::range_boxes(layout, std::min(start, shown_len), std::min(end, shown_len),
                                   false);
}

std::optional<quarl::Edges> united(const std::vector<LinkBox>& boxes, std::uint32_t index) {
  // In link order: a long text's thousands of links find theirs without a walk through all.
  const auto first = std::partition_point(boxes.begin(), boxes.end(),
                                          [&](const LinkBox& b) { return b.index < index; });
  std::optional<quarl::Edges> u;
  for (auto it = first; it != boxes.end() && it->index == index; ++it) {
    const LinkBox& b = *it;
    u = u ? quarl::Edges{std::min(u->left, b.rect.left), std::min(u->top, b.rect.top),
                         std::max(u->right, b.rect.right), std::max(u->bottom, b.rect.bottom)}
          : b.rect;
  }
  return u;
}

}  // namespace links

namespace {

using Rect = quarl_motion::value::Rect;

}  // namespace

namespace {

// The boxes of the node's links, as link_boxes gives them; with `band`, from one window point's
// height to another's, only those of the links on the lines about it.
std::vector<links::LinkBox> boxes_near(const LayoutState& layout, const PaintState& paint,
                                       std::uint32_t i, const quarl::Edges& rect,
                                       std::optional<std::pair<float, float>> band) {
  std::vector<links::LinkBox> out;
  const types::Node& node = layout.nodes[i];
  if (!node.text || !node.text_layout) return out;
  const el::text_spec::TextSpec& spec = **node.text;
  const text::engine::Layout& laid = *node.text_layout;
  const float window = layout.scale > 0 ? layout.scale : 1;
  const float zoom = i < paint.drawn.size() ? paint.drawn[i].scale : 1;
  const float s = window / std::max(zoom, 0.0001f);
  const auto [ox, oy] = links::origin(node, spec, laid, rect, window, zoom);
  const std::uint32_t len = links::layout_len(node, spec.content.view());
  // A long text's thousands of links: a band meets those on its lines, or on the ones beside
  // them, which a glyph may reach over.
  std::size_t from = 0, to = std::numeric_limits<std::size_t>::max();
  if (const auto& lines = laid.lines(); band && !lines.empty()) {
    const float top = (band->first - oy) * s, bottom = (band->second - oy) * s;
    const auto first = std::partition_point(
        lines.begin(), lines.end(), [&](const auto& l) { return l.top + l.line_height <= top; });
    const auto past =
        std::partition_point(first, lines.end(), [&](const auto& l) { return l.top <= bottom; });
    const std::size_t a = std::min<std::size_t>(first - lines.begin(), lines.size() - 1);
    const std::size_t b = std::max<std::size_t>(past - lines.begin(), a + 1);
    from = lines[a > 0 ? a - 1 : 0].start;
    to = lines[std::min(b, lines.size() - 1)].end;
  }
  for (std::uint32_t k = 0; k < spec.links.size(); ++k) {
    const auto [a, b] = links::drawn(node, spec.links[k].start, spec.links[k].end);
    if (b <= from || a >= to) continue;
    for (const auto& [r, line] : links::boxes(laid, len, a, b)) {
      out.push_back({k,
                     {static_cast<float>(r.x0) / s + ox, static_cast<float>(r.y0) / s + oy,
                      static_cast<float>(r.x1) / s + ox, static_cast<float>(r.y1) / s + oy}});
    }
  }
  return out;
}

}  // namespace

std::vector<links::LinkBox> link_boxes(const LayoutState& layout, const PaintState& paint,
                                       std::uint32_t i, const quarl::Edges& rect) {
  return boxes_near(layout, paint, i, rect, std::nullopt);
}

std::vector<links::LinkBox> link_boxes_between(const LayoutState& layout, const PaintState& paint,
                                               std::uint32_t i, const quarl::Edges& rect, float top,
                                               float bottom) {
  return boxes_near(layout, paint, i, rect, std::pair(top, bottom));
}

std::optional<std::uint64_t> link_at(const LayoutState& layout, const PaintState& paint,
                                     std::uint32_t i, float x, float y) {
  const types::Node& node = layout.nodes[i];
  if (!node.text || (**node.text).links.empty()) return std::nullopt;
  const auto [box, p] = unturned_box_and_point(layout, paint, i, x, y);
  for (const links::LinkBox& b : boxes_near(layout, paint, i, box, std::pair(p[1], p[1]))) {
    if (b.rect.left <= p[0] && p[0] < b.rect.right && b.rect.top <= p[1] && p[1] < b.rect.bottom)
      return b.index;
  }
  return std::nullopt;
}

Rect drawn_box(const LayoutState& layout, const PaintState& paint, std::uint32_t i) {
  if (i < paint.drawn_boxes.size() && (paint.drawn_boxes[i].w > 0 || paint.drawn_boxes[i].h > 0))
    return paint.drawn_boxes[i];
  return layout.nodes[i].rect;
}

}  // namespace quarl::runtime
