// The title-bar buttons of a headless window: where they sit, the width they take, and their
// discs and frame painted onto RGBA frames, checked by reading pixels back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "tooling/chrome.h"
#include "tooling/traffic_lights.h"

namespace tooling_chrome_test {

using quarl::tooling::Chrome;

TEST(ToolingChrome, InsetsAndRectangles) {
  const Chrome none;
  EXPECT_EQ(none.titlebar_inset(), 0);
  EXPECT_FALSE(none.traffic_light_rects());
  Chrome standard;
  standard.over_content = true;
  EXPECT_EQ(standard.titlebar_inset(), 67);
  using Rects = std::array<quarl::Rect, 3>;
  EXPECT_EQ(standard.traffic_light_rects(),
            (Rects{{{7, 6, 14, 14}, {30, 6, 14, 14}, {53, 6, 14, 14}}}));
  Chrome placed;
  placed.position = std::array<float, 2>{20, 10};
  EXPECT_EQ(placed.titlebar_inset(), 80);
  EXPECT_EQ(placed.traffic_light_rects(),
            (Rects{{{20, 10, 14, 14}, {43, 10, 14, 14}, {66, 10, 14, 14}}}));
}

TEST(ToolingChrome, DiscsOfRadiusFourteenAtScaleTwo) {
  const std::uint32_t w = 200, h = 60;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  Chrome standard;
  standard.over_content = true;
  quarl::tooling::headless::paint_traffic_lights(rgba, w, h, *standard.traffic_light_rects(), 2);
  const auto px = [&](int x, int y) {
    const std::uint8_t* p = &rgba[(std::size_t(y) * w + std::size_t(x)) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<std::array<int, 2>, 3> centres{{{28, 26}, {74, 26}, {120, 26}}};
  const std::array<std::array<int, 4>, 3> colours{
      {{255, 95, 87, 255}, {254, 188, 46, 255}, {40, 200, 64, 255}}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [cx, cy] = centres[i];
    EXPECT_EQ(px(cx, cy), colours[i]) << i;
    // Whole pixels just inside the radius are the colour, just outside untouched.
    EXPECT_EQ(px(cx + 12, cy), colours[i]) << i;
    EXPECT_EQ(px(cx, cy - 13), colours[i]) << i;
    EXPECT_EQ(px(cx + 15, cy), (std::array<int, 4>{0, 0, 0, 255})) << i;
    EXPECT_EQ(px(cx, cy + 15), (std::array<int, 4>{0, 0, 0, 255})) << i;
    // The edge pixel is a blend: a quarter to three quarters covered.
    const int edge = px(cx + 13, cy)[0];
    EXPECT_GT(edge, 0) << i;
    EXPECT_LE(edge, colours[i][0]) << i;
  }
  // The frame: rows 4 and 48, columns 6 and 142, tinted light blue over black.
  EXPECT_EQ(px(6, 4), (std::array<int, 4>{0, 160, 204, 255}));
  EXPECT_EQ(px(142, 48), (std::array<int, 4>{0, 160, 204, 255}));
  EXPECT_EQ(px(6, 30), (std::array<int, 4>{0, 160, 204, 255}));
  EXPECT_EQ(px(7, 30), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(px(143, 4), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(ToolingChrome, PixelsOutsideTheFrameAreSkipped) {
  const std::uint32_t w = 10, h = 10;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 7);
  Chrome standard;
  standard.over_content = true;
  quarl::tooling::headless::paint_traffic_lights(rgba, w, h, *standard.traffic_light_rects(), 2);
  // Only the frame's left column and top row reach this small frame.
  EXPECT_EQ(rgba[(4 * w + 9) * 4 + 1], 161);
  EXPECT_EQ(rgba[(0 * w + 0) * 4], 7);
}

}  // namespace tooling_chrome_test
