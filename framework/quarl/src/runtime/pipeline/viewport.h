// The window's size and scale as the host reports them.
#pragma once

#include "runtime/state/fwd.h"

namespace quarl::runtime::frames {

// A new logical size or scale; true when it needs a relayout. A content-fitted window's own
// height change needs none.
bool change_viewport(LayoutState& window, MotionState& motion, float width, float height,
                     float scale);
// The host's entry: a user's resize of a content-fitted window takes the height over.
bool set_viewport(LayoutState& window, MotionState& motion, float width, float height, float scale);

}  // namespace quarl::runtime::frames
