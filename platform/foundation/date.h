// Points in time. Dates are wall-clock seconds since the platform's reference date
// (2001-01-01 00:00:00 UTC); the run loop measures its waits on the steady clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::foundation {

using TimeInterval = double;

// Seconds since the reference date, from the wall clock.
TimeInterval absoluteTimeGetCurrent();
// mach_absolute_time: the host's monotonic tick count (nanoseconds here).
std::uint64_t machAbsoluteTime();

class Date {
 public:
  static Date now() { return Date(absoluteTimeGetCurrent()); }
  static Date withTimeIntervalSinceNow(TimeInterval seconds) {
    return Date(absoluteTimeGetCurrent() + seconds);
  }
  // Far enough ahead that waiting for it means waiting for something else.
  static Date distantFuture() { return Date(63113904000.0); }
  static Date distantPast() { return Date(-63114076800.0); }

  explicit Date(TimeInterval sinceReferenceDate) : since_(sinceReferenceDate) {}
  TimeInterval timeIntervalSinceReferenceDate() const { return since_; }
  TimeInterval timeIntervalSinceNow() const { return since_ - absoluteTimeGetCurrent(); }
  Date addingTimeInterval(TimeInterval seconds) const { return Date(since_ + seconds); }
  auto operator<=>(const Date&) const = default;

 private:
  TimeInterval since_;
};

// The steady-clock moment `seconds` from now; huge and non-finite intervals saturate.
std::chrono::steady_clock::time_point steadyDeadline(TimeInterval seconds);

}  // namespace platform::foundation
