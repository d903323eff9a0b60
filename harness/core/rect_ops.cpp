#include "core/rect_ops.h"

#include <algorithm>
#include <cmath>

namespace Oculet {

CGRect intersection(const CGRect& a, const CGRect& b) {
  if (a.isNull() || b.isNull()) return CGRect::null();
  const CGRect r = a.standardized();
  const CGRect s = b.standardized();
  const double x0 = std::max(r.origin.x, s.origin.x);
  const double y0 = std::max(r.origin.y, s.origin.y);
  const double x1 = std::min(r.origin.x + r.size.width, s.origin.x + s.size.width);
  const double y1 = std::min(r.origin.y + r.size.height, s.origin.y + s.size.height);
  if (!(x1 >= x0) || !(y1 >= y0)) return CGRect::null();
  return {x0, y0, x1 - x0, y1 - y0};
}

CGRect integral(const CGRect& r) {
  if (r.isNull()) return r;
  const CGRect s = r.standardized();
  const double x0 = std::floor(s.origin.x);
  const double y0 = std::floor(s.origin.y);
  const double x1 = std::ceil(s.origin.x + s.size.width);
  const double y1 = std::ceil(s.origin.y + s.size.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace Oculet
