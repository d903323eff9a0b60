// The record-rewind step: one frame of every keyed or named element's drawn rectangle and painted
// opacity onto the rewind tape.
#pragma once

#include "runtime/state/fwd.h"

namespace quarl::runtime::rewind_step {

// Records the frame at the motion clock's time unless the tape is paused.
void record_rewind(ToolingState& tooling, const MotionState& motion, const LayoutState& layout,
                   const PaintState& paint);

}  // namespace quarl::runtime::rewind_step
