#include "quarl_motion/spring.h"

#include "quarl_base/fatal.h"

namespace quarl_motion::spring {

void Spring::bad_duration() { quarl::fatal("spring duration must be positive seconds"); }
void Spring::bad_bounce() { quarl::fatal("spring bounce must be in (-1, 1)"); }

}  // namespace quarl_motion::spring
