// Writing RGBA pixels as a PNG file, for snapshots, strips and recordings of headless runs.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quarl::render {

// Writes tightly packed 8-bit RGBA rows (width x height x 4 bytes) as an sRGB PNG at `path`,
// making missing folders and replacing a file that is there whole: written beside it and renamed
// over it, so a failed write leaves the old file. The error says what failed.
std::expected<void, std::string> write_png(const std::string& path, std::uint32_t width,
                                           std::uint32_t height,
                                           std::span<const std::uint8_t> pixels);

}  // namespace quarl::render
