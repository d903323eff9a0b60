// Writing RGBA pixels as a PNG file, for snapshots, strips and recordings of headless runs.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quarl::render {

// How many 8-bit channels a pixel has: RGB or RGBA.
enum class PngChannels : std::uint8_t { Rgb = 3, Rgba = 4 };

// Writes tightly packed 8-bit rows (width x height x channels bytes) as an sRGB PNG at `path`,
// making missing folders and replacing a file that is there whole: written beside it and renamed
// over it, so a failed write leaves the old file. The error says what failed.
std::expected<void, std::string> write_png(const std::string& path, std::uint32_t width,
                                           std::uint32_t height,
                                           std::span<const std::uint8_t> pixels,
                                           PngChannels channels = PngChannels::Rgba);
// The same PNG's bytes; the error says what failed.
std::expected<std::string, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> pixels,
                                                   PngChannels channels);

}  // namespace quarl::render
