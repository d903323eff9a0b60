/*
 * Normalises and combines rectangles for the drawing and cropping code. Most operations work on
 * standardised edges, so negative sizes give the same answers as their positive equivalents. The
 * null rectangle is handled before any arithmetic, because its infinite origin would spoil the
 * edges. No method changes its object; results are new values.
 */
#include "platform/cg/geometry.h"

namespace platform::cg {

Rect Rect::standardized() const {
  if (isNull()) return *this;
  Rect r = *this;
  if (r.size.width < 0) {
    // The origin moves while the width is still negative: x 10 with width -4 becomes x 6 with
    // width 4.
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

Rect Rect::insetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // Width 10 inset by 5 leaves an empty rectangle at its place; inset by 6 it would be -2, hence
  // null.
  if (r.size.width < 0 || r.size.height < 0) return null();
  return r;
}

Rect Rect::intersection(const Rect& other) const {
  if (isNull() || other.isNull()) return null();
  double x0 = std::max(minX(), other.minX());
  double y0 = std::max(minY(), other.minY());
  double x1 = std::min(maxX(), other.maxX());
  double y1 = std::min(maxY(), other.maxY());
  // Equal edges pass and give a zero side; the negated tests also reject a NaN edge.
  if (!(x1 >= x0) || !(y1 >= y0)) return null();
  return make(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::isUsable() const {
  // The infinite rectangle has a finite origin, so the test below would let it through.
  if (isNull() || isInfinite()) return false;
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return false;
  Rect r = standardized();
  return r.size.width > 0.5 && r.size.height > 0.5;
}

Rect Rect::integral() const {
  if (isNull()) return *this;
  const Rect s = standardized();
  const double x0 = std::floor(s.origin.x);
  const double y0 = std::floor(s.origin.y);
  // The far edge is rounded, not the width: x 0.5 with width 1 spans 0 to 2.
  const double x1 = std::ceil(s.origin.x + s.size.width);
  const double y1 = std::ceil(s.origin.y + s.size.height);
  return make(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& other) const {
  // Null is the neutral element, so a running union can start from null().
  if (isNull()) return other.standardized();
  if (other.isNull()) return standardized();
  double x0 = std::min(minX(), other.minX());
  double y0 = std::min(minY(), other.minY());
  double x1 = std::max(maxX(), other.maxX());
  double y1 = std::max(maxY(), other.maxY());
  return make(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::intersects(const Rect& other) const {
  Rect r = intersection(other);
  return !r.isNull() && r.width() > 0 && r.height() > 0;
}

bool Rect::contains(Point point) const {
  if (isNull()) return false;
  return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
}

bool Rect::contains(const Rect& other) const {
  if (isNull() || other.isNull()) return false;
  // Shared edges count as inside, so a rectangle contains itself.
  return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() &&
         other.maxY() <= maxY();
}

}  // namespace platform::cg
