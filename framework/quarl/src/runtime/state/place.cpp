#include "runtime/state/place.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "quarl_base/fatal.h"

namespace quarl::runtime::anchor {

using el::anchor::Align;
using el::anchor::Side;

const el::anchor::Anchor* anchor_of(const types::Node& node) {
  if (node.cold.is_none()) return nullptr;
  const std::optional<el::anchor::Anchor>& a = node.cold->anchor;
  return a ? &*a : nullptr;
}

std::optional<std::uint32_t> anchor_index(std::span<const types::Node> nodes, std::uint32_t n,
                                          std::string_view key) {
  const std::uint32_t end = std::min<std::size_t>(n, nodes.size());
  for (std::uint32_t i = 0; i < end; ++i) {
    if (nodes[i].key && *nodes[i].key == key) return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> step_up(std::span<const types::Node> nodes, std::uint32_t n) {
  if (const el::anchor::Anchor* a = anchor_of(nodes[n]); a && n > 0)
    return anchor_index(nodes, n, a->key);
  return nodes[n].parent;
}

float inherited_zoom(std::span<const types::Node> nodes, std::uint32_t n) {
  const el::anchor::Anchor* a = anchor_of(nodes[n]);
  if (!a || a->unzoomed || nodes[n].zoom.first != 1.0f) return 1;
  const std::optional<std::uint32_t> at = anchor_index(nodes, n, a->key);
  if (!at) return 1;
  float z = 1;
  for (std::optional<std::uint32_t> up = nodes[*at].parent; up; up = nodes[*up].parent) {
    z *= nodes[*up].zoom.first;
    if (anchor_of(nodes[*up])) {
      z *= inherited_zoom(nodes, *up);
      break;
    }
  }
  return z;
}

el::anchor::Anchor zoomed_gap(const el::anchor::Anchor& anchor, float zoom) {
  el::anchor::Anchor out = anchor;
  out.gap *= zoom;
  return out;
}

Corners zoomed_rect(std::span<const types::Node> nodes, const Scrolls& scrolls, std::uint32_t n,
                    Corners rect, float viewport_width, float viewport_height) {
  std::vector<std::uint32_t> chain;
  for (std::optional<std::uint32_t> up = nodes[n].parent; up; up = nodes[*up].parent)
    chain.push_back(*up);
  float s = 1, tx = 0, ty = 0, ex = 0, ey = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::uint32_t a = *it;
    const bool anchored = anchor_of(nodes[a]) != nullptr;
    if (anchored) s = 1, tx = ty = ex = ey = 0;
    const float z = nodes[a].zoom.first * inherited_zoom(nodes, a);
    if (std::abs(z - 1.0f) <= 0.00001f) continue;
    const Corners r = sticky::anchored_target(nodes, scrolls, a, viewport_width, viewport_height);
    const float f = anchored ? 0.0f : 0.5f;
    const float px = r.left + (r.right - r.left) * f, py = r.top + (r.bottom - r.top) * f;
    tx += s * (px - ex);
    ty += s * (py - ey);
    s *= z;
    ex = px;
    ey = py;
  }
  return {s * (rect.left - ex) + tx, s * (rect.top - ey) + ty, s * (rect.right - ex) + tx,
          s * (rect.bottom - ey) + ty};
}

namespace {

// The cross coordinate: aligned, switched to the other edge when it leaves the window, clamped.
float cross(Align align, float c0, float c1, float size, float extent) {
  float v = align == Align::Start ? c0 : align == Align::Center ? (c0 + c1 - size) / 2 : c1 - size;
  if (align == Align::End && v < kMargin && extent - kMargin >= c0 + size) v = c0;
  if (align == Align::Start && v + size > extent - kMargin && c1 - size >= kMargin) v = c1 - size;
  return std::clamp(v, kMargin, std::max(extent - size - kMargin, kMargin));
}

}  // namespace

std::array<float, 2> anchor_position(const el::anchor::Anchor& anchor, Corners r, float w, float h,
                                     float W, float H) {
  const float g = anchor.gap;
  float x = 0, y = 0;
  switch (anchor.side) {
    case Side::Above:
      y = r.top - h - g;
      if (y < kMargin && H - kMargin >= h + (r.bottom + g)) y = r.bottom + g;
      break;
    case Side::Below:
      y = r.bottom + g;
      if (y + h > H - kMargin && r.top - h - g >= kMargin) y = r.top - h - g;
      break;
    case Side::Left:
      x = r.left - w - g;
      if (x < kMargin && W - kMargin >= w + (r.right + g)) x = r.right + g;
      break;
    case Side::Right:
      x = r.right + g;
      if (x + w > W - kMargin && r.left - w - g >= kMargin) x = r.left - w - g;
      break;
  }
  if (anchor.side == Side::Above || anchor.side == Side::Below) {
    x = cross(anchor.align, r.left, r.right, w, W);
    y = std::max(y, kMargin);
  } else {
    y = cross(anchor.align, r.top, r.bottom, h, H);
    x = std::max(x, kMargin);
  }
  if (anchor.round) {
    x = std::floor(x + 0.5f);
    y = std::floor(y + 0.5f);
  }
  return {x, y};
}

}  // namespace quarl::runtime::anchor

namespace quarl::runtime::sticky {

namespace {

// The node's scroll axis, when it scrolls: true for horizontal.
std::optional<bool> scrolls_across(const types::Node& n) {
  if (n.cold.is_none() || n.cold->scroll == types::ScrollViewport::None) return std::nullopt;
  return n.cold->scroll_x_kind != types::ScrollXKind::None;
}

std::optional<std::uint32_t> scroller_on(std::span<const types::Node> nodes, std::uint32_t n,
                                         bool horizontal) {
  for (std::optional<std::uint32_t> up = nodes[n].parent; up; up = nodes[*up].parent) {
    if (scrolls_across(nodes[*up]) == horizontal) return up;
  }
  return std::nullopt;
}

// The shift a sticky node takes at the scroll offsets, from layout alone: positive down or right
// while stuck at the top or left, negative while stuck at the bottom, else 0.
float layout_stick(std::span<const types::Node> nodes, const anchor::Scrolls& scrolls,
                   std::uint32_t n, const el::sticky::Sticky& st) {
  const bool horizontal = st.edge == el::sticky::StickyEdge::Left;
  const std::optional<std::uint32_t> scroller = scroller_on(nodes, n, horizontal);
  if (!scroller) return 0;
  const std::uint32_t parent = *nodes[n].parent;
  const float shift_sum = target_shift(nodes, scrolls, parent, *scroller, horizontal);
  const quarl_motion::value::Rect& sr = nodes[*scroller].rect;
  const quarl_motion::value::Rect& r = nodes[n].rect;
  const float edge = horizontal ? sr.x : sr.y;
  const float o = st.offset - (st.offset_includes_size ? r.h : 0.0f);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float f0 = -kInf, f1 = kInf;
  if (parent != *scroller) {
    const types::Node& p = nodes[parent];
    f0 = (horizontal ? p.rect.x + p.padding.left : p.rect.y + p.padding.top) - edge - shift_sum;
    f1 = (horizontal ? p.rect.x + p.rect.w - p.padding.right
                     : p.rect.y + p.rect.h - p.padding.bottom) -
         edge - shift_sum;
  }
  const float near = (horizontal ? r.x : r.y) - edge - shift_sum;
  const float far = near + (horizontal ? r.w : r.h);
  float shift = 0;
  switch (st.edge) {
    case el::sticky::StickyEdge::Top:
    case el::sticky::StickyEdge::Left:
      shift = std::max(std::min(o - near, f1 - far), 0.0f);
      break;
    case el::sticky::StickyEdge::Bottom:
      shift = std::min(std::max(sr.h - o - far, f0 - near), 0.0f);
      break;
  }
  return std::isfinite(shift) ? shift : 0.0f;
}

}  // namespace

float target_shift(std::span<const types::Node> nodes, const anchor::Scrolls& scrolls,
                   std::uint32_t from, std::uint32_t scroller, bool horizontal) {
  double sum = 0;
  for (std::optional<std::uint32_t> up = from; up; up = nodes[*up].parent) {
    if (const auto it = scrolls.find(nodes[*up].id.value); it != scrolls.end())
      sum += horizontal ? it->second.offset_x : it->second.offset_y;
    if (*up == scroller) break;
  }
  return static_cast<float>(sum);
}

anchor::Corners anchored_target(std::span<const types::Node> nodes, const anchor::Scrolls& scrolls,
                                std::uint32_t a, float viewport_width, float viewport_height) {
  const quarl_motion::value::Rect& f = nodes[a].rect;
  // Up from the node while it is not anchored: the offsets of the scrollers around it and the
  // shifts of the sticky nodes on the way.
  double dx = 0, dy = 0;
  float sx = 0, sy = 0;
  std::uint32_t at = a;
  for (;;) {
    const types::Node& n = nodes[at];
    if (n.parent && n.cold.is_some() && n.cold->sticky) {
      const float shift = layout_stick(nodes, scrolls, at, *n.cold->sticky);
      (n.cold->sticky->edge == el::sticky::StickyEdge::Left ? sx : sy) += shift;
    }
    if (!n.parent || anchor::anchor_of(n)) break;
    at = *n.parent;
    if (const auto it = scrolls.find(nodes[at].id.value); it != scrolls.end()) {
      dx += it->second.offset_x;
      dy += it->second.offset_y;
    }
  }
  // The walk ended at an anchored node: it stands next to where its anchor shows.
  if (const el::anchor::Anchor* spec = anchor::anchor_of(nodes[at]); spec && nodes[at].parent) {
    if (const std::optional<std::uint32_t> to = anchor::anchor_index(nodes, at, spec->key)) {
      const anchor::Corners target =
          anchored_target(nodes, scrolls, *to, viewport_width, viewport_height);
      const quarl_motion::value::Rect& r = nodes[at].rect;
      const auto [px, py] =
          anchor::anchor_position(*spec, target, r.w, r.h, viewport_width, viewport_height);
      sx += px - r.x;
      sy += py - r.y;
    }
  }
  const float x = f.x - float(dx) + sx, y = f.y - float(dy) + sy;
  return {x, y, x + f.w, y + f.h};
}

}  // namespace quarl::runtime::sticky

namespace quarl::runtime::commit {

void place(std::span<types::Node> nodes, const PlaceContext& cx) {
  if (cx.index_of_id) {
    cx.index_of_id->clear();
    cx.index_of_id->reserve(nodes.size());
  }
  static const anchor::Scrolls kNoScrolls;
  const anchor::Scrolls& scrolls = cx.scrolls ? *cx.scrolls : kNoScrolls;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    types::Node& node = nodes[i];
    if (node.id.value == 0) {
      auto [it, fresh] = cx.ids->try_emplace(node.path, types::NodeId{*cx.next_id});
      if (fresh) ++*cx.next_id;
      node.id = it->second;
    }
    if (cx.index_of_id) (*cx.index_of_id)[node.id.value] = i;
    const float* c = cx.store->slot(node.layout_slot).computed;
    node.padding = {c[0], c[1], c[2], c[3]};
    node.layout_box = {c[4], c[5], c[6], c[7]};
    float ox = 0, oy = 0;
    if (node.parent) {
      if (*node.parent >= i) quarl::fatal("place: a parent after its child");
      ox = nodes[*node.parent].rect.x;
      oy = nodes[*node.parent].rect.y;
    }
    float x = ox + c[4], y = oy + c[5];
    if (const el::anchor::Anchor* a = anchor::anchor_of(node)) {
      if (std::optional<std::uint32_t> at = anchor::anchor_index(nodes, i, a->key)) {
        const anchor::Corners target =
            sticky::anchored_target(nodes, scrolls, *at, cx.viewport_width, cx.viewport_height);
        const auto [px, py] =
            anchor::anchor_position(*a, target, c[6], c[7], cx.viewport_width, cx.viewport_height);
        x = px;
        y = py;
        node.layout_box.x = x - ox;
        node.layout_box.y = y - oy;
      }
    }
    node.rect = {x, y, c[6], c[7]};
  }
}

}  // namespace quarl::runtime::commit
