// When a window that missed a frame tries again, the slow tick of hidden windows, and the runtime's
// timers as wake instants.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quarl::window::pacing {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

inline constexpr Duration hidden_interval = std::chrono::milliseconds(250);
inline constexpr Duration backoff_cap = std::chrono::seconds(2);

// Why no texture was obtained for a frame.
struct Missed {
  enum Kind : std::uint8_t { occluded = 0, not_ready = 1, reconfigured = 2, refused = 3 };
  Kind kind = occluded;

  // When to try again; an occluded window's back-off doubles (to at most 2 s) on each call.
  static std::optional<Instant> retry(std::uint8_t kind, bool link_running, Instant now,
                                      Duration& backoff);
  bool operator==(const Missed&) const = default;
};

// A hidden window draws at most once per 250 ms; a change inside the interval is owed a frame.
struct HiddenPace {
  std::optional<Instant> last;
  bool due = false;

  bool changed(Instant now);
  std::optional<Instant> deadline() const;
  bool take_due(Instant now);
};

// What the wake deadlines read of a runtime: its clock's origin, and in seconds since it the first
// queued timer, the single wake time and the last frame's clock reading.
struct WakeTimes {
  std::optional<Instant> origin;
  std::optional<double> first_timer;
  std::optional<double> wake;
  std::optional<double> last_frame;
};

// The earliest of the timers as an instant; none for a time that is negative, not finite or too
// large.
std::optional<Instant> wall_wake_deadline(const WakeTimes& times);
// The same, but never sooner than 16.667 ms after the last frame.
std::optional<Instant> timer_deadline(const WakeTimes& times);

}  // namespace quarl::window::pacing
