// A finger drives the window like a mouse that also scrolls: it presses where it lands, a short
// touch clicks, one that travels past the threshold drags the pressed element or scrolls the
// container under it with a rubber band at the edges, and lifting it hands a fling on.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// One finger's event at a window point, `t` seconds on the touch clock (runtime/touch_input).
void touch(WindowState& w, std::uint64_t id, touch_input::Phase phase, float x, float y, double t);

}  // namespace quarl::runtime
