// Timer wakes of a resting window: whether the current frame follows a poll the runtime ran alone,
// and when wake delays were parked for it.
#pragma once

#include <optional>

namespace quarl::runtime::timer_wake {

struct TimerWake {
  std::optional<double> resting;  // when pending wake delays were parked
  std::optional<double> polled;   // set for the frame that follows a resting poll
  double stepped = 0;             // the runtime time of the last frame step

  // At frame start: `resting` moves into `polled` unless a wake is `due`; `resting` is cleared.
  std::optional<double> frame_polled(bool due) {
    polled = due ? std::nullopt : resting;
    resting.reset();
    return polled;
  }
};

}  // namespace quarl::runtime::timer_wake
