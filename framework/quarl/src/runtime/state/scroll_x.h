// The wheel lock: which axis a wheel gesture decided on, which horizontal scroller it latched and
// which element's wheel handler took it; and the gesture bookkeeping of trackpad phases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/state/types_fwd.h"

namespace quarl::runtime::scroll_x {

enum class Axis : std::uint8_t { Vertical, Horizontal };
enum class WheelAxis : std::uint8_t { Vertical, Horizontal, Undecided };

struct WheelLock {
  std::optional<types::NodeId> latched;  // the horizontal scroller this gesture scrolls
  std::optional<double> began_at;        // runtime clock
  std::optional<double> ended_at;
  std::optional<std::string> handler_key;  // the element whose wheel handler took the gesture
  std::uint64_t gesture = 0;               // the current gesture's number
  std::uint64_t synced_gesture = 0;        // the gesture `axis`, `latched` and `handler_key` are of
  bool trackpad = false;                   // a trackpad gesture began and was not lost
  bool continued = false;                  // the current gesture continues the one before
  WheelAxis axis = WheelAxis::Undecided;

  // Undecided, with neither a latch nor a handler.
  void reset() {
    latched.reset();
    handler_key.reset();
    axis = WheelAxis::Undecided;
  }
  // On another gesture: switch to it and reset.
  void sync_gesture(std::uint64_t number) {
    if (synced_gesture == number) return;
    synced_gesture = number;
    reset();
  }
};

}  // namespace quarl::runtime::scroll_x
