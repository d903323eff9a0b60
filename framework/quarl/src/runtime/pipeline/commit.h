// The commit: the passes that turn the view's tree into the laid-out node list, and the focus,
// caret and budget work around them; the pass's phases in their order; the phase guard.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// Whether `next` may start while `current` runs: anything between frames, a phase within itself
// (another pass, another build), and a commit's phases within the latch or one another.
bool may_enter(FramePhase current, FramePhase next);

}  // namespace quarl::runtime
