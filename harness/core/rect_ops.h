// Rectangle operations the platform's geometry offers and the harness needs: intersection and
// widening to whole units.
#pragma once

#include "core/geometry.h"

namespace Oculet {

// The common part of two rectangles; the null rectangle when they do not meet.
CGRect intersection(const CGRect& a, const CGRect& b);
// The smallest rectangle with whole-number edges that holds `r` (left and top rounded down, right
// and bottom rounded up); the null rectangle stays null.
CGRect integral(const CGRect& r);

}  // namespace Oculet
