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

// `colour` with red, green and blue sRGB-encoded when `srgb` is set; alpha as it is.
color::Color encode(const color::Color& colour, bool srgb);

// `colour` times `opacity`, premultiplied; red, green and blue sRGB-encoded first when the window
// blends in sRGB.
Vec4 premul(const color::Color& colour, bool srgb, float opacity);

// The glyph atlas pages are stacked in one texel row coordinate, 2048 rows each.
struct AtlasRow {
  std::uint32_t page = 0;
  float row = 0;  // within the page
};
AtlasRow atlas_row(float v);

// A glyph record (kind 2) sampling the atlas cell one texel per pixel; the fade words are packed
// with every offset 0.
Instance glyph(const text::atlas::GlyphQuad& quad, const Vec4& premultiplied, const Edges& clip,
               const Edges& fade_widths);

}  // namespace quarl::render::blend
