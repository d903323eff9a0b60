/*
 * Paints three anti-aliased discs and then a rectangular outline straight into the caller's
 * pixels. Point coordinates are multiplied by scale first, and both steps write through one
 * bounds-checked pixel lookup, so shapes that cross the frame's edge are clipped.
 */
#include "tooling/traffic_lights.h"

#include <algorithm>
#include <cmath>

#include "quarl_base/numeric.h"

namespace quarl::tooling::headless {
namespace {

std::uint8_t channel(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

void paint_traffic_lights(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          const std::array<Rect, 3>& rects, float scale) {
  // A buffer too small for width x height x 4 bytes is left untouched, since the pixel lookup
  // checks coordinates only against width and height.
  if (rgba.size() < std::size_t{width} * height * 4) return;
  const auto pixel = [&](std::int64_t x, std::int64_t y) -> std::uint8_t* {
    if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    return &rgba[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
  };
  static constexpr std::array<std::array<double, 3>, 3> kColours{
      {{255, 95, 87}, {254, 188, 46}, {40, 200, 64}}};
  const double s = scale;
  for (std::size_t i = 0; i < 3; ++i) {
    const Rect& r = rects[i];
    const double cx = (r.x + r.w / 2.0) * s;
    const double cy = (r.y + r.h / 2.0) * s;
    const double radius = r.w / 2.0 * s;
    const auto y0 = saturate<std::int64_t>(cy - radius - 1);
    const auto y1 = saturate<std::int64_t>(cy + radius + 1);
    const auto x0 = saturate<std::int64_t>(cx - radius - 1);
    const auto x1 = saturate<std::int64_t>(cx + radius + 1);
    for (std::int64_t y = y0; y <= y1; ++y)
      for (std::int64_t x = x0; x <= x1; ++x) {
        std::uint8_t* p = pixel(x, y);
        if (!p) continue;
        const double d =
            std::hypot(static_cast<double>(x) + 0.5 - cx, static_cast<double>(y) + 0.5 - cy);
        // Coverage falls from 1 to 0 over one pixel at the rim, measured from the pixel's centre:
        // with radius 6, a distance of 5.5 gives 1, 6 gives 0.5 and 6.5 gives 0.
        const double cover = std::clamp(radius - d + 0.5, 0.0, 1.0);
        if (!(cover > 0)) continue;
        for (int c = 0; c < 3; ++c) p[c] = channel(kColours[i][c] * cover + p[c] * (1 - cover));
      }
  }
  // The outline runs 4 points outside the first rectangle's top left and the third's bottom right,
  // so the rectangles must come in left-to-right order.
  const auto x0 = saturate<std::int64_t>((rects[0].x - 4) * s);
  const auto x1 = saturate<std::int64_t>((rects[2].x + rects[2].w + 4) * s);
  const auto y0 = saturate<std::int64_t>((rects[0].y - 4) * s);
  const auto y1 = saturate<std::int64_t>((rects[2].y + rects[2].h + 4) * s);
  const auto tint = [&](std::int64_t x, std::int64_t y) {
    std::uint8_t* p = pixel(x, y);
    if (!p) return;
    // Keeps a fifth of the old colour under the blue: white becomes 51, 211, 255.
    p[0] = channel(0.2 * p[0]);
    p[1] = channel(0.2 * p[1] + 160);
    p[2] = channel(0.2 * p[2] + 204);
  };
  for (std::int64_t x = x0; x <= x1; ++x) {
    tint(x, y0);
    tint(x, y1);
  }
  // The corners are tinted once, by the rows.
  for (std::int64_t y = y0 + 1; y < y1; ++y) {
    tint(x0, y);
    tint(x1, y);
  }
}

}  // namespace quarl::tooling::headless
