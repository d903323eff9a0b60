// SVG documents to straight-alpha RGBA pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quarl::image {

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;  // red, green, blue, alpha; rows from the top, no padding
};

// Renders `data` so that its larger side is `size` pixels (0: twice the document's own size,
// at most 4096). External references are never loaded.
std::expected<Rgba, std::string> svg_rgba(std::span<const std::uint8_t> data, std::uint32_t size);

}  // namespace quarl::image
