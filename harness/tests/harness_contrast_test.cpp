/*
 * Checks how a foreground and background colour and their contrast ratio are found in a block of
 * pixels. Canvas paints small images with known pixel counts, and its buffer is measured over a
 * rectangle; most results are compared as JSON text, which fixes the rounding and the absent keys
 * too. The later tests pin down which pixels count and which colour is picked, and the last one
 * which nodes of a tree get a measurement.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/json.h"
#include "core/contrast.h"
#include "core/model.h"

namespace {

using Oculet::CGRect;
using Oculet::Node;
using Oculet::PixelBuffer;
namespace json = oculet::json;

// An opaque image of one colour, with single pixels painted over it.
struct Canvas {
  int width;
  int height;
  std::vector<std::uint8_t> bytes;

  Canvas(int w, int h, std::uint32_t color, std::uint8_t alpha = 255)
      : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) set(x, y, color, alpha);
    }
  }
  void set(int x, int y, std::uint32_t color, std::uint8_t alpha = 255) {
    // Rows follow each other without padding, four bytes a pixel in the order red, green, blue,
    // alpha. On a canvas 10 wide, (2, 1) is pixel 12 and starts at byte 48.
    std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = (color >> 16) & 0xFF;
    p[1] = (color >> 8) & 0xFF;
    p[2] = color & 0xFF;
    p[3] = alpha;
  }
  // The first `count` pixels in scan order take `color`.
  void paint(int count, std::uint32_t color) {
    // On a canvas 20 wide, a count of 40 fills the first two rows.
    for (int i = 0; i < count; ++i) set(i % width, i / width, color);
  }
  PixelBuffer buffer(double scale = 1) const { return PixelBuffer(width, height, scale, bytes); }
};

// "none" stands for no result at all, which differs from an object without "fg".
std::string dump(const std::optional<json::Object>& o) {
  return o ? json::dump(json::Value(*o)) : "none";
}

TEST(Contrast, PublishedWcagRatios) {
  Canvas black(20, 10, 0xFFFFFF);
  // 40 of the 200 pixels are black, so white stays the larger group and becomes the background.
  black.paint(40, 0x000000);
  EXPECT_EQ(dump(black.buffer().contrast({0, 0, 20, 10})),
            R"({"bg":"#FFFFFF","fg":"#000000","ratio":21.0})");

  Canvas grey(20, 10, 0xFFFFFF);
  grey.paint(40, 0x767676);
  EXPECT_EQ(dump(grey.buffer().contrast({0, 0, 20, 10})),
            R"({"bg":"#FFFFFF","fg":"#767676","ratio":4.54})");
}

TEST(Contrast, LuminanceAndRatio) {
  EXPECT_DOUBLE_EQ(PixelBuffer::luminance(0xFFFFFF), 1.0);
  EXPECT_DOUBLE_EQ(PixelBuffer::luminance(0x000000), 0.0);
  EXPECT_DOUBLE_EQ(PixelBuffer::ratio(1.0, 0.0), 21.0);
  // The order of the two luminances doesn't matter: the lighter one is always the numerator.
  EXPECT_DOUBLE_EQ(PixelBuffer::ratio(0.2, 0.7), PixelBuffer::ratio(0.7, 0.2));
  EXPECT_DOUBLE_EQ(PixelBuffer::ratio(0.3, 0.3), 1.0);
  // The sRGB threshold 0.04045 lies between the bytes 10 and 11: 10/255 is linear.
  EXPECT_DOUBLE_EQ(PixelBuffer::luminance(0x0A0A0A), 10.0 / 255.0 / 12.92);
}

TEST(Contrast, HexAndBucket) {
  EXPECT_EQ(PixelBuffer::hex(0x00FF00), "#00FF00");
  EXPECT_EQ(PixelBuffer::hex(0x0000AB), "#0000AB");
  EXPECT_EQ(PixelBuffer::bucket(0x00FF00), 0x0F0u);
  // A bucket keeps the high four bits of each channel: 0x12, 0xF3 and 0xA7 give 1, F and A.
  EXPECT_EQ(PixelBuffer::bucket(0x12F3A7), 0x1FAu);
}

TEST(Contrast, NothingToMeasure) {
  // Less than two pixel columns or rows after clipping.
  Canvas c(10, 10, 0xFFFFFF);
  // Clipped to the image, this leaves column 9 alone; the next rectangle leaves one row and the
  // third nothing.
  EXPECT_EQ(dump(c.buffer().contrast({9, 0, 5, 10})), "none");
  EXPECT_EQ(dump(c.buffer().contrast({0, 0, 10, 1})), "none");
  EXPECT_EQ(dump(c.buffer().contrast({20, 20, 5, 5})), "none");
  // Transparent pixels (alpha 8 or less) only.
  Canvas clear(10, 10, 0x000000, 8);
  EXPECT_EQ(dump(clear.buffer().contrast({0, 0, 10, 10})), "none");
  // One colour: the background alone.
  Canvas plain(10, 10, 0x336699);
  EXPECT_EQ(dump(plain.buffer().contrast({0, 0, 10, 10})), R"({"bg":"#336699"})");
}

TEST(Contrast, RectanglesAreInPointsTimesScale) {
  // At scale 2, the point rectangle (1, 1, 2, 2) covers pixels 2..5 in both directions.
  Canvas c(8, 8, 0xFFFFFF);
  // A black border two pixels wide round a white square of 4 by 4. The first rectangle below
  // covers just the square; the second covers pixels 1 to 5 each way, 25 in all, of which 9 are
  // black.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (x < 2 || y < 2 || x >= 6 || y >= 6) c.set(x, y, 0x000000);
    }
  }
  EXPECT_EQ(dump(c.buffer(2).contrast({1, 1, 2, 2})), R"({"bg":"#FFFFFF"})");
  // Fractional edges widen outward: 0.75 * 2 = 1.5 starts at pixel 1, which is black.
  EXPECT_EQ(dump(c.buffer(2).contrast({0.75, 0.75, 2.25, 2.25})),
            R"({"bg":"#FFFFFF","fg":"#000000","ratio":21.0})");
}

TEST(Contrast, MinimumNumberOfCandidates) {
  struct Case {
    int w, h, painted;
    bool withFg;
  };
  // 100 kept pixels need 3 candidates, 1000 need 5.
  for (const Case& k : {Case{10, 10, 2, false}, Case{10, 10, 3, true}, Case{40, 25, 4, false},
                        Case{40, 25, 5, true}}) {
    Canvas c(k.w, k.h, 0xFFFFFF);
    c.paint(k.painted, 0x000000);
    auto result = c.buffer().contrast({0, 0, double(k.w), double(k.h)});
    ASSERT_TRUE(result);
    // The background is found either way; too few differing pixels only leave out "fg" and the
    // ratio.
    EXPECT_EQ(result->contains("fg"), k.withFg) << k.w * k.h << " kept, " << k.painted;
  }
}

TEST(Contrast, NinetiethPercentileOfCandidates) {
  // Candidates of increasing darkness: the one at index min(n-1, trunc(n*0.9)) is reported.
  const std::vector<std::uint32_t> greys = {0xB0B0B0, 0xA0A0A0, 0x909090, 0x808080,
                                            0x707070, 0x606060, 0x505050, 0x404040,
                                            0x303030, 0x202020, 0x101010};
  struct Case {
    std::size_t n;
    std::uint32_t expected;
  };
  // For 10 candidates the index is 9; for 11, trunc(9.9) is 9 again; for 3, trunc(2.7) is 2, which
  // is 0x909090.
  for (const Case& k : {Case{10, 0x202020}, Case{11, 0x202020}, Case{3, 0x909090}}) {
    Canvas c(10, 10, 0xFFFFFF);
    // With 11 candidates the last x is 10, one past the row, which in the byte layout is the first
    // pixel of row 1.
    for (std::size_t i = 0; i < k.n; ++i) c.set(int(i), 0, greys[i]);
    auto result = c.buffer().contrast({0, 0, 10, 10});
    ASSERT_TRUE(result && result->contains("fg")) << k.n;
    EXPECT_EQ(*result->at("fg").as_string(), PixelBuffer::hex(k.expected)) << k.n;
  }
}

TEST(Contrast, BackgroundIsTheMeanOfTheLargestBucket) {
  // Two shades in one bucket average with integer division; the other bucket is smaller.
  Canvas c(10, 10, 0xF0F0F0);
  // 0xF1F1F3 shares bucket 0xFFF with the 0xF0F0F0 around it, 90 pixels together; the black row
  // makes a bucket of 10.
  for (int x = 0; x < 10; ++x) c.set(x, 0, 0xF1F1F3);
  for (int x = 0; x < 10; ++x) c.set(x, 1, 0x000000);
  auto result = c.buffer().contrast({0, 0, 10, 10});
  ASSERT_TRUE(result);
  // (80 * 0xF0 + 10 * 0xF1) / 90 = 240 (0xF0); blue (80 * 0xF0 + 10 * 0xF3) / 90 = 240.
  EXPECT_EQ(*result->at("bg").as_string(), "#F0F0F0");
}

// Node::make alone leaves the name absent, which the last test tells apart from an empty one.
std::shared_ptr<Node> textNode(std::string role, CGRect frame, std::string name) {
  auto node = Node::make(std::move(role), frame);
  node->name = std::move(name);
  return node;
}

TEST(Contrast, MeasureContrastChoosesNodes) {
  Canvas c(40, 40, 0xFFFFFF);
  // Every fourth column is black, so a 20 by 20 frame at the origin holds 100 black and 300 white
  // pixels. Any node there could be measured; a missing result must come from the choice of nodes.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; x += 4) c.set(x, y, 0x000000);
  }
  auto buffer = c.buffer();
  auto root = Node::make("window", {0, 0, 40, 40});
  auto text = textNode("text", {0, 0, 20, 20}, "Hello");
  auto emptyName = textNode("button", {0, 0, 20, 20}, "");
  auto image = textNode("image", {0, 0, 20, 20}, "Logo");
  auto group = textNode("group", {0, 0, 20, 20}, "Box");
  auto nameless = Node::make("text", {0, 0, 20, 20});
  auto covered = textNode("button", {0, 0, 20, 20}, "Hidden");
  covered->covered = true;
  auto outside = textNode("text", {50, 50, 20, 20}, "Away");
  auto noText = textNode("checkbox", {0, 0, 20, 20}, "Tick");
  noText->a11y = json::Object{{"noText", true}};
  auto withFacts = textNode("cell", {0, 0, 20, 20}, "Cell");
  withFacts->a11y = json::Object{{"element", true}};
  for (auto& n : {text, emptyName, image, group, nameless, covered, outside, noText, withFacts}) {
    root->append(n);
  }
  // Without a buffer the call changes nothing, and no empty a11y object is left behind.
  Oculet::measureContrast(*root, nullptr);
  EXPECT_FALSE(text->a11y);

  Oculet::measureContrast(*root, &buffer);
  const std::string expected = R"({"bg":"#FFFFFF","fg":"#000000","ratio":21.0})";
  ASSERT_TRUE(text->a11y);
  EXPECT_EQ(json::dump(text->a11y->at("contrast")), expected);
  EXPECT_EQ(text->a11y->size(), 1u);
  ASSERT_TRUE(emptyName->a11y) << "an empty name counts as present";
  EXPECT_FALSE(image->a11y);
  EXPECT_FALSE(group->a11y);
  EXPECT_FALSE(nameless->a11y);
  EXPECT_FALSE(covered->a11y);
  EXPECT_FALSE(outside->a11y);
  EXPECT_EQ(json::dump(json::Value(*noText->a11y)), R"({"noText":true})");
  // The measurement joins the facts already there and doesn't replace them.
  EXPECT_EQ(json::dump(json::Value(*withFacts->a11y)),
            R"({"contrast":)" + expected + R"(,"element":true})");
  EXPECT_FALSE(root->a11y) << "the window is not text-bearing";
}

}  // namespace
