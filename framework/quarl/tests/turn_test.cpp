// Turned layers: the turn's map against exact fractions, bounding boxes, clips under nested turns
// and the layer records a turned element opens.
#include "runtime/state/turn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quarl_test/oracle.h"
#include "record_words.h"

namespace {

using quarl::render::Edges;
using quarl::render::Instance;
using quarl::render::kUnclipped;
using quarl::render::Vec4;
using quarl::runtime::turn::ClipState;
using quarl::runtime::turn::compose_turn;
using quarl::runtime::turn::Scope;
using quarl::runtime::turn::screen_clip_of;
using quarl::runtime::turn::Turn;
using quarl::runtime::turn::TurnGeometry;
using quarl_test::words;

// The float nearest to a quarter turn. Its cosine is not exactly 0, so boxes made with it are
// compared with a tolerance.
constexpr float kQuarter = std::numbers::pi_v<float> / 2;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A tolerance of 1e-4 absorbs the float rounding of coordinates in the hundreds. The name tells
// the table rows apart in a failure.
void expect_near(const Edges& got, const Edges& want, const char* name) {
  EXPECT_NEAR(got.left, want.left, 1e-4f) << name;
  EXPECT_NEAR(got.top, want.top, 1e-4f) << name;
  EXPECT_NEAR(got.right, want.right, 1e-4f) << name;
  EXPECT_NEAR(got.bottom, want.bottom, 1e-4f) << name;
}

TEST(Turn, ComposedTurnsBoxesAndClips) {
  // A parent turned a quarter about (50, 25) clipping to (0, 0)-(200, 200) holds the child.
  std::vector<Turn> turns;
  // The geometry is rect, pivot and clip. The second argument is the parent's index, where 0 means
  // no turn, so the indices returned count from 1 and turn i sits at turns[i - 1].
  const auto parent =
      compose_turn(turns, 0, true, {{0, 0, 100, 50}, {50, 25}, {0, 0, 200, 200}}, kQuarter);
  // An unturned element adds nothing to the list and passes on its parent's index and turn; the
  // geometry and angle given here have no effect.
  const auto plain = compose_turn(turns, parent.index, false, {}, 1.0f);
  const auto child =
      compose_turn(turns, parent.index, true, {{0, 0, 10, 10}, {5, 5}, {0, 0, 100, 10}}, kQuarter);
  // An angle of 0 still adds an entry, because the element is marked as turned.
  const auto unclipped_child = compose_turn(turns, parent.index, true, {{}, {7, 9}, kUnclipped}, 0);
  // Parent, child and the unclipped child; the plain one left no entry.
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(parent.index, 1u);
  EXPECT_EQ(plain.index, 1u);
  EXPECT_EQ(child.index, 2u);
  // Angle, pivot and rect stay the child's own values; the parent's turn shows up only in how
  // points are mapped.
  EXPECT_EQ(child.turn->angle, kQuarter);
  EXPECT_EQ(child.turn->pivot, (std::array<float, 2>{5, 5}));
  EXPECT_EQ(child.turn->rect, (quarl_motion::value::Rect{0, 0, 10, 10}));
  EXPECT_EQ(compose_turn(turns, 0, false, {}, 1.0f).turn, std::nullopt);

  struct Case {
    const char* name;
    Turn turn;
    Edges rect, want;
  };
  // The quarter about (50, 25) sends (x, y) to (75 - y, x - 25), so the box (0, 0) to (100, 50)
  // becomes (25, -25) to (75, 75). The child's own quarter about (5, 5) gives (10 - y, x) first.
  // Its clip is mapped by the parent's turn alone: (0, 0) to (100, 10) becomes (65, -25) to (75,
  // 75), then the parent's clip cuts the top to 0. The clip rows use an angle of 0 just to pass
  // the stored clip through bbox unchanged.
  for (const Case& c : {
           Case{"angle 0 is the identity",
                Turn::single(0, {13, -7}),
                {1, 2, 30, 40},
                {1, 2, 30, 40}},
           Case{"a quarter about the centre", *parent.turn, {0, 0, 100, 50}, {25, -25, 75, 75}},
           Case{"a parent's unturned child keeps its turn",
                *plain.turn,
                {0, 0, 100, 50},
                {25, -25, 75, 75}},
           // Half a turn in all: (x, y) goes to (75 - x, -15 - y).
           Case{"a turn inside a turn", *child.turn, {0, 0, 10, 10}, {65, -25, 75, -15}},
           // The inner clip under the parent's quarter turn, cut by the parent's clip at y = 0.
           Case{"the inner clip maps through and meets the outer",
                Turn::single(0, {}),
                child.turn->clip,
                {65, 0, 75, 75}},
           Case{"an unclipped inner clip is the outer one",
                Turn::single(0, {}),
                unclipped_child.turn->clip,
                {0, 0, 200, 200}},
       }) {
    expect_near(c.turn.bbox(c.rect), c.want, c.name);
  }
  // Each point of an angle-0 turn stays where it is, to the bit.
  const Turn zero = Turn::single(0, {123.25f, -8.5f});
  // A box without area is a single point, and the comparison is exact on purpose.
  EXPECT_EQ(zero.bbox({-3.5f, 7.25f, -3.5f, 7.25f}), (Edges{-3.5f, 7.25f, -3.5f, 7.25f}));
  // The returned turn and the list entry behind its index must agree.
  EXPECT_EQ(turns[1].clip, child.turn->clip);
}

TEST(Turn, ScreenClipInsideAndOutsideTurns) {
  std::vector<Turn> turns;
  compose_turn(turns, 0, true, {{0, 0, 100, 50}, {50, 25}, {10, 10, 60, 80}}, kQuarter);
  // Only a clip and a turn index are needed per node, so a small local type serves as the entry.
  struct Entry {
    Edges clip;
    std::uint32_t turn;
  };
  auto entry = [](Edges clip, std::uint32_t turn) { return Entry{clip, turn}; };
  // The list holds one turn, so index 1 is valid, 0 means none and 2 is past the end.
  std::vector entries{entry(kUnclipped, 1), entry({0, 0, 100, 50}, 1), entry({1, 2, 3, 4}, 0),
                      entry({1, 2, 3, 4}, 2), entry({0, 0, 100, 50}, 1)};
  entries[4].clip[0] = kNan;
  struct Case {
    const char* name;
    std::optional<std::size_t> node;
    Edges want;
  };
  // For the mapped row, (0, 0) to (100, 50) turns into (25, -25) to (75, 75), and the turn's clip
  // (10, 10) to (60, 80) cuts that to (25, 10) to (60, 75).
  for (const Case& c : {
           Case{"no node", std::nullopt, kUnclipped},
           Case{"a node past the entries", 5, kUnclipped},
           Case{"unclipped inside a turn: the turn's clip", 0, {10, 10, 60, 80}},
           Case{"clipped inside a turn: mapped and cut", 1, {25, 10, 60, 75}},
           Case{"outside any turn: its own", 2, {1, 2, 3, 4}},
           Case{"a turn past the list counts as none", 3, {1, 2, 3, 4}},
       }) {
    expect_near(screen_clip_of(c.node, entries, turns), c.want, c.name);
  }
  // A NaN side of the mapped clip loses to the turn's clip.
  const Edges nan_side = screen_clip_of(4, entries, turns);
  // The NaN left edge enters the sums for both mapped coordinates and could reach any side, so all
  // four are checked.
  EXPECT_FALSE(std::isnan(nan_side.left) || std::isnan(nan_side.top) ||
               std::isnan(nan_side.right) || std::isnan(nan_side.bottom));
}

TEST(Turn, LayersForPendingRoundedClips) {
  // This is x, y, width and height, while the clips below are left, top, right and bottom. Its
  // centre is (60, 45), the pivot used for the turn.
  const Vec4 rect{10, 20, 100, 50};
  const Edges fading{2, 0, 0, 3};
  const Edges origin{0, 0, 300, 300};
  const Edges current{5, 5, 200, 200};
  const Vec4 radii{8, 8, 8, 8};
  // Builds the record expected for a layer. The fade is packed from the clip as well, so a layer
  // with another clip also needs its own fade.
  auto layer = [&](Edges clip, Edges widths, Edges fade_origin, Vec4 border) {
    Instance r;
    r.rect = rect;
    r.fill = {0, 0, 0, 1};
    r.border = border;
    r.params = {0, 8, 0, 0};
    r.clip = quarl::render::as_vec(clip);
    r.fade = quarl::render::pack_fade(widths, fade_origin, clip);
    return r;
  };
  // The turn travels in the border field: angle 0.5 in the second place, then the pivot.
  const Vec4 turned{0, 0.5f, 60, 45};
  struct Case {
    const char* name;
    std::optional<quarl::runtime::turn::RoundedClip> pending;
    std::vector<Instance> want;
  };
  // The pending clip lies within the current one, so a single layer can clip to it, round it, fade
  // and turn.
  Instance rounded_in = layer({20, 30, 90, 60}, fading, origin, turned);
  rounded_in.round_clip_corners(radii);
  // This clip starts left of 5 and ends below 200, outside the current clip, so one record cannot
  // hold both. An outer layer keeps the current clip and the fade without turning, and this inner
  // one rounds and turns without a fade.
  Instance rounded_alone = layer({0, 30, 90, 260}, {}, kUnclipped, turned);
  rounded_alone.round_clip_corners(radii);
  for (const Case& c : {
           Case{"no pending clip", std::nullopt, {layer(current, fading, origin, turned)}},
           Case{"a pending clip inside the current one",
                quarl::runtime::turn::RoundedClip{{20, 30, 90, 60}, radii},
                {rounded_in}},
           Case{"a pending clip sticking out opens two",
                quarl::runtime::turn::RoundedClip{{0, 30, 90, 260}, radii},
                {layer(current, fading, origin, {}), rounded_alone}},
       }) {
    // The draw list and the scopes start out filled, so the test shows that new entries are
    // appended and that starts are counted from the front of the list.
    std::vector<Instance> draw(2);
    std::vector<Scope> scopes{{1, 0, 0}};
    ClipState clip{current, fading, origin, c.pending};
    quarl::runtime::turn::open_turned_layer(draw, scopes, 7, 3, rect, {0.5f, {60, 45}}, clip);
    const std::vector<Instance> opened(draw.begin() + 2, draw.end());
    EXPECT_EQ(words(opened), words(c.want)) << c.name;
    // Has to hold before the loop below indexes the scopes.
    ASSERT_EQ(scopes.size(), 1 + c.want.size()) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(scopes[1 + i].node, 7u);
      // Each scope points at its own layer's record: 2 for the first and 3 for a second.
      EXPECT_EQ(scopes[1 + i].start, 2 + i);
      EXPECT_EQ(scopes[1 + i].first_surface, 3u);
    }
    // The opened layers now carry the clip and the fade, so the state for what follows is reset to
    // unclipped, without a fade and with nothing pending.
    EXPECT_EQ(clip.clip, kUnclipped) << c.name;
    EXPECT_EQ(clip.fade_origin, kUnclipped) << c.name;
    EXPECT_EQ(clip.fade_widths, Edges{}) << c.name;
    EXPECT_FALSE(clip.pending) << c.name;
  }
}

TEST(TurnDeathTest, ParentPastTheList) {
  // With one turn in the list 1 is the last valid parent, so 2 is the first index that must abort.
  std::vector<Turn> turns(1);
  EXPECT_DEATH(compose_turn(turns, 2, false, {}, 0), "parent turn");
}

// Random turns, pivots and translations composed, checked against python3's exact fractions.
TEST(Turn, AfterIsTheExactProduct) {
  // A fixed seed gives the same cases on each run with a given library, so a failure can be
  // repeated.
  std::mt19937 rng(114);
  // Angles reach a little beyond a full turn in both directions.
  std::uniform_real_distribution<float> angle(-7, 7), point(-3000, 3000);
  std::ostringstream in;
  std::vector<Turn> got;
  for (int i = 0; i < 300; ++i) {
    Turn outer = Turn::single(angle(rng), {point(rng), point(rng)});
    const Turn inner = Turn::single(angle(rng), {point(rng), point(rng)});
    // Every third outer is itself a product, so the check covers chains of three turns as well.
    if (i % 3 == 0) outer = outer.after(Turn::single(angle(rng), {point(rng), point(rng)}));
    // The inner turn is applied first and the outer one to its result; the script multiplies in
    // the same order.
    got.push_back(outer.after(inner));
    for (const Turn* t : std::array<const Turn*, 2>{&outer, &inner}) {
      // Hexadecimal output keeps every bit, so the script starts from exactly the floats that were
      // multiplied. The outer turn's six values come first.
      for (float v : t->matrix) in << std::hexfloat << static_cast<double>(v) << ' ';
    }
    in << '\n';
  }
  // Per input line the script prints six pairs, the exact entry and its largest term. Entries 0 to
  // 3 are the linear part row by row, and 4 and 5 the translation.
  const std::string out = quarl_test::python(R"(
import sys
from fractions import Fraction as F
for line in sys.stdin:
    v = [F(float.fromhex(x)) for x in line.split()]
    if not v: continue
    o, i = v[:6], v[6:]
    m = [o[0]*i[0] + o[1]*i[2], o[0]*i[1] + o[1]*i[3], o[2]*i[0] + o[3]*i[2],
         o[2]*i[1] + o[3]*i[3], o[0]*i[4] + o[1]*i[5] + o[4], o[2]*i[4] + o[3]*i[5] + o[5]]
    # Each entry with the largest magnitude among its terms, which bounds its rounding.
    big = [max(abs(o[0]*i[0]), abs(o[1]*i[2])), max(abs(o[0]*i[1]), abs(o[1]*i[3])),
           max(abs(o[2]*i[0]), abs(o[3]*i[2])), max(abs(o[2]*i[1]), abs(o[3]*i[3])),
           max(abs(o[0]*i[4]), abs(o[1]*i[5]), abs(o[4])),
           max(abs(o[2]*i[4]), abs(o[3]*i[5]), abs(o[5]))]
    print(' '.join('%r %r' % (float(a), float(b)) for a, b in zip(m, big)))
)",
                                             in.str());
  std::istringstream rows(out);
  int wrong = 0;
  for (const Turn& t : got) {
    for (int k = 0; k < 6; ++k) {
      // The allowance follows the largest term and not the result: when large terms nearly cancel,
      // the result is small but keeps their rounding error.
      double exact = 0, big = 0;
      // Stops at once if the script printed too little, instead of comparing against zeros.
      ASSERT_TRUE(rows >> exact >> big);
      // Within about one float rounding of the largest term.
      if (std::abs(t.matrix[k] - exact) > big * 0x1p-21 + 1e-30 && ++wrong <= 5) {
        ADD_FAILURE() << "entry " << k << ": " << t.matrix[k] << " want " << exact;
      }
    }
  }
  // Counts all misses, while only the first five are printed.
  EXPECT_EQ(wrong, 0);
}

// Every point of a random rectangle maps into its box, and a mapped corner touches each side.
TEST(Turn, BoxHoldsEveryMappedPoint) {
  std::mt19937 rng(1140);
  std::uniform_real_distribution<float> angle(-7, 7), coord(-500, 500), unit(0, 1);
  for (int n = 0; n < 200; ++n) {
    Turn t = Turn::single(angle(rng), {coord(rng), coord(rng)});
    // Odd rounds use a composed turn, even ones a single turn.
    if (n % 2) t = t.after(Turn::single(angle(rng), {coord(rng), coord(rng)}));
    const float x0 = coord(rng), y0 = coord(rng);
    // Width and height are added to the left and top, so the sides cannot be out of order.
    const Edges r{x0, y0, x0 + 300 * unit(rng), y0 + 300 * unit(rng)};
    const Edges box = t.bbox(r);
    const auto& m = t.matrix;
    // Applies the matrix in double precision, so the box is checked against the map itself and not
    // against the same float arithmetic.
    auto map = [&](double x, double y) {
      return std::array{m[0] * x + m[1] * y + m[4], m[2] * x + m[3] * y + m[5]};
    };
    const double slack = 1e-3;
    for (int k = 0; k < 50; ++k) {
      const double u = unit(rng), v = unit(rng);
      const auto p = map(r.left + u * (r.right - r.left), r.top + v * (r.bottom - r.top));
      EXPECT_GE(p[0], box.left - slack);
      EXPECT_LE(p[0], box.right + slack);
      EXPECT_GE(p[1], box.top - slack);
      EXPECT_LE(p[1], box.bottom + slack);
    }
    // Containment alone would accept a box that is too large. A linear map takes its extremes at
    // corners, so a tight box has a mapped corner on each side.
    std::array<bool, 4> touched{};
    for (const auto [x, y] : {std::array{r.left, r.top}, std::array{r.right, r.top},
                              std::array{r.left, r.bottom}, std::array{r.right, r.bottom}}) {
      const auto p = map(x, y);
      // The flags stand for left, top, right and bottom, and one corner may set several of them.
      touched[0] = touched[0] || std::abs(p[0] - box.left) < slack;
      touched[1] = touched[1] || std::abs(p[1] - box.top) < slack;
      touched[2] = touched[2] || std::abs(p[0] - box.right) < slack;
      touched[3] = touched[3] || std::abs(p[1] - box.bottom) < slack;
    }
    EXPECT_EQ(touched, (std::array{true, true, true, true})) << n;
  }
}

}  // namespace
