// Vector shapes as draw records: a triangle per piece of a filled polygon, a segment per stroke
// piece.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "render/instance.h"
#include "shape/shape.h"

namespace quarl::runtime::shape_paint {

// Appends the records of `ops`, whose points map to `point * scale + offset` device pixels.
void push_shape(std::vector<render::Instance>& draw, std::span<const shape::Op> ops,
                std::array<float, 2> offset, std::array<float, 2> scale, bool srgb,
                const render::Edges& clip, float stroke_scale, float opacity,
                const render::Edges& fade_widths);

}  // namespace quarl::runtime::shape_paint
