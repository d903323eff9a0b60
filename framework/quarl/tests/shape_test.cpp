/*
 * Checks vector shapes in three groups: building and partly drawing a shape, splitting outlines
 * into triangles, and rendering SVG bytes to pixels. Shape tests compare the list of operations a
 * builder chain leaves, so an ignored call shows up as an unchanged shape. Triangulation is
 * compared exactly on small outlines and by area, orientation and edge bits on random ones. The
 * SVG tests cover output size, error texts, unpremultiplied colours and references to local files.
 * No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/svg.h"
#include "shape/shape.h"

namespace {

using quarl::color::Color;
using quarl::shape::Fill;
using quarl::shape::Point;
using quarl::shape::Shape;
using quarl::shape::Stroke;
using quarl::shape::Triangle;

constexpr Color kInk{1, 1, 1, 1};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Shape, DegenerateBuildsChangeNothing) {
  const Shape empty;
  // Two points enclose no area and one point has no segment, so neither call adds an operation.
  EXPECT_EQ(Shape().fill({{0, 0}, {1, 1}}, kInk), empty);
  EXPECT_EQ(Shape().stroke_with({{0, 0}}, false, false, kInk, 2), empty);
  EXPECT_EQ(Shape().stroke_with({{0, 0}, {1, 1}}, false, false, kInk, 0), empty);
  // NaN compares false with everything, so a test for width <= 0 alone would let it through.
  EXPECT_EQ(Shape().stroke_with({{0, 0}, {1, 1}}, false, false, kInk, kNaN), empty);
  EXPECT_EQ(Shape().stroke_with({{0, 0}, {1, 1}}, false, false, kInk, 1).ops.size(), 1u);
}

TEST(Shape, TrimmingWholeAndPartial) {
  // The two flags are closed, then round; both are read back from the trimmed part below.
  const Shape line = Shape().stroke_with({{0, 0}, {10, 0}}, false, true, kInk, 2);
  // Ends beyond 0 to 1 count as the whole line, and so does NaN.
  for (auto [s, e] : {std::pair(0.0f, 1.0f), std::pair(-1.0f, 2.0f), std::pair(kNaN, kNaN)}) {
    EXPECT_EQ(line.trimmed(s, e), line);
  }
  EXPECT_EQ(line.drawn(kNaN), line);
  // The line is 10 long, so 0.25 and 0.75 cut it at 2.5 and 7.5.
  const Shape mid = line.trimmed(0.25f, 0.75f);
  ASSERT_EQ(mid.ops.size(), 1u);
  const auto& part = std::get<Stroke>(mid.ops[0]);
  EXPECT_EQ(part.points, (std::vector<Point>{{2.5f, 0}, {7.5f, 0}}));
  EXPECT_TRUE(part.round);
  EXPECT_FALSE(part.closed);

  const Shape square =
      Shape().stroke_with({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, false, kInk, 1);
  // The perimeter is 40, so half is 20: the first two sides, ending at (10, 10). The part must
  // come out open, or its closing edge would draw the diagonal.
  const auto half = std::get<Stroke>(square.drawn(0.5f).ops.at(0));
  EXPECT_EQ(half.points, (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_FALSE(half.closed);

  const Shape check = Shape()
                          .stroke_with({{0, 0}, {100, 0}}, false, false, kInk, 1)
                          .fill({{0, 0}, {1, 0}, {1, 1}}, Color{1, 0, 0, 1});
  // After a stroke, a fill appears only near the end: absent at 0.92 and at half alpha at 0.96,
  // which fits a fade over the last 0.08, as 0.04 / 0.08 = 0.5.
  const Shape faded = check.drawn(0.96f);
  ASSERT_EQ(faded.ops.size(), 2u);
  EXPECT_FLOAT_EQ(std::get<Fill>(faded.ops[1]).color.a, 0.5f);
  EXPECT_EQ(check.drawn(0.92f).ops.size(), 1u);

  const Shape fills =
      Shape().fill({{0, 0}, {1, 0}, {1, 1}}, kInk).fill({{0, 0}, {2, 0}, {2, 2}}, kInk);
  // With no stroke to wait for, the fills fade together over the whole range, so alpha equals the
  // progress.
  const Shape some = fills.drawn(0.3f);
  ASSERT_EQ(some.ops.size(), 2u);
  for (const auto& op : some.ops) EXPECT_FLOAT_EQ(std::get<Fill>(op).color.a, 0.3f);
}

TEST(Shape, Overlaps) {
  EXPECT_FALSE(Shape().overlaps());
  EXPECT_FALSE(Shape().stroke_with({{0, 0}, {1, 0}}, false, false, kInk, 1).overlaps());
  EXPECT_TRUE(Shape().stroke_with({{0, 0}, {1, 0}, {1, 1}}, false, false, kInk, 1).overlaps());
  // Closing a two-point stroke leads it back over its own segment.
  EXPECT_TRUE(Shape().stroke_with({{0, 0}, {1, 0}}, true, false, kInk, 1).overlaps());
  EXPECT_TRUE(
      Shape().fill({{0, 0}, {1, 0}, {1, 1}}, kInk).fill({{0, 0}, {1, 0}, {1, 1}}, kInk).overlaps());
}

TEST(Triangulate, SquaresAndCollinearPoints) {
  const std::vector<Point> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // The last number flags outline edges: bit 0 for a-b, bit 1 for b-c, bit 2 for c-a. In {3, 0, 1}
  // the sides 3-0 and 0-1 are outline and 1-3 is the diagonal, hence 0b011.
  const std::vector<Triangle> expected = {{3, 0, 1, 0b011}, {1, 2, 3, 0b011}};
  EXPECT_EQ(quarl::shape::triangulate(square), expected);
  const std::vector<Point> reversed = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  EXPECT_EQ(quarl::shape::triangulate(reversed), expected);

  const std::vector<Point> line = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  // Four points in a line give one triangle, not the usual n - 2 = 2.
  EXPECT_EQ(quarl::shape::triangulate(line), (std::vector<Triangle>{{1, 2, 3, 0b011}}));
  const std::vector<Point> three = {{0, 0}, {1, 0}, {2, 0}};
  EXPECT_EQ(quarl::shape::triangulate(three), (std::vector<Triangle>{{0, 1, 2, 0b111}}));
  EXPECT_TRUE(quarl::shape::triangulate(std::vector<Point>{{0, 0}, {1, 1}}).empty());
}

// Twice the signed area of the triangle o, a, b; the sign tells its orientation. Widening to
// double before subtracting avoids float rounding.
double cross(Point o, Point a, Point b) {
  return (double{a.x} - o.x) * (double{b.y} - o.y) - (double{a.y} - o.y) * (double{b.x} - o.x);
}

// Random star-shaped (so simple) polygons in both orientations: the triangles tile the polygon.
TEST(Triangulate, RandomSimplePolygons) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> radius(1.0f, 10.0f);
  std::uniform_real_distribution<float> jitter(0.1f, 0.9f);
  for (int round = 0; round < 300; ++round) {
    // From 3 to 42 points.
    const std::size_t n = 3 + round % 40;
    std::vector<Point> poly;
    for (std::size_t i = 0; i < n; ++i) {
      // Jitter keeps point i inside its own sector of the circle, so the angles strictly rise and
      // the outline cannot cross itself.
      const double angle =
          (static_cast<double>(i) + jitter(rng)) * 2 * M_PI / static_cast<double>(n);
      const float r = radius(rng);
      poly.push_back(
          {static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle))});
    }
    if (round % 2) std::reverse(poly.begin(), poly.end());
    double area = 0;
    // Shoelace sum, also twice the signed area, so it compares directly with the triangles' sum.
    for (std::size_t i = 0; i < n; ++i) area += cross({0, 0}, poly[i], poly[(i + 1) % n]);
    const auto tris = quarl::shape::triangulate(poly);
    ASSERT_EQ(tris.size(), n - 2) << round;
    double sum = 0;
    for (const Triangle& t : tris) {
      const double a = cross(poly[t.a], poly[t.b], poly[t.c]);
      // With one sign throughout, an overlap cannot be cancelled by a flipped triangle in the sum.
      EXPECT_EQ(a > 0, area > 0) << "orientation, round " << round;
      sum += a;
      // Neighbours in either direction, wrapping round: with n = 5, points 4 and 0 share an edge.
      auto outline = [n](std::size_t x, std::size_t y) {
        return (x + 1) % n == y || (y + 1) % n == x;
      };
      const std::uint32_t bits = std::uint32_t{outline(t.a, t.b)} |
                                 std::uint32_t{outline(t.b, t.c)} << 1 |
                                 std::uint32_t{outline(t.c, t.a)} << 2;
      EXPECT_EQ(t.edges, bits);
    }
    EXPECT_NEAR(sum, area, 1e-3 * std::abs(area)) << round;
  }
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SvgRgba, SizesFollowTheDocument) {
  const auto doc = bytes(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12"/>)");
  // A size of 0 renders at twice the document's own size: 24 x 12 gives 48 x 24. A size of 100
  // sets the width here, and the height keeps the 2:1 ratio.
  const auto natural = quarl::image::svg_rgba(doc, 0);
  ASSERT_TRUE(natural) << natural.error();
  EXPECT_EQ(natural->width, 48u);
  EXPECT_EQ(natural->height, 24u);
  EXPECT_EQ(natural->bytes.size(), 48u * 24 * 4);
  const auto sized = quarl::image::svg_rgba(doc, 100);
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->width, 100u);
  EXPECT_EQ(sized->height, 50u);
}

TEST(SvgRgba, Failures) {
  // One byte over 32 MiB. Blanks are no SVG either, so this message shows that the size is checked
  // before parsing.
  std::vector<std::uint8_t> huge(33'554'433, ' ');
  EXPECT_EQ(quarl::image::svg_rgba(huge, 0).error(), "SVG is too large");
  const auto broken = quarl::image::svg_rgba(bytes("<svg><rect></svg"), 0);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("SVG: ")) << broken.error();
  // The prefix is 5 characters long, so some detail must follow it.
  EXPECT_GT(broken.error().size(), 5u);
  for (const char* doc : {R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"/>)",
                          R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 0"/>)"}) {
    EXPECT_EQ(quarl::image::svg_rgba(bytes(doc), 0).error(), "empty SVG") << doc;
  }
}

TEST(SvgRgba, SolidRectsGiveStraightBytes) {
  const auto doc = bytes(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2">
    <rect x="0" y="0" width="2" height="2" fill="#c86432"/>
    <rect x="2" y="0" width="2" height="2" fill="#ffffff" fill-opacity="0.5"/></svg>)");
  // Width 4 matches the document, so one unit is one pixel and the rectangles' edges fall on pixel
  // borders.
  const auto img = quarl::image::svg_rgba(doc, 4);
  ASSERT_TRUE(img) << img.error();
  ASSERT_EQ(img->width, 4u);
  ASSERT_EQ(img->height, 2u);
  auto px = [&](int x, int y) {
    // Rows of 4 pixels, 4 bytes each: px(3, 0) starts at byte 12.
    const std::uint8_t* p = &img->bytes[(static_cast<std::size_t>(y) * 4 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{200, 100, 50, 255}));
  EXPECT_EQ(px(1, 1), (std::vector<int>{200, 100, 50, 255}));
  // White at alpha 128 is stored premultiplied as 128: 128 / (128 / 255) + 0.5 gives 255.
  EXPECT_EQ(px(3, 0), (std::vector<int>{255, 255, 255, 128}));
}

TEST(SvgRgba, ALocalFileIsNeverLoaded) {
  // mkdtemp replaces the X's in place, so the path needs a writable buffer.
  std::string dir = (std::filesystem::temp_directory_path() / "quarl-svg-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/local.svg";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // render.
  std::ofstream(path)
      << R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="red"/></svg>)";
  // The same file is named twice, as a file URL in href and as a plain path in xlink:href.
  const std::string doc =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="4" height="4"><image width="4" height="4" href="file://)" +
      path + R"(" xlink:href=")" + path + R"("/></svg>)";
  const auto img = quarl::image::svg_rgba(bytes(doc), 4);
  ASSERT_TRUE(img) << img.error();
  // The render succeeds without the image; had the red file been drawn, some bytes would not be
  // zero.
  for (std::uint8_t b : img->bytes) ASSERT_EQ(b, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
