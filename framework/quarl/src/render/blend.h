// Colours and glyphs made into draw records.
#pragma once

#include <optional>

#include "color/color.h"
#include "render/instance.h"
#include "text/atlas.h"

namespace quarl::render::blend {

// Soft edges of a drawn node: widths per side and the rectangle they start from (device pixels).
struct Fade {
  Edges widths;
  Edges origin;
};

// The kind a glyph draw record carries in params.y.
inline constexpr float kGlyphKind = 3;

// `colour` premultiplied for drawing, times `opacity`.
Vec4 premul(const color::Color& colour, float opacity);

// A glyph draw record: the quad in device pixels, its atlas cell origin in uv.x/uv.y and the
// sampled texture size in uv.z/uv.w.
Instance glyph(const text::atlas::GlyphQuad& quad, const Vec4& premultiplied, const Edges& clip,
               const std::optional<Fade>& fade);

}  // namespace quarl::render::blend
