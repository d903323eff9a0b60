// The glyph pipeline: outline operations, the smoothing rasteriser, glyph emission and its cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "text/macos/outline.h"

namespace {

namespace sm = quarl::text::macos::smoothing;
using sm::Cmd;
using sm::Point;

sm::Outline square(bool counter_clockwise) {
  if (counter_clockwise) {
    return {Cmd::move({0, 0}), Cmd::line({10, 0}), Cmd::line({10, 10}), Cmd::line({0, 10}), Cmd::close()};
  }
  return {Cmd::move({0, 0}), Cmd::line({0, 10}), Cmd::line({10, 10}), Cmd::line({10, 0}), Cmd::close()};
}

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
      {"counter-clockwise", square(true),
       {Cmd::move({0, 0}), Cmd::line({10, 0}), Cmd::line({10.2, 0.2}), Cmd::line({10.2, 10.2}),
        Cmd::line({10, 10.4}), Cmd::line({0, 10.4}), Cmd::line({-0.2, 10.2}), Cmd::line({-0.2, 0.2}),
        Cmd::close()}},
      {"clockwise", square(false),
       {Cmd::move({10.2, 0.2}), Cmd::line({10.2, 10.2}), Cmd::line({10, 10.4}), Cmd::line({0, 10.4}),
        Cmd::line({-0.2, 10.2}), Cmd::line({-0.2, 0.2}), Cmd::line({0, 0}), Cmd::line({10, 0}),
        Cmd::close()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(sm::dilate(c.in, 0.2f), c.want);
  }
  EXPECT_LT(sm::signed_area(square(false)), 0);
  EXPECT_NEAR(sm::signed_area(square(true)), 100, 1e-9);
}

TEST(Outline, ReversalReversesEachCommand) {
  const sm::Outline in = {Cmd::move({0, 0}), Cmd::line({4, 0}), Cmd::quad({6, 2}, {4, 4}),
                          Cmd::cubic({3, 5}, {1, 5}, {0, 4}), Cmd::close(), Cmd::move({9, 9})};
  const sm::Outline want = {Cmd::move({0, 4}), Cmd::cubic({1, 5}, {3, 5}, {4, 4}), Cmd::quad({6, 2}, {4, 0}),
                            Cmd::line({0, 0}), Cmd::close()};
  EXPECT_EQ(sm::normalize::reversed(in), want);
  // The area of curves is exact: a quadratic bulge adds 2/3 of its control triangle.
  const sm::Outline bulge = {Cmd::move({0, 0}), Cmd::quad({1, -2}, {2, 0}), Cmd::close()};
  EXPECT_NEAR(sm::signed_area(bulge), 4.0 / 3, 1e-12);
}

TEST(Outline, DilatorClosesOpenContoursAndSkipsEmptyOnes) {
  const sm::Outline in = {Cmd::move({5, 5}), Cmd::move({0, 0}), Cmd::line({2, 0}), Cmd::line({2, 2}), Cmd::close()};
  const sm::Outline out = sm::dilate(in, 0.1f);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front().verb, Cmd::Verb::Move);
  EXPECT_EQ(out.front().p[0], (Point{0, 0}));
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const Cmd& c) { return c.verb == Cmd::Verb::Move; }), 1);
  // A contour left open is closed at the end.
  const sm::Outline open = sm::dilate({Cmd::move({0, 0}), Cmd::line({2, 0}), Cmd::line({2, 2})}, 0.1f);
  EXPECT_EQ(open.back().verb, Cmd::Verb::Close);
}

// Cubic with roots of the derivative at r1 and r2 (A = 1 after scaling).
sm::Cubic with_roots(double r1, double r2) {
  const double a = 1, b = -(r1 + r2) / 2, c = r1 * r2;
  const double p1 = c, p2 = b + 2 * c, p3 = a - 3 * p1 + 3 * p2;
  return {Point{0, 0}, Point{p1, 0}, Point{p2, 0}, Point{p3, 0}};
}
// Cubic with a single root t (A = 0, B = 1).
sm::Cubic single_root(double t) {
  const double p1 = -2 * t, p2 = 1 + 2 * p1;
  return {Point{0, 0}, Point{p1, 0}, Point{p2, 0}, Point{-3 * p1 + 3 * p2, 0}};
}

TEST(Outline, MonotonicPartsSplitAtExtremaOnly) {
  struct Case {
    const char* name;
    sm::Cubic cubic;
    int axis;
    std::size_t pieces;
  } cases[] = {
      {"x extremum", {Point{0, 0}, Point{10, 3}, Point{10, 6}, Point{0, 9}}, 0, 2},
      {"no y extremum", {Point{0, 0}, Point{10, 3}, Point{10, 6}, Point{0, 9}}, 1, 1},
      {"S in y", {Point{0, 0}, Point{3, 10}, Point{6, -10}, Point{9, 0}}, 1, 3},
      {"straight", {Point{0, 0}, Point{1, 1}, Point{2, 2}, Point{3, 3}}, 0, 1},
      {"root at 1e-11", single_root(1e-11), 0, 1},
      {"root at 0.99999999999", single_root(0.99999999999), 0, 1},
      {"root at 0.25", single_root(0.25), 0, 2},
      {"roots 1e-13 apart", with_roots(2e-10, 2e-10 + 1e-13), 0, 2},
      {"roots 1e-11 apart", with_roots(2e-10, 2e-10 + 1e-11), 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = sm::monotonic_parts(c.cubic, c.axis);
    ASSERT_EQ(parts.size(), c.pieces);
    EXPECT_EQ(parts.front()[0], c.cubic[0]);
    EXPECT_NEAR(parts.back()[3].x, c.cubic[3].x, 1e-9);
    EXPECT_NEAR(parts.back()[3].y, c.cubic[3].y, 1e-9);
    for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i][0], parts[i - 1][3]);
  }
  // Dilating a cubic emits one shifted piece per monotonic part.
  const sm::Outline s = sm::dilate({Cmd::move({0, 0}), Cmd::cubic({3, 10}, {6, -10}, {9, 0}), Cmd::close()}, 0.1f);
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const Cmd& c) { return c.verb == Cmd::Verb::Cubic; }), 3);
}

TEST(Outline, FlatteningBoundsTheSecondDifference) {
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
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const Cmd& x) { return x.verb == Cmd::Verb::Line; }),
              static_cast<long>(c.lines));
    for (const Cmd& x : out) EXPECT_TRUE(x.verb != Cmd::Verb::Quad && x.verb != Cmd::Verb::Cubic);
  }
  // A circle of radius 100 from four cubics: every chord stays within a quarter pixel of it.
  const double k = 100 * 0.5522847498;
  const sm::Outline circle = {Cmd::move({100, 0}),           Cmd::cubic({100, k}, {k, 100}, {0, 100}),
                              Cmd::cubic({-k, 100}, {-100, k}, {-100, 0}), Cmd::cubic({-100, -k}, {-k, -100}, {0, -100}),
                              Cmd::cubic({k, -100}, {100, -k}, {100, 0}),  Cmd::close()};
  const sm::Outline flat = sm::flatten::flatten(circle);
  EXPECT_GT(flat.size(), 40u);
  Point prev{100, 0};
  for (const Cmd& c : flat) {
    if (c.verb != Cmd::Verb::Line) continue;
    const Point p = c.p[0];
    EXPECT_NEAR(std::hypot(p.x, p.y), 100, 0.05);
    EXPECT_GT(std::hypot((p.x + prev.x) / 2, (p.y + prev.y) / 2), 100 - 0.25);
    prev = p;
  }
}

}  // namespace
