// What the motion gate samples of each element per frame: the colours and paint values it
// compares between frames, turned into thirteen channels whose distance of 1 is the smallest
// change that reads as a jump.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quarl_motion/curve.h"

namespace quarl::motion_gate::check::paint {

using Colour = std::array<float, 4>;  // linear light, straight alpha
using Vector = std::array<float, 6>;

struct Paint {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> image;  // the pixels' signature
  Colour fill{};
  Colour border{};
  Colour text_color{};
  Colour shadow{};
  Colour gradient_from{};
  Colour outline{};
  Colour gradient_to{};
  // The animated hover and press blends over fill and border; a fill change rides on them.
  float fill_mix = 0;
  float border_mix = 0;
  std::optional<std::array<float, 4>> effect;
  float radius = 0;
  float border_width = 0;
  float blur = 0;
  float backdrop_blur = 0;
  float shadow_blur = 0;
  std::uint32_t z_order = 0;
  std::uint16_t inherited_flags = 0;  // motion the element or an ancestor declared allowed
  std::uint16_t at_once = 0;          // channels declared to change at once
  std::uint8_t unjudged = 0;          // the frame is left out of the paint checks
  friend bool operator==(const Paint&, const Paint&) = default;
};

// The paint probe's keys, (element path, whether its subtree leaves), found by a viewed path too.
struct PaintKeyLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return std::pair<std::string_view, bool>(a.first, a.second) <
           std::pair<std::string_view, bool>(b.first, b.second);
  }
};
using PaintMap = std::map<std::pair<std::string, bool>, Paint, PaintKeyLess>;

// Visible rectangle x, y, w, h in window points.
using Visible = std::array<float, 4>;

struct Channel {
  std::string_view name;
  Vector (*value)(const Paint&);
  float (*weight)(const Paint&, const Visible&);
};

extern const std::array<Channel, 13> CHANNELS;

// OKLab with its lightness through the toe estimate and the axes scaled to match (none below a
// lightness of 0.0001).
std::array<float, 3> toe(float l, float a, float b);
// A colour's difference vector: its OKLab over black and over white, lightness through the toe
// estimate, scaled so that 0.08 ΔE reads as 1.
Vector lab(const Colour& c);
// 0 under 16 square points, else (x / 1600)^0.25 within [0.5, 2.5].
float area_weight(float x);
float ring_weight(float w, float h, float stroke);
// A pseudo-random vector per image signature: equal signatures, equal vectors.
Vector image_vector(std::uint64_t p, std::uint64_t q);

// One channel's text, or "z-order"'s, for evidence; empty for an unknown name.
std::string value(const Paint& p, std::string_view channel);

// The channels an element declares to change at once: `instant` gives fill, border, shadow,
// gradient, outline, radius and shadow blur; blur follows `blur_at_once`, or `instant` without it.
constexpr std::uint16_t at_once(bool instant, std::optional<bool> blur_at_once) {
  const bool blur = blur_at_once.value_or(instant);
  return static_cast<std::uint16_t>((instant ? 0x47B : 0) | (blur ? 0x100 : 0));
}

// The gate's reference curve: a transition on it lands at once, blur included.
inline const quarl_motion::curve::Curve kReferenceCurve{quarl_motion::curve::Still{}};

// `at_once`'s second argument: whether the element's curve is the reference; none without one.
inline std::optional<bool> against_reference(
    const std::optional<quarl_motion::curve::Curve>& curve) {
  if (!curve) return std::nullopt;
  return *curve == kReferenceCurve;
}

}  // namespace quarl::motion_gate::check::paint
