// RGBA pixels (straight alpha) as a PNG file in memory, and a PNG file's RGBA rows, through
// libpng's simplified writer and reader.
#pragma once

#include <png.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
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

// The RGBA rows of a PNG file in memory; empty when libpng cannot read it.
inline std::vector<std::uint8_t> decode_png(const std::vector<std::uint8_t>& png,
                                            std::uint32_t& width, std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return out;
}

// The RGBA rows of a PNG file; none when libpng cannot read it.
inline std::vector<std::uint8_t> read_png(const std::string& path, std::uint32_t& width,
                                          std::uint32_t& height) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  return decode_png(bytes, width, height);
}

}  // namespace quarl_test
