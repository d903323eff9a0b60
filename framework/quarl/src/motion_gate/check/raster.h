// A coarse picture of a frame: its draw list rasterized on the CPU into 12-point cells, each one
// colour, so the gate can see screen regions change where no element says it changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quarl::render {
struct Instance;
}

namespace quarl::motion_gate::check::raster {

inline constexpr float kCell = 12;  // points

struct Grid {
  // OKLab over black, each component × 8192, row-major.
  std::vector<std::array<std::int16_t, 3>> cells;
  std::uint32_t cols = 1, rows = 1;

  // The cell's colour back in linear sRGB, clamped, opaque; an index past the cells stops the run.
  std::array<float, 4> color(std::size_t index) const;
  friend bool operator==(const Grid&, const Grid&) = default;
};

// A glyph quad's key: the bytes of its uv.xy and its params.z.
using GlyphKey = std::pair<std::uint64_t, std::uint32_t>;
GlyphKey glyph_key(const render::Instance& glyph);

// How the draw list holds its premultiplied colours: in linear light, or sRGB-encoded (a runtime
// that blends in sRGB writes them so).
enum class Colours : std::uint8_t { Linear, Encoded };

// The draw list (device pixels) rasterized at the viewport (points); glyph quads whose keys are in
// `padded_glyphs` carry a one-texel pad that is left out.
Grid rasterize_with(std::span<const render::Instance> instances,
                    std::span<const GlyphKey> padded_glyphs, float width, float height, float scale,
                    Colours colours = Colours::Linear);

}  // namespace quarl::motion_gate::check::raster
