/*
 * Pairs title-bar presses into double presses: the second must come within the interval and within
 * kSlop of the first on each axis.
 */
#include "runtime/state/titlebar.h"

#include <cmath>

namespace quarl::runtime::titlebar {

bool Titlebar::completes(double time, float x, float y, double interval) const {
  return last_press && time - last_press->time <= interval &&
         std::abs(x - last_press->x) <= kSlop && std::abs(y - last_press->y) <= kSlop;
}

bool Titlebar::press(double time, float x, float y, double interval) {
  const bool second = completes(time, x, y, interval);
  if (second) {
    // Forgets the pair, so a third quick press starts a new one instead of completing another.
    last_press.reset();
    press_outcome = true;
  } else {
    last_press = Press{time, x, y};
  }
  return second;
}

void Titlebar::press_empty(double time, float x, float y, double interval) {
  if (!(y < height)) return;
  press(time, x, y, interval);
}

bool Titlebar::press_region(double time, float x, float y, double interval) {
  if (press(time, x, y, interval)) return false;
  press_outcome = false;
  return true;
}

}  // namespace quarl::runtime::titlebar
