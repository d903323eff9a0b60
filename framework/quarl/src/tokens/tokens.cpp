/*
 * Supplies the built-in colours: one function returns a whole palette for light or dark, the other
 * computes an accent from a hue index. Neither keeps state between calls, so the two can be used
 * in any order.
 */
#include "tokens/tokens.h"

namespace quarl::tok {

Palette theme(bool dark) {
  if (dark) {
    // Designated initializers must follow the member order of Palette, so a new colour goes at the
    // same place in both lists.
    return {
        .bg = {0.00594327f, 0.00635252f, 0.00724439f, 1},
        .bg_2 = {0.0117237f, 0.0125283f, 0.0142813f, 1},
        .outline = {1, 1, 1, 0.05f},
        .text = {0.863127f, 0.871499f, 0.888788f, 1},
        .text_dim = {0.361402f, 0.373965f, 0.40052f, 1},
        .separator = {1, 1, 1, 0.055f},
        .wash_1 = {1, 1, 1, 0.05f},
        .wash_2 = {1, 1, 1, 0.085f},
        .bg_3 = {0.0763439f, 0.0796927f, 0.0868298f, 1},
        .bg_4 = {0.955672f, 0.955672f, 0.955672f, 1},
        .tint_1 = {1, 1, 1, 0.016f},
        .tint_2 = {1, 1, 1, 0.03f},
        .shade_1 = {0, 0, 0, 0.42f},
        .shade_2 = {0, 0, 0, 0.28f},
        .shade_3 = {0, 0, 0, 0.3f},
        .shade_4 = {0, 0, 0, 0.3f},
    };
  }
  constexpr float ir = 0.00688688f, ig = 0.00803874f,
                  ib = 0.0107673f;  // the ink of washes and tints
  constexpr float sr = 0.00585116f, sg = 0.00799673f, sb = 0.0138996f;  // the ink of shades
  return {
      .bg = {0.868684f, 0.879901f, 0.903139f, 1},
      .bg_2 = {1, 1, 1, 1},
      .outline = {0, 0, 0, 0.1f},
      .text = {0.0105319f, 0.011434f, 0.0134293f, 1},
      .text_dim = {0.1179f, 0.125389f, 0.141633f, 1},
      .separator = {0, 0, 0, 0.13f},
      .wash_1 = {ir, ig, ib, 0.13f},
      .wash_2 = {ir, ig, ib, 0.24f},
      .bg_3 = {1, 1, 1, 1},
      .bg_4 = {1, 1, 1, 1},
      .tint_1 = {ir, ig, ib, 0.07f},
      .tint_2 = {ir, ig, ib, 0.12f},
      .shade_1 = {sr, sg, sb, 0.16f},
      .shade_2 = {sr, sg, sb, 0.07f},
      .shade_3 = {sr, sg, sb, 0.2f},
      .shade_4 = {sr, sg, sb, 0.3f},
  };
}

color::Color accent(unsigned hue, bool dark) {
  struct Hue {
    float chroma, degrees, lift;
  };
  static constexpr Hue kHues[6] = {
      {0.17f, 256, 0},    {0.18f, 300, 0},     {0.19f, 357, 0.02f},
      {0.16f, 58, 0.08f}, {0.16f, 152, 0.04f}, {0.012f, 265, -0.02f},
  };
  // The modulo keeps every index inside the table: 7 reads row 1, violet.
  const Hue& h = kHues[hue % 6];
  // Lightness is the base of the appearance plus the row's lift: orange, with 0.08, gets 0.74 in
  // dark and 0.68 in light.
  return color::oklch((dark ? 0.66f : 0.60f) + h.lift, h.chroma, h.degrees);
}

}  // namespace quarl::tok
