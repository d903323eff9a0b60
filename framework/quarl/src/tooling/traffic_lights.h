// The title-bar buttons painted onto a headless frame, for runs that show the window's chrome.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "quarl_base/geometry.h"

namespace quarl::tooling::headless {

// Paints the close, minimize and zoom discs (rectangles in window points, as
// `Chrome::traffic_light_rects` gives them) and a one-pixel light-blue frame around them into
// tightly packed RGBA pixels, blending red, green and blue and leaving alpha alone. Pixels
// outside the frame are skipped.
void paint_traffic_lights(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          const std::array<Rect, 3>& rects, float scale);

}  // namespace quarl::tooling::headless
