// The framework's built-in design tokens: a neutral palette for light and dark appearance, and
// six accent hues.
#pragma once

#include "color/color.h"

namespace quarl::tok {

struct Palette {
  color::Color bg, bg_2, outline, text, text_dim, separator, wash_1, wash_2, bg_3, bg_4, tint_1,
      tint_2, shade_1, shade_2, shade_3, shade_4;
};

Palette theme(bool dark);

// Hues: 0 blue, 1 violet, 2 red, 3 orange, 4 green, 5 grey; the index is taken modulo 6.
color::Color accent(unsigned hue, bool dark);

}  // namespace quarl::tok
