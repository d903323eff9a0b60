/*
 * Counts a run of presses on one key, each close in time and place to the press before it.
 */
#include <cmath>

#include "runtime/state/press.h"

namespace quarl::runtime {

bool press::near(double then, std::array<float, 2> at, double now, std::array<float, 2> point,
                 double interval) {
  return now - then <= interval && std::abs(point[0] - at[0]) <= kSlop &&
         std::abs(point[1] - at[1]) <= kSlop;
}

std::uint32_t press_clicks::PressClicks::press(std::string_view at, double now, float px, float py,
                                               double interval) {
  const bool again = key && *key == at && press::near(time, {x, y}, now, {px, py}, interval);
  count = again ? count + 1 : 1;
  key.emplace(at);
  // Each press becomes the new reference, so a long run may drift further than kSlop from where it
  // began.
  time = now;
  x = px;
  y = py;
  return count;
}

}  // namespace quarl::runtime
