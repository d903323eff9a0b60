// Presses on the title bar: which of them complete a double press.
#pragma once

#include <optional>

namespace quarl::runtime::titlebar {

class Titlebar {
 public:
  struct Press {
    double time = 0;  // seconds
    float x = 0, y = 0;
  };
  // Farthest apart, on each axis, two presses of one double press may be (points).
  static constexpr float kSlop = 4;

  std::optional<Press> last_press;
  float height = 0;  // of the title-bar region, points
  // True when the latest press completed a double press, false when a single press landed on a
  // drag region, absent otherwise; the window host reads it after each press and clears it.
  std::optional<bool> press_outcome;

  // Whether a press there and then would complete a double press.
  bool completes(double time, float x, float y, double interval) const;
  // A press on empty title-bar space; one below the bar (y at least its height) is ignored
  // entirely.
  void press_empty(double time, float x, float y, double interval);
  // A press on a drag region, at any height: true for a first press, false for one that completed
  // a double press.
  bool press_region(double time, float x, float y, double interval);

 private:
  // Records the press; true when it completed a double press (a third press then starts afresh).
  bool press(double time, float x, float y, double interval);
};

}  // namespace quarl::runtime::titlebar
