// The framework-drawn caption bar around a window's root element.
#pragma once

#include "color/color.h"
#include "el/el.h"
#include "titlebar/frame_mode.h"

namespace quarl::titlebar::caption {

// The root as the window shows it. A framework frame puts it inside "quarl-frame" as the frame's
// first child, ahead of the bar.
el::El frame(el::El root, FrameMode mode, const color::Color& colour, bool content_height,
             float scale);

}  // namespace quarl::titlebar::caption
