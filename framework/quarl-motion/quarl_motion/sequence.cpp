/*
 * Evaluates a beat table at a time by finding the two beats around it and easing between them.
 */
#include "quarl_motion/sequence.h"

#include <algorithm>

#include "quarl_motion/value.h"

namespace quarl_motion::sequence {

bool operator==(const Beat& x, const Beat& y) {
  return x.at == y.at && x.a == y.a && x.b == y.b && x.easing == y.easing;
}
bool operator==(const Sequence& x, const Sequence& y) {
  return std::ranges::equal(x.beats, y.beats);
}

Beat Sequence::sample(double t) const {
  if (beats.empty()) value::short_read_slice(1, 0);
  if (t <= 0.0) return beats.front();
  // Stops at the last beat not later than t, so of beats sharing a time the latest one counts; a
  // NaN time ends on the last beat.
  std::size_t i = 0;
  while (i + 1 < beats.size() && !(beats[i + 1].at > t)) ++i;
  if (i + 1 >= beats.size()) return beats.back();
  const Beat& from = beats[i];
  const Beat& to = beats[i + 1];
  const float f = static_cast<float>((t - from.at) / (to.at - from.at));
  const float e = easing::eval_with_slope(to.easing, f).value;
  return {to.easing, t, from.a + (to.a - from.a) * e, std::max(from.b + (to.b - from.b) * e, 0.0f)};
}

}  // namespace quarl_motion::sequence
