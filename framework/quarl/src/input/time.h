// When the input being handled arrived: per thread, the arrival instant of the event being handled
// (`current`) and the instant the last event was taken in (`last`).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quarl::input::time {

using Instant = std::chrono::steady_clock::time_point;

std::optional<Instant> current();
std::optional<Instant> last();

// Sets the thread's input time; dropping it puts the earlier one back. Scopes nest.
class [[nodiscard]] Scope {
 public:
  explicit Scope(std::optional<Instant> previous) : previous_(previous) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

 private:
  std::optional<Instant> previous_;
};

Scope scope(std::optional<Instant> at);

// The window events a host hands over. Entering the window and pans are not stamped.
enum class WindowEvent : std::uint8_t {
  Keyboard,  // key input, modifier changes and input-method events
  Pointer,   // moves, leaves, button presses and releases
  Wheel,
  Pinch,
  DoubleTap,
  Rotation,
  PointerEntered,
  Pan,
};

// The platform event the application is handling, as its event loop reports it.
struct PlatformEvent {
  enum class Kind : std::uint8_t {
    KeyDown,
    KeyUp,
    FlagsChanged,
    MouseMoved,
    MouseDragged,
    ButtonDown,  // any button
    ButtonUp,
    MouseExited,
    ScrollWheel,
    Magnify,
    SmartMagnify,
    Rotate,
    Other,
  };
  Kind kind = Kind::Other;
  double timestamp = 0;  // seconds of system uptime
};

// Takes a window event in: `last` becomes `now`. A stamped event sets `current` to its arrival
// time: now less the platform event's age (`uptime` − its timestamp) when the platform event
// matches the window event and the age is finite, positive and leaves a representable instant,
// else now. Returns `current` as it was before. `platform`: absent off the main thread and on
// platforms that do not report one, so every stamp there is now.
std::optional<Instant> arrived(WindowEvent event, const std::optional<PlatformEvent>& platform,
                               double uptime, Instant now = std::chrono::steady_clock::now());

}  // namespace quarl::input::time
