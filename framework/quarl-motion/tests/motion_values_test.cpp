/*
 * Checks the value types of the motion library: ids, lane encodings, the OKLab conversion and the
 * equality rules of its option structs. Lanes are the flat float arrays that animatable values are
 * written to and read back from, so the lane tests pin the encoding as well as the round trip.
 * Color expectations come from a Python script run by the test and from fixed constants. The
 * equality tests mutate one pair of values step by step, so the order of their lines matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <unordered_set>

#include "quarl_motion/curve.h"
#include "quarl_motion/easing.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/props.h"
#include "quarl_motion/sequence.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/transition.h"
#include "quarl_motion/value.h"
#include "quarl_test/limits.h"
#include "quarl_test/oracle.h"

namespace {

using namespace quarl_motion;
using value::Color;
using value::Rect;

using quarl_test::kNaN;

TEST(Ids, DebugTextsEqualityAndHashing) {
  EXPECT_EQ(props::NodeId{7}.debug(), "NodeId(7)");
  EXPECT_EQ(props::PropId{3}.debug(), "PropId(3)");
  // The largest 64-bit value must print unsigned; read as signed it would come out as -1.
  EXPECT_EQ(props::NodeId{18446744073709551615ull}.debug(), "NodeId(18446744073709551615)");
  EXPECT_EQ(props::NodeId{7}, props::NodeId{7});
  EXPECT_NE(props::NodeId{7}, props::NodeId{8});
  // The repeated id 1 collapses, so three entries leave a set of two.
  std::unordered_set<props::NodeId> ids{props::NodeId{1}, props::NodeId{1}, props::NodeId{2}};
  EXPECT_EQ(ids.size(), 2u);
  // Hashing an id has to give the same result as hashing its raw 64-bit number.
  EXPECT_EQ(std::hash<props::NodeId>{}(props::NodeId{42}), std::hash<std::uint64_t>{}(42));
}

static_assert(value::Animatable<float>);
static_assert(value::Animatable<value::Vec2>);
static_assert(value::Animatable<Rect>);
static_assert(value::Animatable<value::Corners>);
static_assert(value::Animatable<Color>);
// Lanes are floats, so double is kept out of the concept instead of being narrowed silently.
static_assert(!value::Animatable<double>);
static_assert(value::lane_count<float> == 1 && value::lane_count<value::Vec2> == 2 &&
              value::lane_count<Rect> == 4 && value::lane_count<value::Corners> == 4 &&
              value::lane_count<Color> == 4);

TEST(Lanes, LayoutsOfThePlainTypes) {
  std::array<float, 4> lanes{};
  // A rectangle is stored as left, top, right, bottom: 10 + 20 gives the right edge 30 and 2 + 3
  // the bottom edge 5.
  value::write_lanes(Rect{10, 2, 20, 3}, lanes);
  EXPECT_EQ(lanes, (std::array<float, 4>{10, 2, 30, 5}));
  // Edges, not sizes: a right edge left of the left edge reads as a negative width.
  const Rect back = value::read_lanes<Rect>(std::array<float, 4>{10, 0, 5, 0});
  EXPECT_EQ(back, (Rect{10, 0, -5, 0}));

  value::write_lanes(value::Corners{1, 2, 3, 4}, lanes);
  EXPECT_EQ(lanes, (std::array<float, 4>{1, 2, 3, 4}));
  // Only the first two lanes are written here; the other two still hold the corners' 3 and 4, and
  // reading a Vec2 must ignore them.
  value::write_lanes(value::Vec2{5, 6}, lanes);
  EXPECT_EQ(value::read_lanes<value::Vec2>(lanes), (value::Vec2{5, 6}));
  value::write_lanes(2.5f, lanes);
  EXPECT_EQ(value::read_lanes<float>(lanes), 2.5f);
}

TEST(Lanes, ShortSlicesStopTheProgram) {
  std::array<float, 3> three{};
  // The patterns are anchored at both ends, so the whole message is fixed. Writing a color reports
  // the end of the range it needs, 4, while the reads below report the first index that is
  // missing: 3 for a rectangle in three lanes, 0 for a float in none.
  EXPECT_DEATH(value::write_lanes(Color{1, 0, 0, 1}, three),
               "^range end index 4 out of range for slice of length 3\n$");
  EXPECT_DEATH(value::read_lanes<Rect>(std::span<const float>(three)),
               "^index out of bounds: the len is 3 but the index is 3\n$");
  EXPECT_DEATH(value::read_lanes<float>(std::span<const float>()),
               "^index out of bounds: the len is 0 but the index is 0\n$");
}

// OKLab of linear sRGB primaries and white, from the published matrices in double precision.
TEST(Oklab, MatchesThePublishedTransform) {
  // The script reads one linear RGB triple per line and prints L, a and b for it. It takes the
  // cube root of the absolute value and restores the sign, because Python turns a negative number
  // raised to a fractional power into a complex one.
  const std::string reference = quarl_test::python(R"(
import sys
def oklab(r, g, b):
    l = 0.4122214708*r + 0.5363325363*g + 0.0514459929*b
    m = 0.2119034982*r + 0.6806995451*g + 0.1073969566*b
    s = 0.0883024619*r + 0.2817188376*g + 0.6299787005*b
    l, m, s = (abs(x) ** (1/3) * (1 if x >= 0 else -1) for x in (l, m, s))
    return (0.2104542553*l + 0.7936177850*m - 0.0040720468*s,
            1.9779984951*l - 2.4285922050*m + 0.4505937099*s,
            0.0259040371*l + 0.7827717662*m - 0.8086757660*s)
for line in sys.stdin:
    print(*('%.9f' % v for v in oklab(*map(float, line.split()))))
)",
                                                   "1 0 0\n0 1 0\n0 0 1\n1 1 1\n0.2 0.5 0.9\n");
  std::istringstream lines(reference);
  // Results are matched by position, so these rows must stay in the same order as the triples fed
  // to the script.
  const std::array<std::array<float, 3>, 5> inputs{
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.2f, 0.5f, 0.9f}}};
  for (const auto& rgb : inputs) {
    double l, a, b;
    lines >> l >> a >> b;
    const value::Oklab got = value::linear_to_oklab(rgb[0], rgb[1], rgb[2]);
    // The reference is computed in double precision and the library returns less, so the results
    // are compared within a tolerance.
    EXPECT_NEAR(got.l, l, 1e-4) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    EXPECT_NEAR(got.a, a, 1e-4);
    EXPECT_NEAR(got.b, b, 1e-4);
  }
  // The commonly quoted values for white and for sRGB red.
  const value::Oklab white = Color{1, 1, 1, 1}.to_oklab();
  EXPECT_NEAR(white.l, 1.0, 1e-4);
  EXPECT_NEAR(white.a, 0.0, 1e-4);
  EXPECT_NEAR(white.b, 0.0, 1e-4);
  // Channels of 0 and 1 are the same in encoded and in linear sRGB, so this red agrees with the
  // first row of the loop above.
  const value::Oklab red = Color{1, 0, 0, 1}.to_oklab();
  EXPECT_NEAR(red.l, 0.62796, 1e-4);
  EXPECT_NEAR(red.a, 0.22486, 1e-4);
  EXPECT_NEAR(red.b, 0.12585, 1e-4);
}

TEST(ColorLanes, RoundTripsAndEdges) {
  struct Case {
    const char* name;
    Color color;
  };
  for (const Case& c : {Case{"opaque", {0.8f, 0.3f, 0.1f, 1}}, Case{"black", {0, 0, 0, 1}},
                        Case{"white", {1, 1, 1, 1}}, Case{"translucent", {0.2f, 0.6f, 0.9f, 0.4f}},
                        Case{"grey", {0.5f, 0.5f, 0.5f, 1}}}) {
    std::array<float, 4> lanes{};
    c.color.write_lanes(lanes);
    const Color back = Color::read_lanes(lanes);
    // The color channels get room for rounding on the way to the lanes and back; alpha is held to
    // float equality.
    EXPECT_NEAR(back.r, c.color.r, 2e-5) << c.name;
    EXPECT_NEAR(back.g, c.color.g, 2e-5) << c.name;
    EXPECT_NEAR(back.b, c.color.b, 2e-5) << c.name;
    EXPECT_FLOAT_EQ(back.a, c.color.a) << c.name;
  }

  std::array<float, 4> lanes{};
  // With alpha 0 the color vanishes from the lanes, so a fully transparent color cannot tint a
  // blend.
  Color{0.7f, 0.2f, 0.9f, 0}.write_lanes(lanes);
  EXPECT_EQ(lanes, (std::array<float, 4>{0, 0, 0, 0}));
  // The fourth lane is alpha. A tiny or negative alpha reads as transparent black, which also
  // avoids dividing the color by almost nothing.
  EXPECT_EQ(Color::read_lanes(std::array<float, 4>{0.5f, 0.2f, 0.1f, 1e-6f}), (Color{0, 0, 0, 0}));
  EXPECT_EQ(Color::read_lanes(std::array<float, 4>{0.5f, 0.2f, 0.1f, -3}), (Color{0, 0, 0, 0}));

  // Opacity above 1 reads back as 1.
  Color{1, 1, 1, 1}.write_lanes(lanes);
  // All four lanes grow together, so the ratio of color to alpha stays that of white and only the
  // opacity leaves its range.
  for (float& lane : lanes) lane *= 1.5f;
  EXPECT_EQ(Color::read_lanes(lanes).a, 1.0f);
  EXPECT_NEAR(Color::read_lanes(lanes).r, 1.0f, 1e-5);

  // Halfway from opaque red to transparent blue: the average of the rows, with red's hue.
  std::array<float, 4> red{}, blue{}, mid{};
  Color{1, 0, 0, 1}.write_lanes(red);
  Color{0, 0, 1, 0}.write_lanes(blue);
  // Blue at alpha 0 contributes only zeros, so the middle is red's lanes halved. Dividing them by
  // the halved alpha 0.5 gives full red again, not purple.
  for (int i = 0; i < 4; ++i) mid[i] = (red[i] + blue[i]) / 2;
  const Color half = Color::read_lanes(mid);
  EXPECT_FLOAT_EQ(half.a, 0.5f);
  EXPECT_NEAR(half.r, 1.0f, 1e-5);
  EXPECT_NEAR(half.g, 0.0f, 1e-5);
  EXPECT_NEAR(half.b, 0.0f, 1e-5);
}

TEST(PlainValues, EqualityIsExact) {
  const easing::Point table_a[] = {{0, 0}, {0.5f, 1}, {1, 1}};
  // The same points in a separate array: piecewise tables are compared by their contents, not by
  // address.
  const easing::Point table_b[] = {{0, 0}, {0.5f, 1}, {1, 1}};
  const easing::Point table_c[] = {{0, 0}, {1, 1}};
  EXPECT_EQ(easing::Easing(), easing::Easing(easing::Linear{}));
  EXPECT_EQ(easing::Easing(easing::Piecewise{table_a}), easing::Easing(easing::Piecewise{table_b}));
  EXPECT_NE(easing::Easing(easing::Piecewise{table_a}), easing::Easing(easing::Piecewise{table_c}));
  // NaN differs from itself, so an easing holding one is unequal even to an identical copy.
  EXPECT_NE(easing::Easing(easing::CubicBezier{kNaN, 0, 1, 1}),
            easing::Easing(easing::CubicBezier{kNaN, 0, 1, 1}));
  EXPECT_NE(easing::Easing(easing::Steps{easing::Jump::kEnd, 4}),
            easing::Easing(easing::Steps{easing::Jump::kStart, 4}));

  // An instant spring is turned into a still curve on construction, while a spring with a duration
  // of its own stays a spring.
  EXPECT_EQ(curve::Curve(spring::Spring::instant()).kind(), curve::Curve::Kind::kStill);
  EXPECT_EQ(curve::Curve(spring::Spring(0.3f, 0)).kind(), curve::Curve::Kind::kSpring);
  EXPECT_EQ(curve::Curve(curve::Still{}), curve::Curve(curve::Still{}));
  EXPECT_NE(curve::Curve(curve::Decay{kNaN}), curve::Curve(curve::Decay{kNaN}));

  // The start option's velocity counts only when it is given.
  curve::Anim a, b;
  a.start = curve::Start{curve::Start::Kind::kFromRest, 1};
  b.start = curve::Start{curve::Start::Kind::kFromRest, 2};
  EXPECT_EQ(a, b);
  a.start = curve::Start::with_velocity(1);
  b.start = curve::Start::with_velocity(2);
  EXPECT_NE(a, b);
  // The starts match again, so the tag alone makes the two differ.
  b.start = curve::Start::with_velocity(1);
  b.tag = 9;
  EXPECT_NE(a, b);

  // Two arrays with the same beats, so the loop specs below can only be equal if the beats
  // themselves are compared.
  const sequence::Beat beats_a[] = {{easing::Linear{}, 0, 1, 1}, {easing::kEaseInOut, 1, 0, 2}};
  const sequence::Beat beats_b[] = {{easing::Linear{}, 0, 1, 1}, {easing::kEaseInOut, 1, 0, 2}};
  looping::LoopSpec x{looping::LoopSpec::Sequence{{beats_a}, 0}, 4, 0};
  looping::LoopSpec y{looping::LoopSpec::Sequence{{beats_b}, 0}, 4, 0};
  EXPECT_EQ(x, y);
  // Negative zero equals zero, so delays are compared as numbers and not by their bits.
  y.delay = -0.0;
  EXPECT_EQ(x, y);
  y.variant = looping::LoopSpec::Spin{};
  EXPECT_NE(x, y);
  EXPECT_EQ((looping::LoopSpec{looping::LoopSpec::Spin{}, 0.8, 0}),
            (looping::LoopSpec{looping::LoopSpec::Spin{}, 0.8, 0}));

  transition::Transition t1, t2;
  EXPECT_EQ(t1, t2);
  // From here one side changes at a time: the edge on t2, the same edge on t1 to make them equal
  // again, then the exit spring alone.
  t2.enter.edge = transition::EdgeReveal{transition::RevealEdge::Left, 4};
  EXPECT_NE(t1, t2);
  t1.enter.edge = transition::EdgeReveal{transition::RevealEdge::Left, 4};
  EXPECT_EQ(t1, t2);
  t2.exit_spring = spring::Spring(0.5f, 0.2f);
  EXPECT_NE(t1, t2);
}

}  // namespace
