// Points and rectangles in the platform's sense: the platform layer's own, which both harness
// platforms share (double precision, in points, with the null and infinite rectangles).
#pragma once

#include "platform/cg/geometry.h"

namespace Oculet {

using CGPoint = platform::cg::Point;
using CGSize = platform::cg::Size;
using CGRect = platform::cg::Rect;

}  // namespace Oculet
