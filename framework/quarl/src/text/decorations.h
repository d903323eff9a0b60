// Rectangles that paint draws for a text's decorations and pill chips.
#pragma once

#include <cstdint>

#include "color/color.h"

namespace quarl::text::decorations {

struct PaintedDeco {
  std::uint32_t ring = 0;  // 1: an outline is drawn
  color::Color ring_color{};
  float ring_width = 0;
  float x = 0, y = 0, w = 0, h = 0;  // pixels
  color::Color color{};
  float radius = 0;
  std::uint32_t last_byte = 0;  // highest text byte covered (0 where not tracked)
};

}  // namespace quarl::text::decorations
