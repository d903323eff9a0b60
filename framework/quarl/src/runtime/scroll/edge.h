// The fade at a scroll edge while content slides in beyond it.
#pragma once

#include <utility>

#include "el/scroll.h"

namespace quarl::runtime::scroll_edge {

// The default ramp length, points.
inline constexpr float kRamp = 15;

// The fade extent to draw at one edge and the share of it that lies beyond the edge, for a fade
// of `extent` pixels, content reaching `distance` points beyond the edge and window scale
// `scale`; `spec` is the edge's style as `FadeStyle::edge` gives it. Exactly `extent` of the
// lengthened fade stays inside the scroller.
std::pair<float, float> edge_ramp(const el::scroll::FadeStyle& spec, float extent, double distance,
                                  float scale);

}  // namespace quarl::runtime::scroll_edge
