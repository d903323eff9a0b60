// The fade ramp at a scroll edge: the linear form, the inverse-smoothstep form with its default
// ramp length and its two end constants, reversed edges, and a python3 evaluation of the same
// formula over a sweep of distances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "el/scroll.h"
#include "quarl_test/oracle.h"
#include "runtime/scroll/edge.h"

namespace {

using quarl::el::scroll::FadeStyle;
using quarl::runtime::scroll_edge::edge_ramp;

// The reversed flag goes in as 1 or 0 in the second field. A length of zero or less is passed on
// unchanged, which lets the tests reach the default ramp length.
FadeStyle ramp_style(float length, bool linear = false, bool reversed = false) {
  return FadeStyle{FadeStyle::Ramp{length, linear}, std::uint8_t(reversed ? 1 : 0), 0};
}

// Worked example for the halfway case: distance 10 on a ramp of 20 gives u = 0.5 and a share of
// 0.5, so the length is 24 / (1 - 0.5) = 48, of which 24 stay inside.
TEST(ScrollEdgeRamp, SharesLengthsAndTheirEnds) {
  struct Case {
    const char* name;
    FadeStyle spec;
    float extent;
    double distance;
    float scale;
    float length, share;
  };
  const float r_half = 24 / (1 - 0.5f);
  // The share is capped at 0.995, which bounds the length at about 200 times the extent: 2000 for
  // an extent of 10. The linear form multiplies distance by scale and limits the result to the
  // extent, so 5 * 2 gives 10, and 50 * 2 is cut from 100 to 24.
  const std::vector<Case> cases = {
      {"content at the edge: no fade", ramp_style(20), 24, 0, 2, 0, 0},
      {"halfway along the ramp: half of it beyond", ramp_style(20), 24, 10, 2, r_half, 0.5f},
      {"a ramp away: the plain extent", ramp_style(20), 24, 20, 2, 24, 0},
      {"beyond the ramp: the plain extent", ramp_style(20), 24, 500, 2, 24, 0},
      {"a ramp not positive is 15 points", ramp_style(0), 24, 7.5, 2, r_half, 0.5f},
      {"a negative ramp too", ramp_style(-3), 24, 15, 2, 24, 0},
      {"just beside the edge: at most 0.995 beyond", ramp_style(20), 10, 1e-6, 2, 10 / (1 - 0.995f),
       0.995f},
      {"no extent: none", ramp_style(20), 0, 10, 2, 0, 0},
      {"content that reaches nowhere", ramp_style(20), 24, std::nan(""), 2, 0, 0},
      // u becomes 0 at 7.006492321624085e-46 and below, 1 from 1 - 2^-25 up.
      {"u at the lower constant is 0", ramp_style(1), 24, 7.006492321624085e-46, 2, 0, 0},
      {"u just past it is not", ramp_style(1), 24, 1.5e-45, 2, 24 / (1 - 0.995f), 0.995f},
      {"u at the upper constant is 1", ramp_style(1), 24, 0.9999999701976776, 2, 24, 0},
      {"reversed, halfway", ramp_style(20, false, true), 24, 10, 2, -r_half, 0.5f},
      {"reversed, at the edge", ramp_style(20, false, true), 24, 0, 2, -0.0f, 0},
      {"reversed, a ramp away", ramp_style(20, false, true), 24, 20, 2, -24, 0},
      {"linear: the distance in pixels, at most the extent", ramp_style(20, true), 24, 5, 2, 10, 0},
      {"linear, far", ramp_style(20, true), 24, 50, 2, 24, 0},
      {"linear, negative distance", ramp_style(20, true), 24, -5, 2, 0, 0},
      {"linear, reversed", ramp_style(20, true, true), 24, 5, 2, -10, 0},
      {"linear, a scale that is no number", ramp_style(20, true), 24, 5, std::nanf(""), 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [length, share] = edge_ramp(c.spec, c.extent, c.distance, c.scale);
    EXPECT_FLOAT_EQ(length, c.length);
    // EXPECT_FLOAT_EQ takes 0 and -0 as equal, so the sign is checked separately. The reversed
    // case at the edge expects -0.
    EXPECT_EQ(std::signbit(length), std::signbit(c.length));
    EXPECT_NEAR(share, c.share, 1e-6);
    // What stays inside the scroller is always the plain extent.
    if (share > 0) {
      EXPECT_NEAR(std::abs(length) * (1 - share), c.extent, 1e-3);
    }
  }
}

TEST(ScrollEdgeRamp, InverseSmoothstepMatchesPython) {
  std::string input;
  std::vector<double> distances;
  // 41 distances from 0 to 20 in steps of 0.5 cover the ramp of 20 from end to end, including both
  // limits.
  for (int i = 0; i <= 40; ++i) distances.push_back(i * 0.5);
  // 17 significant digits carry a double through text without loss, so both sides start from the
  // same distance.
  for (const double d : distances) input += fmt::format("{:.17g}\n", d);
  // Prints two lines per distance, forward before reversed. The reversed share is plainly 1 - u:
  // distance 5 gives u = 0.25, a share of 0.75 and a length of -96, while the forward share is
  // about 0.674.
  const std::string out = quarl_test::python(R"(
import math, struct, sys
def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]
R, extent = 20.0, 24.0
for line in sys.stdin:
    d = float(line)
    u = f32(min(max(d / R, 0.0), 1.0))
    for reversed in (False, True):
        if u <= 7.006492321624085e-46:
            length, share = 0.0, 0.0
        elif u >= 0.9999999701976776:
            length, share = extent, 0.0
        elif reversed:
            share = f32(min(1 - u, 0.995))
            length = extent / (1 - share)
        else:
            s = min(max(2 * u - 1, -1.0), 1.0)
            share = f32(min(max(math.sin(math.asin(s) / -3) + 0.5, 0.0), 0.995))
            length = extent / (1 - share)
        print('%.9g %.9g' % (-length if reversed else length, share))
)",
                                             input);
  std::istringstream in(out);
  for (const double d : distances) {
    // Must run in the order of the script's inner loop, or results would be compared with the
    // wrong direction.
    for (const bool reversed : {false, true}) {
      double length = 0, share = 0;
      // Stops at the first missing or unreadable number and shows the whole output, rather than
      // comparing against zeros.
      ASSERT_TRUE(in >> length >> share) << out;
      const auto [ours, our_share] = edge_ramp(ramp_style(20, false, reversed), 24, d, 2);
      // The tolerance grows with the length, since dividing by a small 1 - share magnifies
      // rounding: at distance 0.5 the reversed length is already about -960.
      EXPECT_NEAR(ours, length, 1e-4 * std::max(1.0, std::abs(length))) << d;
      EXPECT_NEAR(our_share, share, 1e-6) << d;
    }
  }
}

}  // namespace
