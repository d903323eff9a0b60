// One finger on the window at a time: where it landed, how it travelled and what it drives.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quarl_motion/props.h"

namespace quarl::runtime::touch_input {

enum class Phase : std::uint8_t { Started, Moved, Ended, Cancelled };

// Pending until the finger travels more than 8 points; then it drives the pointer or scrolls.
enum class Mode : std::uint8_t { Pending, Pointer, Scroll };

inline constexpr float kThreshold = 8.0f;
// The rubber band: this share of the overshoot at first, less the further it goes.
inline constexpr double kBand = 0.55;
inline constexpr double kBandReach = 300;
inline constexpr float kMaxFling = 8000;
// A finger resting this long before it lifts flings nothing.
inline constexpr double kFlingStale = 0.1;

struct Touch {
  std::optional<quarl_motion::props::NodeId> target;  // the vertical container under the finger
  std::uint64_t id = 0;
  std::array<float, 2> start{};
  double last_time = 0;
  float last_distance = 0;
  float velocity = 0;  // points per second along the axis
  bool horizontal = false;
  Mode mode = Mode::Pending;
  double base_offset = 0;  // the held container's offset when the hold began
};

// The offset a drag to `raw` shows on an axis that scrolls from 0 to `max`.
double rubber_band(double raw, double max);

}  // namespace quarl::runtime::touch_input
