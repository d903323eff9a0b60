// A window's frame clock: turns readings of a monotonic clock into frame steps.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace quarl::frame::clock {

using Instant = std::chrono::steady_clock::time_point;

struct Step {
  double skip = 0;  // elapsed time beyond the nominal step, handed on as the frame's lead
  double step = 0;
};

class FrameClock {
 public:
  // `now` reads the monotonic clock; the clock starts at its first reading.
  explicit FrameClock(std::function<Instant()> now = [] {
    return std::chrono::steady_clock::now();
  });

  Instant origin() const { return origin_; }
  Instant last() const { return last_; }

  // Moves `last` to t unless t is earlier.
  void hold(Instant t);
  // Time since `last`: when continuous, at most 0.25 s of it split into a step of at most 1/120 s
  // and the rest as skip; otherwise a plain 1/120 s step.
  Step step(Instant t, bool continuous);
  // Reads the clock and steps to the reading.
  struct Tick {
    Instant at;
    Step step;
  };
  Tick tick(bool continuous);

 private:
  std::function<Instant()> now_;
  Instant origin_;
  Instant last_;
};

}  // namespace quarl::frame::clock
