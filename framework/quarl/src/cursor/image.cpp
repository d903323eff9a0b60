/*
 * Turns an encoded PNG into the straight-alpha bitmap a cursor is built from. prepare checks the
 * header, decodes, resizes when the target size differs from the source and moves the hot spot
 * into pixels. resize filters across and then down, each pass driven by a weight table from taps.
 * Colour is premultiplied for the filtering and divided back afterwards, so transparent pixels do
 * not bleed their colour into visible edges.
 */
#include "cursor/image.h"

#include <png.h>

#include <cmath>

namespace quarl::cursor::image {

namespace {

// One pass of the triangle filter along an axis: for each output sample its input range and
// normalised weights.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> taps(std::uint32_t from, std::uint32_t to) {
  const double ratio = double(from) / to;
  // When shrinking, the triangle widens with the ratio so that no source sample is skipped; when
  // enlarging, its radius stays 1. From 4 samples to 2, output 0 has its centre at 1.0 and reads
  // inputs 0 to 2 with weights 0.75, 0.75 and 0.25, normalised to 3/7, 3/7 and 1/7.
  const double widen = std::max(ratio, 1.0);
  std::vector<Taps> out(to);
  for (std::uint32_t o = 0; o < to; ++o) {
    const double centre = (o + 0.5) * ratio;
    const auto left = std::uint32_t(std::max(0.0, std::floor(centre - widen)));
    const auto right = std::uint32_t(std::min(double(from), std::ceil(centre + widen)));
    Taps& t = out[o];
    t.first = left;
    double sum = 0;
    for (std::uint32_t i = left; i < right; ++i) {
      const double w = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / widen));
      t.weights.push_back(float(w));
      sum += w;
    }
    // Weights that sum to 1 keep a flat colour unchanged, also at the borders where the window is
    // cut short.
    if (sum > 0)
      for (float& w : t.weights) w = float(w / sum);
  }
  return out;
}

}  // namespace

// isnormal refuses zero, subnormals, infinity and NaN; the sign test refuses negative scales.
float usable_scale(float scale) { return std::isnormal(scale) && scale > 0 ? scale : 2.0f; }

std::uint32_t target_side(std::uint32_t side, float scale) {
  // A side of 32 at scale 1.5 gives 24; a side of 1 at scale 0.5 rounds to 0 and is raised to 1.
  const double v = std::round(double(side) * scale / 2);
  return v < 1 ? 1 : std::uint32_t(v);
}

std::vector<std::uint8_t> resize(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t to_width,
                                 std::uint32_t to_height) {
  std::vector<float> pre(rgba.size());
  for (std::size_t p = 0; p + 3 < rgba.size(); p += 4) {
    const std::uint8_t a = rgba[p + 3];
    for (int c = 0; c < 3; ++c) pre[p + c] = premultiply(rgba[p + c], a);
    pre[p + 3] = a;
  }
  // Across, then down.
  const std::vector<Taps> across = taps(width, to_width);
  // Already at the target width but still at the source height, and kept in floats so that
  // rounding happens once, after the second pass.
  std::vector<float> mid(std::size_t(to_width) * height * 4, 0);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < to_width; ++x)
      for (std::size_t k = 0; k < across[x].weights.size(); ++k)
        for (int c = 0; c < 4; ++c)
          mid[(std::size_t(y) * to_width + x) * 4 + c] +=
              across[x].weights[k] * pre[(std::size_t(y) * width + across[x].first + k) * 4 + c];
  const std::vector<Taps> down = taps(height, to_height);
  std::vector<std::uint8_t> out(std::size_t(to_width) * to_height * 4);
  for (std::uint32_t y = 0; y < to_height; ++y) {
    for (std::uint32_t x = 0; x < to_width; ++x) {
      float v[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < down[y].weights.size(); ++k)
        for (int c = 0; c < 4; ++c)
          v[c] += down[y].weights[k] * mid[((down[y].first + k) * to_width + x) * 4 + c];
      std::uint8_t* px = out.data() + (std::size_t(y) * to_width + x) * 4;
      for (int c = 0; c < 4; ++c) px[c] = std::uint8_t(std::clamp(std::round(v[c]), 0.0f, 255.0f));
      const unsigned a = px[3];
      // Back to straight alpha, rounded to nearest: 64 at alpha 128 becomes 128. The cap at 255
      // covers a colour above its alpha, and alpha 0 gives black instead of a division by zero.
      for (int c = 0; c < 3; ++c)
        px[c] = a == 0 ? 0 : std::uint8_t(std::min(255u, (px[c] * 255u + a / 2) / a));
    }
  }
  return out;
}

std::expected<CursorBitmap, std::string> prepare(const CursorImage& image, float scale) {
  if (!image.bytes || image.bytes->empty()) return std::unexpected("the cursor picture is empty");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // Only the header is read here: a picture's size is known before any pixel is allocated.
  if (!png_image_begin_read_from_memory(&png, image.bytes->data(), image.bytes->size())) {
    std::string reason = png.message[0] ? png.message : "the cursor picture could not be decoded";
    png_image_free(&png);
    return std::unexpected(std::move(reason));
  }
  if (png.width > kMaxSide || png.height > kMaxSide || png.width == 0 || png.height == 0) {
    const std::string reason = std::to_string(png.width) + "\u00d7" + std::to_string(png.height) +
                               " px is over the " + std::to_string(kMaxSide) + " px limit";
    png_image_free(&png);
    return std::unexpected(reason);
  }
  png.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the format is set before it. The side limit keeps
  // this buffer to at most 262,144 bytes.
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    std::string reason = png.message[0] ? png.message : "the cursor picture could not be decoded";
    png_image_free(&png);
    return std::unexpected(std::move(reason));
  }
  CursorBitmap b;
  b.scale = usable_scale(scale);
  b.width = target_side(png.width, b.scale);
  b.height = target_side(png.height, b.scale);
  b.rgba = b.width == png.width && b.height == png.height
               ? std::move(rgba)
               : resize(rgba, png.width, png.height, b.width, b.height);
  // Negative and NaN positions become 0, and the far edge is capped at the last pixel: 10 points
  // at scale 2 is pixel 20, or 15 in a 16-pixel side. target_side never returns 0, so side - 1
  // cannot wrap.
  const auto inside = [&](float points, std::uint32_t side) {
    const double px = std::floor(double(points) * b.scale);
    if (!(px > 0)) return std::uint32_t(0);
    return std::uint32_t(std::min(px, double(side - 1)));
  };
  b.hot_x = inside(image.hot_x, b.width);
  b.hot_y = inside(image.hot_y, b.height);
  return b;
}

std::string failure_line(std::size_t bytes, const std::string& reason) {
  return "quarl: cursor image (" + std::to_string(bytes) +
         " bytes) shows the arrow instead: " + reason + "\n";
}

}  // namespace quarl::cursor::image
