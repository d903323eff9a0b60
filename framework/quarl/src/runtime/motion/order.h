// The motion step's smaller operations that apply calls too: the drew-nothing marks, time-scale
// propagation, loop catch-up and the layered paint order.
#pragma once

#include <span>
#include <vector>

#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::motion_order {

// Per node: it showed nothing in the last build (faded out, or neither it nor a descendant
// painted). Empty when unseen-presence retirement is off or the build's arrays do not match.
std::vector<bool> drew_nothing(const LayoutState& layout, const MotionState& motion,
                               const PaintState& paint);
// Appends the effective time scale of every node from `scales.size()` on (the node's own times
// its parent's) and moves each node's clock, shifting its reveal and loop times by any jump.
void sync_time_scales(MotionState& motion, std::span<const types::Node> list,
                      std::vector<float>& scales, bool ignore_own);
// Moves repeating loops back into phase when the motion clock fell behind the scaled wall clock
// by more than a thirtieth of a second.
void catch_loops_up(MotionState& motion);
// Travelling and own-layer subtrees paint after the rest; empty when that is tree order.
void update_layer_paint_order(PaintState& paint, const LayoutState& layout,
                              const ScrollingState& scrolling);

}  // namespace quarl::runtime::motion_order
