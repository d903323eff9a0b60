/*
 * Maps window points into a node's own frame and tests them against its boxes, including nodes
 * painted inside a turned layer. turn_of finds the layer; with one, a point must lie inside the
 * layer's screen clip, and is then carried back by unturn and compared with the unturned box.
 * Clips and layer matrices are in device pixels while points, rectangles and results are in window
 * points, hence the conversions by layout.scale. drag_of uses the same mapping to fill a drag
 * record.
 */
#include "runtime/state/hit.h"

#include "quarl_base/numeric.h"

#include <cmath>
#include <utility>

#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace {

std::int32_t screen_axis(float window, float scale, std::int32_t origin) {
  // Rounding saturates to 32 bits and the sum is taken in 64, so adding the origin cannot overflow
  // before the clamp. At scale 2, point 10.25 becomes 20.5, rounds to 21, and with origin 100
  // gives 121.
  const std::int64_t at = quarl::saturate<std::int32_t>(quarl::round_half_away(window * scale));
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(at + origin, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

// No parent clip: the whole plane, as the build's unclipped entry.
constexpr float kNoClip = 1000000;

// Left and top edges count, right and bottom do not, so a point on a shared edge belongs to one
// neighbour. A NaN coordinate or an inverted rectangle, which overlap yields for disjoint inputs,
// contains nothing.
bool inside(const Edges& r, float x, float y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The overlap, a NaN edge on either side ignored.
Edges overlap(const Edges& a, const Edges& b) {
  return {std::fmax(a.left, b.left), std::fmax(a.top, b.top), std::fmin(a.right, b.right),
          std::fmin(a.bottom, b.bottom)};
}

Edges scaled(const Edges& e, float by) {
  return {e.left * by, e.top * by, e.right * by, e.bottom * by};
}

// A turned layer's bounds on screen, device pixels: the clip it opened under.
Edges bounds_of(const turn::Turn& t) { return t.clip; }

// The point mapped into the layer's unturned frame, window points.
std::array<float, 2> unturn(const turn::Turn& t, float scale, float x, float y) {
  // Inverts x' = m0 x + m1 y + m4 and y' = m2 x + m3 y + m5, both in device pixels. With scale 2
  // and matrix {0, -1, 1, 0, 100, 0}, point (30, 20) is (60, 40) in pixels, u is -40 and v is 40,
  // the determinant is 1, and the result is (20, 20).
  const std::array<float, 6>& m = t.matrix;
  const float det = m[0] * m[3] - m[1] * m[2];
  const float a = m[3] / det, b = -m[2] / det, c = -m[1] / det, d = m[0] / det;
  const float u = x * scale - m[4];
  const float v = y * scale - m[5];
  return {(u * a + v * c) / scale, (u * b + v * d) / scale};
}

}  // namespace

std::array<float, 2> to_local(const LayoutState& layout, const PaintState& paint, std::uint32_t i,
                              std::array<float, 2> point) {
  if (!turn_of(paint, i) || i >= paint.drawn.size())
    return routing::to_local(paint, layout, i, point);
  const auto [box, p] = unturned_box_and_point(layout, paint, i, point[0], point[1]);
  // The floor avoids a division by zero for a node drawn at scale 0. With the box's left at 100, a
  // point at 130 and scale 1.5, the local x is 20.
  const float k = std::fmax(paint.drawn[i].scale, 0.0001f);
  return {(p[0] - box.left) / k, (p[1] - box.top) / k};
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

bool node_contains(const LayoutState& layout, const PaintState& paint, std::uint32_t i, float x,
                   float y) {
  const Edges clip = parent_clip(layout, paint, i);
  if (const turn::Turn* t = turn_of(paint, i); t && i < paint.drawn_boxes.size()) {
    if (!inside(scaled(bounds_of(*t), 1 / layout.scale), x, y)) return false;
    const std::array<float, 2> p = unturn(*t, layout.scale, x, y);
    // A turned node is tested against its drawn box, the one in the layer's unturned frame;
    // without a turn the laid-out rectangle is used.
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

Edges hit_screen_rect(const LayoutState& layout, const PaintState& paint, NodeId id,
                      const Edges& r) {
  const auto found = layout.index_of_id.find(id.value);
  const turn::Turn* t = found == layout.index_of_id.end() ? nullptr : turn_of(paint, found->second);
  if (!t) return r;
  // Turning happens in pixels, so the rectangle is scaled up first and back last, after the cut to
  // the layer's clip.
  return scaled(overlap(t->bbox(scaled(r, layout.scale)), bounds_of(*t)), 1 / layout.scale);
}

const turn::Turn* turn_of(const PaintState& paint, std::uint32_t i) {
  if (paint.turns.empty() || i >= paint.inherited.size()) return nullptr;
  // Layer numbers start at 1, with 0 for no turn: 3 selects turns[2]. The returned pointer goes
  // into paint.turns and holds only until that vector changes.
  const std::uint32_t layer = paint.inherited[i].turn;
  if (layer == 0 || layer > paint.turns.size()) return nullptr;
  return &paint.turns[layer - 1];
}

Edges parent_clip(const LayoutState& layout, const PaintState& paint, std::uint32_t i) {
  const std::optional<std::uint32_t> parent = layout.nodes[i].parent;
  if (parent && *parent < paint.inherited.size())
    return scaled(overlap(paint.inherited[*parent].clip, paint.inherited[*parent].scoped),
                  1 / layout.scale);
  return scaled({-kNoClip, -kNoClip, kNoClip, kNoClip}, 1 / layout.scale);
}

bool input_blocked(const InputState& input, const LayoutState& layout, std::uint32_t i) {
  return layout.nodes[i].hidden ||
         (input.modal_index && i < input.modal_blocked.size() && input.modal_blocked[i] != 0);
}

std::optional<std::pair<std::int32_t, std::int32_t>> screen_point(const InputState& input,
                                                                  const LayoutState& layout,
                                                                  std::array<float, 2> p) {
  if (!input.screen_origin) return std::nullopt;
  return std::pair(screen_axis(p[0], layout.scale, (*input.screen_origin)[0]),
                   screen_axis(p[1], layout.scale, (*input.screen_origin)[1]));
}

bool drag_out_source(const LayoutState& layout, std::uint32_t i) {
  return static_cast<bool>(layout.nodes[i].handlers->drag_out);
}

}  // namespace quarl::runtime

namespace quarl::runtime::pointer {

el::Drag drag_of(const WindowState& rt, const InputState::Pressed& c, std::uint32_t i,
                 std::array<float, 2> p, el::Phase phase) {
  const std::array<float, 2> local = to_local(rt.layout, rt.paint, i, p);
  el::Drag d;
  d.screen = screen_point(rt.input, rt.layout, p);
  d.local = {local[0], local[1]};
  d.size = {c.size[0], c.size[1]};
  d.start = {c.start[0], c.start[1]};
  // The delta stays in window points, unlike local, which is in the node's frame.
  d.delta = {p[0] - c.position[0], p[1] - c.position[1]};
  d.value = c.value;
  d.clicks = c.clicks;
  d.window = {p[0], p[1]};
  d.cancelled = c.cancelled;
  d.phase = phase;
  return d;
}

}  // namespace quarl::runtime::pointer
