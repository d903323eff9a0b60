// The window frame on the pixel grid.
#pragma once

#include <array>

namespace quarl::window::frame {

// x, y, width, height in points.
using Rect = std::array<float, 4>;

// Each value becomes round(value × scale) / scale, halves away from zero.
Rect snap(Rect rect, float scale);

}  // namespace quarl::window::frame
