/*
 * Turns the system's clocks into the platform's times: wall-clock seconds for dates, and the
 * steady clock, which setting the wall clock does not move, for deadlines and ticks.
 */
#include "platform/foundation/date.h"

#include <cmath>

namespace platform::foundation {

TimeInterval absoluteTimeGetCurrent() {
  constexpr double unixToReference = 978307200.0;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count() - unixToReference;
}

std::chrono::steady_clock::time_point steadyDeadline(TimeInterval seconds) {
  auto now = std::chrono::steady_clock::now();
  // NaN compares false with 0 and would otherwise reach the integer cast below.
  if (std::isnan(seconds) || seconds <= 0) return now;
  // About 30 years: long enough to be forever, short enough not to overflow.
  constexpr double forever = 1e9;
  // Infinity is capped too: 1e9 s is 1e18 ns, within the 9.2e18 of a signed 64-bit count.
  auto span = std::chrono::duration<double>(std::min(seconds, forever));
  return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
}

std::uint64_t machAbsoluteTime() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace platform::foundation
