#include "cursor/image.h"

#include <png.h>

#include <cmath>

namespace quarl::cursor::image {

std::expected<CursorBitmap, std::string> prepare(const CursorImage& image, float scale) {
  if (!image.bytes || image.bytes->empty()) return std::unexpected("the cursor picture is empty");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, image.bytes->data(), image.bytes->size()))
    return std::unexpected("the cursor picture could not be decoded");
  if (png.width > 256 || png.height > 256 || png.width == 0 || png.height == 0) {
    png_image_free(&png);
    return std::unexpected("the cursor picture is larger than 256 x 256 pixels");
  }
  png.format = PNG_FORMAT_RGBA;
  CursorBitmap b;
  b.width = png.width;
  b.height = png.height;
  b.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, b.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::unexpected("the cursor picture could not be decoded");
  }
  b.scale = scale > 0 && std::isfinite(scale) ? scale : 1;
  auto inside = [&](float points, std::uint32_t side) {
    const float px = points * b.scale;
    if (!(px > 0)) return std::uint32_t(0);
    return std::min(std::uint32_t(px), side - 1);
  };
  b.hot_x = inside(image.hot_x, b.width);
  b.hot_y = inside(image.hot_y, b.height);
  return b;
}

}  // namespace quarl::cursor::image
