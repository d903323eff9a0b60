// Hit testing against what the last frame drew: the hit list, the build's per-node clips and its
// turned layers. Every test is half-open and a NaN point is inside nothing.
#include "runtime/focus/targets.h"

#include <cmath>
#include <utility>

#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "runtime/focus/focus.h"
#include "runtime/links/links.h"
#include "runtime/selection/rebind.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/hit.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

// Touching rectangles do not share a point: with edges 10 to 20 and 20 to 30, x = 20 belongs only
// to the second.
bool inside(const Edges& r, float x, float y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

}  // namespace

bool interactive(const LayoutState& layout, std::uint32_t i) {
  const el::handler_set::Handlers& h = *layout.nodes[i].handlers;
  return h.on_press || h.on_double_press || h.on_hover || h.on_drag || drag_out_source(layout, i);
}

bool hit_target(const LayoutState& layout, std::uint32_t i) {
  const types::Node& n = layout.nodes[i];
  const bool focusable = n.focus && n.focus->focusable;
  // The button role needs pointer_target as well, while the textbox role is enough by itself. Any
  // dismiss_mode other than 2 also makes the node take the pointer.
  return interactive(layout, i) || n.input || (n.role == "button" && n.pointer_target) ||
         n.role == "textbox" || n.titlebar_region || focusable || n.handlers->dismiss_mode != 2 ||
         selectable::selectable(layout.nodes[i]);
}

std::optional<std::uint32_t> top_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint, float x,
                                        float y) {
  const bool turned = !paint.turns.empty();
  // Walks from the last entry to the first, so later entries win. Testing k before lowering it
  // keeps the unsigned index from wrapping and handles an empty list.
  for (std::size_t k = paint.hit_list.size(); k-- > 0;) {
    const paint::HitEntry& e = paint.hit_list[k];
    const Edges r{e.min[0], e.min[1], e.max[0], e.max[1]};
    // The plain rectangle test is enough when no layer is turned; otherwise every entry goes
    // through the turn-aware one.
    if (turned ? !hit_contains_turned(layout, paint, e.id, r, x, y) : !inside(r, x, y)) continue;
    const auto found = layout.index_of_id.find(e.id.value);
    if (found == layout.index_of_id.end() || found->second >= layout.nodes.size()) continue;
    const std::uint32_t i = found->second;
    // Exiting and blocked nodes let the search go on to what lies below, unlike a disabled target,
    // which ends it with no result.
    if (subtree_exiting(motion, layout, i) || input_blocked(input, layout, i)) continue;
    // A disabled element takes the press and does nothing with it.
    if (hit_target(layout, i))
      return focus_order::disabled(layout, i) ? std::nullopt : std::optional(i);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> primary_target(const InputState& input, const MotionState& motion,
                                            const LayoutState& layout, const PaintState& paint,
                                            float x, float y) {
  const std::optional<std::uint32_t> t = top_target(input, motion, layout, paint, x, y);
  // Only plain selectable text goes further: inputs, interactive nodes and text with a link under
  // the point are the answer themselves.
  if (!t || layout.nodes[*t].input || !selectable::selectable(layout.nodes[*t]) ||
      interactive(layout, *t) || link_at(layout, paint, *t, x, y))
    return t;
  for (std::optional<std::uint32_t> at = layout.nodes[*t].parent; at;
       at = layout.nodes[*at].parent) {
    // The climb must not cross an exiting or blocked ancestor, or one whose dismiss_mode is not 2.
    // The text itself is then the target, as it is when no ancestor qualifies.
    if (subtree_exiting(motion, layout, *at) || input_blocked(input, layout, *at) ||
        layout.nodes[*at].handlers->dismiss_mode != 2)
      return t;
    if (interactive(layout, *at) || (layout.nodes[*at].focus && layout.nodes[*at].focus->focusable))
      return at;
  }
  return t;
}

std::optional<std::uint32_t> textbox_input(const InputState& input, const MotionState& motion,
                                           const LayoutState& layout, std::uint32_t i) {
  const auto takes = [&](std::uint32_t j) {
    const types::Node& n = layout.nodes[j];
    return n.input && ((n.focus && n.focus->focusable) || n.input->on_edit) &&
           focus_order::reachable(input, layout, motion, j);
  };
  // A node with its own input answers for itself; if that input cannot take the press, no other is
  // looked for.
  if (layout.nodes[i].input) return takes(i) ? std::optional(i) : std::nullopt;
  if (layout.nodes[i].role != "textbox") return std::nullopt;
  std::optional<std::uint32_t> found;
  for (std::uint32_t j = 0; j < layout.nodes.size(); ++j) {
    if (!takes(j)) continue;
    bool below = false;
    // Climbs from the candidate towards the root to see whether node `i` holds it.
    for (std::optional<std::uint32_t> at = layout.nodes[j].parent; at && !below;
         at = layout.nodes[*at].parent)
      below = *at == i;
    if (!below) continue;
    // The choice has to be clear: one usable input inside the textbox is returned, but two give no
    // result.
    if (found) return std::nullopt;
    found = j;
  }
  return found;
}

}  // namespace quarl::runtime
