/*
 * Repeats one record under four windows held in `uv`, leaving out a middle that need not be drawn;
 * `push_ring` works out that middle for a ring and hands it to `push`.
 */
#include "runtime/paint/bands.h"

#include <cmath>

namespace quarl::runtime::bands {

float corner_extent(float r) { return r >= 0 ? r : 1.5286648f * std::fabs(r); }

float largest_extent(const render::Vec4& radii) {
  // fmax lets a NaN radius lose.
  return std::fmax(std::fmax(std::fmax(corner_extent(radii.x), corner_extent(radii.y)),
                             std::fmax(corner_extent(radii.z), corner_extent(radii.w))),
                   0.0f);
}

void push(std::vector<render::Instance>& draw, const render::Instance& record,
          const Interior& interior, float margin) {
  const float w = record.rect.z, h = record.rect.w, m = margin;
  const Interior& in = interior;
  // The window goes into `uv`, so a record already using it stays whole. `in.left >= 1` keeps the
  // left band's third component negative, and a NaN edge fails the comparisons.
  const bool banded = in.right - in.left >= 96 && in.bottom - in.top >= 96 &&
                      record.uv == render::Vec4{} && in.right < w + m && in.bottom < h + m &&
                      in.top > -m && in.left >= 1;
  if (!banded) {
    draw.push_back(record);
    return;
  }
  // A window from (a, b) to (c, d) is written as (a, b, -c, d).
  for (const render::Vec4& window : {
           render::Vec4{-m, -m, -(w + m), in.top},
           render::Vec4{-m, in.top, -in.left, in.bottom},
           render::Vec4{in.right, in.top, -(w + m), in.bottom},
           render::Vec4{-m, in.bottom, -(w + m), h + m},
       }) {
    render::Instance band = record;
    band.uv = window;
    draw.push_back(band);
  }
}

void push_ring(std::vector<render::Instance>& draw, const render::Instance& ring) {
  // Width 3, radii 10 and `params.z` 0 give 14.5: a 200 pixel square is split, a 120 pixel one
  // leaves 91 and stays whole.
  const float e = std::fmax(ring.params.z, 0.5f) + largest_extent(ring.radii) + ring.params.x + 1;
  push(draw, ring, {e, e, ring.rect.z - e, ring.rect.w - e}, 2 * ring.params.z + 1);
}

}  // namespace quarl::runtime::bands
