// Glyph emission: how finely glyph positions are quantised, how much a glyph is emboldened for
// its ink, and the faces of glyph runs.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "color/color.h"
#include "text/atlas_glyph.h"
#include "text/engine/layout.h"
#include "text/platform/font.h"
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

// What emission needs of one glyph run.
struct Face {
  platform::FontRef font;  // shared bytes with their id, and the face index
  std::uint64_t variations = 0;
  float size = 0;      // layout units
  float baseline = 0;  // layout units
  std::uint16_t ink = 0;
  std::uint8_t synth = 0;  // slant in degrees when an oblique is synthesised

  // Leaves the run's normalized coordinates in `coords`.
  static Face of(const engine::Layout& layout, const engine::Run& run, float baseline,
                 std::vector<std::int16_t>& coords);
};

struct PushedGlyph {
  enum class Kind : std::uint8_t { Placed, Blank, Unplaced } kind = Kind::Unplaced;
  std::uint8_t x_bin = 0, y_bin = 0;
  atlas::AtlasGlyph placed;
};

// A line's grapheme starts by pen position, for tags.
void grapheme_positions(const engine::Layout& layout, const engine::Line& line,
                        std::vector<std::pair<float, std::uint32_t>>& out);
// The byte of the grapheme recorded at or just before `pen`.
std::uint32_t tag_at(std::span<const std::pair<float, std::uint32_t>> positions, float pen);
// Calls f(glyph, pen) for the glyphs of a line item's run, in visual order; pens from the line's
// horizontal offset. Clusters wholly before `left` or after `right` (pens) are passed over.
template <typename F>
void each_glyph(const engine::Layout& layout, const engine::Line& line,
                const engine::LineItem& item, F&& f, float left = -INFINITY,
                float right = INFINITY) {
  const engine::Run& run = layout.runs()[item.run];
  float pen = line.offset + item.x;
  if (item.hyphen) {
    // It belongs to the soft hyphen, the last two bytes of the cluster before it.
    const auto at = static_cast<std::uint32_t>(layout.clusters()[item.cluster_begin - 1].end - 2);
    f(engine::Glyph{run.hyphen_glyph, at, run.hyphen_advance, 0, 0}, pen);
    return;
  }
  const bool rtl = (run.level & 1) != 0;
  for (std::size_t n = item.cluster_begin; n < item.cluster_end; ++n) {
    const engine::Cluster& c =
        layout.clusters()[rtl ? item.cluster_end - 1 - (n - item.cluster_begin) : n];
    if (pen > right) return;
    const bool before = pen + c.advance < left;
    for (std::uint32_t k = c.glyph_begin; k < c.glyph_end; ++k) {
      if (!before) f(run.glyphs[k], pen);
      pen += run.glyphs[k].advance;
    }
  }
}
// What emission draws, in layout units: the lines from top to bottom and, of a line longer than
// kLongLine clusters, only those from left to right: a field holding a long paste shows a few
// hundred of its millions.
struct Band {
  float top = -INFINITY, bottom = INFINITY, left = -INFINITY, right = INFINITY;
};
inline constexpr std::size_t kLongLine = 4096;
bool long_line(const engine::Line& line);
// The index of the first line whose bottom reaches band_top.
std::size_t first_line(const engine::Layout& layout, float band_top);

// Normalized coordinates hashed as hash * 31 + c over their 16-bit patterns.
std::uint64_t variation_hash(std::span<const std::int16_t> coords);

}  // namespace quarl::text::glyph_emit
