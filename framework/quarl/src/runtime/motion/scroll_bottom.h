// Stick-to-bottom scrolling: the vertical glide; the stuck lag and offset are the runtime's.
#pragma once

#include "runtime/state/scroll.h"

namespace quarl::runtime::scroll_bottom {

// One frame of the vertical glide towards min(glide target, max), or the max without a target;
// true while it runs.
bool glide(types::ScrollState& state, float dt);

}  // namespace quarl::runtime::scroll_bottom
