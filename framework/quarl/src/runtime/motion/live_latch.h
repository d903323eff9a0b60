// The runtime's subscriptions to the live sources its nodes use.
#pragma once

#include "runtime/state/fwd.h"
#include "runtime/state/window.h"

namespace quarl::runtime::live_latch {

// One subscription for every live source the nodes in the scene use (bound values, image pixels):
// kept ones reactivated, new ones made, unused ones dropped; blended bindings learn when this
// reader started. `live_pending` becomes whether any such node has bound values.
void subscribe_live(MotionState& motion, const LayoutState& layout);

}  // namespace quarl::runtime::live_latch

namespace quarl::runtime {

// Installs the window's real waker in place of the one that does nothing.
void set_live_waker(MotionState& motion, LayoutState& layout, std::function<void()> waker);

}  // namespace quarl::runtime
