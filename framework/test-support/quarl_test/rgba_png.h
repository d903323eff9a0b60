// RGBA pixels (straight alpha) as a PNG file in memory, through libpng's simplified writer.
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

namespace quarl_test {

inline std::vector<std::uint8_t> rgba_png(const std::vector<std::uint8_t>& rgba,
                                          std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace quarl_test
