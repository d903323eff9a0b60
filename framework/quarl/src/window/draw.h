// What a frame reads of a window beside drawing it.
#pragma once

#include <optional>

#include "window/win.h"

namespace quarl::window::draw {

// The window's refresh rate: its display link's effective period, else its monitor's rate.
std::optional<double> display_hz(const win::Win& win);

}  // namespace quarl::window::draw
