// What the motion gate samples of each element per frame: the colours it shows and the paint
// values the gate compares between frames, read by channel name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "quarl_motion/curve.h"

namespace quarl::motion_gate::check::paint {

using Colour = std::array<float, 4>;  // straight RGBA

struct Paint {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> image;  // "image"
  Colour fill{};                                                 // "fill"
  Colour border{};                                               // "border"
  Colour text_color{};                                           // "text-color"
  Colour shadow{};                                               // "shadow"
  Colour gradient{};                                             // "gradient"
  Colour outline{};                                              // "outline"
  Colour gradient_end{};
  float hover = 0;
  float press = 0;
  std::optional<std::array<float, 4>> effect;  // "effect"
  float radius = 0;                            // "radius"
  float border_width = 0;                      // "border-width"
  float blur = 0;                              // "blur"
  float backdrop_blur = 0;                     // "backdrop-blur"
  float shadow_blur = 0;                       // "shadow-blur"
  std::uint32_t z_order = 0;                   // "z-order"
  std::uint16_t marks = 0;
  std::uint16_t at_once = 0;
  std::uint8_t klass = 0;
  friend bool operator==(const Paint&, const Paint&) = default;
};

// `curve` 0 or 1 from comparing the element's transition curve with the gate's, 2 without one.
constexpr std::uint16_t at_once(std::uint8_t instant, std::uint8_t curve) {
  const std::uint16_t high = static_cast<std::uint16_t>((curve != 2 ? curve : instant) << 8);
  return static_cast<std::uint16_t>(instant != 0 ? high | 0x47B : high);
}

// The gate's reference curve: a transition on it lands at once, blur included.
inline const quarl_motion::curve::Curve kReferenceCurve{quarl_motion::curve::Still{}};

// `at_once`'s curve argument: 1 when the curve is the reference, 0 when not, 2 without a curve.
inline std::uint8_t against_reference(const std::optional<quarl_motion::curve::Curve>& curve) {
  if (!curve) return 2;
  return *curve == kReferenceCurve ? 1 : 0;
}

}  // namespace quarl::motion_gate::check::paint
