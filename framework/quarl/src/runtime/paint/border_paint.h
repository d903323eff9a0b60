// Inset shadows, the box inside a border, and the fill drawn under a border ring.
#pragma once

#include "render/instance.h"
#include "runtime/paint/shadow_paint.h"

namespace quarl::runtime::border_paint {

// One inset shadow record (kind 3) inside `rect` (x, y, width, height) with `radii`.
render::Instance inset_shadow(const shadow_paint::Shadow& shadow, const render::Vec4& colour,
                              const render::Vec4& rect, const render::Vec4& radii,
                              const render::Edges& clip, const render::Edges& fade_widths,
                              float length_scale, float blur_scale);

struct InnerBox {
  render::Vec4 rect;   // x, y, width, height
  render::Vec4 radii;  // signs kept
};
// The box inside border widths given as top, right, bottom, left.
InnerBox inset_box(const render::Vec4& rect, const render::Vec4& radii, const render::Vec4& widths);

// The plain fill (kind 0) of a bordered record (kind 0 or 4), drawn apart from its ring; shrunk
// under an opaque rounded ring when `allow_inset`, so no fill shows outside the curve.
render::Instance fill_under(const render::Instance& bordered, bool allow_inset);

}  // namespace quarl::runtime::border_paint
