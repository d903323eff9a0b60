// Row reorder: the jumps against a brute-force model and the cases that must not jump, then a
// growing list through the real commit whose rows trade places and slide from where they were.
#include "runtime/state/row_reorder.h"
#include "quarl_test/drive_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "growth/group.h"
#include "growth/track.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/headless.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/state/route.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::runtime::row_reorder::Reorder;
using quarl::runtime::row_reorder::Sizes;
using quarl_motion::props::NodeId;
using quarl_motion::value::Rect;
using quarl_test::Headless;
using Ids = std::vector<std::uint64_t>;
using Jumps = std::map<std::uint64_t, float>;

// Sets the height alone; the other fields of an entry keep their defaults.
Sizes sizes(const std::map<std::uint64_t, float>& heights) {
  Sizes out;
  for (const auto& [id, h] : heights) out[id].height = h;
  return out;
}

// Collects into a map and leaves out zero jumps, so callers may pass ids twice or ids that never
// moved.
Jumps jumps_of(const Reorder& r, const Ids& ids) {
  Jumps out;
  for (const std::uint64_t id : ids) {
    if (const float j = r.jump(id); j != 0) out[id] = j;
  }
  return out;
}

// Stacks the rows both orders share and the tracker knows, each order on its own, by sums over
// the rows before each one.
Jumps model(const Ids& previous, const Ids& current, float gap, const Sizes& tracked) {
  // Keeps the order of its first list, so both calls below give the same ids, each in its own
  // order.
  const auto shared = [&](const Ids& order, const Ids& other) {
    Ids out;
    for (const std::uint64_t id : order) {
      if (tracked.contains(id) && std::ranges::find(other, id) != other.end()) out.push_back(id);
    }
    return out;
  };
  const Ids before = shared(previous, current), after = shared(current, previous);
  // Only the relative order counts: {1, 2} to {3, 1, 2} moves both rows down, yet they did not
  // trade places and must not jump.
  if (before == after) return {};
  const auto place = [&](const Ids& order, std::uint64_t id) {
    float at = 0;
    // The loop has no end check; it stops because every id asked for is in both filtered lists.
    for (std::size_t k = 0; order[k] != id; ++k) at += tracked.at(order[k]).height + gap;
    return at;
  };
  Jumps out;
  for (const std::uint64_t id : after) {
    // Old place minus new place, the offset that shows a row where it was. With heights 20 and 30
    // and gap 4, a swap moves row 1 from 0 to 34, a jump of -34, and row 2 from 24 to 0, a jump of
    // 24.
    const float jump = place(before, id) - place(after, id);
    if (std::fabs(jump) > 1.0f / 64) out[id] = jump;
  }
  return out;
}

TEST(RowReorder, Cases) {
  struct Case {
    const char* name;
    Ids previous, current;
    std::map<std::uint64_t, float> heights;
    float gap;
    bool animate;
    Jumps want;
  };
  const std::map<std::uint64_t, float> two{{1, 20}, {2, 30}}, three{{1, 20}, {2, 30}, {3, 10}};
  const float above = 0.0157f;  // just above 1/64
  // 1/64 is exact in a float, so with gap 0 this swap jumps by exactly the threshold, which must
  // not count.
  const std::map<std::uint64_t, float> least{{1, 1.0f / 64}, {2, 1.0f / 64}},
      small{{1, above}, {2, above}};
  // Where rows are removed, only the shared ones are stacked: {1, 2, 3} to {3, 1} compares 1 at 0
  // and 3 at 24 with 3 at 0 and 1 at 14, giving -14 and 24. Row 2's height plays no part.
  const Case cases[] = {
      {"adjacent swap", {1, 2}, {2, 1}, two, 4, true, {{1, -34}, {2, 24}}},
      {"swap in a longer list", {1, 2, 3}, {2, 1, 3}, three, 4, true, {{1, -34}, {2, 24}}},
      {"same order", {1, 2, 3}, {1, 2, 3}, three, 4, true, {}},
      {"insertion at the top", {1, 2}, {3, 1, 2}, three, 4, true, {}},
      {"removal", {1, 2, 3}, {1, 3}, three, 4, true, {}},
      {"insertions and removals around kept rows", {1, 2, 3}, {4, 1, 5, 3}, three, 4, true, {}},
      {"removal while two others swap", {1, 2, 3}, {3, 1}, three, 4, true, {{1, -14}, {3, 24}}},
      {"reversal", {1, 2, 3}, {3, 2, 1}, three, 0, true, {{1, -40}, {2, 10}, {3, 50}}},
      {"unknown rows take no part", {1, 9, 2}, {2, 9, 1}, two, 0, true, {{1, -30}, {2, 20}}},
      {"empty tracker", {1, 2}, {2, 1}, {}, 4, true, {}},
      {"animate off", {1, 2}, {2, 1}, two, 4, false, {}},
      {"jump of 1/64 is not seen", {1, 2}, {2, 1}, least, 0, true, {}},
      {"jump just above 1/64 is", {1, 2}, {2, 1}, small, 0, true, {{1, -above}, {2, above}}},
      {"empty lists", {}, {}, three, 4, true, {}},
  };
  for (const Case& c : cases) {
    Reorder r;
    // A measure always starts from nothing: an earlier swap leaves no jump behind.
    r.measure(true, Ids{1, 2, 3}, Ids{3, 2, 1}, 4, sizes(three));
    r.measure(c.animate, c.previous, c.current, c.gap, sizes(c.heights));
    Ids all = c.previous;
    all.insert(all.end(), c.current.begin(), c.current.end());
    // Row 3 jumped in the first measure, so it is asked about even in cases that do not list it.
    all.push_back(3);
    EXPECT_EQ(jumps_of(r, all), c.want) << c.name;
    EXPECT_EQ(r.empty(), c.want.empty()) << c.name;
    EXPECT_EQ(r.jump(77), 0.0f) << c.name;
  }
}

TEST(RowReorder, MatchesModelOnRandomChanges) {
  std::mt19937 rng(5);
  int moved = 0;
  for (int round = 0; round < 3000; ++round) {
    // Up to 40 rows: both sorts of the measure are taken.
    const std::size_t n = rng() % 41;
    Ids previous(n);
    for (std::size_t k = 0; k < n; ++k) previous[k] = k + 1;
    Ids current = previous;
    // Half the rounds keep the order, so the removals and insertions that follow must give no jump
    // there.
    switch (rng() % 4) {
      case 0:
        std::shuffle(current.begin(), current.end(), rng);
        break;
      case 1:
        // Both picks may be the same row, which leaves the order as it was.
        if (n >= 2) std::swap(current[rng() % n], current[rng() % n]);
        break;
      default:
        break;
    }
    std::erase_if(current, [&](std::uint64_t) { return rng() % 6 == 0; });
    for (std::uint64_t k = rng() % 3; k > 0; --k) {
      current.insert(current.begin() + static_cast<std::ptrdiff_t>(rng() % (current.size() + 1)),
                     100 + k);
    }
    std::map<std::uint64_t, float> heights;
    // About one id in five gets no height and so counts as unknown to the tracker; ids no list
    // uses do no harm.
    for (std::uint64_t id = 1; id <= 102; ++id) {
      // Heights are eighths and gaps multiples of 2.5, so the sums are exact in a float and the
      // two results can be compared for equality in whatever order they were added. It also makes
      // the smallest nonzero jump 1/8, well above the threshold.
      if (rng() % 5 != 0) heights[id] = static_cast<float>(rng() % 400) / 8;
    }
    const float gap = static_cast<float>(rng() % 3) * 2.5f;
    const Sizes tracked = sizes(heights);
    Reorder r;
    r.measure(true, previous, current, gap, tracked);
    Ids all = previous;
    all.insert(all.end(), {101, 102});
    const Jumps want = model(previous, current, gap, tracked);
    EXPECT_EQ(jumps_of(r, all), want) << "round " << round;
    moved += !want.empty();
  }
  EXPECT_GT(moved, 500);  // the model is not trivially empty
}

// A column "list" of growing rows 4 points apart, in the order and heights of `rows`.
struct Feed {
  std::vector<std::pair<std::string, float>> rows;
  // The view reads `rows` through `this` at each build, so a change of `rows` followed by a commit
  // is enough to show new rows. A copied Feed would still read the rows of the first. `rows` is
  // declared before `h` and is therefore filled before `h` is made.
  Headless h{[this](const quarl::runtime::ViewContext&) {
               El list;
               list.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
               list = std::move(list).key("list").gap(4).growth(quarl::growth::GrowthSpec{});
               for (const auto& [key, height] : rows)
                 list = std::move(list).child(El().key(key).h(height));
               El root;
               root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
               return std::move(root).child(std::move(list));
             },
             400, 300};

  explicit Feed(std::vector<std::pair<std::string, float>> r) : rows(std::move(r)) {
    h.commit(true);
  }

  // The key must name a node of the current tree; the optional is dereferenced unchecked. The
  // index is looked up afresh because a commit can reorder the nodes.
  std::uint32_t at(const std::string& key) const { return *drive::node(h.rt, key); }
  NodeId id(const std::string& key) const { return drive::nodes(h.rt)[at(key)].id; }
  // Where the layout puts the row, at once after a commit; `shown` is where the scene draws it,
  // and the two differ while the row slides.
  Rect box(const std::string& key) const {
    const auto& b = drive::nodes(h.rt)[at(key)].layout_box;
    return {b.x, b.y, b.w, b.h};
  }
  Rect shown(const std::string& key) const {
    return *drive::scene(h.rt).get<Rect>(id(key), quarl_motion::scene::kFrame);
  }
  bool moving(const std::string& key) const {
    return drive::scene(h.rt).store().is_node_animating(id(key));
  }
  float jump(const std::string& key) const {
    return quarl::runtime::row_reorder::reorder_jump(drive::scrolling(h.rt), drive::nodes(h.rt),
                                                     drive::nodes(h.rt).size(), at(key));
  }
  // The rows' size motions, as the growth step keeps them: at rest at `height`.
  void track(const std::string& key, float height) {
    // Must run before `reorder`: the commit measures with these heights, and rows without one take
    // no part. Equal height and target mean no size motion is under way.
    auto& t = drive::motion(h.rt).growths[id(key).value];
    t.height = t.target = height;
  }
  void reorder(std::vector<std::pair<std::string, float>> r) {
    rows = std::move(r);
    h.commit(true);
  }
  void settle() {
    // 240 steps of 1/60 are four seconds of motion, enough for the springs to come to rest.
    for (int k = 0; k < 240; ++k) quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
  }
};

TEST(RowReorder, RowsThatTradePlacesSlideFromWhereTheyWere) {
  Feed f({{"a", 20}, {"b", 30}, {"c", 10}});
  for (const auto& [key, height] : f.rows) f.track(key, height);
  const Rect a_before = f.box("a"), b_before = f.box("b"), c_before = f.box("c");
  ASSERT_EQ(b_before.y - a_before.y, 24);
  f.reorder({{"b", 30}, {"a", 20}, {"c", 10}});
  // Row a went from 0 to 30 + 4 = 34 and row b from 24 to 0; c lies at 58 in both orders.
  EXPECT_EQ(f.jump("a"), -34);
  EXPECT_EQ(f.jump("b"), 24);
  EXPECT_EQ(f.jump("c"), 0);
  EXPECT_EQ(f.jump("list"), 0);
  EXPECT_TRUE(drive::motion(f.h.rt).layout_moving);
  // Each swapped row starts where it was and heads for its new place; the row after them rests.
  EXPECT_EQ(f.shown("a"), a_before);
  EXPECT_EQ(f.shown("b"), b_before);
  // Only the target is at the new box yet, so the row has a slide ahead of it.
  EXPECT_EQ(*drive::scene(f.h.rt).store().target<Rect>(f.id("a"), quarl_motion::scene::kFrame),
            f.box("a"));
  EXPECT_TRUE(f.moving("a"));
  EXPECT_TRUE(f.moving("b"));
  EXPECT_FALSE(f.moving("c"));
  EXPECT_EQ(f.shown("c"), c_before);
  f.settle();
  EXPECT_EQ(f.shown("a"), f.box("a"));
  EXPECT_EQ(f.shown("b"), f.box("b"));
  EXPECT_FALSE(f.moving("a"));
  // The next commit measures no change: the jumps are gone.
  f.h.commit(true);
  EXPECT_EQ(f.jump("a"), 0);
}

TEST(RowReorder, ARowThatJumpedIsNotSkippedThoughItsFrameRests) {
  // x and y trade places around m; both are laid out 10 high, so m's box stays, but y's size
  // motion still shows it 30 high: m jumps by the difference, and only then.
  for (const float y_tracked : {30.0f, 10.0f}) {
    Feed f({{"x", 10}, {"m", 10}, {"y", 10}});
    f.track("x", 10);
    f.track("m", 10);
    f.track("y", y_tracked);
    const Rect m_before = f.box("m");
    f.reorder({{"y", 10}, {"m", 10}, {"x", 10}});
    // The box has to be unchanged, or m would move for the ordinary reason and the case would
    // prove nothing.
    ASSERT_EQ(f.box("m"), m_before);
    // With y tracked at 30, m goes from 10 + 4 = 14 to 30 + 4 = 34, a jump of -20; at 10 it is 14
    // both times and nothing moves.
    EXPECT_EQ(f.jump("m"), 10 - y_tracked) << y_tracked;
    EXPECT_EQ(f.moving("m"), y_tracked != 10) << y_tracked;
    if (y_tracked != 10) {
      // The jump is added to the box, so m starts 20 above its resting place and slides back down
      // to it.
      EXPECT_EQ(f.shown("m").y, m_before.y - 20);
    }
    f.settle();
    EXPECT_EQ(f.shown("m"), m_before) << y_tracked;
  }
}

TEST(RowReorder, NoJumpWhenTheCommitMustNotAnimate) {
  struct Case {
    const char* name;
    void (*set)(Headless&);
  };
  const Case cases[] = {
      {"reduced motion", [](Headless& h) { drive::settings(h.rt, {.reduced_motion = true}); }},
      {"snap request", [](Headless& h) { h.tx.snap = true; }},
      {"instant request", [](Headless& h) { h.tx.instant = true; }},
  };
  for (const Case& c : cases) {
    Feed f({{"a", 20}, {"b", 30}});
    f.track("a", 20);
    f.track("b", 30);
    // Set after the constructor's commit, so the reordering commit is the one that meets it.
    c.set(f.h);
    f.reorder({{"b", 30}, {"a", 20}});
    // The same heights and gap give -34 and 24 when animation is allowed, so the zeros come from
    // the setting and not from the rows.
    EXPECT_EQ(f.jump("a"), 0) << c.name;
    EXPECT_EQ(f.jump("b"), 0) << c.name;
    // The list's stack must still be recorded; it is only the reorder inside it that is empty.
    EXPECT_TRUE(drive::scrolling(f.h.rt).stacks.at(f.id("list").value).reorder.empty()) << c.name;
  }
}

}  // namespace
