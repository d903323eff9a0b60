// Float to integer without undefined behaviour, and the roundings painting and rendering use.
// A float cast to an integer type out of its range is undefined; these saturate instead.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace quarl {

// Truncates toward zero, saturated to T's range; NaN gives 0 (so for an unsigned T every
// negative gives 0 too).
template <std::integral T, std::floating_point F>
constexpr T saturate(F value) {
  if (value != value) return 0;  // NaN
  // The bounds as F: the low one is exact (0 or a power of two); the high one is max + 1, also a
  // power of two, so `value < high` keeps everything that truncates into the range.
  constexpr F low = static_cast<F>(std::numeric_limits<T>::min());
  constexpr F high = static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * F{2};
  if (value <= low) return std::numeric_limits<T>::min();
  if (value >= high) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// Halves away from zero: 0.5 -> 1, -0.5 -> -1, 2.5 -> 3.
template <std::floating_point F>
F round_half_away(F value) {
  return std::round(value);
}

// Halves toward positive infinity: 0.5 -> 1, -0.5 -> 0, -2.5 -> -2.
template <std::floating_point F>
F round_half_up(F value) {
  // floor(value + 0.5) would round 0.49999997 up, as the sum rounds to 1.
  const F down = std::floor(value);
  return value - down >= F{0.5} ? down + F{1} : down;
}

// Halves to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
template <std::floating_point F>
F round_half_even(F value) {
  if (std::fabs(value - std::trunc(value)) == F{0.5}) return F{2} * std::round(value / F{2});
  return std::round(value);
}

}  // namespace quarl
