/*
 * Converts between sRGB-encoded hex text, OKLab or OKLCH coordinates and the linear-light channels
 * a Color holds. Parsed colour bytes go through the transfer curve, while opacity is only divided
 * by 255. Both oklch and the animation lanes end in from_oklab, which clamps results outside the
 * sRGB range.
 */
#include "color/color.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quarl_motion/value.h"

namespace quarl::color {
namespace {

namespace value = quarl_motion::value;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two characters read as an unsigned base-16 number: two digits, or "+" and one digit.
std::optional<int> hex_pair(char hi, char lo) {
  const int l = hex_digit(lo);
  if (l < 0) return std::nullopt;
  // The plus sign adds nothing, so "+f" reads as 15; "++" was already refused by the test of the
  // low character.
  if (hi == '+') return l;
  const int h = hex_digit(hi);
  if (h < 0) return std::nullopt;
  return h * 16 + l;
}

float channel(int byte) { return value::srgb_to_linear(static_cast<float>(byte) / 255.0f); }

std::uint8_t to_byte(float v) {
  // NaN passes through std::clamp, and converting it to an integer is undefined, so it is caught
  // first.
  if (std::isnan(v)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
}

}  // namespace

std::optional<Color> hex(std::string_view t) {
  if (t.empty() || t[0] != '#') return std::nullopt;
  if (t.size() == 4) {
    int d[3];
    for (int i = 0; i < 3; ++i) {
      d[i] = hex_digit(t[1 + i]);
      if (d[i] < 0) return std::nullopt;
    }
    // Multiplying by 17 doubles a digit: 8 becomes 136, the same as "88".
    return Color{channel(d[0] * 17), channel(d[1] * 17), channel(d[2] * 17), 1.0f};
  }
  if (t.size() != 7 && t.size() != 9) return std::nullopt;
  int v[4] = {0, 0, 0, 255};
  // Seven characters give three pairs and leave v[3] at 255; nine fill all four.
  for (std::size_t i = 0; 1 + 2 * i < t.size(); ++i) {
    const auto pair = hex_pair(t[1 + 2 * i], t[2 + 2 * i]);
    if (!pair) return std::nullopt;
    v[i] = *pair;
  }
  const float alpha = t.size() == 9 ? static_cast<float>(v[3]) / 255.0f : 1.0f;
  return Color{channel(v[0]), channel(v[1]), channel(v[2]), alpha};
}

std::string Color::hex() const {
  static constexpr char digits[] = "0123456789abcdef";
  const std::uint8_t bytes[4] = {to_byte(value::linear_to_srgb(r)),
                                 to_byte(value::linear_to_srgb(g)),
                                 to_byte(value::linear_to_srgb(b)), to_byte(a)};
  std::string out(9, '#');
  for (int i = 0; i < 4; ++i) {
    out[1 + 2 * i] = digits[bytes[i] >> 4];
    out[2 + 2 * i] = digits[bytes[i] & 15];
  }
  return out;
}

Color Color::from_oklab(float l, float a, float b, float alpha) {
  const value::LinearRgb rgb = value::oklab_to_linear({l, a, b});
  return Color{clamp01(rgb.r), clamp01(rgb.g), clamp01(rgb.b), clamp01(alpha)};
}

Color oklch(float l, float c, float h) {
  const float rad = h * (std::numbers::pi_v<float> / 180.0f);
  return Color::from_oklab(l, c * std::cos(rad), c * std::sin(rad), 1.0f);
}

void Color::write_lanes(std::span<float> lanes) const {
  value::write_oklab_lanes(value::linear_to_oklab(r, g, b), a, lanes);
}

Color Color::read_lanes(std::span<const float> lanes) {
  value::check_read_slice(lanes, kLaneCount);
  const float alpha = clamp01(lanes[3]);
  // The negated test also catches NaN, and it keeps the divisions below away from zero.
  if (!(alpha > 0.000001f)) return Color{};
  // Undoes the premultiplication: a lightness lane of 0.3 at opacity 0.5 gives 0.6.
  return from_oklab(lanes[0] / alpha, lanes[1] / alpha, lanes[2] / alpha, alpha);
}

}  // namespace quarl::color
