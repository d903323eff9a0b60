// The runtime's subscriptions to the live sources its nodes use.
#pragma once

#include "runtime/state/fwd.h"

namespace quarl::runtime::live_latch {

// One subscription for every live source the nodes in the scene use (bound values, image pixels):
// kept ones reactivated, new ones made, unused ones dropped; blended bindings learn when this
// reader started. `live_pending` becomes whether any such node has bound values.
void subscribe_live(MotionState& motion, const LayoutState& layout);

}  // namespace quarl::runtime::live_latch
