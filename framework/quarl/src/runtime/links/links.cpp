// The runtime's side of links in text: their boxes on screen, the link under a point, keyboard
// activation of the link stop, and the tooling's elements for text highlights.
#include "runtime/links/links.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "el/text_spec.h"
#include "runtime/elements.h"
#include "runtime/input/routing.h"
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
  std::optional<quarl::Edges> u;
  for (const LinkBox& b : boxes) {
    if (b.index != index) continue;
    u = u ? quarl::Edges{std::min(u->left, b.rect.left), std::min(u->top, b.rect.top),
                         std::max(u->right, b.rect.right), std::max(u->bottom, b.rect.bottom)}
          : b.rect;
  }
  return u;
}

}  // namespace links

namespace {

using Rect = quarl_motion::value::Rect;

quarl::Edges edges_of(const Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

// The union of boxes held inside `bound`; none without boxes.
std::optional<Rect> united_within(const layout_read::Boxes& boxes, const Rect& bound) {
  if (boxes.empty()) return std::nullopt;
  float x0 = boxes[0].x, y0 = boxes[0].y, x1 = x0 + boxes[0].w, y1 = y0 + boxes[0].h;
  for (const layout_read::Box& b : boxes) {
    x0 = std::min(x0, b.x);
    y0 = std::min(y0, b.y);
    x1 = std::max(x1, b.x + b.w);
    y1 = std::max(y1, b.y + b.h);
  }
  x0 = std::max(x0, bound.x);
  y0 = std::max(y0, bound.y);
  x1 = std::min(x1, bound.x + bound.w);
  y1 = std::min(y1, bound.y + bound.h);
  return Rect{x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

}  // namespace

std::vector<links::LinkBox> link_boxes(const LayoutState& layout, const PaintState& paint,
                                       std::uint32_t i, const quarl::Edges& rect) {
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
  for (std::uint32_t k = 0; k < spec.links.size(); ++k) {
    const auto [a, b] = links::drawn(node, spec.links[k].start, spec.links[k].end);
    for (const auto& [r, line] : links::boxes(laid, len, a, b)) {
      out.push_back({k,
                     {static_cast<float>(r.x0) / s + ox, static_cast<float>(r.y0) / s + oy,
                      static_cast<float>(r.x1) / s + ox, static_cast<float>(r.y1) / s + oy}});
    }
  }
  return out;
}

std::optional<std::uint64_t> link_at(const LayoutState& layout, const PaintState& paint,
                                     std::uint32_t i, float x, float y) {
  const types::Node& node = layout.nodes[i];
  if (!node.text || (**node.text).links.empty()) return std::nullopt;
  const auto [box, p] = unturned_box_and_point(layout, paint, i, x, y);
  for (const links::LinkBox& b : link_boxes(layout, paint, i, box)) {
    if (b.rect.left <= p[0] && p[0] < b.rect.right && b.rect.top <= p[1] && p[1] < b.rect.bottom)
      return b.index;
  }
  return std::nullopt;
}

bool link_key(WindowState& w, std::uint32_t i, el::tx::Tx& sink) {
  const types::Node& node = w.layout.nodes[i];
  if (!w.input.focused_link || !node.text || *w.input.focused_link >= (**node.text).links.size())
    return false;
  // Taken even when no handler runs: the key belongs to the link.
  const std::string key = node.path;
  press_link(w, key, *w.input.focused_link, sink);
  return true;
}

Rect drawn_box(const LayoutState& layout, const PaintState& paint, std::uint32_t i) {
  if (i < paint.drawn_boxes.size() && (paint.drawn_boxes[i].w > 0 || paint.drawn_boxes[i].h > 0))
    return paint.drawn_boxes[i];
  return layout.nodes[i].rect;
}

void highlight_elements(const WindowState& w, std::vector<elements::ElementInfo>& out,
                        const types::KeyPathMap<std::size_t>& listed) {
  const std::size_t before = out.size();
  for (std::uint32_t i = 0; i < w.layout.nodes.size(); ++i) {
    const types::Node& node = w.layout.nodes[i];
    if (!node.text || !node.text_layout || (**node.text).concealed) continue;
    const auto& highlights = (**node.text).highlights;
    if (highlights.empty()) continue;
    const auto at = listed.find(node.path);
    if (at == listed.end() || at->second >= before) continue;
    const Rect shown = out[at->second].rect, laid = node.rect;
    const float zoom = i < w.paint.drawn.size() ? w.paint.drawn[i].scale : 1;
    const auto boxes_at = [&](const Rect& r, std::size_t k) {
      layout_read::Boxes boxes;
      const auto [ox, oy] =
          links::origin(node, **node.text, *node.text_layout, edges_of(r), w.layout.scale, zoom);
      // The origin already holds the padding: the boxes start from the layout's corner.
      layout_read::text_boxes_at(w.layout, node, {ox, oy}, highlights[k].start, highlights[k].end,
                                 boxes, zoom);
      return boxes;
    };
    for (std::size_t k = 0; k < highlights.size(); ++k) {
      const std::optional<Rect> drawn_union = united_within(boxes_at(shown, k), shown);
      if (!drawn_union) continue;
      elements::ElementInfo info;
      info.path = types::KeyPath(node.path + "#mark-" + std::to_string(k));
      info.role = "markText";
      info.rect = *drawn_union;
      info.target = united_within(boxes_at(laid, k), laid).value_or(*drawn_union);
      if (const auto content = (**node.text).source_slice(highlights[k].start, highlights[k].end))
        info.text = std::string(*content);
      out.push_back(std::move(info));
    }
  }
}

}  // namespace quarl::runtime
