// What a primary press leaves behind for its motion and its release: the multi-click counter, the
// press flags and the last single press on an element that answers double presses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "runtime/state/fwd.h"

namespace quarl::runtime::press_clicks {

// The click count of presses on one element; it is not capped.
struct PressClicks {
  std::optional<std::string> key;
  double time = 0;
  float x = 0, y = 0;
  std::uint32_t count = 0;

  // The count of this press: one more than the stored count for the same key within `interval`
  // seconds and 4 points on each axis of the stored press, else 1; the press is stored.
  std::uint32_t press(std::string_view key, double now, float x, float y, double interval);
  // The next press counts 1.
  void clear() { key.reset(); }
};

}  // namespace quarl::runtime::press_clicks

namespace quarl::runtime::press {

// Click slop and multi-click distance on each axis, points.
inline constexpr float kSlop = 4;
inline constexpr float kDragThreshold = 4;
// Until the window host sets the platform's.
inline constexpr double kDoubleClickInterval = 0.5;

// Within `interval` seconds and `kSlop` on each axis of an earlier press.
bool near(double then, std::array<float, 2> at, double now, std::array<float, 2> point,
          double interval);

struct LastPress {
  std::string key;
  double time = 0;
  std::array<float, 2> point{};
};

struct Flags {
  std::array<float, 2> point{};  // window points
  double time = 0;               // runtime clock
  bool over = false;             // the pointer is over the pressed element (a link's "still armed")
  bool moved = false;            // the pointer left the click slop since the press
  bool scrolled_away = false;
  bool double_press = false;  // this press completes a double press
  bool left_while_pressed = false;
  bool drag_out_armed = false;
  bool just_pressed = false;  // until the next move that changes the point
};

}  // namespace quarl::runtime::press

namespace quarl::runtime {

// A showing or pending help tip stays away until its target changes.
void suppress_tip(InputState& input);

}  // namespace quarl::runtime
