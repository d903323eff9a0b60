// The framework's one colour value: linear-light sRGB primaries with straight opacity.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarl::color {

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  // The motion engine animates a colour through these (quarl_motion::value::Animatable).
  static constexpr std::size_t kLaneCount = 4;

  // "#rrggbbaa" in lowercase, sRGB-encoded, each byte clamped (NaN gives 00).
  std::string hex() const;

  // From OKLab lightness and axes; channels and opacity clamped to 0..1.
  static Color from_oklab(float l, float a, float b, float alpha);

  // Animation lanes: OKLab premultiplied by opacity. Slices shorter than four lanes stop the
  // program.
  void write_lanes(std::span<float> lanes) const;
  static Color read_lanes(std::span<const float> lanes);

  friend bool operator==(const Color&, const Color&) = default;
};

// Parses "#rgb", "#rrggbb" or "#rrggbbaa"; none for anything else.
std::optional<Color> hex(std::string_view text);

// From OKLCH lightness, chroma and hue in degrees; opaque.
Color oklch(float l, float c, float h);

}  // namespace quarl::color
