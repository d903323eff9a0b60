// Copies the newest live values into the scene.
#pragma once

#include "runtime/state/fwd.h"

namespace quarl::runtime::frames {

// Copies the newest live values of a visible window into the scene when `pending`; whether any
// changed.
bool latch_live(MotionState& motion, LayoutState& layout, bool pending);

}  // namespace quarl::runtime::frames
