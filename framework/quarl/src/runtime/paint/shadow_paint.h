// Drop shadows of a box: a spread ring, an offset fill or a blurred shadow, banded under opaque
// boxes.
#pragma once

#include <array>
#include <vector>

#include "color/color.h"
#include "render/instance.h"

namespace quarl::runtime::shadow_paint {

// In points.
struct Shadow {
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
};

// The box a drop shadow belongs to, in device pixels.
struct ShadowBox {
  bool cutout = false;  // cut the box's own area out of the shadow
  float cutout_radius = 0;
  std::array<float, 2> origin{};
  std::array<float, 2> size{};
  render::Vec4 radii;       // negative for continuous corners
  render::Vec4 band_radii;  // size the hidden interior when banding
  float length_scale = 1;   // offset and spread
  float blur_scale = 1;
  float opacity = 1;
  render::Edges clip = render::kUnclipped;
  render::Edges fade_widths;
  bool srgb = false;
  bool banded = false;  // the box is opaque
};

// A box's shadow set-up: `box` is x, y, width and height in device pixels, `radii` serve both
// the box and its band, lengths and blur are scaled by `scale`.
ShadowBox shadow_box(const render::Vec4& box, const render::Vec4& radii, float scale, bool srgb);

// Appends the shadow's records (none, one, or four bands) in straight `colour`.
void push_shadow(std::vector<render::Instance>& draw, const Shadow& shadow,
                 const color::Color& colour, const ShadowBox& box);

}  // namespace quarl::runtime::shadow_paint
