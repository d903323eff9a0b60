// Large shadows and rings over opaque boxes split into four bands around their hidden interior.
#pragma once

#include <vector>

#include "quarl_base/geometry.h"
#include "render/instance.h"

namespace quarl::runtime::bands {

// The interior, relative to the record's `rect` origin.
using Interior = quarl::Edges;

// How far a corner of radius `r` reaches along its edges (further for a continuous corner).
float corner_extent(float r);
// The largest corner extent of four radii, at least 0.
float largest_extent(const render::Vec4& radii);

// Appends `record` whole, or as four band windows around `interior` (at least 96 x 96 pixels)
// reaching `margin` beyond the record.
void push(std::vector<render::Instance>& draw, const render::Instance& record,
          const Interior& interior, float margin);

// A border ring (kind 0) pushed with the interior its ramp and corners leave free.
void push_ring(std::vector<render::Instance>& draw, const render::Instance& ring);

}  // namespace quarl::runtime::bands
