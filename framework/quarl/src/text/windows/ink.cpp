/*
 * Sorts an ink colour into a contrast class by weighting its encoded channels.
 */
#include "text/windows/ink.h"

#include <algorithm>
#include <cmath>

namespace quarl::text::windows {
namespace {

std::uint32_t encoded(float v) {
  const float x = v > 0 ? std::min(v, 1.0f) : 0.0f;  // NaN counts as 0
  const float e = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f;
  return static_cast<std::uint32_t>(std::clamp(std::round(e * 255.0f), 0.0f, 4294967295.0f));
}

}  // namespace

// The weights add up to 256, so white gives 256 * 255 = 65280, and 65280 >> 13 = 7.
std::uint8_t ink_class(float r, float g, float b) {
  return static_cast<std::uint8_t>((54 * encoded(r) + 183 * encoded(g) + 19 * encoded(b)) >> 13);
}

}  // namespace quarl::text::windows
