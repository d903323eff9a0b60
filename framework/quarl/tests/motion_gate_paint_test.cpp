// The motion gate's paint channels and raster grid, checked against an independent python3
// reference of OKLab (the published matrices) and of the sRGB curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "motion_gate/check/paint.h"
#include "motion_gate/check/raster.h"
#include "quarl_test/oracle.h"
#include "render/instance.h"

namespace {

using quarl::motion_gate::check::paint::CHANNELS;
using quarl::motion_gate::check::paint::Colour;
using quarl::motion_gate::check::paint::Paint;
namespace paint = quarl::motion_gate::check::paint;
namespace raster = quarl::motion_gate::check::raster;
using quarl::render::Instance;

// Checks the paint code's colour vectors, weights, texts and image vectors, then the grids
// rasterized from draw lists. Expected colours come from this python script, fed one request a
// line on stdin and answering one line each, so the C++ arithmetic isn't tested against itself. A
// "lab" line gives six numbers, the colour over black and then over white; a "back" line turns a
// stored grid cell into linear RGB. The raster tests build instances by hand and read cells back
// in linear light.
constexpr const char* kOklab = R"(
import math, sys
M1 = [[0.4122214708, 0.5363325363, 0.0514459929],
      [0.2119034982, 0.6806995451, 0.1073969566],
      [0.0883024619, 0.2817188376, 0.6299787005]]
M2 = [[0.2104542553, 0.7936177850, -0.0040720468],
      [1.9779984951, -2.4285922050, 0.4505937099],
      [0.0259040371, 0.7827717662, -0.8086757660]]
I1 = [[1, 0.3963377774, 0.2158037573], [1, -0.1055613458, -0.0638541728],
      [1, -0.0894841775, -1.2914855480]]
I2 = [[4.0767416621, -3.3077115913, 0.2309699292], [-1.2684380046, 2.6097574011, -0.3413193965],
      [-0.0041960863, -0.7034186147, 1.7076147010]]
def mul(m, v): return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]
def cbrt(x): return math.copysign(abs(x) ** (1 / 3), x)
def oklab(rgb): return mul(M2, [cbrt(x) for x in mul(M1, rgb)])
def toe(c):
    L, A, B = oklab(c)
    k1, k3, k4 = 0.206, 1.1708738, 0.14050485
    t = k3 * L - k1
    l = 0.5 * (t + math.sqrt(max(k4 * L + t * t, 0)))
    return [l, A * l / L, B * l / L] if L > 0.0001 else [l, 0, 0]
def lab(r, g, b, a):
    black = toe([r * a, g * a, b * a])
    white = toe([r * a + 1 - a, g * a + 1 - a, b * a + 1 - a])
    return [x / 0.11313708 for x in black + white]
def back(cell):
    lms = [x ** 3 for x in mul(I1, [c / 8192 for c in cell])]
    return [min(max(x, 0), 1) for x in mul(I2, lms)]
for line in sys.stdin:
    kind, *v = line.split()
    v = [float(x) for x in v]
    out = lab(*v) if kind == "lab" else back(v)
    print(" ".join(repr(x) for x in out))
)";

// Row i of the result answers line i of the input, so callers index it by the order in which they
// wrote their requests.
std::vector<std::vector<double>> reference(const std::string& input) {
  std::istringstream lines(quarl_test::python(kOklab, input));
  std::vector<std::vector<double>> out;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream numbers(line);
    out.emplace_back();
    for (double v; numbers >> v;) out.back().push_back(v);
  }
  return out;
}

TEST(MotionGatePaint, LabMatchesTheReferenceOverBothBackdrops) {
  const std::vector<Colour> colours = {
      {1, 1, 1, 1},          {0, 0, 0, 1},     {0.8f, 0.2f, 0.1f, 1}, {0.1f, 0.5f, 0.9f, 0.4f},
      {0.3f, 0.3f, 0.3f, 0}, {0, 0.02f, 0, 1}, {1.4f, -0.1f, 0.2f, 1}};
  std::string input;
  for (const Colour& c : colours)
    input += "lab " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
             std::to_string(c[2]) + " " + std::to_string(c[3]) + "\n";
  const auto expected = reference(input);
  // Without this, a script that failed or stopped early would have the loop below index past the
  // end of expected.
  ASSERT_EQ(expected.size(), colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const paint::Vector got = paint::lab(colours[i]);
    // The tolerance grows with the value: white's lightness is 1 / 0.11313708, about 8.84, and so
    // may be off by about 0.0029, while a value of 0 may be off by 0.002.
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_NEAR(got[k], expected[i][k], 2e-3 + 1e-4 * std::fabs(expected[i][k])) << i << " " << k;
  }
  // Every transparent colour reads alike: black over black, white over white.
  EXPECT_EQ(paint::lab({0.3f, 0.3f, 0.3f, 0}), paint::lab({0.9f, 0.1f, 0.5f, 0}));
  // Black has lightness 0, and the two other axes are scaled by a division by lightness. The exact
  // comparison with 0 also fails on the NaN that 0 / 0 would give.
  const paint::Vector black = paint::lab({0, 0, 0, 1});
  EXPECT_EQ(black[1], 0);
  EXPECT_EQ(black[2], 0);
}

TEST(MotionGatePaint, WeightsByTheAreaThatShows) {
  struct Row {
    float w, h, fill;
  };
  // The fill's weight goes by area: 15.9 square points weigh 0, both shapes of 16 weigh 0.5 and
  // 1600 weigh 1. The huge box stops at 2.5, and a negative width counts as no area.
  for (const Row& r : {Row{15.9f, 1, 0}, Row{16, 1, 0.5f}, Row{40, 40, 1}, Row{4, 4, 0.5f},
                       Row{1e5f, 1e5f, 2.5f}, Row{-5, 10, 0}}) {
    EXPECT_NEAR(CHANNELS[0].weight(Paint{}, {0, 0, r.w, r.h}), r.fill, 1e-6f) << r.w << "x" << r.h;
  }
  // Under 16 square points the sized channels drop out; a border of width 0 rings as width 1.
  const Paint p{.border = {1, 0, 0, 1}};
  // 3 x 5 is 15 square points, just under the limit.
  EXPECT_EQ(CHANNELS[11].weight(p, {0, 0, 3, 5}), 0);
  // At exactly 16 square points this channel already has its full weight of 1, where the fill has
  // 0.5.
  EXPECT_EQ(CHANNELS[12].weight(p, {0, 0, 4, 4}), 1);
  EXPECT_EQ(CHANNELS[1].weight(p, {0, 0, 100, 100}), paint::ring_weight(100, 100, 1));
  // The ring weighs as much as an area of 2400, six times its perimeter of 400, and not as its own
  // 396 square points.
  EXPECT_NEAR(paint::ring_weight(100, 100, 1), paint::area_weight(2400), 1e-6f);
}

// Of the gradient only the starting colour is written, red here, and a channel name that isn't
// known gives an empty text.
TEST(MotionGatePaint, ValuesAsEvidenceWritesThem) {
  Paint p{.fill = {1, 1, 1, 1}, .gradient_from = {1, 0, 0, 1}, .gradient_to = {0, 0, 1, 1}};
  // 6.25 is exact in binary and lies halfway between 6.2 and 6.3, so it pins the rounding to the
  // even digit. The 0.125 in the effect below does the same with 0.12.
  p.radius = 6.25f;
  p.z_order = 7;
  struct Row {
    const char* channel;
    std::string text;
  };
  for (const Row& r :
       {Row{"fill", "#ffffffff"}, Row{"border", "#00000000"}, Row{"gradient", "#ff0000ff"},
        Row{"radius", "6.2"}, Row{"blur", "0.0"}, Row{"effect", "none"}, Row{"image", "none"},
        Row{"z-order", "7"}, Row{"nothing", ""}})
    EXPECT_EQ(paint::value(p, r.channel), r.text) << r.channel;
  p.effect = std::array<float, 4>{0.5f, 1, 0.125f, 2};
  // The second half is the largest 64-bit value, which a signed conversion would print as -1.
  p.image = {{3, 18446744073709551615ULL}};
  EXPECT_EQ(paint::value(p, "effect"), "[0.50 1.00 0.12 2.00]");
  EXPECT_EQ(paint::value(p, "image"), "#3.18446744073709551615");
}

// The script masks every product to 64 bits to match unsigned wraparound. The top 24 bits of each
// state become a number from -1 up to just under 1, then divided by 1.41, so each component stays
// within about 0.71 of zero.
TEST(MotionGatePaint, ImageVectorsMatchTheReference) {
  const std::string program = R"(
import sys
MASK = (1 << 64) - 1
def m(z): return ((z ^ (z >> 33)) * 0xff51afd7ed558ccd) & MASK
for line in sys.stdin:
    p, q = (int(x) for x in line.split())
    x = m(((31 * p + q) & MASK) ^ 0x9e3779b97f4a7c15)
    out = []
    for k in range(6):
        if k: x = m(x ^ (x >> 29))
        out.append((2 * (x >> 40) * 2.0 ** -24 - 1) / 1.41)
    print(" ".join(repr(v) for v in out))
)";
  // The third pair makes 31 * p + q overflow: p is -1 modulo 2^64, so the sum wraps to -31 + 99 =
  // 68.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> signatures = {
      {0, 0}, {1, 2}, {18446744073709551615ULL, 99}, {0x123456789abcdefULL, 0xfedcba987654321ULL}};
  std::string input;
  for (const auto& [p, q] : signatures) input += std::to_string(p) + " " + std::to_string(q) + "\n";
  std::istringstream lines(quarl_test::python(program, input));
  // Extraction skips line ends, so the numbers are taken in order, six for each signature.
  for (const auto& [p, q] : signatures) {
    const paint::Vector got = paint::image_vector(p, q);
    for (std::size_t k = 0; k < 6; ++k) {
      double want = 0;
      lines >> want;
      EXPECT_NEAR(got[k], want, 1e-6) << p << " " << q << " " << k;
    }
  }
  // Channel 12 reads nothing without an image, so an image's arrival moves by its vector.
  EXPECT_EQ(CHANNELS[12].value(Paint{}), paint::Vector{});
}

// The kind travels in params.y, and the clip is wide enough to cut nothing, so a test that wants
// clipping sets its own.
Instance rect(float x, float y, float w, float h, std::array<float, 4> fill, float kind = 0) {
  Instance in;
  in.rect = {x, y, w, h};
  in.fill = {fill[0], fill[1], fill[2], fill[3]};
  in.params.y = kind;
  in.clip = {-1e6f, -1e6f, 1e6f, 1e6f};
  return in;
}

// The cell's colour as the grid keeps it, back in linear light.
std::array<float, 4> cell(const raster::Grid& g, std::uint32_t col, std::uint32_t row) {
  // Cells are stored row by row; the row is widened first so that the product is taken in size_t.
  return g.color(std::size_t{row} * g.cols + col);
}

TEST(MotionGateRaster, GridsOfTheDrawList) {
  // A zero viewport still has one cell; 25 x 13 points take 3 x 2.
  EXPECT_EQ(raster::rasterize_with({}, {}, 0, 0, 2).cells.size(), 1u);
  // A cell is 12 points wide, and a part of one counts as whole: 25 / 12 rounds up to 3 and 13 /
  // 12 to 2.
  const raster::Grid sized = raster::rasterize_with({}, {}, 25, 13, 1);
  EXPECT_EQ(sized.cols, 3u);
  EXPECT_EQ(sized.rows, 2u);

  // An opaque white glyph box of 6 x 6 points inside one 12-point cell covers 35 % of a quarter.
  const Instance glyph = rect(2, 2, 6, 6, {1, 1, 1, 1}, quarl::render::kind::kGlyph);
  // The box is 36 of the cell's 144 square points, a quarter, and at 35 % coverage white over
  // black leaves 0.0875 in linear light.
  const raster::Grid g = raster::rasterize_with(std::span(&glyph, 1), {}, 24, 24, 1);
  EXPECT_NEAR(cell(g, 0, 0)[0], 0.35f * 0.25f, 2e-3f);
  EXPECT_NEAR(cell(g, 1, 1)[0], 0, 1e-4f);
  // At scale 2 the same glyph in pixels lands in the same cell.
  const Instance twice = rect(4, 4, 12, 12, {1, 1, 1, 1}, quarl::render::kind::kGlyph);
  EXPECT_EQ(raster::rasterize_with(std::span(&twice, 1), {}, 24, 24, 2), g);

  // A 24 x 24 rect with a red border of 3 leaves its inner 18 x 18 to the blue fill.
  Instance bordered = rect(0, 0, 24, 24, {0, 0, 1, 1});
  bordered.border = {1, 0, 0, 1};
  // A rect's border width is carried in params.x.
  bordered.params.x = 3;
  const raster::Grid b = raster::rasterize_with(std::span(&bordered, 1), {}, 24, 24, 1);
  // Each cell: 81 of its 144 square points inside, the rest border.
  const float inner = 81.0f / 144;
  // By symmetry one corner stands for all four cells. The inner rect starts at 3, so it takes 9 x
  // 9 of the 12 x 12, or 0.5625 blue against 0.4375 red.
  const auto c = cell(b, 0, 0);
  EXPECT_NEAR(c[0], 1 - inner, 2e-3f);
  EXPECT_NEAR(c[2], inner, 2e-3f);
}

TEST(MotionGateRaster, KindsThatDrawNothingAndLayers) {
  const raster::Grid empty = raster::rasterize_with({}, {}, 24, 24, 1);
  // A full white rect of any kind that did draw would show in all four cells, so equality with the
  // empty grid proves that these draw nothing.
  for (const float kind : {3.0f, 12.0f, 13.0f, 42.0f}) {
    const Instance in = rect(0, 0, 24, 24, {1, 1, 1, 1}, kind);
    EXPECT_EQ(raster::rasterize_with(std::span(&in, 1), {}, 24, 24, 1), empty) << kind;
  }
  // A stray layer end changes nothing; a layer left open is composited at its opacity.
  const Instance stray = rect(0, 0, 0, 0, {0, 0, 0, 0}, quarl::render::kind::kScopeEnd);
  EXPECT_EQ(raster::rasterize_with(std::span(&stray, 1), {}, 24, 24, 1), empty);
  // The layer's opacity is the alpha of its fill. No scope end follows, so the white rect reaches
  // the picture only if open layers are closed at the end of the list.
  const std::vector<Instance> open = {
      rect(0, 0, 0, 0, {0, 0, 0, 0.5f}, quarl::render::kind::kLayer),
      rect(0, 0, 24, 24, {1, 1, 1, 1})};
  EXPECT_NEAR(cell(raster::rasterize_with(open, {}, 24, 24, 1), 0, 0)[1], 0.5f, 2e-3f);
  // A clip through the middle of a cell keeps the share inside it.
  Instance clipped = rect(0, 0, 24, 24, {1, 1, 1, 1});
  // The clip holds its left, top, right and bottom edges, not a size. Its right edge at 6 keeps
  // half of the first 12-point cell.
  clipped.clip = {0, 0, 6, 1e6f};
  EXPECT_NEAR(cell(raster::rasterize_with(std::span(&clipped, 1), {}, 24, 24, 1), 0, 0)[0], 0.5f,
              2e-3f);
}

TEST(MotionGateRaster, CellColoursBackThroughTheReference) {
  raster::Grid g;
  // Cells are fixed point with 8192 for 1, so the second is white. The last lies outside sRGB: its
  // red comes out above 1 and its green and blue below 0, and clamping must give 1, 0, 0.
  g.cells = {{0, 0, 0}, {8192, 0, 0}, {5000, 1200, -900}, {6000, 3000, 3000}};
  g.cols = 4;
  std::string input;
  for (const auto& c : g.cells)
    input += "back " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
             std::to_string(c[2]) + "\n";
  const auto expected = reference(input);
  for (std::size_t i = 0; i < g.cells.size(); ++i) {
    const auto got = g.color(i);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[i][k], 1e-4) << i << k;
    EXPECT_EQ(got[3], 1);
  }
  // Index 4 is the first past the four cells, and it must abort with this message instead of
  // reading on.
  EXPECT_DEATH(g.color(4), "a raster cell past the grid");
}

}  // namespace
