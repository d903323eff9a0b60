/*
 * Splits elapsed time into a bounded step and a skip; last_ never moves back, so an earlier
 * reading counts as no time.
 */
#include "frame/clock.h"

#include <algorithm>

namespace quarl::frame::clock {

FrameClock::FrameClock(std::function<Instant()> now)
    : now_(std::move(now)), origin_(now_()), last_(origin_) {}

void FrameClock::hold(Instant t) { last_ = std::max(last_, t); }

Step FrameClock::step(Instant t, bool continuous) {
  const double dt = t > last_ ? std::chrono::duration<double>(t - last_).count() : 0.0;
  hold(t);
  if (!continuous) return {0, 1.0 / 120};
  // A 20 ms gap gives a step of about 8.33 ms and a skip of 11.67 ms.
  const double g = std::min(dt, 0.25);
  const double s = std::min(g, 1.0 / 120);
  return {g - s, s};
}

FrameClock::Tick FrameClock::tick(bool continuous) {
  const Instant t = now_();
  return {t, step(t, continuous)};
}

}  // namespace quarl::frame::clock
