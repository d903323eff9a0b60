// The motion gate's series events over plain vectors: snaps, flashes either way, changes that land
// twice, and the distance off a path.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "motion_gate/check/series.h"

namespace motion_gate_series_test {
namespace {

namespace series = quarl::motion_gate::check::series;
using series::Vector;

using Values = std::vector<std::optional<float>>;

// The series under test have six components; the values go into the first and the rest stay 0. An
// empty value stays an absent frame instead of turning into a zero.
std::vector<std::optional<Vector>> along_first(const Values& values) {
  std::vector<std::optional<Vector>> out;
  for (const auto& v : values)
    out.push_back(v ? std::optional(Vector{*v, 0, 0, 0, 0, 0}) : std::nullopt);
  return out;
}

// Joins the series in time, so a position in the result is a frame number.
Values operator+(Values a, const Values& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Values held(float v, std::size_t n) { return Values(n, v); }

// From `from` (exclusive) to `to` (inclusive) in `n` equal steps.
Values ramp(float from, float to, std::size_t n) {
  Values out;
  // Counting from 1 leaves out `from`, which the held piece before it already ends on. After
  // held(0, 5), ramp(0, 1, 4) puts 0.25, 0.5, 0.75 and 1 on frames 5 to 8 with no still frame
  // between.
  for (std::size_t k = 1; k <= n; ++k)
    out.emplace_back(from + (to - from) * static_cast<float>(k) / static_cast<float>(n));
  return out;
}

std::vector<std::string> lines(const std::vector<series::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    out.push_back(fmt::format("{} @{} {}–{} {:.2f}", e.rule, e.frame, e.from, e.to, e.size));
  return out;
}

TEST(MotionGateSeries, EventsOfPlainSeries) {
  // The cases sit on both sides of these limits: two moves held 15 frames apart pair up and 16
  // apart do not, while a value out for 2 frames is a flash and one out for 30 is two snaps.
  const series::EventLimits limits = series::EventLimits::of(60, 0.04f);
  EXPECT_EQ(limits.max_gap, 15u);
  EXPECT_EQ(limits.flash_window, 24u);
  struct Case {
    const char* name;
    Values values;
    std::vector<std::string> want;
    // The weight scales a change for the threshold but not for the report: 0.5 at weight 2 is a
    // snap printed as 0.50, while 0.9 at weight 1 is silent.
    float weight = 1;
    std::optional<std::size_t> unweighted = std::nullopt;  // a frame whose change weighs 0
  };
  // In changes-twice @11 4–14, the first move fills frames 5 to 8 and the second 11 to 14. The
  // event is dated at the start of the second, runs from the last still frame before the first,
  // and its size of 2.00 covers both moves.
  const std::vector<Case> cases = {
      {"one jump", held(0, 10) + held(3, 10), {"snap @10 9–10 3.00"}},
      {"a jump under the snap threshold", held(0, 10) + held(0.9f, 10), {}},
      {"a jump weighted up to the snap threshold",
       held(0, 10) + held(0.5f, 10),
       {"snap @10 9–10 0.50"},
       2},
      {"out and back", held(0, 10) + held(2, 2) + held(0, 10), {"flash @10 9–13 2.00"}},
      {"out for a frame and back", held(0, 10) + held(2, 1) + held(0, 10), {"flash @10 9–12 2.00"}},
      {"out and back past the window",
       held(0, 10) + held(2, 30) + held(0, 10),
       {"snap @10 9–10 2.00", "snap @40 39–40 2.00"}},
      {"out, then on to a third place off the way",
       held(0, 10) + held(2, 2) + held(1, 10),
       {"flash @10 9–13 1.00"}},
      {"a drift out snapped back",
       held(0, 10) + ramp(0, 2, 10) + held(0, 10),
       {"flash @20 9–20 2.00"}},
      {"a ramp", held(0, 5) + ramp(0, 10, 20) + held(10, 5), {}},
      {"a zero-weight jump", held(0, 10) + held(3, 10), {}, 1, 10},
      {"an absent frame before the jump", held(0, 9) + Values{std::nullopt} + held(3, 10), {}},
      {"two moves the same way min_gap apart",
       held(0, 5) + ramp(0, 1, 4) + held(1, 2) + ramp(1, 2, 4) + held(2, 5),
       {"changes-twice @11 4–14 2.00"}},
      {"two moves one frame apart",
       held(0, 5) + ramp(0, 1, 4) + held(1, 1) + ramp(1, 2, 4) + held(2, 5),
       {}},
      {"two moves the rule's 15 frames apart",
       held(0, 5) + ramp(0, 1, 4) + held(1, 15) + ramp(1, 2, 4) + held(2, 5),
       {"changes-twice @24 4–27 2.00"}},
      {"two moves 16 frames apart",
       held(0, 5) + ramp(0, 1, 4) + held(1, 16) + ramp(1, 2, 4) + held(2, 5),
       {}},
      {"two moves opposite ways",
       held(0, 5) + ramp(0, 1, 4) + held(1, 2) + ramp(1, 0, 4) + held(0, 5),
       {}},
      {"two moves across an absent frame",
       held(0, 5) + ramp(0, 1, 4) + held(1, 1) + Values{std::nullopt} + ramp(1, 2, 4) + held(2, 5),
       {}},
      {"one frame", held(3, 1), {}},
  };
  for (const Case& c : cases) {
    const auto s = along_first(c.values);
    // An empty `unweighted` equals no frame number, so those cases use the same weight throughout.
    const auto weight = [&](std::size_t f) { return f == c.unweighted ? 0.0f : c.weight; };
    EXPECT_EQ(lines(series::events(s, limits, weight)), c.want) << c.name;
  }
}

TEST(MotionGateSeries, ChangesTwiceNeedTheSameDirection) {
  // Diagonal moves: the second at 45° to the first (cosine 0.707) pairs, at 46° it does not.
  const series::EventLimits limits = series::EventLimits::of(60, 0.04f);
  for (const auto& [degrees, pairs] : {std::pair{45.0f, true}, std::pair{46.0f, false}}) {
    const float rad = degrees * 3.14159265f / 180;
    // Five still frames, a move over four, two still frames and a second move over four: the
    // timing that pairs in the table above, so the angle alone decides here.
    std::vector<std::optional<Vector>> s(5, Vector{});
    for (int k = 1; k <= 4; ++k) s.push_back(Vector{0.25f * k, 0, 0, 0, 0, 0});
    s.insert(s.end(), 2, Vector{1, 0, 0, 0, 0, 0});
    // The second move starts from (1, 0) and covers a length of 1 at either angle, so turning it
    // changes neither its size nor its speed.
    for (int k = 1; k <= 4; ++k)
      s.push_back(Vector{1 + 0.25f * k * std::cos(rad), 0.25f * k * std::sin(rad), 0, 0, 0, 0});
    s.insert(s.end(), 5, s.back());
    const auto found = series::events(s, limits, [](std::size_t) { return 1.0f; });
    EXPECT_EQ(found.size(), pairs ? 1u : 0u) << degrees;
  }
}

TEST(MotionGateSeries, OffPath) {
  // The segment runs along the first component from 0 to 4. One point leaves it in the sixth
  // component, 3 past the end and 4 aside, so the distance of 5 needs all six. The last case has
  // no length and measures from 4 back to 1.
  const Vector a{0, 0, 0, 0, 0, 0}, b{4, 0, 0, 0, 0, 0};
  struct Case {
    Vector x, from, to;
    float want;
  };
  const Case cases[] = {
      {{2, 3, 0, 0, 0, 0}, a, b, 3},   // over the middle
      {{-3, 4, 0, 0, 0, 0}, a, b, 5},  // before the start: from the start
      {{7, 0, 0, 0, 0, 4}, a, b, 5},   // past the end: from the end
      {{3, 4, 0, 0, 0, 0}, a, a, 5},   // a segment of no length: from its point
      {{1, 0, 0, 0, 0, 0}, b, b, 3},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(series::off_path(c.x, c.from, c.to), c.want);
}

}  // namespace
}  // namespace motion_gate_series_test
