// The framework-drawn frame around a window's root and its caption bar of window buttons.
#pragma once

#include <array>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "shape/shape.h"
#include "titlebar/frame_mode.h"

namespace quarl::titlebar::caption {

// The root as the window shows it: inside "quarl-frame" as the frame's first child, ahead of the
// caption bar (none in the bare mode); unchanged in the native mode. `content_height`: the view
// sizes its own height.
el::El frame(el::El root, const State& state, const color::Color& foreground, bool content_height,
             float scale);

// One window button of `size` points, its glyph drawn on whole device pixels.
el::El caption_button(const State& state, Button kind, const color::Color& foreground,
                      std::array<float, 2> size, float scale);

// A corner of an outline: its point, radius and the angle (degrees) its quarter circle starts at.
struct Corner {
  shape::Point at;
  float radius = 0;
  float start = 0;
};
// The outline through the corners, each rounded by five points on its quarter circle (the corner
// point alone for radius 0), in device pixels times `inverse_scale`.
std::vector<shape::Point> rounded(const std::vector<Corner>& corners, float inverse_scale);

}  // namespace quarl::titlebar::caption
