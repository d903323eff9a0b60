// Whether a box reaches into the soft edge band of a fading clip.
#pragma once

#include "render/instance.h"

namespace quarl::runtime::soft_edges {

// True when `box` reaches into the band of `widths` along an edge of `edge` while still meeting
// `clip` there; never with all widths 0. Rectangles by corners.
bool in_fade(const render::Edges& box, const render::Edges& clip, const render::Edges& widths,
             const render::Edges& edge);

}  // namespace quarl::runtime::soft_edges
