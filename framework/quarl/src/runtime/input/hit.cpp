// Hit testing against what the last frame drew: the hit list, the build's per-node clips and its
// turned layers. Every test is half-open and a NaN point is inside nothing.
#include "runtime/input/hit.h"

#include <cmath>
#include <utility>

#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "runtime/focus/focus.h"
#include "runtime/input/press.h"
#include "runtime/links/links.h"
#include "runtime/paint/regions.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/selection/rebind.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

// No parent clip: the whole plane, as the build's unclipped entry.
constexpr float kNoClip = 1000000;

bool inside(const Edges& r, float x, float y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The overlap, a NaN edge on either side ignored.
Edges overlap(const Edges& a, const Edges& b) {
  return {std::fmax(a.left, b.left), std::fmax(a.top, b.top), std::fmin(a.right, b.right),
          std::fmin(a.bottom, b.bottom)};
}

Edges edges_of(const Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

Edges scaled(const Edges& e, float by) {
  return {e.left * by, e.top * by, e.right * by, e.bottom * by};
}

// A turned layer's bounds on screen, device pixels: the clip it opened under.
Edges bounds_of(const turn::Turn& t) { return t.clip; }

// The point mapped into the layer's unturned frame, window points.
std::array<float, 2> unturn(const turn::Turn& t, float scale, float x, float y) {
  const std::array<float, 6>& m = t.matrix;
  const float det = m[0] * m[3] - m[1] * m[2];
  const float a = m[3] / det, b = -m[2] / det, c = -m[1] / det, d = m[0] / det;
  const float u = x * scale - m[4];
  const float v = y * scale - m[5];
  return {(u * a + v * c) / scale, (u * b + v * d) / scale};
}

}  // namespace

const turn::Turn* turn_of(const PaintState& paint, std::uint32_t i) {
  if (paint.turns.empty() || i >= paint.inherited.size()) return nullptr;
  const std::uint32_t layer = paint.inherited[i].turn;
  if (layer == 0 || layer > paint.turns.size()) return nullptr;
  return &paint.turns[layer - 1];
}

bool input_blocked(const InputState& input, const LayoutState& layout, std::uint32_t i) {
  return layout.nodes[i].hidden ||
         (input.modal_index && i < input.modal_blocked.size() && input.modal_blocked[i] != 0);
}

bool interactive(const LayoutState& layout, std::uint32_t i) {
  const el::handler_set::Handlers& h = *layout.nodes[i].handlers;
  return h.on_press || h.on_double_press || h.on_hover || h.on_drag || drag_out_source(layout, i);
}

bool hit_target(const LayoutState& layout, std::uint32_t i) {
  const types::Node& n = layout.nodes[i];
  const bool focusable = n.focus && n.focus->focusable;
  return interactive(layout, i) || n.input || (n.role == "button" && n.pointer_target) ||
         n.role == "textbox" || n.titlebar_region || focusable || n.handlers->dismiss_mode != 2 ||
         selectable::selectable(layout.nodes[i]);
}

bool hit_contains_turned(const LayoutState& layout, const PaintState& paint, NodeId id,
                         const Edges& rect, float x, float y) {
  const auto found = layout.index_of_id.find(id.value);
  const turn::Turn* t = found == layout.index_of_id.end() ? nullptr : turn_of(paint, found->second);
  if (!t) return inside(rect, x, y);
  if (!inside(scaled(bounds_of(*t), 1 / layout.scale), x, y)) return false;
  const std::array<float, 2> p = unturn(*t, layout.scale, x, y);
  return inside(rect, p[0], p[1]);
}

std::optional<std::uint32_t> top_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint, float x,
                                        float y) {
  const bool turned = !paint.turns.empty();
  for (std::size_t k = paint.hit_list.size(); k-- > 0;) {
    const paint::HitEntry& e = paint.hit_list[k];
    const Edges r{e.min[0], e.min[1], e.max[0], e.max[1]};
    if (turned ? !hit_contains_turned(layout, paint, e.id, r, x, y) : !inside(r, x, y)) continue;
    const auto found = layout.index_of_id.find(e.id.value);
    if (found == layout.index_of_id.end() || found->second >= layout.nodes.size()) continue;
    const std::uint32_t i = found->second;
    if (subtree_exiting(motion, layout, i) || input_blocked(input, layout, i)) continue;
    if (hit_target(layout, i)) return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> primary_target(const InputState& input, const MotionState& motion,
                                            const LayoutState& layout, const PaintState& paint,
                                            float x, float y) {
  const std::optional<std::uint32_t> t = top_target(input, motion, layout, paint, x, y);
  if (!t || layout.nodes[*t].input || !selectable::selectable(layout.nodes[*t]) ||
      interactive(layout, *t) || link_at(layout, paint, *t, x, y))
    return t;
  for (std::optional<std::uint32_t> at = layout.nodes[*t].parent; at;
       at = layout.nodes[*at].parent) {
    if (subtree_exiting(motion, layout, *at) || input_blocked(input, layout, *at) ||
        layout.nodes[*at].handlers->dismiss_mode != 2)
      return t;
    if (interactive(layout, *at) || (layout.nodes[*at].focus && layout.nodes[*at].focus->focusable))
      return at;
  }
  return t;
}

Edges parent_clip(const LayoutState& layout, const PaintState& paint, std::uint32_t i) {
  const std::optional<std::uint32_t> parent = layout.nodes[i].parent;
  if (parent && *parent < paint.inherited.size())
    return scaled(paint.inherited[*parent].clip, 1 / layout.scale);
  return scaled({-kNoClip, -kNoClip, kNoClip, kNoClip}, 1 / layout.scale);
}

bool node_contains(const LayoutState& layout, const PaintState& paint, std::uint32_t i, float x,
                   float y) {
  const Edges clip = parent_clip(layout, paint, i);
  if (const turn::Turn* t = turn_of(paint, i); t && i < paint.drawn_boxes.size()) {
    if (!inside(scaled(bounds_of(*t), 1 / layout.scale), x, y)) return false;
    const std::array<float, 2> p = unturn(*t, layout.scale, x, y);
    return inside(overlap(edges_of(paint.drawn_boxes[i]), clip), p[0], p[1]);
  }
  return inside(overlap(edges_of(layout.nodes[i].rect), clip), x, y);
}

std::pair<Edges, std::array<float, 2>> unturned_box_and_point(const LayoutState& layout,
                                                              const PaintState& paint,
                                                              std::uint32_t i, float x, float y) {
  if (const turn::Turn* t = turn_of(paint, i); t && i < paint.drawn_boxes.size())
    return {edges_of(paint.drawn_boxes[i]), unturn(*t, layout.scale, x, y)};
  const Rect& r = layout.nodes[i].rect;
  if (r.w > 0 || r.h > 0) return {edges_of(r), {x, y}};
  return {i < paint.drawn_boxes.size() ? edges_of(paint.drawn_boxes[i]) : edges_of(r), {x, y}};
}

std::array<float, 2> to_local(const LayoutState& layout, const PaintState& paint, std::uint32_t i,
                              std::array<float, 2> point) {
  if (!turn_of(paint, i) || i >= paint.drawn.size())
    return routing::to_local(paint, layout, i, point);
  const auto [box, p] = unturned_box_and_point(layout, paint, i, point[0], point[1]);
  const float k = std::fmax(paint.drawn[i].scale, 0.0001f);
  return {(p[0] - box.left) / k, (p[1] - box.top) / k};
}

Edges hit_screen_rect(const LayoutState& layout, const PaintState& paint, NodeId id,
                      const Edges& r) {
  const auto found = layout.index_of_id.find(id.value);
  const turn::Turn* t = found == layout.index_of_id.end() ? nullptr : turn_of(paint, found->second);
  if (!t) return r;
  return scaled(overlap(t->bbox(scaled(r, layout.scale)), bounds_of(*t)), 1 / layout.scale);
}

std::optional<std::uint32_t> textbox_input(const InputState& input, const MotionState& motion,
                                           const LayoutState& layout, std::uint32_t i) {
  const auto takes = [&](std::uint32_t j) {
    const types::Node& n = layout.nodes[j];
    return n.input && ((n.focus && n.focus->focusable) || n.input->on_edit) &&
           focus_order::reachable(input, layout, motion, j);
  };
  if (layout.nodes[i].input) return takes(i) ? std::optional(i) : std::nullopt;
  if (layout.nodes[i].role != "textbox") return std::nullopt;
  std::optional<std::uint32_t> found;
  for (std::uint32_t j = 0; j < layout.nodes.size(); ++j) {
    if (!takes(j)) continue;
    bool below = false;
    for (std::optional<std::uint32_t> at = layout.nodes[j].parent; at && !below;
         at = layout.nodes[*at].parent)
      below = *at == i;
    if (!below) continue;
    if (found) return std::nullopt;
    found = j;
  }
  return found;
}

}  // namespace quarl::runtime
