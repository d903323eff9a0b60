#include "input/time.h"

#include <cmath>
#include <limits>

namespace quarl::input::time {

namespace {
// Per thread: the event being handled now, set and put back around its handling, and when the
// last event was taken in.
thread_local std::optional<Instant> now_handling;
thread_local std::optional<Instant> last_taken;

using Kind = PlatformEvent::Kind;

bool matches(WindowEvent event, Kind kind) {
  switch (event) {
    case WindowEvent::Keyboard:
      return kind == Kind::KeyDown || kind == Kind::KeyUp || kind == Kind::FlagsChanged;
    case WindowEvent::Pointer:
      return kind == Kind::MouseMoved || kind == Kind::MouseDragged || kind == Kind::ButtonDown ||
             kind == Kind::ButtonUp || kind == Kind::MouseExited;
    case WindowEvent::Wheel:
      return kind == Kind::ScrollWheel;
    case WindowEvent::Pinch:
      return kind == Kind::Magnify;
    case WindowEvent::DoubleTap:
      return kind == Kind::SmartMagnify;
    case WindowEvent::Rotation:
      return kind == Kind::Rotate;
    case WindowEvent::PointerEntered:
    case WindowEvent::Pan:
      return false;
  }
  return false;
}

bool stamped(WindowEvent event) {
  return event != WindowEvent::PointerEntered && event != WindowEvent::Pan;
}

Instant arrival(WindowEvent event, const std::optional<PlatformEvent>& platform, double uptime,
                Instant now) {
  if (!platform || !matches(event, platform->kind)) return now;
  const double age = (uptime - platform->timestamp) * 1e9;  // nanoseconds
  if (!std::isfinite(age) || !(age > 0)) return now;
  // The instant must stay above the clock's minimum.
  const double room = static_cast<double>(now.time_since_epoch().count()) -
                      static_cast<double>(Instant::min().time_since_epoch().count());
  if (!(age < room) || !(age < static_cast<double>(std::numeric_limits<std::int64_t>::max())))
    return now;
  // Rounded, not cut: the seconds' last bits would otherwise cost a nanosecond now and then.
  return now - std::chrono::nanoseconds(std::llround(age));
}

}  // namespace

std::optional<Instant> current() { return now_handling; }
std::optional<Instant> last() { return last_taken; }

Scope::~Scope() { now_handling = previous_; }

Scope scope(std::optional<Instant> at) {
  const std::optional<Instant> previous = now_handling;
  now_handling = at;
  return Scope(previous);
}

std::optional<Instant> arrived(WindowEvent event, const std::optional<PlatformEvent>& platform,
                               double uptime, Instant now) {
  last_taken = now;
  const std::optional<Instant> previous = now_handling;
  if (stamped(event)) now_handling = arrival(event, platform, uptime, now);
  return previous;
}

}  // namespace quarl::input::time
