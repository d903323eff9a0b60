// The harness's rectangles and points and the platform's are the same values in two types.
#pragma once

#include "core/geometry.h"
#include "platform/cg/geometry.h"

namespace Oculet {

inline CGRect fromCG(const platform::cg::Rect& r) {
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}
inline platform::cg::Rect toCG(const CGRect& r) {
  return platform::cg::Rect::make(r.origin.x, r.origin.y, r.size.width, r.size.height);
}
inline CGPoint fromCG(const platform::cg::Point& p) {
  return {p.x, p.y};
}
inline platform::cg::Point toCG(const CGPoint& p) {
  return {p.x, p.y};
}

}  // namespace Oculet
