#include "text/glyph_emit.h"

#include <algorithm>
#include <cmath>

#include "text/windows/ink.h"

namespace quarl::text::glyph_emit {

std::uint8_t smoothing_level(float r, float g, float b) {
  const double l = std::fma(double(b), 0.0722, std::fma(double(r), 0.2126, double(g) * 0.7152));
  if (!(l > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(std::round(4 * l), 4.0));
}

InkTables ink_tables(const color::Color& ink, std::span<const span::Span> spans) {
  InkTables t;
  t.levels.reserve(spans.size() + 1);
  t.classes.reserve(spans.size() + 1);
  t.levels.push_back(smoothing_level(ink.r, ink.g, ink.b));
  t.classes.push_back(windows::ink_class(ink.r, ink.g, ink.b));
  for (const span::Span& s : spans) {
    t.levels.push_back(s.color ? smoothing_level(s.color->r, s.color->g, s.color->b) : t.levels[0]);
    t.classes.push_back(s.color ? windows::ink_class(s.color->r, s.color->g, s.color->b) : t.classes[0]);
  }
  return t;
}

double dilation(float px, std::span<const std::uint8_t> levels, std::uint16_t ink) {
  double h = 0.0058;
  if (!levels.empty()) {
    const std::uint8_t level = ink < levels.size() ? levels[ink] : levels[0];
    h = std::fma(std::min<int>(level, 4) * 0.25, 0.010000000000000002, 0.0058);
  }
  return std::min(double(px) * h, 0.30000001192092896);
}

std::uint32_t bins(float px) {
  if (!(px > 0)) return 5;
  return static_cast<std::uint32_t>(std::min(std::floor(33.333332f / px) + 1, 5.0f));
}

Quantized quantize(float px, float x, float y, float ox, float oy) {
  const double n = bins(px);
  const double q = std::floor(std::round(256.0 * x) / 256 * n) / n;
  std::int64_t i = static_cast<std::int64_t>(std::floor(q));
  const double k = std::round((q - double(i)) * n);
  std::int64_t f = 0;
  if (k >= n) {
    i += 1;
  } else {
    f = static_cast<std::int64_t>(std::min(std::max(60 / n * k, 0.0), 255.0));
  }
  Quantized out;
  const std::int64_t t = static_cast<std::int64_t>(std::round(4.0 * ox)) * 15 + i * 60 + f;
  out.x_pixel = static_cast<std::int64_t>(std::floor(double(t) / 60));
  out.x_bin = static_cast<std::uint8_t>(std::clamp<std::int64_t>(t - 60 * out.x_pixel, 0, 255));
  const std::int64_t big_q =
      static_cast<std::int64_t>(std::round(4.0 * oy)) + 4 * static_cast<std::int64_t>(std::round(double(y)));
  out.y_pixel = static_cast<std::int64_t>(std::floor(double(big_q) / 4));
  out.y_bin = static_cast<std::uint8_t>(std::clamp<std::int64_t>(big_q - 4 * out.y_pixel, 0, 255));
  return out;
}

std::uint64_t variation_hash(std::span<const std::int16_t> coords) {
  std::uint64_t h = 0;
  for (std::int16_t c : coords) h = h * 31 + static_cast<std::uint16_t>(c);
  return h;
}

}  // namespace quarl::text::glyph_emit
