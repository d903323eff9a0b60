#include "platform/cg/png.h"

#include <png.h>

#include <algorithm>

namespace platform::cg {
namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePNG(std::span<const std::uint8_t> rows, long width,
                                                   long height, long bytesPerRow, bool alpha) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  // Rows in straight (not premultiplied) colour, as PNG holds them.
  int channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * channels));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (long y = 0; y < height; ++y) {
    const std::uint8_t* from = rows.data() + static_cast<std::size_t>(y * bytesPerRow);
    for (long x = 0; x < width; ++x) {
      const std::uint8_t* p = from + x * 4;
      std::uint8_t* q = row.data() + x * channels;
      if (!alpha) {
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        continue;
      }
      unsigned a = p[3];
      for (int i = 0; i < 3; ++i) {
        q[i] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[i] * 255u + a / 2) / a));
      }
      q[3] = p[3];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace platform::cg
