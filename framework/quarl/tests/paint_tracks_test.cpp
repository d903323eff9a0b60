// When a colour or an interaction amount runs as a motion track, and how the last build's node
// order is searched.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/motion/colour_tracks.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace {

using quarl::color::Color;
using quarl::runtime::types::NodeId;
using quarl_motion::props::PropId;

// The two colours share alpha 1 and differ only in red and blue, so on the way from kRed to kBlue
// the blue channel alone tells how far a track has run.
const Color kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};
constexpr PropId kFill{64};

// An empty optional is near nothing, so each EXPECT_TRUE on it also proves that a value exists.
// The tolerance is 1e-3 per channel.
bool near(const std::optional<Color>& a, const Color& b) {
  return a && std::abs(a->r - b.r) < 1e-3f && std::abs(a->g - b.g) < 1e-3f &&
         std::abs(a->b - b.b) < 1e-3f && std::abs(a->a - b.a) < 1e-3f;
}

// One card whose fill the test sets, committed through the real commit.
struct Card {
  Color fill = kRed;
  // The view builder captures this and reads fill on each build, so a Card must stay at the
  // address where it was constructed. fill is declared before h and therefore holds a colour
  // before h is constructed.
  quarl_test::Headless h{[this](const quarl::runtime::ViewContext&) {
                           return quarl::el::El().key("card").size(40, 40).fill(fill);
                         },
                         100, 100};
  NodeId id() const {
    return quarl_test::drive::nodes(h.rt).at(*quarl_test::drive::node(h.rt, "card")).id;
  }
  // A node without a slot in the scene counts as untracked, so this can be asked before any track
  // exists.
  bool tracked() const {
    const auto slot = quarl_test::drive::scene(h.rt).slot(id());
    return slot && quarl_test::drive::scene(h.rt).has_track(*slot, kFill);
  }
  std::optional<Color> shown() const {
    return quarl_test::drive::scene(h.rt).get<Color>(id(), kFill);
  }
  // fill has to be set before the commit, because the build that the commit runs reads it.
  void commit(const Color& c) {
    fill = c;
    h.commit(true);
  }
  // The argument is a step from the store's present time, not an absolute time. The frame must
  // follow set_time for the tracks to be evaluated at the new moment.
  void advance(double seconds) {
    quarl_test::drive::hand_scene(h.rt).set_time(quarl_test::drive::hand_scene(h.rt).store().now() +
                                                 seconds);
    quarl_test::drive::hand_scene(h.rt).frame();
  }
};

TEST(PaintTracks, AColourTrackStartsOnlyWhenAPaintedNodeChangesColour) {
  Card card;
  card.commit(kRed);
  EXPECT_FALSE(card.tracked());  // first paint: the static colour, no track

  card.commit(kBlue);
  ASSERT_TRUE(card.tracked());
  EXPECT_TRUE(near(card.shown(), kRed));  // the spring starts at the earlier colour
  card.advance(0.05);
  const std::optional<Color> midway = card.shown();
  ASSERT_TRUE(midway);
  // The bounds are loose on purpose of the check: they show that the spring has left red and not
  // yet reached blue, without fixing its curve.
  EXPECT_GT(midway->b, 0.01f);
  EXPECT_LT(midway->b, 0.99f);

  card.commit(kBlue);  // unchanged: the running spring is left alone
  EXPECT_TRUE(near(card.shown(), *midway));
  card.advance(5);
  EXPECT_TRUE(near(card.shown(), kBlue));
}

TEST(PaintTracks, CommitPaintCases) {
  // Each row starts from a fresh node, optionally with a track running from red to blue.
  struct Row {
    const char* name;
    bool track;
    // The colour of the previous paint; empty stands for a node that has not been painted yet.
    std::optional<Color> earlier;
    Color colour;
    bool instant;
    bool tracked_after;
    // Empty has two readings, told apart by the row's track flag: with a track the value must be
    // what it was before the call, without one there must be no value at all.
    std::optional<Color> shown_after;  // right after the call
  };
  const Row rows[] = {
      {"first paint", false, std::nullopt, kBlue, false, false, std::nullopt},
      {"first paint, instant", false, std::nullopt, kBlue, true, false, std::nullopt},
      {"instant change without a track", false, kRed, kBlue, true, false, std::nullopt},
      {"unchanged without a track", false, kRed, kRed, false, false, std::nullopt},
      {"change without a track", false, kRed, kBlue, false, true, kRed},
      {"instant, same colour, cuts the spring", true, kBlue, kBlue, true, true, kBlue},
      {"instant change with a track", true, kBlue, kRed, true, true, kRed},
      {"first paint with a track", true, std::nullopt, kRed, false, true, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Card card;
    // A committed first paint gives the card a node but no track, so each row begins from the same
    // state and adds a track only if it asks for one.
    card.commit(kRed);
    const NodeId id = card.id();
    std::optional<Color> before;
    if (row.track) {
      quarl::runtime::commit_paint(quarl_test::drive::of(card.h.rt).motion(),
                                   {id, kFill, kRed, kBlue, false, 0.3f, 0});
      // Stopping after 0.05 s leaves the value between red and blue, so a kept place can be told
      // from a jump to either end.
      card.advance(0.05);
      before = card.shown();
    }
    quarl::runtime::commit_paint(quarl_test::drive::of(card.h.rt).motion(),
                                 {id, kFill, row.earlier, row.colour, row.instant, 0.3f, 0});
    EXPECT_EQ(card.tracked(), row.tracked_after);
    if (row.shown_after) {
      EXPECT_TRUE(near(card.shown(), *row.shown_after));
    } else if (before) {
      EXPECT_TRUE(near(card.shown(), *before));  // a spring retargeted keeps its place
    } else {
      EXPECT_FALSE(card.shown());
    }
    // Wherever the value stood after the call, a tracked node has to end at the row's colour; five
    // seconds is enough for the spring to settle within the tolerance.
    if (row.tracked_after) {
      card.advance(5);
      EXPECT_TRUE(near(card.shown(), row.colour));
    }
  }
}

TEST(PaintTracks, ReadyFromRest) {
  Card card;
  card.commit(kRed);
  quarl_motion::scene::Scene& scene = quarl_test::drive::motion(card.h.rt).scene;
  const NodeId id = card.id();
  const PropId hover{73}, press{74};
  const auto tracked = [&](PropId p) { return scene.has_track(*scene.slot(id), p); };

  // Equal resting and target values give no reason to animate, so the answer is false and no track
  // is made.
  EXPECT_FALSE(quarl::runtime::paint_tracks::ready_from_rest(scene, id, hover, 3, 0, 0));
  EXPECT_FALSE(tracked(hover));
  EXPECT_TRUE(quarl::runtime::paint_tracks::ready_from_rest(scene, id, hover, 3, 0, 1));
  EXPECT_TRUE(tracked(hover));
  // The new track holds the resting value 0, not the target 1; starting at the target would lose
  // the motion.
  EXPECT_EQ(scene.get<float>(id, hover), 0.0f);
  // With a track, whatever the values.
  EXPECT_TRUE(quarl::runtime::paint_tracks::ready_from_rest(scene, id, hover, 3, 5, 5));
  // Passing 5 and 5 to a property that already has a track must not reset it: the value is still
  // 0.
  EXPECT_EQ(scene.get<float>(id, hover), 0.0f);
  // A NaN target is never the resting value.
  EXPECT_TRUE(quarl::runtime::paint_tracks::ready_from_rest(scene, id, press, 3, 0, std::nanf("")));
  EXPECT_EQ(scene.get<float>(id, press), 0.0f);
}

TEST(LastBuild, FindCases) {
  const std::vector<NodeId> list{NodeId{5}, NodeId{7}, NodeId{9}};
  using quarl::runtime::paint_tracks::LastBuild;
  {
    LastBuild in_order;
    // Asked in list order, each id sits where the cursor stands: 0, then 1, then 2.
    EXPECT_EQ(in_order.find(list, NodeId{5}), 0u);
    EXPECT_EQ(in_order.find(list, NodeId{7}), 1u);
    EXPECT_EQ(in_order.find(list, NodeId{9}), 2u);
  }
  LastBuild jump;
  EXPECT_EQ(jump.find(list, NodeId{9}), 2u);
  EXPECT_EQ(jump.find(list, NodeId{3}), std::nullopt);  // leaves the cursor past the end
  // The cursor is 3 after the answer 2, and the miss did not move it, so this call must cope with
  // a cursor equal to the list's size.
  EXPECT_EQ(jump.find(list, NodeId{5}), 0u);
  EXPECT_EQ(jump.find(list, NodeId{7}), 1u);  // by cursor again
  // A repeated id answers its last index once the map is asked.
  const std::vector<NodeId> repeated{NodeId{1}, NodeId{4}, NodeId{1}};
  LastBuild rep;
  EXPECT_EQ(rep.find(repeated, NodeId{4}), 1u);  // builds the map
  EXPECT_EQ(rep.find(repeated, NodeId{4}), 1u);
  // The answer 1 leaves the cursor at 2, which holds id 1, so the cursor and the map agree on 2
  // here.
  EXPECT_EQ(rep.find(repeated, NodeId{1}), 2u);
}

// The cursor then the map answer what a cursor then a backward linear search answers, over lists
// reordered, grown, shrunk and holding repeated ids.
TEST(LastBuild, FindEqualsALinearSearch) {
  // The fixed seed makes a failing round repeatable; the round number is printed with the failure.
  std::mt19937 rng(49);
  // Gives an index from 0 to n - 1. n must not be 0, since n - 1 would wrap round.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<NodeId> last;
    const std::size_t n = 1 + pick(40);
    // Ids are drawn with repetition from a range a quarter larger than the list: for n = 8 they
    // run from 1 to 10, so repeats are common.
    for (std::size_t i = 0; i < n; ++i) last.push_back(NodeId{1 + pick(n + n / 4)});
    std::vector<NodeId> asked = last;
    switch (round % 4) {
      case 0:
        std::shuffle(asked.begin(), asked.end(), rng);
        break;
      case 1:
        // The inserted id is 1000 or more while the list's ids reach 50 at most, so it is sure to
        // be missing from the last build.
        asked.insert(asked.begin() + static_cast<std::ptrdiff_t>(pick(asked.size() + 1)),
                     NodeId{1000 + pick(5)});
        break;
      case 2:
        asked.erase(asked.begin() + static_cast<std::ptrdiff_t>(pick(asked.size())));
        break;
      default:
        std::swap(asked[pick(asked.size())], asked[pick(asked.size())]);
    }
    // One object serves the whole round, because its cursor carries over from one id to the next
    // just as the local cursor does.
    quarl::runtime::paint_tracks::LastBuild found;
    std::size_t cursor = 0;
    for (const NodeId id : asked) {
      std::optional<std::uint32_t> want;
      if (cursor < last.size() && last[cursor] == id) {
        want = static_cast<std::uint32_t>(cursor);
      } else {
        // Searching backward makes the last of several equal ids win. The cursor still comes
        // first: in {1, 4, 1} a first request for 1 answers 0, not 2.
        for (std::size_t k = last.size(); k-- > 0;) {
          if (last[k] == id) {
            want = static_cast<std::uint32_t>(k);
            break;
          }
        }
      }
      // A miss leaves the cursor where it was, so after an inserted id the following ids are still
      // found in order.
      if (want) cursor = *want + 1;
      ASSERT_EQ(found.find(last, id), want) << "round " << round;
    }
  }
}

}  // namespace
