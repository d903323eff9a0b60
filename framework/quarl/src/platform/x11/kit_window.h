// An X window as the kit's stand-in sees it, so the kit's window operations run on X11 as written:
// screens from SDL's display bounds in the kit's bottom-left coordinates, a window whose frame is
// the X window's and whose frame changes move it, and a content view whose layer's rounded
// corners become the window's shape bounding region (no compositor draws a shadow to refresh).
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/appkit/objc.h"

namespace quarl::platform::x11 {

// SDL's displays, flipped against the first one's height; identifiers 1, 2, … as the window
// layer's monitor handles. Empty while SDL's video is not running.
std::vector<appkit::Screen> sdl_screens();

// A window of "QuarlX11Window" standing for the X window, with a content view; nil without an X
// server.
appkit::Id kit_window(std::uint64_t window);
// Cuts a rounded window's shape again at the X window's present size (after a resize).
void reshape(const appkit::Id& kit_window);

}  // namespace quarl::platform::x11
