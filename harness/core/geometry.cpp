/*
 * Tells null, infinite and usable rectangles apart and normalises negative sizes, which the centre
 * and usability checks rely on.
 */
#include "core/geometry.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace Oculet {

CGRect CGRect::null() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  return {inf, inf, 0, 0};
}

CGRect CGRect::infinite() {
  // Half of DBL_MAX on each side of zero keeps both edges finite.
  return {-DBL_MAX / 2, -DBL_MAX / 2, DBL_MAX, DBL_MAX};
}

bool CGRect::isNull() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  return origin.x == inf || origin.y == inf;
}

bool CGRect::isInfinite() const {
  return *this == infinite();
}

CGRect CGRect::standardized() const {
  if (isNull()) return *this;
  CGRect r = *this;
  // Width -10 at x 30 becomes width 10 at x 20: the same area, with the origin at its smaller
  // edge.
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

CGPoint CGRect::center() const {
  const CGRect r = standardized();
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

bool CGRect::isUsable() const {
  if (isNull() || isInfinite()) return false;
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return false;
  CGRect r = standardized();
  // A NaN width or height fails its comparison, so the rectangle is unusable.
  return r.size.width > 0.5 && r.size.height > 0.5;
}

}  // namespace Oculet
