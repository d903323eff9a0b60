/*
 * Turns a duration and a bounce into a damping ratio and regime, then evaluates the motion through
 * the closed forms as an offset from the target. The settling time comes from a layer built on the
 * same numbers.
 */
#include "quarl_motion/spring.h"

#include <cmath>
#include <limits>

#include "quarl_base/fatal.h"
#include "quarl_motion/layer.h"
#include "quarl_motion/spring_math.h"

namespace quarl_motion::spring {

void Spring::bad_duration() { quarl::fatal("spring duration must be positive seconds"); }
void Spring::bad_bounce() { quarl::fatal("spring bounce must be in (-1, 1)"); }

Damping Spring::damping() const {
  const float omega = 6.2831855f / duration_;
  // Bounce 0.25 gives 0.75, underdamped; -0.5 gives 1 / 0.5 = 2, overdamped. Ratios very near 1
  // count as critical, because the other two forms divide by a term that goes to 0 there.
  const float zeta = bounce_ >= 0.0f ? 1.0f - bounce_ : 1.0f / (1.0f + bounce_);
  Damping::Regime regime = Damping::Regime::kOverdamped;
  if (std::fabs(zeta - 1.0f) < 9.9999997e-5f) {
    regime = Damping::Regime::kCritical;
  } else if (zeta < 1.0f) {
    regime = Damping::Regime::kUnderdamped;
  }
  return {omega, zeta, regime};
}

Sample Spring::sample(float start, float velocity, float target, float elapsed) const {
  const float x0 = start - target;
  if (x0 == 0.0f && velocity == 0.0f) return {target, 0.0f};
  // An infinite time could multiply an unbounded term by a zero exponential and give NaN.
  if (elapsed == std::numeric_limits<float>::infinity()) return {target, 0.0f};
  const Damping d = damping();
  const Coefficients k = coefficients(d, x0, velocity);
  const Sample s = evaluate(k.regime, k.c, nonnegative(elapsed));
  return {target + s.value, s.velocity};
}

float Spring::settling_duration_from(float start, float velocity, float target,
                                     float epsilon) const {
  if (!(std::isfinite(epsilon) && epsilon > 0.0f)) {
    quarl::fatal("assertion failed: epsilon.is_finite() && epsilon > 0.0");
  }
  const layer::Layer l = layer::Layer::spring(duration_, bounce_, 0.0, start - target, velocity,
                                              epsilon, 10.0f * epsilon);
  const double end = l.end_time();
  return static_cast<float>(end > 0.0 ? end : 0.0);
}

}  // namespace quarl_motion::spring
