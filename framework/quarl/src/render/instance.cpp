#include "render/instance.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarl::render {

std::uint16_t to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::uint32_t exp = (bits >> 23) & 0xFFu;
  std::uint32_t mant = bits & 0x7FFFFFu;
  if (exp == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00u | (mant ? 0x200u : 0));
  const int e = static_cast<int>(exp) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
  if (e <= 0) {
    if (e < -10) return static_cast<std::uint16_t>(sign);
    mant |= 0x800000u;
    const int shift = 14 - e;
    std::uint32_t half = mant >> shift;
    const std::uint32_t rest = mant & ((1u << shift) - 1);
    const std::uint32_t mid = 1u << (shift - 1);
    if (rest > mid || (rest == mid && (half & 1))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
  const std::uint32_t rest = mant & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;  // may carry into the exponent
  return static_cast<std::uint16_t>(sign | half);
}

std::array<std::uint32_t, 4> pack_fade(const Edges& widths, const Edges& origin,
                                       const Edges& clip) {
  auto half = [](float w) {
    if (!std::isnan(w)) w = std::clamp(w, -65504.0f, 65504.0f);
    return std::uint32_t{to_half(w)};
  };
  auto offset = [](float width, float inside) -> std::uint32_t {
    if (width == 0 || std::isnan(width)) return 0;
    float t = inside / std::fabs(width);
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(t * 255.0f + 0.5f);
  };
  std::array<std::uint32_t, 4> words{};
  words[0] = half(widths.left) | (half(widths.top) << 16);
  words[1] = half(widths.right) | (half(widths.bottom) << 16);
  words[2] = offset(widths.left, clip.left - origin.left) |
             (offset(widths.top, clip.top - origin.top) << 8) |
             (offset(widths.right, origin.right - clip.right) << 16) |
             (offset(widths.bottom, origin.bottom - clip.bottom) << 24);
  return words;
}

}  // namespace quarl::render
