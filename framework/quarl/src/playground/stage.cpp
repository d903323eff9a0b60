/*
 * Gives each thread its own scene clock, starting at time 0 with a 1/60 step.
 */
#include "playground/stage.h"

namespace quarl {

thread_local std::pair<double, double> SCENE_CLOCK{0, 1.0 / 60};

}  // namespace quarl
