// Glyph emission: how finely glyph positions are quantised, how much a glyph is emboldened for
// its ink, and the faces of glyph runs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "color/color.h"
#include "text/span.h"

namespace quarl::text::glyph_emit {

// The two rasterisers' ink tables: entry 0 the default ink, entry i span i - 1.
struct InkTables {
  std::vector<std::uint8_t> levels;   // smoothing lightness levels, 0..4
  std::vector<std::uint8_t> classes;  // the alternative rasteriser's contrast classes, 0..7
};
InkTables ink_tables(const color::Color& ink, std::span<const span::Span> spans);
std::uint8_t smoothing_level(float r, float g, float b);

// Emboldening in pixels for an ink (the first entry when the index is beyond the table).
double dilation(float px, std::span<const std::uint8_t> levels, std::uint16_t ink);
// Horizontal subpixel positions per pixel: 5 at small sizes down to 1 above 33.3 px.
std::uint32_t bins(float px);

struct Quantized {
  std::int64_t x_pixel = 0, y_pixel = 0;
  std::uint8_t x_bin = 0;  // sixtieths of a pixel
  std::uint8_t y_bin = 0;  // quarter pixels, from the offset only
};
// (ox, oy) is the text system's glyph offset.
Quantized quantize(float px, float x, float y, float ox, float oy);

// Normalized coordinates hashed as hash * 31 + c over their 16-bit patterns.
std::uint64_t variation_hash(std::span<const std::int16_t> coords);

}  // namespace quarl::text::glyph_emit
