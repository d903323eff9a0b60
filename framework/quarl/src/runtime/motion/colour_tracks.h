// The window's steps defined in tracks.cpp.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

void commit_paint(MotionState& motion, const PaintColour& paint);

}  // namespace quarl::runtime
