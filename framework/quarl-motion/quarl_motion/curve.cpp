#include "quarl_motion/curve.h"

namespace quarl_motion::curve {

// Out of line, so that a unit including the header does not compile the variant's comparison.
bool operator==(const Curve& a, const Curve& b) { return a.v_ == b.v_; }

bool operator==(const Anim& a, const Anim& b) {
  return a.delay == b.delay && a.tag == b.tag && a.curve == b.curve && a.mode == b.mode &&
         a.start == b.start;
}

}  // namespace quarl_motion::curve
