/*
 * Turns a sampled Paint into comparable numbers, one value and one weight per channel, and into
 * text for evidence. Colours go through OKLab over two backdrops, lengths are scaled and image
 * signatures are hashed, so that every channel shares one form of six numbers. The weight of a
 * colour grows with the area it covers, and some other channels weigh nothing where their value
 * would not show.
 */
#include "motion_gate/check/paint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "color/color.h"
#include "quarl_motion/value.h"

namespace quarl::motion_gate::check::paint {
namespace {

constexpr float kToe1 = 0.206f, kToe3 = 1.1708738f, kToe4 = 0.14050485f;
constexpr float kUnit = 0.11313708f;  // 0.08 ΔE over both backdrops

std::array<float, 3> toed(float r, float g, float b) {
  const quarl_motion::value::Oklab o = quarl_motion::value::linear_to_oklab(r, g, b);
  return toe(o.l, o.a, o.b);
}

float alpha_above(const Colour& c, float limit) { return c[3] > limit ? 1.0f : 0.0f; }

// Negative sides count as zero; two of them would otherwise multiply to a positive area.
float area_of(const Visible& v, float share) {
  return share * std::max(v[2], 0.0f) * std::max(v[3], 0.0f);
}

Vector scalar(float v) { return {v, 0, 0, 0, 0, 0}; }

float sized(const Visible& v) { return area_of(v, 1) >= 16 ? 1.0f : 0.0f; }

std::string colour_text(const Colour& c) { return color::Color{c[0], c[1], c[2], c[3]}.hex(); }

}  // namespace

std::array<float, 3> toe(float l, float a, float b) {
  const float t = kToe3 * l - kToe1;
  // At l = 1, t is 0.96487 and the root 1.03513, so lt is 1; at l = 0, t is -0.206 and the root
  // 0.206, so lt is 0. Both ends stay put and only the range between is bent.
  const float lt = 0.5f * (t + std::sqrt(std::max(kToe4 * l + t * t, 0.0f)));
  // At l = 0 the ratio below would be 0 / 0. The test is negated so that a NaN leaves here too.
  if (!(l > 0.0001f)) return {lt, 0, 0};
  const float k = lt / l;
  return {lt, a * k, b * k};
}

Vector lab(const Colour& c) {
  const float a = c[3];
  // A fully transparent colour gives the same vector whatever its red, green and blue, so a change
  // that cannot be seen has no distance.
  const std::array<float, 3> black = toed(c[0] * a, c[1] * a, c[2] * a);
  const std::array<float, 3> white = toed(c[0] * a + 1 - a, c[1] * a + 1 - a, c[2] * a + 1 - a);
  // For an opaque colour both halves are equal: a ΔE of 0.08 makes a length of 0.08 × √2 = 0.1131,
  // which the unit turns into 1.
  return {black[0] / kUnit, black[1] / kUnit, black[2] / kUnit,
          white[0] / kUnit, white[1] / kUnit, white[2] / kUnit};
}

float area_weight(float x) {
  if (!(x >= 16)) return 0;
  // 1600 gives 1; 100 or less gives the floor, since (1/16)^0.25 = 0.5, and 62500 or more gives
  // the cap.
  return std::clamp(std::pow(x / 1600.0f, 0.25f), 0.5f, 2.5f);
}

float ring_weight(float w, float h, float stroke) {
  // A 40 by 20 box with a stroke of 1 has a ring of 120 against an area of 800, so 720 is weighed,
  // about 0.82. The area caps the ring, which on a tiny box would come out larger than the box.
  const float ring = stroke * 2 * (w + h);
  const float area = w * h;
  return area_weight((std::isnan(area) ? ring : std::min(ring, area)) * 6);
}

Vector image_vector(std::uint64_t p, std::uint64_t q) {
  const auto mix = [](std::uint64_t z) { return (z ^ (z >> 33)) * 0xff51afd7ed558ccdULL; };
  std::uint64_t x = mix((31 * p + q) ^ 0x9e3779b97f4a7c15ULL);
  Vector out{};
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k > 0) x = mix(x ^ (x >> 29));
    // The top 24 bits give a number in [0, 1), stretched to [-1, 1) and divided down to about
    // ±0.71. The distance between two images tells that they differ, not how much.
    out[k] = static_cast<float>((2.0 * static_cast<double>(x >> 40) * 0x1p-24 - 1) / 1.41);
  }
  return out;
}

// The order matters: a channel's index is its bit in Paint::at_once. The masks in paint.h rely on
// it, 0x47B being bits 0, 1, 3, 4, 5, 6 and 10, and 0x100 bit 8, the blur. A channel inserted in
// the middle would shift those meanings.
const std::array<Channel, 13> CHANNELS{{
    {"fill", [](const Paint& p) { return lab(p.fill); },
     [](const Paint&, const Visible& v) { return area_weight(area_of(v, 1)); }},
    {"border", [](const Paint& p) { return lab(p.border); },
     [](const Paint& p, const Visible& v) {
       // A border thinner than 1, even one of width 0, is weighed as 1 wide.
       return ring_weight(v[2], v[3], std::max(p.border_width, 1.0f));
     }},
    {"text-color", [](const Paint& p) { return lab(p.text_color); },
     [](const Paint&, const Visible& v) { return area_weight(area_of(v, 0.4f)); }},
    {"shadow", [](const Paint& p) { return lab(p.shadow); },
     [](const Paint&, const Visible& v) { return area_weight(area_of(v, 0.5f)); }},
    {"gradient",
     [](const Paint& p) {
       const Vector a = lab(p.gradient_from), b = lab(p.gradient_to);
       Vector mean{};
       // A change at just one end of the gradient counts half.
       for (std::size_t i = 0; i < mean.size(); ++i) mean[i] = (a[i] + b[i]) * 0.5f;
       return mean;
     },
     [](const Paint&, const Visible& v) { return area_weight(area_of(v, 1)); }},
    {"outline", [](const Paint& p) { return lab(p.outline); },
     [](const Paint&, const Visible& v) { return ring_weight(v[2], v[3], 2); }},
    {"radius", [](const Paint& p) { return scalar(p.radius / 3); },
     [](const Paint& p, const Visible&) {
       // A corner radius shows only on something painted, so without any of these its change
       // weighs nothing.
       const bool painted = p.fill[3] > 0.02f || (p.border[3] > 0.02f && p.border_width > 0) ||
                            p.gradient_from[3] > 0.02f || p.backdrop_blur > 0;
       return painted ? 1.0f : 0.0f;
     }},
    {"border-width", [](const Paint& p) { return scalar(p.border_width); },
     [](const Paint& p, const Visible&) { return alpha_above(p.border, 0.05f); }},
    {"blur", [](const Paint& p) { return scalar(p.blur * 0.5f); },
     [](const Paint&, const Visible&) { return 1.0f; }},
    {"backdrop-blur", [](const Paint& p) { return scalar(p.backdrop_blur * 0.25f); },
     [](const Paint&, const Visible&) { return 1.0f; }},
    {"shadow-blur", [](const Paint& p) { return scalar(p.shadow_blur * 0.25f); },
     [](const Paint& p, const Visible&) { return alpha_above(p.shadow, 0.05f); }},
    {"effect",
     [](const Paint& p) {
       if (!p.effect) return Vector{};
       const auto& e = *p.effect;
       // The last 2 marks that an effect is present, so one of four zeros still lies 2 away from
       // none.
       return Vector{2 * e[0], 2 * e[1], 2 * e[2], 2 * e[3], 0, 2};
     },
     [](const Paint&, const Visible& v) { return sized(v); }},
    {"image",
     [](const Paint& p) {
       return p.image ? image_vector(p.image->first, p.image->second) : Vector{};
     },
     [](const Paint&, const Visible& v) { return sized(v); }},
}};

std::string value(const Paint& p, std::string_view channel) {
  // These names must match those in CHANNELS, or the evidence for a channel comes out empty.
  const std::pair<std::string_view, const Colour*> colours[] = {
      {"fill", &p.fill},     {"border", &p.border},          {"text-color", &p.text_color},
      {"shadow", &p.shadow}, {"gradient", &p.gradient_from}, {"outline", &p.outline}};
  for (const auto& [name, c] : colours)
    if (channel == name) return colour_text(*c);
  const std::pair<std::string_view, float> numbers[] = {{"radius", p.radius},
                                                        {"border-width", p.border_width},
                                                        {"blur", p.blur},
                                                        {"backdrop-blur", p.backdrop_blur},
                                                        {"shadow-blur", p.shadow_blur}};
  for (const auto& [name, v] : numbers)
    if (channel == name) return fmt::format("{:.1f}", v);
  if (channel == "effect") {
    if (!p.effect) return "none";
    const auto& e = *p.effect;
    return fmt::format("[{:.2f} {:.2f} {:.2f} {:.2f}]", e[0], e[1], e[2], e[3]);
  }
  if (channel == "image")
    return p.image ? fmt::format("#{}.{}", p.image->first, p.image->second) : "none";
  if (channel == "z-order") return fmt::format("{}", p.z_order);
  return {};
}

}  // namespace quarl::motion_gate::check::paint
