/*
 * Turns colours and glyph cells into the values of a draw record. `premul` yields the fill that
 * `glyph` takes, and `glyph` splits the stacked atlas row through `atlas_row`; no state is kept
 * between calls.
 */
#include "render/blend.h"

#include "quarl_base/numeric.h"
#include "quarl_motion/value.h"

namespace quarl::render::blend {

color::Color encode(const color::Color& colour, bool srgb) {
  if (!srgb) return colour;
  using quarl_motion::value::linear_to_srgb;
  return {linear_to_srgb(colour.r), linear_to_srgb(colour.g), linear_to_srgb(colour.b), colour.a};
}

Vec4 premul(const color::Color& colour, bool srgb, float opacity) {
  const float a = opacity * colour.a;
  // Encoded before the multiply: the sRGB curve is not linear, so encoding weighted channels would
  // give another colour.
  const color::Color c = encode(colour, srgb);
  return {c.r * a, c.g * a, c.b * a, a};
}

AtlasRow atlas_row(float v) {
  const std::uint32_t n = saturate<std::uint32_t>(v);
  // Subtracting the page's first row keeps the fraction: 5000.5 gives page 2, row 904.5.
  return {n >> 11, v - static_cast<float>(n & ~0x7FFu)};
}

Instance glyph(const text::atlas::GlyphQuad& quad, const Vec4& premultiplied, const Edges& clip,
               const Edges& fade_widths) {
  const AtlasRow at = atlas_row(quad.v);
  Instance out;
  out.rect = {quad.x, quad.y, quad.w, quad.h};
  out.fill = premultiplied;
  out.params = {0, kind::kGlyph, static_cast<float>(at.page), 1};
  out.uv = {quad.u, at.row, 0, 0};
  out.clip = as_vec(clip);
  out.fade = pack_fade(fade_widths, clip, clip);
  return out;
}

}  // namespace quarl::render::blend
