/*
 * Turns frames into tiles and tiles into one sheet by copying pixel rows over a buffer first
 * filled with the background. Both steps size a tile through the same helper, so the sheet must be
 * given the frame size, crops and gap its tiles were cut with; otherwise the row copies would read
 * at the wrong offsets.
 */
#include "headless/strip.h"

#include <algorithm>
#include <cstring>

#include "render/png.h"
#include "tooling/args/args.h"

namespace quarl::tooling::strip {
namespace {

// The size of every tile: the frame's, or the widest crop by the stacked heights and gaps.
std::array<std::uint64_t, 2> tile_size(std::uint32_t width, std::uint32_t height,
                                       std::span<const PixelRect> crops, std::uint32_t gap) {
  if (crops.empty()) return {width, height};
  // The early return keeps size() - 1 from wrapping. Crops of 100x40 and 60x20 with a gap of 8
  // give a tile of 100 by 68.
  std::uint64_t w = 0, h = std::uint64_t{gap} * (crops.size() - 1);
  for (const PixelRect& c : crops) {
    w = std::max<std::uint64_t>(w, c[2]);
    h += c[3];
  }
  return {w, h};
}

std::vector<std::uint8_t> filled(std::uint64_t w, std::uint64_t h) {
  std::vector<std::uint8_t> out(w * h * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) std::memcpy(&out[i], kBackground.data(), 4);
  return out;
}

}  // namespace

std::vector<std::uint8_t> tile(std::span<const std::uint8_t> frame, std::uint32_t width,
                               std::uint32_t height, std::span<const PixelRect> crops,
                               std::uint32_t gap) {
  if (crops.empty()) return {frame.begin(), frame.end()};
  // Checked before the row copies, which have no bounds of their own; the 64-bit sums keep a large
  // offset plus size from wrapping past the test.
  for (const PixelRect& c : crops)
    if (std::uint64_t{c[0]} + c[2] > width || std::uint64_t{c[1]} + c[3] > height)
      args::die("--crop outside the frame");
  const auto [w, h] = tile_size(width, height, crops, gap);
  std::vector<std::uint8_t> out = filled(w, h);
  std::uint64_t top = 0;
  for (const PixelRect& c : crops) {
    // A crop narrower than the tile leaves background to its right.
    for (std::uint64_t row = 0; row < c[3]; ++row)
      std::memcpy(&out[((top + row) * w) * 4], &frame[((c[1] + row) * width + c[0]) * 4],
                  std::size_t{c[2]} * 4);
    top += std::uint64_t{c[3]} + gap;
  }
  return out;
}

void write_strip(const std::string& path, std::span<const std::vector<std::uint8_t>> tiles,
                 std::uint32_t width, std::uint32_t height, std::span<const PixelRect> crops,
                 std::uint32_t gap, std::uint64_t columns) {
  if (tiles.empty()) return;
  const auto [w, h] = tile_size(width, height, crops, gap);
  // Zero columns count as one, and more columns than tiles shrink to the number of tiles. Five
  // tiles in three columns take (5 + 2) / 3 = 2 rows.
  const std::uint64_t cols =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(tiles.size(), columns));
  const std::uint64_t rows = (tiles.size() + cols - 1) / cols;
  const std::uint64_t sw = w * cols + std::uint64_t{gap} * (cols - 1);
  const std::uint64_t sh = h * rows + std::uint64_t{gap} * (rows - 1);
  std::vector<std::uint8_t> out = filled(sw, sh);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // With three columns, tile 4 lands in column 1 of row 1; cells after the last tile stay
    // background.
    const std::uint64_t x = (i % cols) * (w + gap), y = (i / cols) * (h + gap);
    for (std::uint64_t row = 0; row < h; ++row)
      std::memcpy(&out[((y + row) * sw + x) * 4], &tiles[i][row * w * 4], w * 4);
  }
  if (auto written = render::write_png(path, static_cast<std::uint32_t>(sw),
                                       static_cast<std::uint32_t>(sh), out);
      !written)
    args::die(written.error());
}

}  // namespace quarl::tooling::strip
