// Contact sheets of a run's dumped frames: each frame cut to its crops stacked top to bottom (the
// whole frame without crops), the tiles laid out in rows. Frames are tightly packed 8-bit RGBA.
// It sits above the renderer, whose PNG writer it uses; the tooling's modules sit below it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarl::tooling::strip {

using PixelRect = std::array<std::uint32_t, 4>;  // x, y, width, height

// Opaque mid grey: what no crop covers.
inline constexpr std::array<std::uint8_t, 4> kBackground{128, 128, 128, 255};

// One frame's tile; a crop outside the frame ends the run.
std::vector<std::uint8_t> tile(std::span<const std::uint8_t> frame, std::uint32_t width,
                               std::uint32_t height, std::span<const PixelRect> crops,
                               std::uint32_t gap);
// Writes the tiles as one PNG, `columns` to a row; nothing without tiles. A write error ends the
// run.
void write_strip(const std::string& path, std::span<const std::vector<std::uint8_t>> tiles,
                 std::uint32_t width, std::uint32_t height, std::span<const PixelRect> crops,
                 std::uint32_t gap, std::uint64_t columns);

}  // namespace quarl::tooling::strip
