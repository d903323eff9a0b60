#include "platform/cg/png.h"

#include <png.h>

#include <algorithm>

namespace platform::cg {
namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

bool opaqueRow(const std::uint8_t* row, long width) {
  for (long x = 0; x < width; ++x) {
    if (row[x * 4 + 3] != 255) return false;
  }
  return true;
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
  // Rows with some transparency are made straight (not premultiplied) here, as PNG holds them;
  // opaque rows, and every row without alpha, go to the encoder as they are.
  // Sized before setjmp: nothing here may change after it but the bytes it holds.
  std::vector<std::uint8_t> straight(alpha ? static_cast<std::size_t>(width * 4) : 0);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // One filter for every row, Up, at zlib's level 6: trying every filter on every row, libpng's
  // default, costs several times the time and gains next to nothing on drawn windows.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  // Without alpha the fourth byte of each pixel is dropped by the encoder.
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (long y = 0; y < height; ++y) {
    const std::uint8_t* from = rows.data() + static_cast<std::size_t>(y * bytesPerRow);
    if (!alpha || opaqueRow(from, width)) {
      png_write_row(png, from);
      continue;
    }
    for (long x = 0; x < width; ++x) {
      const std::uint8_t* p = from + x * 4;
      std::uint8_t* q = straight.data() + x * 4;
      const unsigned a = p[3];
      if (a == 255) {
        std::copy(p, p + 4, q);
        continue;
      }
      for (int i = 0; i < 3; ++i) {
        q[i] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[i] * 255u + a / 2) / a));
      }
      q[3] = p[3];
    }
    png_write_row(png, straight.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace platform::cg
