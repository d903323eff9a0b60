// The wheel lock: which scroller a wheel gesture latched and which axis it decided on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarl::runtime::scroll_x {

enum class Axis : std::uint8_t { Vertical, Horizontal };

struct WheelLock {
  std::uint64_t gesture = 0;  // the gesture the lock belongs to
  std::uint64_t newest = 0;   // the newest gesture number; window focus loss advances it
  std::optional<std::string> latched;
  std::optional<Axis> axis;  // none: undecided
  float accumulated_x = 0, accumulated_y = 0;

  // On another gesture: switch to it and forget the latch and the axis decision.
  void sync_gesture(std::uint64_t number) {
    if (gesture == number) return;
    gesture = number;
    latched.reset();
    axis.reset();
    accumulated_x = accumulated_y = 0;
  }
};

}  // namespace quarl::runtime::scroll_x
