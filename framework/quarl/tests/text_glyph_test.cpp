// The glyph pipeline: outline operations, the smoothing rasteriser, glyph emission and its cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fonts/fixture_fonts.h"
#include "quarl_base/fnv.h"
#include "quarl_test/oracle.h"
#include "text/glyph_cache.h"
#include "text/glyph_emit.h"
#include "text/inter.h"
#include "text/macos/outline.h"
#include "text/macos/smoothing.h"
#include "text/platform/color_glyph.h"
#include "text/platform/scaler.h"
#include "text/text_system.h"
#include "text/windows/ink.h"

namespace {

namespace sm = quarl::text::macos::smoothing;
using sm::Cmd;
using SmPoint = sm::Point;

// Both contours cover the same 10 by 10 area from the same start point; the order of the corners
// alone differs. With y pointing up, the counter-clockwise one has a signed area of +100 and the
// other a negative one, which is what makes the dilator take its two different paths.
sm::Outline square(bool counter_clockwise) {
  if (counter_clockwise) {
    return {Cmd::move({0, 0}), Cmd::line({10, 0}), Cmd::line({10, 10}), Cmd::line({0, 10}),
            Cmd::close()};
  }
  return {Cmd::move({0, 0}), Cmd::line({0, 10}), Cmd::line({10, 10}), Cmd::line({10, 0}),
          Cmd::close()};
}

// All three points of each command are compared whatever its verb, so points a Line or Close does
// not use have to agree as well. The tolerance absorbs float amounts: 0.2f is about 3e-9 away from
// 0.2, far below 1e-6. A size mismatch leaves this helper before the loop can index past the
// shorter outline, but the calling test goes on.
void expect_near(const sm::Outline& got, const sm::Outline& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].verb, want[i].verb) << i;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[i].p[k].x, want[i].p[k].x, 1e-6) << i;
      EXPECT_NEAR(got[i].p[k].y, want[i].p[k].y, 1e-6) << i;
    }
  }
}

TEST(Outline, DilatedSquareKeepsBaselineAndGrowsSidesAndTop) {
  // Bottom edge kept, right edge out and up by d, top up by 2d, left edge out and up by d, joined
  // by short lines at the corners. The clockwise square is reversed first, so its contour starts
  // where it ended, at (10, 0), and its closing edge is the bottom one.
  struct Case {
    const char* name;
    sm::Outline in, want;
  } cases[] = {
      {"counter-clockwise",
       square(true),
       {Cmd::move({0, 0}), Cmd::line({10, 0}), Cmd::line({10.2, 0.2}), Cmd::line({10.2, 10.2}),
        Cmd::line({10, 10.4}), Cmd::line({0, 10.4}), Cmd::line({-0.2, 10.2}),
        Cmd::line({-0.2, 0.2}), Cmd::close()}},
      {"clockwise",
       square(false),
       {Cmd::move({10.2, 0.2}), Cmd::line({10.2, 10.2}), Cmd::line({10, 10.4}),
        Cmd::line({0, 10.4}), Cmd::line({-0.2, 10.2}), Cmd::line({-0.2, 0.2}), Cmd::line({0, 0}),
        Cmd::line({10, 0}), Cmd::close()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(sm::dilate(c.in, 0.2f), c.want);
  }
  // The sign carries the direction and the size carries the area, so a negative result is how a
  // clockwise contour is told from a counter-clockwise one.
  EXPECT_LT(sm::signed_area(square(false)), 0);
  EXPECT_NEAR(sm::signed_area(square(true)), 100, 1e-9);
}

TEST(Outline, ReversalReversesEachCommand) {
  // The contour mixes a line, a quadratic and a cubic so that each kind has its own reversal to
  // show. The last move starts a contour without any segment, and nothing of it appears in the
  // expected outline.
  const sm::Outline in = {Cmd::move({0, 0}),
                          Cmd::line({4, 0}),
                          Cmd::quad({6, 2}, {4, 4}),
                          Cmd::cubic({3, 5}, {1, 5}, {0, 4}),
                          Cmd::close(),
                          Cmd::move({9, 9})};
  // The walk begins at the old end point (0, 4). Each segment then takes its predecessor's end as
  // its new end, and a cubic also swaps its two control points: (3, 5), (1, 5) becomes (1, 5), (3,
  // 5). The contour stays closed.
  const sm::Outline want = {Cmd::move({0, 4}), Cmd::cubic({1, 5}, {3, 5}, {4, 4}),
                            Cmd::quad({6, 2}, {4, 0}), Cmd::line({0, 0}), Cmd::close()};
  // Exact equality is possible because reversing moves points about and computes no new ones.
  EXPECT_EQ(sm::normalize::reversed(in), want);
  // The area of curves is exact: a quadratic bulge adds 2/3 of its control triangle.
  const sm::Outline bulge = {Cmd::move({0, 0}), Cmd::quad({1, -2}, {2, 0}), Cmd::close()};
  // The control triangle (0, 0), (1, -2), (2, 0) has an area of 2, and two thirds of it is 4/3.
  // The curve hangs below its chord and runs left to right, so the contour is counter-clockwise
  // and the area positive.
  EXPECT_NEAR(sm::signed_area(bulge), 4.0 / 3, 1e-12);
}

TEST(Outline, DilatorClosesOpenContoursAndSkipsEmptyOnes) {
  // The move to (5, 5) is followed by another move, so its contour has no segments. If it were
  // kept, the output would start at or near (5, 5) and hold two Move commands.
  const sm::Outline in = {Cmd::move({5, 5}), Cmd::move({0, 0}), Cmd::line({2, 0}),
                          Cmd::line({2, 2}), Cmd::close()};
  const sm::Outline out = sm::dilate(in, 0.1f);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front().verb, Cmd::Verb::Move);
  // The start point lies on the bottom edge of a counter-clockwise contour, and that edge does not
  // shift, so (0, 0) comes back exactly.
  EXPECT_EQ(out.front().p[0], (SmPoint{0, 0}));
  EXPECT_EQ(
      std::count_if(out.begin(), out.end(), [](const Cmd& c) { return c.verb == Cmd::Verb::Move; }),
      1);
  // A contour left open is closed at the end.
  const sm::Outline open =
      sm::dilate({Cmd::move({0, 0}), Cmd::line({2, 0}), Cmd::line({2, 2})}, 0.1f);
  EXPECT_EQ(open.back().verb, Cmd::Verb::Close);
}

// Cubic with roots of the derivative at r1 and r2 (A = 1 after scaling).
sm::Cubic with_roots(double r1, double r2) {
  // One third of the derivative of a cubic starting at 0 is A t^2 + 2 B t + C, with C = p1, B = p2
  // - 2 p1 and A = p3 - 3 p2 + 3 p1. Choosing A = 1 gives B and C from the sum and product of the
  // roots, and the next line solves for the points. For roots 0.25 and 0.75: b = -0.5, c = 0.1875,
  // so the points are 0, 0.1875, -0.125 and 0.0625.
  const double a = 1, b = -(r1 + r2) / 2, c = r1 * r2;
  const double p1 = c, p2 = b + 2 * c, p3 = a - 3 * p1 + 3 * p2;
  return {SmPoint{0, 0}, SmPoint{p1, 0}, SmPoint{p2, 0}, SmPoint{p3, 0}};
}
// Cubic with a single root t (A = 0, B = 1).
sm::Cubic single_root(double t) {
  // With A = 0 and B = 1 the derivative is 2t + C, so C, which is p1, has to be minus twice the
  // root. For t = 0.25 the points are 0, -0.5, 0 and 1.5. This exercises the linear case, where
  // the quadratic formula would divide by zero.
  const double p1 = -2 * t, p2 = 1 + 2 * p1;
  return {SmPoint{0, 0}, SmPoint{p1, 0}, SmPoint{p2, 0}, SmPoint{-3 * p1 + 3 * p2, 0}};
}

TEST(Outline, MonotonicPartsSplitAtExtremaOnly) {
  // The last five rows pin the tolerances from both sides. A root 1e-11 from either end makes no
  // split, while one at 2e-10 does; two roots 1e-13 apart count as one split, while 1e-11 apart
  // they make a tiny middle piece. The S curve turns in y at about t = 0.21 and 0.79, hence three
  // pieces.
  struct Case {
    const char* name;
    sm::Cubic cubic;
    int axis;
    std::size_t pieces;
  } cases[] = {
      {"x extremum", {SmPoint{0, 0}, SmPoint{10, 3}, SmPoint{10, 6}, SmPoint{0, 9}}, 0, 2},
      {"no y extremum", {SmPoint{0, 0}, SmPoint{10, 3}, SmPoint{10, 6}, SmPoint{0, 9}}, 1, 1},
      {"S in y", {SmPoint{0, 0}, SmPoint{3, 10}, SmPoint{6, -10}, SmPoint{9, 0}}, 1, 3},
      {"straight", {SmPoint{0, 0}, SmPoint{1, 1}, SmPoint{2, 2}, SmPoint{3, 3}}, 0, 1},
      {"root at 1e-11", single_root(1e-11), 0, 1},
      {"root at 0.99999999999", single_root(0.99999999999), 0, 1},
      {"root at 0.25", single_root(0.25), 0, 2},
      {"roots 1e-13 apart", with_roots(2e-10, 2e-10 + 1e-13), 0, 2},
      {"roots 1e-11 apart", with_roots(2e-10, 2e-10 + 1e-11), 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = sm::monotonic_parts(c.cubic, c.axis);
    // The count is asserted, not just expected, because front() and back() below need at least one
    // piece.
    ASSERT_EQ(parts.size(), c.pieces);
    EXPECT_EQ(parts.front()[0], c.cubic[0]);
    EXPECT_NEAR(parts.back()[3].x, c.cubic[3].x, 1e-9);
    EXPECT_NEAR(parts.back()[3].y, c.cubic[3].y, 1e-9);
    // Neighbouring pieces share their joint bit for bit. A tolerance here would let a hair-thin
    // gap into the contour, whereas the curve's far end above may differ by rounding.
    for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i][0], parts[i - 1][3]);
  }
  // Dilating a cubic emits one shifted piece per monotonic part.
  const sm::Outline s =
      sm::dilate({Cmd::move({0, 0}), Cmd::cubic({3, 10}, {6, -10}, {9, 0}), Cmd::close()}, 0.1f);
  // Along x the control points 0, 3, 6, 9 run straight, so both splits come from y, which makes
  // three pieces as in the table's S case.
  EXPECT_EQ(
      std::count_if(s.begin(), s.end(), [](const Cmd& c) { return c.verb == Cmd::Verb::Cubic; }),
      3);
}

TEST(Outline, FlatteningBoundsTheSecondDifference) {
  // The second difference of a quadratic is p0 - 2 p1 + p2. In the first row it is 0 - 2 + 2.8 =
  // 0.8 and one line is enough; in the second it is 1.6 and two are needed. A quadratic strays
  // from its chord by at most a quarter of that value, so 0.8 means 0.2 pixels.
  struct Case {
    const char* name;
    sm::Outline in;
    std::size_t lines;
  } cases[] = {
      {"quadratic at the bound", {Cmd::move({0, 0}), Cmd::quad({1, 0}, {2.8, 0})}, 1},
      {"quadratic twice the bound", {Cmd::move({0, 0}), Cmd::quad({0, 0}, {1.6, 0})}, 2},
      {"flat cubic", {Cmd::move({0, 0}), Cmd::cubic({1, 0.2}, {2, 0.2}, {3, 0})}, 1},
      {"line and close", {Cmd::move({0, 0}), Cmd::line({1, 1}), Cmd::close()}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sm::Outline out = sm::flatten::flatten(c.in);
    // Only Line commands are counted, so the edge a Close implies adds nothing: the last row has
    // one line although its contour comes back to the start.
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const Cmd& x) { return x.verb == Cmd::Verb::Line; }),
              static_cast<long>(c.lines));
    for (const Cmd& x : out) EXPECT_TRUE(x.verb != Cmd::Verb::Quad && x.verb != Cmd::Verb::Cubic);
  }
  // A circle of radius 100 from four cubics: every chord stays within a quarter pixel of it.
  const double k = 100 * 0.5522847498;
  const sm::Outline circle = {Cmd::move({100, 0}),
                              Cmd::cubic({100, k}, {k, 100}, {0, 100}),
                              Cmd::cubic({-k, 100}, {-100, k}, {-100, 0}),
                              Cmd::cubic({-100, -k}, {-k, -100}, {0, -100}),
                              Cmd::cubic({k, -100}, {100, -k}, {100, 0}),
                              Cmd::close()};
  const sm::Outline flat = sm::flatten::flatten(circle);
  // At radius 100 a chord that sags by 0.25 spans about 0.141 radians, so a full turn within the
  // limit takes some 45 chords. A result of 40 commands or fewer could not meet the midpoint
  // check.
  EXPECT_GT(flat.size(), 40u);
  // The circle starts at this point, so the first chord can be measured like the others. The
  // midpoint of a chord is where it lies furthest inside the circle.
  SmPoint prev{100, 0};
  for (const Cmd& c : flat) {
    if (c.verb != Cmd::Verb::Line) continue;
    const SmPoint p = c.p[0];
    EXPECT_NEAR(std::hypot(p.x, p.y), 100, 0.05);
    EXPECT_GT(std::hypot((p.x + prev.x) / 2, (p.y + prev.y) / 2), 100 - 0.25);
    prev = p;
  }
}

namespace platform = quarl::text::platform;
namespace hint = sm::hint;

TEST(Smoothing, AutohintChoosesTargetsAndKeepsTheMapContinuous) {
  // At 12 pixels the factor is 12/2048, so an x-height of 1100 units is 6.445 pixels high and a
  // cap height of 1500 is 8.789. The targets 7 and 9 are whole pixels; note that 7 is not the
  // nearest one to 6.445. The rows marked false must yield no map at all, and their last three
  // numbers are never read.
  struct Case {
    const char* name;
    double band, o, x;
    float px;
    double d;
    bool mapped;
    double o_target, x_target, cap_image;  // where the outline's cap height lands
  } cases[] = {
      // R = (6, 9) and T = (7, 9) are scored; T wins and the cap height stays where it is.
      {"example", 0, 1100, 1500, 12, 0, true, 7, 9, 1500 * 12 / 2048.0},
      {"example dilated", 0, 1100, 1500, 12, 0.0696, true, 7, 9, 1500 * 12 / 2048.0 + 0.0696},
      // The system band lowers the cap zone's floor, so the cap height snaps to 9 pixels.
      {"band 79", 79, 1100, 1500, 12, 0, true, 7, 9, 9},
      {"smallest size", 0, 1100, 1500, 7, 0, true, 4, 5, 1500 * 7 / 2048.0},
      {"R chosen", 0, 1400, 1500, 12, 0, true, 8, 9, 1500 * 12 / 2048.0},
      {"fractional size", 0, 1100, 1500, 12.5f, 0, false, 0, 0, 0},
      {"too small", 0, 1100, 1500, 6, 0, false, 0, 0, 0},
      {"too large", 0, 1100, 1500, 19, 0, false, 0, 0, 0},
      {"x-height equals cap height", 0, 1500, 1500, 12, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const hint::HintMetrics m{2048, c.o, c.x, 1500, c.band};
    const auto map = hint::autohint(m, c.px, c.d);
    ASSERT_EQ(map.has_value(), c.mapped);
    if (!map) continue;
    EXPECT_EQ(map->o_target, c.o_target);
    EXPECT_EQ(map->x_target, c.x_target);
    const double s = c.px / 2048.0;
    // The dilation stands on both sides: the argument is the x-height raised by d, and the result
    // stops d short of the target. For the dilated example the map sends 6.4453 + 0.0696 = 6.5149
    // to 7 - 0.0696 = 6.9304.
    EXPECT_NEAR((*map)(c.o * s + c.d), c.o_target - c.d, 1e-9);  // the x-height lands on its pixel
    EXPECT_NEAR((*map)(c.x * s + c.d), c.cap_image, 1e-9);
    EXPECT_EQ((*map)(0), 0);  // the baseline stays
    // Each pair of heights lies 1e-7 apart and may differ by 1e-5 after mapping. A stretch with a
    // slope below 100 passes, while a step between two pieces of the map shows up as a difference
    // that does not shrink with the distance.
    for (double y = -1; y < 12; y += 0.001) EXPECT_NEAR((*map)(y), (*map)(y + 1e-7), 1e-5) << y;
  }
}

TEST(Smoothing, HintMetricsFromFixtureFonts) {
  platform::ScaleContext context;
  // The files share their design heights and differ in the band, so the band column is what tells
  // the fonts apart. The CFF font has no TrueType metrics and must give an empty result rather
  // than zeros.
  struct Case {
    const char* file;
    bool hinted;
    double band;
  } cases[] = {
      {"sfns-text.ttf", true, 79},  {"helvetica.ttf", true, 85}, {"helvetica-bold.ttf", true, 0},
      {"hint-symbol.ttf", true, 0}, {"hint-cff.otf", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const platform::FontRef font{quarl_test::fonts::fixture(c.file), 0};
    const auto m = hint::truetype_metrics(font, {}, context);
    ASSERT_EQ(m.has_value(), c.hinted);
    if (!m) continue;
    EXPECT_EQ(m->units_per_em, 2048);
    EXPECT_EQ(m->x_top, 1100);
    EXPECT_EQ(m->cap_top, 1500);
    EXPECT_EQ(m->y_max, 1500);
    EXPECT_EQ(m->band, c.band);
  }
  // Zero stands for no band. These two names get it although fonts in the table above carry bands
  // of 79 and 85.
  EXPECT_EQ(hint::band_for(".SFN"), 0);
  EXPECT_EQ(hint::band_for("HelveticaNeue"), 0);
}

// Takes the highest end point of the drawing commands and ignores control points, so it equals the
// true top when the extreme lies on the curve. Close is skipped because it brings no point of its
// own. An outline without points gives -1e9, which fails a comparison clearly.
double top(const sm::Outline& o) {
  double t = -1e9;
  for (const Cmd& c : o) {
    if (c.verb != Cmd::Verb::Close) t = std::max(t, c.end().y);
  }
  return t;
}

TEST(Smoothing, HintsOnlyWholeSizesSevenToEighteenOnGlyfFonts) {
  platform::ScaleContext context;
  sm::Smoothing smoothing;
  // Dilation would raise the tops by twice its amount and hide whether hinting took place.
  smoothing.dilate = false;
  const platform::FontRef glyf{quarl_test::fonts::fixture("sfns-text.ttf"), 0};
  const platform::FontRef cff{quarl_test::fonts::fixture("hint-cff.otf"), 0};
  // A hinted glyph ends on a whole pixel: 1100 units at 18 pixels are 9.67 and land on 10. Where
  // hinting is refused the plain scaled height remains, for instance 6.71 at 12.5 pixels. A slant
  // refuses it too, even at size 12, and so does a CFF font.
  struct Case {
    const char* name;
    const platform::FontRef* font;
    float px;
    std::uint8_t synth;
    double o_top;
  } cases[] = {
      {"glyf 12", &glyf, 12, 0, 7},
      {"glyf 18", &glyf, 18, 0, 10},
      {"glyf 12.5", &glyf, 12.5f, 0, 1100 * 12.5 / 2048},
      {"glyf 19", &glyf, 19, 0, 1100 * 19 / 2048.0},
      {"slanted", &glyf, 12, 12, 1100 * 12 / 2048.0},
      {"cff 12", &cff, 12, 0, 1100 * 12 / 2048.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sm::Request q;
    q.font = *c.font;
    q.font_id = c.font->data.id();
    q.px = c.px;
    q.synth = c.synth;
    q.glyph = 1;  // "o"
    const auto r = smoothing.render(q, context);
    ASSERT_TRUE(r);
    EXPECT_NEAR(top(r->outline), c.o_top, 1e-5);
    if (c.synth != 0) {
      // The top-left corner moves right by tan 12 degrees per unit of height.
      double left_top = 1e9;
      for (const Cmd& cmd : r->outline) {
        if (cmd.verb != Cmd::Verb::Close && std::abs(cmd.end().y - c.o_top) < 1e-6)
          left_top = std::min(left_top, cmd.end().x);
      }
      // The corner starts at x = 100 units and height 1100, so the slant adds 1100 times 0.2126,
      // about 233.8 units. At 12 pixels that makes (100 + 233.8) * 12 / 2048, about 1.956. This
      // holds only while the height stays unhinted, because the shift grows with the height.
      EXPECT_NEAR(left_top, (100 + 1100 * 0.21255656167002213) * 12 / 2048.0, 1e-5);
    }
  }
  // The cache holds a result for each font met at a hinted size, absent ones too.
  EXPECT_EQ(smoothing.metrics.size(), 2u);
  // An empty result is stored as well, so a font without usable metrics is not examined again for
  // each glyph.
  EXPECT_FALSE(smoothing.metrics.at({cff.data.id(), 0, 0}).has_value());
}

TEST(Smoothing, TheHintMetricsCacheClearsWhenANewFontFindsItFull) {
  platform::ScaleContext context;
  sm::Smoothing smoothing;
  const platform::FontRef glyf{quarl_test::fonts::fixture("sfns-text.ttf"), 0};
  sm::Request q;
  q.font = glyf;
  q.font_id = glyf.data.id();
  q.px = 12;
  q.glyph = 1;
  // The keys count down from the top of the 64-bit range to stay apart from the real font's id. If
  // one of them did coincide, the size after the first render would be 255 and the check below
  // would fail.
  for (std::uint64_t i = 0; i < 255; ++i)
    smoothing.metrics.emplace(sm::Smoothing::MetricsKey{~i, 0, 0}, std::nullopt);
  ASSERT_TRUE(smoothing.render(q, context));  // the 256th entry: nothing cleared
  EXPECT_EQ(smoothing.metrics.size(), 256u);
  ASSERT_TRUE(smoothing.render(q, context));  // a known key while full: nothing cleared
  EXPECT_EQ(smoothing.metrics.size(), 256u);
  // The variations are part of the metrics key, so the same font with another value counts as a
  // new entry. The old 256 entries go together, and the one left is the entry just computed.
  q.variations = 1;  // a new key while full: the cache starts again
  ASSERT_TRUE(smoothing.render(q, context));
  EXPECT_EQ(smoothing.metrics.size(), 1u);
  EXPECT_TRUE(smoothing.metrics.begin()->second.has_value());
}

// DejaVu Sans and Inter: exact outline bounds from fontTools' bounds pen, in design units.
struct Bounds {
  double x0, y0, x1, y1;
};
struct GlyphFacts {
  // The bounds are kept in font units, so a test can scale them to its own size with px / upem.
  // The first glyph of each list is the 'o', and later tests rely on that position.
  std::string name;
  platform::FontRef font;
  std::uint16_t upem;
  std::vector<std::pair<std::uint32_t, Bounds>> glyphs;  // 'o', 'X', 'a', 'g'
};

const std::vector<GlyphFacts>& glyph_facts() {
  // The function-local static runs the Python script once per process, on first use, and later
  // callers share the result. Tests that use it therefore depend on Python with fontTools and on
  // the DejaVu font at the path below.
  static const std::vector<GlyphFacts> facts = [] {
    const std::string inter_path = (quarl_test::fonts::fixtures() / "inter-regular.ttf").string();
    const auto inter = quarl::text::inter::faces()[0];
    // The embedded font is written out because the script needs a path. The temporary stream
    // closes at the end of this statement, so the file is complete before Python opens it.
    std::ofstream(inter_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(inter.data()),
               static_cast<std::streamsize>(inter.size()));
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string out =
        quarl_test::fonts::run(quarl_test::fonts::kPython, {"-c", R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.boundsPen import BoundsPen
for path in sys.argv[1:]:
    f = TTFont(path)
    gs = f.getGlyphSet()
    cmap = f.getBestCmap()
    print(f['head'].unitsPerEm, end='')
    for ch in 'oXag':
        name = cmap[ord(ch)]
        pen = BoundsPen(gs)
        gs[name].draw(pen)
        print('', f.getGlyphID(name), *pen.bounds, end='')
    print()
)",
                                                            dejavu, inter_path});
    std::istringstream lines(out);
    std::vector<GlyphFacts> all;
    // The script prints one line per path in argument order, so this list has to name the fonts in
    // the same order. A swap would attach the bounds of one font to the other without any parse
    // error.
    for (const auto& [name, path] :
         {std::pair{"DejaVu Sans", dejavu}, std::pair{"Inter", inter_path}}) {
      GlyphFacts f{name, {*platform::FontData::map_file(path), 0}, 0, {}};
      lines >> f.upem;
      for (int i = 0; i < 4; ++i) {
        std::uint32_t id;
        Bounds b;
        // Each glyph contributes its id and four bounds after the line's units per em. The
        // extraction skips white space, line ends included, so exactly 1 + 4 * 5 numbers must be
        // taken per font or the next font starts out of step.
        lines >> id >> b.x0 >> b.y0 >> b.x1 >> b.y1;
        f.glyphs.emplace_back(id, b);
      }
      all.push_back(std::move(f));
    }
    return all;
  }();
  return facts;
}

TEST(Smoothing, DilationKeepsTheBaselineAndGrowsByTwiceTheAmount) {
  platform::ScaleContext context;
  sm::Smoothing smoothing;
  // Flattening would replace the curves by chords, and hinting would move the heights. With both
  // off, the difference from the scaled design bounds is the dilation alone.
  smoothing.flattening = false;
  smoothing.tt_metrics = false;
  const double d = 0.3;
  for (const GlyphFacts& f : glyph_facts()) {
    for (const auto& [glyph, b] : f.glyphs) {
      SCOPED_TRACE(f.name + " glyph " + std::to_string(glyph));
      sm::Request q{
          f.font, {}, f.font.data.id(), 0, 0, d, 40, 0, 0, static_cast<std::uint16_t>(glyph), 0};
      const auto r = smoothing.render(q, context);
      ASSERT_TRUE(r);
      // Every piece is monotonic, so the on-curve points give the exact extent.
      Bounds got{1e9, 1e9, -1e9, -1e9};
      for (const Cmd& c : r->outline) {
        if (c.verb == Cmd::Verb::Close) continue;
        got = {std::min(got.x0, c.end().x), std::min(got.y0, c.end().y),
               std::max(got.x1, c.end().x), std::max(got.y1, c.end().y)};
      }
      // The factor takes design units to 40 pixels. With d = 0.3 the bottom must stay, the left
      // edge must go out by 0.3, and the top and the total width must each gain 0.6.
      const double s = 40.0 / f.upem;
      EXPECT_NEAR(got.y0, b.y0 * s, 1e-3);
      EXPECT_NEAR(got.y1, b.y1 * s + 2 * d, 1e-3);
      EXPECT_NEAR(got.x1 - got.x0, (b.x1 - b.x0) * s + 2 * d, 1e-3);
      EXPECT_NEAR(got.x0, b.x0 * s - d, 1e-3);
    }
  }
}

TEST(Smoothing, PlacementOfAPlainMaskEnclosesTheOutlineBounds) {
  platform::ScaleContext context;
  sm::Smoothing smoothing;
  smoothing.dilate = false;
  smoothing.tt_metrics = false;
  smoothing.flattening = false;  // chords would cut under the curves' extremes
  for (const GlyphFacts& f : glyph_facts()) {
    for (float px : {11.0f, 12.0f, 12.5f, 40.0f}) {
      for (const auto& [glyph, b] : f.glyphs) {
        SCOPED_TRACE(f.name + " glyph " + std::to_string(glyph) + " px " + std::to_string(px));
        sm::Request q{
            f.font, {}, f.font.data.id(), 0, 0, 0, px, 0, 0, static_cast<std::uint16_t>(glyph), 0};
        const auto r = smoothing.render(q, context);
        ASSERT_TRUE(r);
        const platform::Mask& m = r->mask;
        const double s = px / f.upem;
        const double e = 1.0 / 128;  // the rasteriser's points sit on a 1/64 grid
        // The sums are done in double because the placement can be negative while width and height
        // are unsigned; an integer sum could wrap around. The mask's top counts upwards from the
        // baseline, so the bottom is the top minus the height.
        const double left = m.left, right = m.left + double(m.width), top = m.top,
                     bottom = m.top - double(m.height);
        // The pairs of checks fix each side to the smallest pixel box: the mask must reach the
        // outline's bound, and it may pass it by less than one pixel. Looser limits would miss a
        // mask with needless empty rows or columns.
        EXPECT_LE(left, b.x0 * s + e);
        EXPECT_GT(left, b.x0 * s - 1);
        EXPECT_GE(right, b.x1 * s - e);
        EXPECT_LT(right, b.x1 * s + 1);
        EXPECT_GE(top, b.y1 * s - e);
        EXPECT_LT(top, b.y1 * s + 1);
        EXPECT_LE(bottom, b.y0 * s + e);
        EXPECT_GT(bottom, b.y0 * s - 1);
        EXPECT_EQ(m.coverage.size(), std::size_t{m.width} * m.height);
        // At 40 pixels the strokes are wide enough to cover some pixel completely. At the small
        // sizes that depends on where the stroke falls, so nothing is claimed there.
        if (px == 40) {
          EXPECT_TRUE(std::any_of(m.coverage.begin(), m.coverage.end(),
                                  [](std::uint8_t v) { return v == 255; }));
        }
      }
    }
  }
}

TEST(Smoothing, RasterizePlacesIntoTheAtlasOrAnswersEmpty) {
  platform::ScaleContext context;
  sm::Smoothing smoothing;
  quarl::text::atlas::Atlas atlas;
  const GlyphFacts& f = glyph_facts()[0];
  // The two fractions after the size shift the glyph by part of a pixel, so placement into the
  // atlas is tried on an image that does not sit on the pixel grid.
  sm::Request q{f.font,
                {},
                f.font.data.id(),
                0,
                0,
                0.1,
                12,
                0.25,
                0.5,
                static_cast<std::uint16_t>(f.glyphs[0].first),
                0};
  const sm::Answer placed = smoothing.rasterize(q, context, atlas);
  ASSERT_EQ(placed.kind, sm::Answer::Kind::Placed);
  EXPECT_GT(placed.placed.w, 0u);
  // A space has no outline; a hairline covers no pixel centre.
  q.glyph = 3;
  // Empty is an answer of its own kind: the glyph was handled and there is nothing to draw, which
  // a caller can remember.
  EXPECT_EQ(smoothing.rasterize(q, context, atlas).kind, sm::Answer::Kind::Empty);
  const sm::Outline hairline = {Cmd::move({0.1, 0.1}), Cmd::line({0.2, 0.1}),
                                Cmd::line({0.2, 0.1000001}), Cmd::close()};
  const platform::Mask m = platform::rasterize_mask(context, hairline);
  EXPECT_TRUE(
      std::all_of(m.coverage.begin(), m.coverage.end(), [](std::uint8_t v) { return v == 0; }));
}

namespace emit = quarl::text::glyph_emit;

TEST(GlyphEmit, BinsAndQuantisation) {
  // The number of horizontal positions per pixel falls as the size grows. The steps lie near 100/3
  // divided by 4, 3, 2 and 1, that is 8.33, 11.11, 16.67 and 33.33, and the pairs of sizes stand
  // on either side of each. Zero and negative sizes give five.
  struct Bins {
    float px;
    std::uint32_t bins;
  } bin_cases[] = {{0, 5},     {-3, 5},    {6, 5},     {8.3f, 5},  {8.4f, 4},  {11.1f, 4},
                   {11.2f, 3}, {16.6f, 3}, {16.7f, 2}, {33.3f, 2}, {33.4f, 1}, {40, 1}};
  for (const Bins& c : bin_cases) EXPECT_EQ(emit::bins(c.px), c.bins) << c.px;

  // The x bin counts sixtieths of a pixel, which divides evenly by each bin count from 1 to 5, and
  // the y bin counts quarters. At 6 pixels there are five bins: 3.5 * 5 = 17.5 floors to 17, which
  // is pixel 3 plus 2/5, so bin 24. An offset of 0.3 rounds to one quarter and adds 15; 0.6 rounds
  // to two quarters in y.
  struct Case {
    const char* name;
    float px, x, y, ox, oy;
    std::int64_t x_pixel, y_pixel;
    int x_bin, y_bin;
  } cases[] = {
      {"px 40 floors x 10.4", 40, 10.4f, 0, 0, 0, 10, 0, 0, 0},
      {"px 40 floors x 10.6", 40, 10.6f, 0, 0, 0, 10, 0, 0, 0},
      {"px 6 at 3.5", 6, 3.5f, 0, 0, 0, 3, 0, 24, 0},
      {"px 12 at 3.5 (thirds)", 12, 3.5f, 0, 0, 0, 3, 0, 20, 0},
      {"px 20 at 3.99 (halves)", 20, 3.99f, 0, 0, 0, 3, 0, 30, 0},
      {"glyph offset (0.3, 0.6)", 40, 0, 10, 0.3f, 0.6f, 0, 10, 15, 2},
      {"negative x", 6, -0.1f, -2.4f, 0, 0, -1, -2, 48, 0},
      {"y rounds half away", 6, 0, 2.5f, 0, 0, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const emit::Quantized q = emit::quantize(c.px, c.x, c.y, c.ox, c.oy);
    EXPECT_EQ(q.x_pixel, c.x_pixel);
    EXPECT_EQ(q.y_pixel, c.y_pixel);
    EXPECT_EQ(q.x_bin, c.x_bin);
    EXPECT_EQ(q.y_bin, c.y_bin);
  }
}

// The rounding as doubles carry it out step by step, against the integer path over a dense sweep:
// the 1/256 grid's ties, negative positions, every bin count and the offsets' quarter ties.
emit::Quantized glyph_emit_reference_quantize(float px, float x, float y, float ox, float oy) {
  const double n = emit::bins(px);
  // The position is first rounded to 1/256 and then floored to a bin. Rounding first keeps a value
  // a hair under a bin edge from falling into the bin below.
  const double q = std::floor(std::round(256.0 * x) / 256 * n) / n;
  std::int64_t i = static_cast<std::int64_t>(std::floor(q));
  // The bin number is recovered from the fraction by rounding, since q came from a division and
  // may be slightly off. If that rounding reaches n, the position belongs to the start of the next
  // pixel.
  const double k = std::round((q - double(i)) * n);
  std::int64_t f = 0;
  if (k >= n) {
    i += 1;
  } else {
    f = static_cast<std::int64_t>(std::min(std::max(60 / n * k, 0.0), 255.0));
  }
  emit::Quantized out;
  // Pixel, bin and offset are summed in sixtieths and split again with a floor, so that carries
  // and negative positions need no special case. For x = -0.1 with five bins, i is -1 and f is 48;
  // the sum is -12, which splits into pixel -1 and bin 48.
  const std::int64_t t = static_cast<std::int64_t>(std::round(4.0 * ox)) * 15 + i * 60 + f;
  out.x_pixel = static_cast<std::int64_t>(std::floor(double(t) / 60));
  out.x_bin = static_cast<std::uint8_t>(std::clamp<std::int64_t>(t - 60 * out.x_pixel, 0, 255));
  // In y the position itself goes to a whole pixel and only the offset contributes quarters. For y
  // = 10 with an offset of 0.6 this is 2 + 40 = 42 quarters: pixel 10, bin 2.
  const std::int64_t big_q = static_cast<std::int64_t>(std::round(4.0 * oy)) +
                             4 * static_cast<std::int64_t>(std::round(double(y)));
  out.y_pixel = static_cast<std::int64_t>(std::floor(double(big_q) / 4));
  out.y_bin = static_cast<std::uint8_t>(std::clamp<std::int64_t>(big_q - 4 * out.y_pixel, 0, 255));
  return out;
}

TEST(GlyphEmit, QuantisationEqualsTheDoublesStepByStep) {
  std::vector<float> positions;
  // Steps of 1/1024 over -24 to 24 are exact in float and include the halfway points of the 1/256
  // grid, where rounding direction matters. The large values add sizes at which a float no longer
  // holds a fraction, among them 2^30 and the float right after it.
  for (int k = -24 * 1024; k <= 24 * 1024; ++k) positions.push_back(float(k) / 1024);
  for (float big : {1e5f, 3.3e6f, 1.0737418e9f, 1.0737419e9f, 4e9f, 1e12f}) {
    positions.push_back(big);
    positions.push_back(-big);
    positions.push_back(big + 0.5f);
  }
  const float sizes[] = {6, 9, 12, 20, 40};
  // Times four, 0.125 gives 0.5 and 0.375 gives 1.5, so the last two rows are ties in both signs.
  // They must round away from zero, to 1, -1, -2 and 2.
  const float offsets[][2] = {{0, 0}, {0.3f, 0.6f}, {0.125f, -0.125f}, {-0.375f, 0.375f}};
  std::size_t mismatches = 0;
  for (float px : sizes) {
    for (const auto& o : offsets) {
      for (std::size_t j = 0; j < positions.size(); ++j) {
        // Walking y backwards through the same list pairs each x with a distant y without a nested
        // loop. That still makes nearly a million comparisons over the sizes and offsets.
        const float x = positions[j], y = positions[positions.size() - 1 - j];
        const emit::Quantized got = emit::quantize(px, x, y, o[0], o[1]);
        const emit::Quantized want = glyph_emit_reference_quantize(px, x, y, o[0], o[1]);
        const bool same = got.x_pixel == want.x_pixel && got.y_pixel == want.y_pixel &&
                          got.x_bin == want.x_bin && got.y_bin == want.y_bin;
        // The counter rises for each mismatch, but the first five alone are printed, so a general
        // error does not flood the log. The final check still reports the total.
        if (!same && ++mismatches <= 5) {
          ADD_FAILURE() << "px " << px << " x " << x << " y " << y << " offset " << o[0] << ","
                        << o[1] << ": " << got.x_pixel << "+" << int(got.x_bin) << " "
                        << got.y_pixel << "+" << int(got.y_bin) << " against " << want.x_pixel
                        << "+" << int(want.x_bin) << " " << want.y_pixel << "+" << int(want.y_bin);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(GlyphEmit, DilationAndInkTables) {
  const std::vector<std::uint8_t> levels = {0, 4, 2};
  // The amount is the size times 0.0058 plus 0.0025 for each level, so level 4 at 12 pixels gives
  // 12 * 0.0158 = 0.1896. An ink index outside the table counts as level 0. At 60 pixels the
  // product would be 0.948, and the cap of 0.3, written here as the exact value of the float,
  // applies.
  struct Case {
    const char* name;
    float px;
    std::vector<std::uint8_t> levels;
    std::uint16_t ink;
    double dilation;
  } cases[] = {
      {"empty table", 10, {}, 0, 10 * 0.0058},
      {"level 0", 12, levels, 0, 12 * 0.0058},
      {"level 4", 12, levels, 1, 12 * (0.0058 + 0.01)},
      {"level 2", 12, levels, 2, 12 * (0.0058 + 0.005)},
      {"beyond the table", 12, levels, 9, 12 * 0.0058},
      {"capped", 60, levels, 1, 0.30000001192092896},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(emit::dilation(c.px, c.levels, c.ink), c.dilation, 1e-12) << c.name;

  // Levels by Rec. 709 luminance, classes by sRGB-encoded luma (Python's float arithmetic).
  struct Ink {
    float r, g, b;
    int level, klass;
  } inks[] = {{1, 1, 1, 4, 7}, {0, 0, 0, 0, 0}, {0.2f, 0.2f, 0.2f, 1, 3},  {1, 0, 0, 1, 1},
              {0, 1, 0, 3, 5}, {0, 0, 1, 0, 0}, {0.05f, 0.5f, 0.9f, 2, 5}, {-1, 2, NAN, 0, 5}};
  // The levels agree with four times the luminance, rounded: green has 0.7152, and 2.86 becomes 3.
  // In the last row the channels are out of range or not a number; the level falls to 0, while the
  // class is the one of pure green.
  for (const Ink& k : inks) {
    EXPECT_EQ(emit::smoothing_level(k.r, k.g, k.b), k.level) << k.r << " " << k.g << " " << k.b;
    EXPECT_EQ(quarl::text::windows::ink_class(k.r, k.g, k.b), k.klass)
        << k.r << " " << k.g << " " << k.b;
  }
  std::vector<quarl::text::span::Span> spans(2);
  spans[1].color = quarl::color::Color{1, 1, 1, 1};
  const emit::InkTables t = emit::ink_tables({0.2f, 0.2f, 0.2f, 1}, spans);
  // Entry 0 is the base colour and entry k + 1 belongs to span k. The first span has no colour and
  // inherits the base values, so the tables always need the base entry in front.
  EXPECT_EQ(t.levels, (std::vector<std::uint8_t>{1, 1, 4}));
  EXPECT_EQ(t.classes, (std::vector<std::uint8_t>{3, 3, 7}));
  EXPECT_EQ(emit::variation_hash({}), 0u);
  const std::int16_t coords[] = {-1, 2};
  // The hash multiplies by 31 and adds each coordinate as an unsigned 16-bit value, so -1 enters
  // as 65535: 65535 * 31 + 2 = 2031587. Without that conversion the sign extension would reach the
  // upper bits.
  EXPECT_EQ(emit::variation_hash(coords), 0xFFFFull * 31 + 2);
}

// Reviewed once from the contact sheet written beside the fixtures when the goldens are remade
// (QUARL_UPDATE_GOLDENS=1): rows font x glyph, columns size x ink level x slant.
TEST(Smoothing, CoverageGoldens) {
  const std::filesystem::path golden =
      OCULET_SOURCE_DIR "/framework/quarl/tests/goldens/glyph_coverage.txt";
  platform::ScaleContext context;
  sm::Smoothing smoothing;
  std::ostringstream got;
  std::vector<platform::Mask> sheet;
  for (const GlyphFacts& f : glyph_facts()) {
    for (const auto& [glyph, bounds] : f.glyphs) {
      // The sizes 11 and 12 are ones that hinting accepts when there is no slant, while 12.5 and
      // 40 are not, so both routes leave their mark in the golden.
      for (float px : {11.0f, 12.0f, 12.5f, 40.0f}) {
        for (std::uint8_t level : {0, 4}) {
          for (std::uint8_t slant : {0, 12}) {
            // A table with a single entry lets ink 0 stand for whichever level is being drawn.
            const std::uint8_t levels[] = {level};
            sm::Request q{f.font,
                          {},
                          f.font.data.id(),
                          0,
                          0,
                          emit::dilation(px, levels, 0),
                          px,
                          0,
                          0,
                          static_cast<std::uint16_t>(glyph),
                          slant};
            const auto r = smoothing.render(q, context);
            ASSERT_TRUE(r);
            // A line holds the full placement and a hash of the coverage, so one changed pixel
            // value alters the text. The stream is switched back to decimal at once, because
            // otherwise the numbers of the next line would come out in hexadecimal.
            got << f.name << " " << glyph << " " << px << " " << int(level) << " " << int(slant)
                << " " << r->mask.left << " " << r->mask.top << " " << r->mask.width << " "
                << r->mask.height << " " << std::hex << quarl::fnv1a64(r->mask.coverage) << std::dec
                << "\n";
            sheet.push_back(r->mask);
          }
        }
      }
    }
  }
  // In update mode the golden is replaced and the test skips instead of comparing, since a
  // comparison with text just written would prove nothing.
  if (std::getenv("QUARL_UPDATE_GOLDENS") != nullptr) {
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden) << got.str();
    // A contact sheet to review: 16 cells of 48 x 48 per row.
    const std::size_t cell = 48, cols = 16, rows = (sheet.size() + cols - 1) / cols;
    std::vector<std::uint8_t> img(cols * cell * rows * cell, 0);
    for (std::size_t n = 0; n < sheet.size(); ++n) {
      const platform::Mask& m = sheet[n];
      const std::size_t ox = (n % cols) * cell + 4, oy = (n / cols) * cell + 4;
      // Images start 4 pixels into their cell and are cut at 44 pixels each way, so a large glyph
      // cannot run into its neighbour or past the end of the buffer.
      for (std::uint32_t y = 0; y < m.height && y + 4 < cell; ++y) {
        for (std::uint32_t x = 0; x < m.width && x + 4 < cell; ++x)
          img[(oy + y) * cols * cell + ox + x] = m.coverage[y * m.width + x];
      }
    }
    std::ofstream pgm(quarl_test::fonts::fixtures() / "coverage.pgm", std::ios::binary);
    // This is the header of a binary greyscale PGM, one byte per pixel, so the coverage values can
    // be written as they are.
    pgm << "P5 " << cols * cell << " " << rows * cell << " 255\n";
    pgm.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    GTEST_SKIP() << "goldens written; sheet at "
                 << (quarl_test::fonts::fixtures() / "coverage.pgm");
  }
  std::ifstream in(golden);
  ASSERT_TRUE(in) << golden;
  std::stringstream want;
  want << in.rdbuf();
  // The whole text is compared, so the order of the loops above is part of the golden: reordering
  // them changes it even if each image stays the same.
  EXPECT_EQ(got.str(), want.str());
}

using quarl::text::TextSystem;
using quarl::text::atlas::GlyphQuad;
using Kind = emit::PushedGlyph::Kind;

emit::Face dejavu_face(float size, std::uint16_t ink) {
  emit::Face face;
  face.font = glyph_facts()[0].font;
  face.size = size;
  face.ink = ink;
  return face;
}

TEST(GlyphEmit, PushGlyphSharesImagesByInkLevelAndHonoursTheOffset) {
  TextSystem system({}, {"Inter", "monospace"});
  const std::uint32_t o = glyph_facts()[0].glyphs[0].first;
  // Inks 0 and 2 are both level 0; ink 1 is level 4.
  system.set_glyph_inks({0, 0, 0, 1}, std::vector<quarl::text::span::Span>(2));
  std::vector<quarl::text::span::Span> spans(2);
  spans[0].color = quarl::color::Color{1, 1, 1, 1};
  // This second call replaces the tables of the first. The levels become 0 for the base, 4 for the
  // white span and 0 for the uncoloured one.
  system.set_glyph_inks({0, 0, 0, 1}, spans);
  std::vector<GlyphQuad> out;
  const auto a = system.push_glyph(dejavu_face(12, 0), {}, o, 1, 10, 20, 7, out);
  const auto b = system.push_glyph(dejavu_face(12, 2), {}, o, 1, 10, 20, 8, out);
  const auto c = system.push_glyph(dejavu_face(12, 1), {}, o, 1, 10, 20, 9, out);
  ASSERT_EQ(a.kind, Kind::Placed);
  ASSERT_EQ(b.kind, Kind::Placed);
  ASSERT_EQ(c.kind, Kind::Placed);
  // The atlas image depends on the level and not on the ink index, so inks 0 and 2 point at one
  // place, and three pushes leave two images. Keying by the ink itself would store the same pixels
  // again for each colour.
  EXPECT_EQ(a.placed, b.placed);
  EXPECT_NE(a.placed, c.placed);
  EXPECT_EQ(system.glyph_atlas().glyphs.size(), 2u);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].tag, 7u);
  // Although the image is shared, the quad keeps its own ink index, which is what the drawing side
  // uses to tint the coverage.
  EXPECT_EQ(out[1].ink, 2u);
  EXPECT_EQ(out[0].x, float(10 + a.placed.left));
  // Screen y grows downwards while the placement's top is measured upwards from the baseline, so
  // it is subtracted; the left bearing is added.
  EXPECT_EQ(out[0].y, float(20 - a.placed.top));
  // A quarter-pixel offset moves the image's key to another bin: x by 15 sixtieths, y by 2
  // quarters.
  system.glyph_offset = {0.3f, 0.6f};
  const auto d = system.push_glyph(dejavu_face(12, 0), {}, o, 1, 10, 20, 0, out);
  system.glyph_offset = {0, 0};
  EXPECT_EQ(d.x_bin, 15);
  EXPECT_EQ(d.y_bin, 2);
  EXPECT_EQ(system.glyph_atlas().glyphs.size(), 3u);
  // A space is remembered as blank and draws nothing.
  const std::size_t before = out.size();
  EXPECT_EQ(system.push_glyph(dejavu_face(12, 0), {}, 3, 1, 10, 20, 0, out).kind, Kind::Blank);
  // The second push must give the same answer as the first, now that the glyph has been met, and
  // neither may append a quad.
  EXPECT_EQ(system.push_glyph(dejavu_face(12, 0), {}, 3, 1, 10, 20, 0, out).kind, Kind::Blank);
  EXPECT_EQ(out.size(), before);
  // Bytes that are no font draw nothing and are not remembered.
  emit::Face junk = dejavu_face(12, 0);
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  junk.font = {platform::FontData::copy(bytes), 0};
  EXPECT_EQ(system.push_glyph(junk, {}, 1, 1, 0, 0, 0, out).kind, Kind::Unplaced);
  EXPECT_EQ(out.size(), before);
}

TEST(GlyphEmit, ColourGlyphsFromNotoColorEmoji) {
  TextSystem system({}, {"Inter", "monospace"});
  const auto data =
      platform::FontData::map_file("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
  ASSERT_TRUE(data);
  platform::ScaleContext context;
  const platform::FontRef font{*data, 0};
  ASSERT_TRUE(platform::has_color(font));
  // Glyph ids differ between font files, so the emoji is looked up by its code point instead of
  // being written as a number.
  const std::uint32_t glyph = platform::Scaler::open(context, font, {})->glyph_for(U'\U0001F600');
  ASSERT_NE(glyph, 0u);
  emit::Face face;
  face.font = font;
  face.size = 32;
  std::vector<GlyphQuad> out;
  // Colour images do not go into the coverage atlas, so the kind is Unplaced although a quad is
  // appended. Both positions have the fraction 0.2, which at 32 pixels falls into the first of two
  // bins, so the second push reuses the image.
  EXPECT_EQ(system.push_glyph(face, {}, glyph, 1, 10.2f, 40, 5, out).kind, Kind::Unplaced);
  EXPECT_EQ(system.push_glyph(face, {}, glyph, 1, 30.2f, 40, 6, out).kind, Kind::Unplaced);
  ASSERT_EQ(system.color_glyphs().size(), 1u);  // one image per key
  ASSERT_EQ(out.size(), 2u);
  const GlyphQuad& q = out[0];
  // The field is a one-based index into the list of colour images; 0 means that the quad samples
  // the coverage atlas.
  EXPECT_EQ(q.color, 1u);
  // The 136-pixel strike scaled to 32 pixels: about 32 wide, standing on the baseline.
  EXPECT_NEAR(q.w, 32 * 136 / 109.0, 3);
  EXPECT_NEAR(q.h, q.w, 3);
  const auto& cg = system.color_index().begin()->second;
  EXPECT_NEAR(cg.top, 29, 4);
  EXPECT_EQ(q.x, 10.0f + float(cg.left));
  EXPECT_EQ(q.y, 40.0f - float(cg.top));
  // The byte count follows the image at four bytes a pixel.
  EXPECT_EQ(system.color_bytes(), std::uint64_t{cg.width} * cg.height * 4);
  // Straight alpha: edge pixels keep full-strength colour under partial alpha.
  bool straight = false;
  system.color_glyphs()[0].with_frame([&](const quarl::pixels::Frame& f) {
    for (std::size_t i = 0; i + 3 < f.rgba.size(); i += 4) {
      const int a = f.rgba[i + 3];
      // With premultiplied pixels no channel could exceed alpha, so one pixel whose colour is well
      // above its alpha proves that the data is straight. The margin of 40 keeps small rounding
      // differences from counting as proof.
      if (a > 0 && a < 128 && std::max({f.rgba[i], f.rgba[i + 1], f.rgba[i + 2]}) > a + 40)
        straight = true;
    }
  });
  EXPECT_TRUE(straight);
  // Another bin is another key, although both quads use round(x).
  EXPECT_EQ(system.push_glyph(face, {}, glyph, 1, 10.6f, 40, 7, out).kind, Kind::Unplaced);
  EXPECT_EQ(system.color_glyphs().size(), 2u);
}

TEST(GlyphEmit, ColourLayersUsePaletteZeroAndTheGreyForeground) {
  TextSystem system({}, {"Inter", "monospace"});
  emit::Face face;
  face.font = {quarl_test::fonts::fixture("colr-v0.ttf"), 0};
  face.size = 20;
  std::vector<GlyphQuad> out;
  ASSERT_EQ(system.push_glyph(face, {}, 1, 1, 0, 30, 0, out).kind, Kind::Unplaced);
  ASSERT_EQ(system.color_glyphs().size(), 1u);
  const auto& cg = system.color_index().begin()->second;
  EXPECT_EQ(cg.width, 16u);  // 800 units of 1000 at 20 px
  EXPECT_EQ(cg.height, 16u);
  EXPECT_EQ(cg.left, 0);
  EXPECT_EQ(cg.top, 16);
  system.color_glyphs()[0].with_frame([&](const quarl::pixels::Frame& f) {
    auto at = [&](std::uint32_t x, std::uint32_t y) {
      // The frame stores four bytes per pixel, row by row from the top. They are widened to int so
      // that a failure prints numbers and not characters.
      const std::uint8_t* p = &f.rgba[(y * f.width + x) * 4];
      return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(2, 2), (std::array<int, 4>{255, 0, 0, 255}));  // the red square
    EXPECT_EQ(at(8, 8),
              (std::array<int, 4>{128, 128, 128, 255}));  // the bar in the foreground grey
  });
}

TEST(GlyphEmit, ColourStrikesFitByAreaAndPaintGraphsTakeTheOutline) {
  TextSystem system({}, {"Inter", "monospace"});
  emit::Face face;
  face.font = {quarl_test::fonts::fixture("sbix.ttf"), 0};
  // Strikes of 16 (red, 12 x 12 at (2, 11)) and 64 (blue, 48 x 48 at (8, 44)) pixels per em.
  struct Case {
    // The side, left and top scale with the chosen strike. At 17 pixels the 64 strike gives 48 *
    // 17/64 = 12.75, so 13, a left of 2.125, so 2, and a top of 11.69, so 12. Halves go up: 8 *
    // 100/64 = 12.5 becomes 13. The colour tells which strike was taken.
    float px;
    std::uint32_t side;
    std::int32_t left, top;
    std::array<int, 4> colour;
  } cases[] = {
      {12, 9, 2, 8, {255, 0, 0, 255}},      // the 16 strike, scaled by 3/4
      {16, 12, 2, 11, {255, 0, 0, 255}},    // exact
      {17, 13, 2, 12, {0, 0, 255, 255}},    // the 64 strike, the smallest at or above 17
      {32, 24, 4, 22, {0, 0, 255, 255}},    // half the 64 strike
      {100, 75, 13, 69, {0, 0, 255, 255}},  // nothing so large: the largest, scaled up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.px);
    face.size = c.px;
    std::vector<GlyphQuad> out;
    ASSERT_EQ(system.push_glyph(face, {}, 1, 1, 50, 60, 0, out).kind, Kind::Unplaced);
    ASSERT_EQ(out.size(), 1u);
    const GlyphQuad& q = out[0];
    // A zero here would make the index q.color - 1 wrap around, so the test stops first.
    ASSERT_NE(q.color, 0u);
    EXPECT_EQ(q.w, float(c.side));
    EXPECT_EQ(q.h, float(c.side));
    EXPECT_EQ(q.x, float(50 + c.left));
    EXPECT_EQ(q.y, float(60 - c.top));
    system.color_glyphs()[q.color - 1].with_frame([&](const quarl::pixels::Frame& f) {
      ASSERT_EQ(f.width, c.side);
      const std::uint8_t* p = &f.rgba[(std::size_t(f.height / 2) * f.width + f.width / 2) * 4];
      EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), c.colour);
    });
  }
  EXPECT_EQ(system.color_glyphs().size(), std::size(cases));
  // Colour version 1 has no renderer here: its glyph is rasterised from the outline into the atlas.
  emit::Face paint;
  paint.font = {quarl_test::fonts::fixture("colr-v1.ttf"), 0};
  paint.size = 20;
  ASSERT_TRUE(platform::has_color(paint.font));
  std::vector<GlyphQuad> out;
  const auto drawn = system.push_glyph(paint, {}, 1, 1, 0, 30, 0, out);
  // The font reports colour, yet the result is Placed with a colour index of 0, and the list of
  // colour images keeps its length. A font being a colour font therefore does not settle which of
  // the two image stores a glyph uses.
  EXPECT_EQ(drawn.kind, Kind::Placed);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].color, 0u);
  EXPECT_GE(out[0].w, 16);
  EXPECT_EQ(system.color_glyphs().size(), std::size(cases));
}

TEST(GlyphEmit, NoSizeAndNegativeScalesUseFiveBins) {
  TextSystem system({}, {"Inter", "monospace"});
  const std::uint32_t o = glyph_facts()[0].glyphs[0].first;
  std::vector<GlyphQuad> out;
  // No size: five bins, and nothing to draw.
  const auto none = system.push_glyph(dejavu_face(12, 0), {}, o, 0, 3.5f, 10, 0, out);
  EXPECT_EQ(none.kind, Kind::Blank);
  EXPECT_EQ(none.x_bin, 24);
  EXPECT_TRUE(out.empty());
  // A negative scale quantises with five bins too, and does not fail.
  EXPECT_EQ(system.push_glyph(dejavu_face(12, 0), {}, o, -1, 3.5f, 10, 0, out).x_bin, 24);
}

TEST(GlyphEmit, BandEmissionOfALaidOutParagraph) {
  TextSystem system({}, {"Inter", "monospace"});
  quarl::tok::Font font;
  font.size = 14;
  const auto layout =
      system.layout_rich("Hello wide world, several lines of text here.", {}, font, 1, 80);
  ASSERT_GE(layout->lines().size(), 3u);
  std::vector<GlyphQuad> all, again, band, none;
  system.glyphs_for_layout(*layout, {5, 7}, true, all);
  system.glyphs_for_layout(*layout, {5, 7}, true, again);
  ASSERT_FALSE(all.empty());
  ASSERT_EQ(all.size(), again.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The second emission finds the images already in the atlas, so the texture coordinates have
    // to repeat along with the positions.
    EXPECT_EQ(all[i].x, again[i].x);
    EXPECT_EQ(all[i].u, again[i].u);
    EXPECT_EQ(all[i].tag, again[i].tag);
  }
  // Tags are the byte offsets of the glyphs' graphemes: strictly inside the text, first is "H".
  EXPECT_EQ(all.front().tag, 0u);
  for (const GlyphQuad& q : all) EXPECT_LT(q.tag, layout->text().size());
  // The band holding only the second line.
  const auto& l1 = layout->lines()[1];
  // The limits lie half a pixel inside the line so that neither neighbour touches the band. They
  // come from the line's own top, without the origin added. With tags switched off, each quad
  // carries 0.
  system.glyphs_in_band(*layout, {5, 7}, false, band, 1, l1.top + 0.5f,
                        l1.top + l1.line_height - 0.5f);
  EXPECT_FALSE(band.empty());
  EXPECT_LT(band.size(), all.size());
  for (const GlyphQuad& q : band) EXPECT_EQ(q.tag, 0u);
  const float bottom = layout->lines().back().top + layout->lines().back().line_height;
  // Both calls append to the same list: one band starts below the last line and the other ends
  // above the first, so a single check covers the two.
  system.glyphs_in_band(*layout, {0, 0}, false, none, 1, bottom + 1, bottom + 100);
  system.glyphs_in_band(*layout, {0, 0}, false, none, 1, -100, layout->lines()[0].top - 1);
  EXPECT_TRUE(none.empty());
  // Scaled by 2: the same glyphs, twice as far apart.
  std::vector<GlyphQuad> big;
  system.glyphs_for_layout_scaled(*layout, {0, 0}, false, big, 2);
  EXPECT_EQ(big.size(), all.size());
}

// A line of thousands of clusters (a long paste in a field) emits only the glyphs near the band's
// left and right, the same ones the whole line gives there, cached or not.
TEST(GlyphEmit, ALongLineEmitsOnlyWhatMeetsTheBand) {
  TextSystem system({}, {"Inter", "monospace"});
  quarl::tok::Font font;
  font.size = 14;
  std::string text;
  while (text.size() < 4 * emit::kLongLine) text += "lorem ipsum dolor ";
  // Without a width the text is never wrapped, which is what puts it all on one line.
  const auto layout = system.layout_rich(text, {}, font, 1, std::nullopt);
  ASSERT_EQ(layout->lines().size(), 1u);
  std::vector<GlyphQuad> all, cut, cached;
  system.glyphs_for_layout(*layout, {0, 0}, false, all);
  const emit::Band band{-INFINITY, INFINITY, 5000, 5300};
  // The uncached call runs first and the cached one second, and both must make the same horizontal
  // cut, down to the texture coordinates.
  system.glyphs_in_band(*layout, {0, 0}, false, cut, 1, band);
  system.glyphs_in_band_cached(layout, {0, 0}, false, cached, 1, band);
  EXPECT_GT(all.size(), 10000u);
  EXPECT_GT(cut.size(), 20u);
  EXPECT_LT(cut.size(), 100u);
  EXPECT_TRUE(std::ranges::equal(cut, cached, [](const GlyphQuad& a, const GlyphQuad& b) {
    return a.x == b.x && a.u == b.u && a.v == b.v;
  }));
  // Every glyph of the whole line well inside the band is among them, in the same place.
  std::size_t inside = 0;
  for (const GlyphQuad& q : all) {
    // Glyphs within 20 pixels of the band's edges are left out of the check, because whether they
    // are emitted depends on how the cut treats a cluster that touches the edge. The count below
    // makes sure that the check had glyphs to look at.
    if (q.x < 5020 || q.x > 5280) continue;
    ++inside;
    EXPECT_TRUE(std::ranges::any_of(cut, [&](const GlyphQuad& c) {
      return c.x == q.x && c.u == q.u;
    })) << q.x;
  }
  EXPECT_GT(inside, 20u);
  // A short line is emitted whole whatever the band.
  const auto short_line = system.layout_rich("lorem ipsum", {}, font, 1, std::nullopt);
  std::vector<GlyphQuad> whole, banded;
  system.glyphs_for_layout(*short_line, {0, 0}, false, whole);
  // The band is one pixel wide, yet the count is that of the whole line. A horizontal band is thus
  // a limit on work for long lines and not a clip, and callers still have to clip what they draw.
  system.glyphs_in_band(*short_line, {0, 0}, false, banded, 1, {-INFINITY, INFINITY, 30, 31});
  EXPECT_EQ(banded.size(), whole.size());
}

}  // namespace

namespace {

namespace gc = quarl::text::glyph_cache;
using quarl::Rc;
using quarl::text::engine::Layout;

// Positions, sizes and texture coordinates are compared exactly. The cached path has to produce
// the same values as the plain one, not merely close ones, or a redraw could shift a glyph by a
// pixel.
bool same_quads(const std::vector<GlyphQuad>& a, const std::vector<GlyphQuad>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const GlyphQuad &p = a[i], &q = b[i];
    if (p.x != q.x || p.y != q.y || p.w != q.w || p.h != q.h || p.u != q.u || p.v != q.v ||
        p.tag != q.tag || p.color != q.color || p.ink != q.ink) {
      return false;
    }
  }
  return true;
}

// Draws through the cache and without it; both must give the same quads.
std::vector<GlyphQuad> draw_both(TextSystem& system, const Rc<Layout>& layout,
                                 std::array<float, 2> origin, bool tags, float scale = 1,
                                 float top = -INFINITY, float bottom = INFINITY) {
  // Both paths use the same system and so the same atlas, which is necessary because the quads
  // contain atlas coordinates. A mismatch is recorded without stopping, and the cached quads are
  // returned for further checks.
  std::vector<GlyphQuad> cached, plain;
  system.glyphs_in_band_cached(layout, origin, tags, cached, scale, top, bottom);
  system.glyphs_in_band(*layout, origin, tags, plain, scale, top, bottom);
  EXPECT_TRUE(same_quads(cached, plain));
  return cached;
}

quarl::tok::Font font_of(float size) {
  quarl::tok::Font font;
  font.size = size;
  return font;
}

TEST(GlyphCache, TagsAfterAPillNameTheirOwnGraphemes) {
  TextSystem system({}, {"Inter", "monospace"});
  // Glyphs after the pill's leading box must still find their own letters.
  const std::string text = "ab pill cd efg";
  std::vector<quarl::text::span::PillChip> pills(1);
  // Bytes 3 to 7 are the word \"pill\". The layout puts a box before and after it, and those boxes
  // take up space without being glyphs, so counting items instead of glyphs would shift the tags
  // behind them.
  pills[0].start = 3;
  pills[0].end = 7;
  const auto layout =
      system.layout_keyed({.text = text, .font = font_of(14), .scale = 1, .pills = pills});
  ASSERT_EQ(layout->boxes().size(), 2u);
  ASSERT_GT(layout->boxes()[0].width, 5);
  std::vector<std::uint32_t> want;
  // Spaces give no quad, so the expected tags are 0, 1, 3, 4, 5, 6, 8, 9, 11, 12 and 13.
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') want.push_back(i);
  }
  // The first round fills the cache entry and the second draws from it, so the tags are checked
  // both when made and when replayed.
  for (int frame = 0; frame < 2; ++frame) {
    system.begin_frame_pinned(0);
    const auto quads = draw_both(system, layout, {3, 4}, true);
    std::vector<std::uint32_t> tags;
    for (const GlyphQuad& q : quads) tags.push_back(q.tag);
    EXPECT_EQ(tags, want);
  }
}

TEST(GlyphCache, EntriesByInkSetScaleAndBypass) {
  TextSystem system({}, {"Inter", "monospace"});
  const auto layout = system.layout_rich("Cached glyphs", {}, font_of(13), 1, std::nullopt);
  auto& cache = system.glyph_cache();
  system.begin_frame_pinned(0);
  draw_both(system, layout, {0, 10}, false);
  ASSERT_EQ(cache.entries.size(), 1u);
  // Another ink set is another entry.
  system.set_glyph_inks({1, 1, 1, 1}, {});
  draw_both(system, layout, {0, 10}, false);
  EXPECT_EQ(cache.entries.size(), 2u);
  // Scale 2 in the frame that used the entry at scale 1 bypasses it; so does the next frame.
  for (int frame = 0; frame < 2; ++frame) {
    draw_both(system, layout, {0, 10}, false, 2);
    ASSERT_EQ(cache.entries.size(), 2u);
    // A layout drawn at two scales in turn keeps the entry of the first scale. Refilling at once
    // would make the two draws evict each other's glyphs in each frame.
    for (const auto& [key, entry] : cache.entries) EXPECT_EQ(entry.scale, 1.0f);
    system.begin_frame_pinned(0);
  }
  // Two frames later the entry is refilled for the new scale.
  system.begin_frame_pinned(0);
  draw_both(system, layout, {0, 10}, false, 2);
  const gc::Key key{layout->serial(), quarl::fnv1a64(system.smoothing().levels),
                    system.smoothing().flags()};
  ASSERT_TRUE(cache.entries.contains(key));
  EXPECT_EQ(cache.entries.at(key).scale, 2.0f);
  // The running byte total must equal the summed cost of the entries. Trimming decides by that
  // total, so a refill that forgot to subtract the old cost would make the cache trim too early
  // from then on.
  std::uint64_t cost = 0;
  for (const auto& [k, entry] : cache.entries) cost += entry.cost();
  EXPECT_EQ(cache.bytes, cost);
}

TEST(GlyphCache, UnmovedGlyphsNeedNoLookupAndMovedOnesResolveOnce) {
  TextSystem system({}, {"Inter", "monospace"});
  const auto layout =
      system.layout_rich("Subpixel", {}, font_of(9), 1, std::nullopt);  // 4 bins at 9 px
  system.begin_frame_pinned(0);
  const auto first = draw_both(system, layout, {10, 20}, false);
  ASSERT_FALSE(first.empty());
  // With the atlas map emptied, an unmoved redraw still draws every glyph: no lookup was made.
  auto& atlas = system.glyph_atlas();
  // This clears the map from keys to places but leaves the pages alone, so coordinates already
  // held by the cache stay valid. Any lookup would put an entry back into the map, which turns the
  // map into a detector.
  atlas.glyphs.clear();
  std::vector<GlyphQuad> again;
  system.glyphs_in_band_cached(layout, {10, 20}, false, again, 1, -INFINITY, INFINITY);
  EXPECT_TRUE(same_quads(first, again));
  EXPECT_TRUE(atlas.glyphs.empty());
  // A third of a pixel changes the bins: every glyph goes through the rasteriser once.
  std::vector<GlyphQuad> moved;
  // At 9 pixels there are four bins. The origin's shift of 1/3 is more than a quarter pixel, so
  // the glyphs leave the bins they were resolved for and need new images.
  system.glyphs_in_band_cached(layout, {10 + 1 / 3.0f, 20}, false, moved, 1, -INFINITY, INFINITY);
  const std::size_t resolved = atlas.glyphs.size();
  EXPECT_GT(resolved, 0u);
  // Emptied again, so that the repeated draw at the moved position proves that the new places were
  // kept as well.
  atlas.glyphs.clear();
  std::vector<GlyphQuad> moved_again;
  system.glyphs_in_band_cached(layout, {10 + 1 / 3.0f, 20}, false, moved_again, 1, -INFINITY,
                               INFINITY);
  EXPECT_TRUE(same_quads(moved, moved_again));
  EXPECT_TRUE(atlas.glyphs.empty());
  // A new page anywhere moves the atlas clock: every glyph state falls back.
  const std::uint64_t clock = atlas.clock();
  // Two images of this size are put in to force a further page, and the assertion on the clock
  // confirms that it happened. The fill value has no importance.
  std::vector<std::uint8_t> big(2000 * 2000, 255);
  ASSERT_TRUE(atlas.put(2000, 2000, big, 0, 0));
  ASSERT_TRUE(atlas.put(2000, 2000, big, 0, 0));
  ASSERT_NE(atlas.clock(), clock);
  std::vector<GlyphQuad> after;
  system.glyphs_in_band_cached(layout, {10 + 1 / 3.0f, 20}, false, after, 1, -INFINITY, INFINITY);
  // The same number of images as before is back in the map, so each distinct glyph image was
  // looked up once more. The layout itself was not needed anew.
  EXPECT_EQ(atlas.glyphs.size(), resolved);
  EXPECT_EQ(after.size(), moved.size());
}

TEST(GlyphCache, DroppedLayoutsAndTheirAddressesNeverServeAgain) {
  TextSystem system({}, {"Inter", "monospace"});
  auto& cache = system.glyph_cache();
  system.begin_frame_pinned(0);
  auto a = system.layout_rich("first layout text", {}, font_of(13), 1, std::nullopt);
  draw_both(system, a, {0, 12}, true);
  const std::uint64_t serial = a->serial();
  const void* address = a.get();
  a = nullptr;
  system.drop_shaped();  // the layout cache lets go too
  // A new layout, quite possibly at the same address, is drawn in the same frame.
  auto b = quarl::make_rc<Layout>(
      *system.layout_rich("other words here", {}, font_of(13), 1, std::nullopt));
  // Entries are found by serial and not by address. Otherwise a new layout placed where the old
  // one had been could be drawn with the dead layout's glyphs.
  EXPECT_NE(b->serial(), serial);
  (void)address;
  draw_both(system, b, {0, 12}, true);
  // The dead layout's entry still counts here, since entries are retired at the start of a frame
  // and not at the moment a layout dies.
  EXPECT_EQ(cache.entries.size(), 2u);
  // The next frame start retires the dead entry into the spare, whose storage the next miss takes.
  system.begin_frame_pinned(0);
  EXPECT_EQ(cache.entries.size(), 1u);
  system.drop_shaped();
  b = nullptr;
  system.begin_frame_pinned(0);
  EXPECT_TRUE(cache.entries.empty());
  ASSERT_TRUE(cache.spare.has_value());
  // The capacity is noted so that the next entry can be recognised as using this very storage. One
  // glyph fits into it without growing, so an equal capacity afterwards means that nothing was
  // allocated afresh.
  const std::size_t capacity = cache.spare->glyphs.capacity();
  EXPECT_GT(capacity, 0u);
  auto c = system.layout_rich("x", {}, font_of(13), 1, std::nullopt);
  draw_both(system, c, {0, 12}, false);
  EXPECT_FALSE(cache.spare.has_value());
  EXPECT_EQ(cache.entries.begin()->second.glyphs.capacity(), capacity);
  EXPECT_EQ(cache.bytes, cache.entries.begin()->second.cost());
}

// Frames with no layout dropped leave the entries alone; a layout dropped on another thread, or
// changed in place, still loses its entry at the next frame start.
TEST(GlyphCache, EntriesOfLayoutsDroppedAnywhereGoAtTheNextFrame) {
  TextSystem system({}, {"Inter", "monospace"});
  auto& cache = system.glyph_cache();
  // Copying makes the returned handle the only owner. Without the copy the system's layout cache
  // would keep the object alive, and dropping the handle would not count as a drop.
  const auto fresh = [&](const char* text) {
    return quarl::make_rc<Layout>(*system.layout_rich(text, {}, font_of(13), 1, std::nullopt));
  };
  system.begin_frame_pinned(0);
  Rc<Layout> kept = fresh("kept words"), other = fresh("other words"), renewed = fresh("renewed");
  for (const Rc<Layout>* l : {&kept, &other, &renewed}) draw_both(system, *l, {0, 12}, false);
  ASSERT_EQ(cache.entries.size(), 3u);
  for (int frame = 0; frame < 3; ++frame) system.begin_frame_pinned(0);
  EXPECT_EQ(cache.entries.size(), 3u);
  // The handle is moved into the thread and released there, and the join completes before the next
  // frame starts. The release has to be noticed although it did not happen on the drawing thread.
  std::thread([dropped = std::move(other)]() mutable { dropped = nullptr; }).join();
  system.begin_frame_pinned(0);
  EXPECT_EQ(cache.entries.size(), 2u);
  // The layout lives on under a new serial, so its old entry can no longer be found by any draw.
  // It must go like the entry of a dead layout, or it would occupy memory for as long as the
  // layout exists.
  renewed->renew_serial();
  system.begin_frame_pinned(0);
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.entries.begin()->first.layout, kept->serial());
}

TEST(GlyphCache, LargeEntriesResetAndManyEntriesTrim) {
  TextSystem system({}, {"Inter", "monospace"});
  auto& cache = system.glyph_cache();
  // 40,000 glyphs over 400 lines: drawn whole once, then one line of it is all the entry holds.
  std::string text;
  for (int line = 0; line < 400; ++line) text += std::string(100, 'i') + "\n";
  const auto layout = system.layout_rich(text, {}, font_of(6), 1, std::nullopt);
  ASSERT_EQ(layout->lines().size(), 400u);
  system.begin_frame_pinned(0);
  std::vector<GlyphQuad> out;
  system.glyphs_in_band_cached(layout, {0, 0}, false, out, 1, -INFINITY, INFINITY);
  auto& entry = cache.entries.begin()->second;
  ASSERT_GE(entry.glyphs.size(), 40000u);
  // Each line records a half-open range of indices into the entry's glyphs, so the difference is
  // the line's glyph count.
  const std::uint32_t per_line = entry.lines[7].second - entry.lines[7].first;
  const auto& l7 = layout->lines()[7];
  out.clear();
  system.glyphs_in_band_cached(layout, {0, 0}, false, out, 1, l7.top + 1, l7.top + 2);
  EXPECT_EQ(entry.glyphs.size(), per_line);
  EXPECT_EQ(entry.lines[7], (std::pair<std::uint32_t, std::uint32_t>{0, per_line}));
  EXPECT_EQ(entry.lines[6].first, gc::Entry::kNotBuilt);
  // 5,000 small entries: too many, however few bytes; the oldest go until 3,072 remain.
  auto alive = std::make_shared<const char>(0);
  for (std::uint64_t i = 0; i < 5000; ++i) {
    gc::Entry e;
    e.layout = alive;
    e.stamp = i;
    // Entries inserted by hand bypass the cache's own bookkeeping, so their cost is added here. It
    // is read before the move, because the moved-from entry may have lost its storage.
    cache.bytes += e.cost();
    cache.entries.emplace(gc::Key{1'000'000 + i, 0, 7}, std::move(e));
  }
  system.begin_frame_pinned(0);
  EXPECT_EQ(cache.entries.size(), 3072u);
  // The stamps run from 0 to 4999, so keeping the newest 3,072 leaves 1928 and above. A lower
  // stamp among the survivors would mean that the order of removal ignored age.
  for (const auto& [key, e] : cache.entries)
    EXPECT_GE(e.stamp, 5000u - 3072);  // the real entry was oldest
  // Bytes alone trim too: down to 6 MiB.
  for (std::uint64_t i = 0; i < 20; ++i) {
    gc::Entry e;
    e.layout = alive;
    // Cost counts reserved space and not glyphs in use, so an empty but reserved vector is enough.
    // Twenty of these come to 11.2 million bytes, against a trim target of 6,291,456.
    e.glyphs.reserve(10000);  // 560,000 bytes
    // With the current frame as stamp these are the newest entries, so the trim has to take from
    // them too once the older small ones are gone.
    e.stamp = cache.frame;
    cache.bytes += e.cost();
    cache.entries.emplace(gc::Key{2'000'000 + i, 0, 7}, std::move(e));
  }
  ASSERT_GT(cache.bytes, gc::kMaxBytes);
  system.begin_frame_pinned(0);
  EXPECT_LE(cache.bytes, gc::kTrimBytes);
  std::uint64_t cost = 0;
  for (const auto& [k, e] : cache.entries) cost += e.cost();
  EXPECT_EQ(cache.bytes, cost);
}

// Layouts made, drawn at fractional offsets, re-broken and dropped at random over many frames.
// An unchanged text drawn where it was reuses its lines' quantised positions; every step here
// changes what they were kept for (the origin, the glyph offset, lines first drawn later, a
// move and back) and must still match the uncached emission.
TEST(GlyphCache, KeptPositionsHoldOnlyWhereTheyWereTaken) {
  TextSystem system({}, {"Inter", "monospace"});
  const auto layout =
      system.layout_rich("Kept positions over several lines of a text here", {}, font_of(9), 1, 70);
  ASSERT_GT(layout->lines().size(), 2u);
  // The top of the second line is used to split the layout: a band that ends just above it draws
  // the first line, and one that starts there draws the rest.
  const float second = layout->lines()[1].top;
  struct Step {
    std::array<float, 2> origin, offset;
    float top, bottom;
  };
  const Step steps[] = {
      {{10, 20}, {0, 0}, -INFINITY, second - 1},  // the first line only
      {{10, 20}, {0, 0}, -INFINITY, INFINITY},    // kept, and the rest for the first time
      {{10, 20}, {0, 0}, -INFINITY, INFINITY},
      {{10.3f, 20}, {0, 0}, -INFINITY, INFINITY},  // moved by a fraction
      {{10, 20}, {0, 0}, -INFINITY, INFINITY},     // and back
      {{10, 20}, {0.25f, 0.5f}, -INFINITY, INFINITY},
      {{10, 20}, {0.25f, 0.5f}, second, INFINITY},
      {{10, 20}, {0, 0}, -INFINITY, INFINITY},
      {{10, 21.5f}, {0, 0}, -INFINITY, INFINITY},
  };
  // The second round begins with positions kept from the last step of the first, at y = 21.5, so
  // its first step already has to notice a moved origin.
  for (int frame = 0; frame < 2; ++frame) {
    system.begin_frame_pinned(0);
    for (const Step& s : steps) {
      system.glyph_offset = s.offset;
      std::vector<GlyphQuad> cached, plain;
      system.glyphs_in_band_cached(layout, s.origin, false, cached, 1, s.top, s.bottom);
      system.glyphs_in_band(*layout, s.origin, false, plain, 1, s.top, s.bottom);
      ASSERT_FALSE(plain.empty());
      EXPECT_TRUE(same_quads(cached, plain))
          << "frame " << frame << " at " << s.origin[0] << "," << s.origin[1] << " offset "
          << s.offset[0] << "," << s.offset[1] << " from " << s.top;
    }
  }
  system.glyph_offset = {0, 0};
}

TEST(GlyphCache, SeededChurnMatchesUncachedEmission) {
  TextSystem system({}, {"Inter", "monospace"});
  auto& cache = system.glyph_cache();
  // The fixed seed gives the same sequence in each run, so a failure can be repeated. Adding or
  // removing a call to the generator changes everything that follows it.
  std::mt19937 rng(20261216);
  // Greek and Hebrew words bring in other scripts and right-to-left runs, so the visual order of
  // glyphs is not always the order of the text.
  const std::vector<std::string> words = {"glyph", "cache", "layout", "frame", "pill",
                                          "atlas", "ink",   "Ω",      "שלום"};
  auto random_text = [&] {
    std::string t;
    const int n = 2 + int(rng() % 10);
    for (int i = 0; i < n; ++i) t += words[rng() % words.size()] + (rng() % 7 == 0 ? "\n" : " ");
    return t;
  };
  std::vector<std::pair<std::string, Rc<Layout>>> live;
  for (int frame = 0; frame < 60; ++frame) {
    system.begin_frame_pinned(0);
    // These limits are checked straight after the frame start, since that is where trimming and
    // the removal of dead entries take place. During a frame the cache may pass them for a while.
    ASSERT_LE(cache.entries.size(), gc::kMaxEntries);
    ASSERT_LE(cache.bytes, gc::kMaxBytes);
    for (const auto& [key, entry] : cache.entries) ASSERT_FALSE(entry.layout.expired());
    const int actions = 1 + int(rng() % 6);
    for (int a = 0; a < actions; ++a) {
      // Of ten outcomes, three make a layout, two drop one, two re-break one and three change the
      // ink. An empty list always makes one, which also keeps the modulo below from dividing by
      // zero.
      const unsigned what = rng() % 10;
      if (what < 3 || live.empty()) {
        const std::string t = random_text();
        live.emplace_back(t, system.layout_rich(t, {}, font_of(9 + float(rng() % 8)), 1,
                                                60 + float(rng() % 200)));
      } else if (what < 5) {
        live.erase(live.begin() + std::ptrdiff_t(rng() % live.size()));
      } else if (what < 7) {
        // Re-broken at another width: in place when the cache and this list held the only handles.
        auto& [t, l] = live[rng() % live.size()];
        // An empty layout has no run to read the size from, so 12 is taken. Otherwise the size is
        // kept, so that the width is the one thing that changes.
        const float size = l->runs().empty() ? 12 : l->runs()[0].size;
        if (rng() % 2 == 0) l = nullptr;  // lets the layout cache break its own copy in place
        l = system.layout_rich(t, {}, font_of(size), 1, 60 + float(rng() % 200));
      } else {
        system.set_glyph_inks({float(rng() % 2), 0, 0, 1}, {});
      }
    }
    system.end_commit();
    for (const auto& [t, l] : live) {
      // Sevenths and elevenths of a pixel do not line up with the quantising bins, so the origins
      // fall at varied places within a pixel.
      const std::array<float, 2> origin{float(rng() % 400) / 7, float(rng() % 400) / 11};
      const bool tags = rng() % 2 == 0;
      const float scale = rng() % 5 == 0 ? 2 : 1;
      const float top = rng() % 3 == 0 ? float(rng() % 40) : -INFINITY;
      draw_both(system, l, origin, tags, scale, top, top + 30);
    }
  }
  EXPECT_GT(cache.frame, 0u);
}

}  // namespace

namespace {

namespace glyph_run = quarl::text::run;

// The caller supplies the key and answers for it: equal keys are taken to mean equal text, and the
// contents are not compared.
glyph_run::RunText run_text(std::string text, std::uint64_t key) {
  return {quarl::make_rc<const std::string>(std::move(text)), key};
}

TEST(RunLayout, StopsByGrapheme) {
  TextSystem system({}, {"Inter", "monospace"});
  const auto font = font_of(15);
  // Empty: only the final stop.
  const auto empty = system.run_layout(run_text("", 1), font, 1);
  ASSERT_EQ(empty->stops.size(), 1u);
  EXPECT_EQ(empty->stops[0].byte, 0u);
  EXPECT_EQ(empty->stops[0].first_glyph, 0u);
  // The final stop stands at the width rounded up to a whole pixel. The small subtraction keeps a
  // width such as 8.0001, which is 8 apart from rounding, from becoming 9.
  EXPECT_EQ(empty->stops[0].x, std::ceil(empty->layout->width() - 0.001f));
  // The last stop marks an end and starts no grapheme, so asking for its position gives nothing,
  // here and for the end of the longer text below.
  EXPECT_FALSE(empty->x(0));
  // "e" with a combining acute is one grapheme of three bytes.
  const std::string text =
      "ae\xCC\x81"
      "b \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D!";
  const auto r = system.run_layout(run_text(text, 2), font, 1);
  std::vector<std::uint32_t> bytes;
  for (const auto& s : r->stops) bytes.push_back(s.byte);
  EXPECT_EQ(bytes,
            (std::vector<std::uint32_t>{0, 1, 4, 5, 6, 8, 10, 12, 14, std::uint32_t(text.size())}));
  EXPECT_EQ(r->x(0), 0.0f);
  for (std::uint32_t inside : {2u, 3u, 7u, std::uint32_t(text.size())})
    EXPECT_FALSE(r->x(inside)) << inside;
  // The final stop closes the glyph ranges: the glyphs of stop i run from its first_glyph up to
  // that of stop i + 1, so no special case is needed for the last grapheme.
  EXPECT_EQ(r->stops.back().first_glyph, r->glyphs.size());
  // Every stop's x is the smallest pen of the clusters starting in its grapheme, in 64ths.
  std::vector<float> pens(bytes.size() - 1, INFINITY);
  for (const auto& line : r->layout->lines()) {
    for (const auto& item : line.items) {
      if (item.run == quarl::text::engine::Cluster::kNone) continue;
      // An odd bidi level means right to left. Clusters are stored in text order, so the pen walks
      // such a run from its last cluster to its first to go from left to right on screen.
      const bool rtl = (r->layout->runs()[item.run].level & 1) != 0;
      float pen = line.offset + item.x;
      for (std::size_t n = 0; n < item.cluster_end - item.cluster_begin; ++n) {
        const auto& c =
            r->layout->clusters()[rtl ? item.cluster_end - 1 - n : item.cluster_begin + n];
        // Finds the last stop at or before the cluster's first byte. The final stop is left out of
        // the search because pens has no slot for it. A cluster starting at byte 8 gives the index
        // of stop 8, which is 5.
        const std::size_t g =
            std::upper_bound(bytes.begin(), bytes.end() - 1, c.start) - bytes.begin() - 1;
        pens[g] = std::min(pens[g], pen);
        pen += c.advance;
      }
    }
  }
  for (std::size_t i = 0; i + 1 < r->stops.size(); ++i) {
    EXPECT_EQ(r->stops[i].x * 64, std::round(r->stops[i].x * 64));
    // Rounding to the nearest 64th can move a position by at most half of one, which is 1/128.
    EXPECT_NEAR(r->stops[i].x, pens[i], 1 / 128.0) << i;
  }
  // The Hebrew run reads right to left: its first letter stands right of its last.
  EXPECT_GT(*r->x(6), *r->x(12));
  // Keys, not contents, tell run texts apart; the same key, font and scale hit the cache.
  EXPECT_FALSE(
      quarl::Rc<glyph_run::RunLayout>::ptr_eq(system.run_layout(run_text(text, 3), font, 1), r));
  EXPECT_TRUE(
      quarl::Rc<glyph_run::RunLayout>::ptr_eq(system.run_layout(run_text("other", 2), font, 1), r));
  EXPECT_FALSE(
      quarl::Rc<glyph_run::RunLayout>::ptr_eq(system.run_layout(run_text(text, 2), font, 2), r));
  system.drop_shaped();
  EXPECT_TRUE(system.run_layouts().empty());
}

TEST(RunLayout, LigatureGraphemesRepeatThePreviousStop) {
  TextSystem system({}, {"Inter", "monospace"});
  // Lam and alef join into one ligature cluster: the alef's grapheme starts no cluster.
  const auto r = system.run_layout(run_text("\xD9\x84\xD8\xA7", 9), font_of(20), 1);
  ASSERT_EQ(r->stops.size(), 3u);
  ASSERT_EQ(r->layout->clusters().size(), 1u);
  EXPECT_EQ(r->stops[1].x, r->stops[0].x);
  // The alef's range starts where it ends, so asking for that grapheme's glyphs yields none and
  // the ligature is not drawn twice.
  EXPECT_EQ(r->stops[1].first_glyph, r->stops[2].first_glyph);  // every glyph is the lam's
}

TEST(RunLayout, OneGraphemeDrawsItsOwnGlyphs) {
  TextSystem system({}, {"Inter", "monospace"});
  const std::string text = "Ward 7";
  const auto r = system.run_layout(run_text(text, 4), font_of(16), 1);
  std::vector<GlyphQuad> whole;
  system.glyphs_for_layout(*r->layout, {10, 20}, true, whole);
  // The count of five for six letters of text is what lets k step through the whole line in
  // parallel with the bytes below.
  ASSERT_EQ(whole.size(), 5u);  // the space draws nothing
  std::size_t k = 0;
  for (std::uint32_t byte = 0; byte < text.size(); ++byte) {
    std::vector<GlyphQuad> one;
    system.glyphs_in(*r, byte, {10, 20}, one);
    if (text[byte] == ' ') {
      EXPECT_TRUE(one.empty());
      continue;
    }
    ASSERT_EQ(one.size(), 1u) << byte;
    EXPECT_EQ(one[0].tag, byte);
    // A grapheme starts from its stop, which is rounded to 64ths, while the whole line uses the
    // exact pen. The two can fall on different sides of a bin or pixel edge, so x may differ by
    // one pixel; y has no such source of difference.
    EXPECT_NEAR(one[0].x, whole[k].x, 1);
    EXPECT_EQ(one[0].y, whole[k].y);
    ++k;
  }
  std::vector<GlyphQuad> none;
  // The end of the text and a byte far past it both draw nothing instead of reading beyond the
  // stops.
  system.glyphs_in(*r, std::uint32_t(text.size()), {0, 0}, none);
  system.glyphs_in(*r, 99, {0, 0}, none);
  EXPECT_TRUE(none.empty());
  // Unused run layouts age out with the other layout caches once they pass the byte budget.
  for (int i = 0; i < 3; ++i) system.end_commit();
  EXPECT_EQ(system.run_layouts().size(), 1u);
}

}  // namespace

namespace {

// A test-only CPU compositor: glyph quads over a white RGB canvas, atlas coverage tinted by the
// quad's ink, colour glyphs blended from their straight-alpha images.
struct Canvas {
  std::uint32_t width, height;
  std::vector<std::uint8_t> rgb;
  Canvas(std::uint32_t w, std::uint32_t h)
      : width(w), height(h), rgb(std::size_t{w} * h * 3, 255) {}
  void blend(std::int64_t x, std::int64_t y, std::array<std::uint8_t, 3> c, std::uint32_t alpha) {
    // Coordinates are signed so that quads may hang over the left or top edge; such pixels are
    // dropped here and callers need no clipping.
    if (x < 0 || y < 0 || x >= width || y >= height || alpha == 0) return;
    std::uint8_t* p = &rgb[(std::size_t(y) * width + std::size_t(x)) * 3];
    for (int k = 0; k < 3; ++k)
      p[k] = static_cast<std::uint8_t>((c[k] * alpha + p[k] * (255 - alpha) + 127) / 255);
  }
};

void composite(Canvas& canvas, TextSystem& system, const std::vector<GlyphQuad>& quads,
               const std::vector<std::array<std::uint8_t, 3>>& inks) {
  const auto& pages = system.glyph_atlas().pages();
  for (const GlyphQuad& q : quads) {
    const auto x0 = std::int64_t(q.x), y0 = std::int64_t(q.y);
    if (q.color == 0) {
      // The v coordinate runs through all pages as if they were stacked, so the quotient by the
      // page size is the page and the remainder the row in it. The u coordinate is the column
      // directly.
      const std::size_t page = std::size_t(q.v) / quarl::text::atlas::kPageSize;
      const std::size_t row = std::size_t(q.v) % quarl::text::atlas::kPageSize,
                        col = std::size_t(q.u);
      const auto bytes = pages[page].bytes();
      for (std::uint32_t j = 0; j < std::uint32_t(q.h); ++j) {
        for (std::uint32_t i = 0; i < std::uint32_t(q.w); ++i) {
          // The coverage byte serves as alpha and the colour comes from the quad's ink index, so
          // the list of inks needs an entry for each index the quads use, the base ink first.
          canvas.blend(x0 + i, y0 + j, inks[q.ink],
                       bytes[(row + j) * quarl::text::atlas::kPageSize + col + i]);
        }
      }
    } else {
      system.color_glyphs()[q.color - 1].with_frame([&](const quarl::pixels::Frame& f) {
        for (std::uint32_t j = 0; j < f.height; ++j) {
          for (std::uint32_t i = 0; i < f.width; ++i) {
            const std::uint8_t* p = &f.rgba[(std::size_t(j) * f.width + i) * 4];
            // The image brings its own colour and the ink is not used. The pixel's alpha can be
            // applied directly because the channels are not premultiplied.
            canvas.blend(x0 + i, y0 + j, {p[0], p[1], p[2]}, p[3]);
          }
        }
      });
    }
  }
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied without a branch. Inverting the value before and after the loop is part of the
    // CRC that PNG prescribes, and it lets a result be passed back in to continue.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// An 8-bit RGB PNG with unfiltered rows in stored deflate blocks: simple, and byte-stable.
std::vector<std::uint8_t> png(const Canvas& c) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < c.height; ++y) {
    // PNG expects a filter number in front of each row; 0 means that the bytes follow unchanged.
    raw.push_back(0);
    raw.insert(raw.end(), c.rgb.begin() + std::ptrdiff_t(std::size_t(y) * c.width * 3),
               c.rgb.begin() + std::ptrdiff_t(std::size_t(y + 1) * c.width * 3));
  }
  // These two bytes are the zlib header that has to precede the deflate data.
  std::vector<std::uint8_t> z = {0x78, 0x01};
  // A stored block keeps its length in 16 bits, so 65,535 bytes is the most one can hold. For the
  // 280-pixel canvas a row takes 841 bytes, so a block ends in the middle of a row, which the
  // format allows.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // The first byte marks the last block, and its other bits at zero mean stored data. The length
    // follows with its low byte first, and then its complement as a check.
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.insert(z.end(),
             {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
    if (raw.empty()) break;
  }
  // Adler-32 is computed over the uncompressed rows, filter bytes included. Unlike the block
  // lengths it is written with its high byte first.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  const std::uint32_t adler = (b << 16) | a;
  z.insert(z.end(), {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8),
                     std::uint8_t(adler)});
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&](const char* kind, const std::vector<std::uint8_t>& body) {
    const auto n = std::uint32_t(body.size());
    out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                           std::uint8_t(n)});
    // The checksum covers the four letters of the type as well as the body, while the length
    // written before counts the body alone.
    std::vector<std::uint8_t> typed(kind, kind + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    const std::uint32_t crc = crc32(typed);
    out.insert(out.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                           std::uint8_t(crc)});
  };
  const std::uint32_t w = c.width, h = c.height;
  // After width and height come 8 bits per channel, colour type 2 for RGB, and zeros for the
  // standard compression, the standard filtering and no interlacing.
  chunk("IHDR", {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8),
                 std::uint8_t(w), std::uint8_t(h >> 24), std::uint8_t(h >> 16),
                 std::uint8_t(h >> 8), std::uint8_t(h), 8, 2, 0, 0, 0});
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

// The pixels of a PNG written by png() above.
std::vector<std::uint8_t> unpng(const std::vector<std::uint8_t>& file, std::uint32_t width) {
  // This reads back stored blocks and unfiltered rows and nothing else. A golden saved again by
  // another program, with real compression, could not be read this way. The checksums are passed
  // over without being compared.
  std::vector<std::uint8_t> z, raw, rgb;
  // The 8-byte signature is skipped. Each chunk then takes 12 bytes besides its body: length, type
  // and checksum.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t n =
        (std::size_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (std::string(file.begin() + std::ptrdiff_t(at + 4), file.begin() + std::ptrdiff_t(at + 8)) ==
        "IDAT") {
      z.insert(z.end(), file.begin() + std::ptrdiff_t(at + 8),
               file.begin() + std::ptrdiff_t(at + 8 + n));
    }
    at += 12 + n;
  }
  // Reading starts behind the two zlib header bytes and stops at the block marked last, which
  // keeps the trailing Adler sum from being taken for another block.
  for (std::size_t at = 2; at + 5 <= z.size();) {
    const std::size_t n = z[at + 1] | (z[at + 2] << 8);
    raw.insert(raw.end(), z.begin() + std::ptrdiff_t(at + 5),
               z.begin() + std::ptrdiff_t(at + 5 + n));
    const bool last = z[at] & 1;
    at += 5 + n;
    if (last) break;
  }
  for (std::size_t row = 0; (row + 1) * (width * 3 + 1) <= raw.size(); ++row) {
    // The added 1 steps over the row's filter byte, so the result holds colour channels alone and
    // its length is width * 3 * height.
    const auto begin = raw.begin() + std::ptrdiff_t(row * (width * 3 + 1) + 1);
    rgb.insert(rgb.end(), begin, begin + width * 3);
  }
  return rgb;
}

std::vector<std::uint8_t> render_paragraph() {
  // A new system for each call means empty caches and a fresh atlas, so two calls with equal bytes
  // show that the result does not depend on what was drawn before.
  TextSystem system({}, {"Inter", "monospace"});
  const std::string text =
      "Quarl sets this paragraph in Inter: bold words, a red phrase, an emoji "
      "\xF0\x9F\x98\x80\xEF\xB8\x8F and "
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D in Hebrew, wrapped to the width.";
  std::vector<quarl::text::span::Span> spans(2);
  spans[0].start = static_cast<std::uint32_t>(text.find("bold"));
  // The lengths cover \"bold words\" and, below, \"a red phrase\". They are byte counts, so
  // changing the text means changing them too.
  spans[0].end = spans[0].start + 10;
  spans[0].weight = 700;
  spans[1].start = static_cast<std::uint32_t>(text.find("a red"));
  spans[1].end = spans[1].start + 12;
  spans[1].color = quarl::color::Color{0.8f, 0.02f, 0.02f, 1};
  quarl::tok::Font font;
  font.size = 15;
  const auto flat = quarl::text::span::flatten_spans(spans);
  const auto layout = system.layout_rich(text, flat, font, 1, 250);
  const quarl::color::Color ink{0.01f, 0.01f, 0.02f, 1};
  // The inks are set before the glyphs are emitted, because the level chosen from them decides
  // which image each quad refers to.
  system.set_glyph_inks(ink, flat);
  // The list follows the numbering of the quads: entry 0 for the base ink, then one entry per
  // flattened span. It has to be built from the same spans that were given to the layout, or the
  // colours would shift.
  std::vector<std::array<std::uint8_t, 3>> inks = {{20, 20, 30}};
  for (const auto& s : flat)
    inks.push_back(s.color ? std::array<std::uint8_t, 3>{230, 30, 30} : inks[0]);
  // The width leaves the 250-pixel text an inset of 10 on the left and 20 on the right, and the
  // height adds 10 above and 10 below.
  Canvas canvas(280, std::uint32_t(std::ceil(layout->height())) + 20);
  std::vector<GlyphQuad> quads;
  system.begin_frame_pinned(0);
  system.glyphs_in_band_cached(layout, {10, 10}, false, quads, 1, -INFINITY, INFINITY);
  EXPECT_TRUE(
      std::any_of(quads.begin(), quads.end(), [](const GlyphQuad& q) { return q.color != 0; }));
  composite(canvas, system, quads, inks);
  return png(canvas);
}

// Reviewed once (QUARL_UPDATE_GOLDENS=1 writes it anew); pngcheck reads what we wrote.
TEST(GlyphEmit, ParagraphComposedIntoAPngMatchesItsGolden) {
  const std::filesystem::path golden =
      OCULET_SOURCE_DIR "/framework/quarl/tests/goldens/paragraph.png";
  const auto first = render_paragraph();
  EXPECT_EQ(render_paragraph(), first);  // byte for byte
  // The process id in the name keeps test processes that run side by side from overwriting each
  // other's file.
  const auto tmp = std::filesystem::temp_directory_path() /
                   ("quarl_paragraph_" + std::to_string(::getpid()) + ".png");
  std::ofstream(tmp, std::ios::binary)
      .write(reinterpret_cast<const char*>(first.data()), std::streamsize(first.size()));
  // The exit status of an independent PNG checker confirms the chunk, checksum and deflate layout,
  // which reading the file with unpng alone would not. The tool has to be installed for this to
  // pass.
  EXPECT_EQ(std::system(("pngcheck -q " + tmp.string() + " > /dev/null").c_str()), 0);
  std::filesystem::remove(tmp);
  if (std::getenv("QUARL_UPDATE_GOLDENS") != nullptr) {
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(first.data()), std::streamsize(first.size()));
    GTEST_SKIP() << "golden written: " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  const std::vector<std::uint8_t> want((std::istreambuf_iterator<char>(in)), {});
  // This must equal the canvas width in render_paragraph, because unpng derives the row length
  // from it and not from the file's header.
  const std::uint32_t width = 280;
  const auto a = unpng(first, width), b = unpng(want, width);
  // Equal sizes at a fixed width mean equal heights, so a paragraph that wraps to another number
  // of lines fails here before pixels are compared.
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  // Small differences allowed: a changed rasteriser detail, not a changed paragraph.
  std::size_t off = 0;
  // A channel counts once it differs by more than 24 out of 255, and one channel in 500 may do so.
  // A canvas of 280 by 100 has 84,000 channels, of which 168 may be off.
  for (std::size_t i = 0; i < a.size(); ++i) off += std::abs(int(a[i]) - int(b[i])) > 24 ? 1 : 0;
  EXPECT_LE(off, a.size() / 500) << "channels differing by more than 24";
}

}  // namespace
