#include "render/blend.h"

namespace quarl::render::blend {

Vec4 premul(const color::Color& colour, float opacity) {
  const float a = colour.a * opacity;
  return {colour.r * a, colour.g * a, colour.b * a, a};
}

Instance glyph(const text::atlas::GlyphQuad& quad, const Vec4& premultiplied, const Edges& clip,
               const std::optional<Fade>& fade) {
  Instance out;
  out.rect = {quad.x, quad.y, quad.w, quad.h};
  out.fill = premultiplied;
  out.params.y = kGlyphKind;
  out.uv = {quad.u, quad.v, quad.w, quad.h};
  out.clip = {clip.left, clip.top, clip.right, clip.bottom};
  if (fade) out.fade = render::pack_fade(fade->widths, fade->origin, clip);
  return out;
}

}  // namespace quarl::render::blend
