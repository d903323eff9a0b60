// Wheel deltas no handler took: the axis a gesture decides on once, the horizontal scroller it
// latches, the trackpad's phases and the pointer leaving, the horizontal step and fling.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// Trackpad scroll phases, and the pointer leaving during scrolling.
void wheel_began(WindowState& w);
void wheel_ended(ScrollingState& scrolling, MotionState& motion);
void wheel_lost(WindowState& w);
// The topmost live horizontal scroller whose drawn shape contains the point.
std::optional<std::uint32_t> horizontal_scroller_at(const WindowState& w, float x, float y);

}  // namespace quarl::runtime
