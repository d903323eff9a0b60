/*
 * Turns missed frames, hidden changes and runtime timers into the instants at which to act again.
 * Callers pass in the current time and own the state: the back-off is updated through a reference,
 * and HiddenPace only reads its last frame time, so whoever draws must set it. Timer seconds
 * become clock instants, held back by the last frame.
 */
#include "window/pacing.h"

#include <algorithm>
#include <cmath>

namespace quarl::window::pacing {

namespace {

using namespace std::chrono_literals;

constexpr Duration frame_floor = 16667000ns;

void double_capped(Duration& backoff) { backoff = std::min(backoff * 2, backoff_cap); }

// Seconds after `origin` as an instant; none when negative, not finite or out of range.
std::optional<Instant> after(Instant origin, double seconds) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(seconds >= 0) || !std::isfinite(seconds)) return std::nullopt;
  const double ns = std::round(seconds * 1e9);
  const double room = static_cast<double>((Instant::max() - origin).count());
  // The second bound keeps the cast below within 64 bits, whose maximum is about 9.22e18.
  if (ns >= room || ns >= 9.2e18) return std::nullopt;
  return origin + Duration(static_cast<std::int64_t>(ns));
}

}  // namespace

std::optional<Instant> Missed::retry(std::uint8_t kind, bool link_running, Instant now,
                                     Duration& backoff) {
  switch (kind) {
    case reconfigured:
    case refused:
      return now + 250ms;
    case not_ready:
      if (link_running) return std::nullopt;
      return now + 16ms;
    default:
      break;
  }
  // A back-off starting at 250 ms waits 250, 500, 1000, then 2000 ms from there on.
  const Duration wait = backoff < 250ms ? Duration(250ms) : std::min(backoff, backoff_cap);
  double_capped(backoff);
  return now + wait;
}

bool HiddenPace::changed(Instant now) {
  const bool draw = !last || now - *last >= hidden_interval;
  due = !draw;
  return draw;
}

std::optional<Instant> HiddenPace::deadline() const {
  if (last && due) return *last + hidden_interval;
  return std::nullopt;
}

bool HiddenPace::take_due(Instant now) {
  if (!last || !due || now < *last + hidden_interval) return false;
  due = false;
  return true;
}

std::optional<Instant> wall_wake_deadline(const WakeTimes& times) {
  if (!times.origin) return std::nullopt;
  std::optional<double> at = times.first_timer;
  if (times.wake && (!at || std::strong_order(*times.wake, *at) < 0)) at = times.wake;
  if (!at) return std::nullopt;
  return after(*times.origin, *at);
}

std::optional<Instant> timer_deadline(const WakeTimes& times) {
  std::optional<Instant> deadline = wall_wake_deadline(times);
  if (!deadline || !times.last_frame) return deadline;
  const std::optional<Instant> last = after(*times.origin, *times.last_frame);
  if (!last) return deadline;
  // With the last frame at 1.000 s, a timer at 1.005 s wakes at 1.016667 s.
  return std::max(*deadline, *last + frame_floor);
}

}  // namespace quarl::window::pacing
