// Content slides inside growing rows, and the runtime's small motion-state tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "growth/group.h"
#include "growth/track.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/motion/props.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/state/content_slide.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace {

using quarl::growth::GrowTrack;
using quarl::runtime::content_slide::ContentSlides;
using quarl::runtime::content_slide::Slide;
using quarl_motion::props::NodeId;
using quarl_motion::props::PropId;

// Drives the slide bookkeeping first with hand-made growth tracks, then through a headless window,
// and checks that a child pushed against its row's growth is held back by an offset that shrinks
// in proportion to the growth left. follow takes a jump and either stores it or returns it to the
// caller; step then shrinks or drops the stored offset as the track's height advances. The last
// two tests put springs on a one-node scene, advance its clock, and check which properties count
// as a springing paint pose and when a group fade is cleared away.
constexpr NodeId kChild{2}, kOwner{1};

// The growth left is target minus height, so growing(10, 50) has 40 to go; other track fields keep
// their defaults.
GrowTrack growing(float height, float target) {
  GrowTrack t;
  t.height = height;
  t.target = target;
  return t;
}

TEST(ContentSlides, EdgeCases) {
  // 1/64 and 10 + 1/64 are both exact in binary floating point, so the boundary case really tests
  // equality.
  constexpr float kEdge = 1.0f / 64;
  {
    SCOPED_TRACE("along the remaining growth: the caller's");
    ContentSlides s;
    // The growth left (+40) and the jump (+7) have the same sign, so nothing is stored and the
    // jump comes back whole.
    EXPECT_EQ(s.follow(kChild, kOwner, growing(10, 50), 7), 7.0f);
    EXPECT_TRUE(s.slides().empty());
  }
  {
    SCOPED_TRACE("against a remaining growth of exactly 1/64, then slightly more");
    ContentSlides s;
    EXPECT_EQ(s.follow(kChild, kOwner, growing(10, 10 + kEdge), -7), -7.0f);
    EXPECT_TRUE(s.slides().empty());
    // A return of 0 means the slide took the whole jump and the caller has nothing of it left to
    // handle.
    EXPECT_EQ(s.follow(kChild, kOwner, growing(10, 10 + kEdge + 1e-3f), -7), 0.0f);
    EXPECT_EQ(s.offset(kChild), -7.0f);
  }
  {
    SCOPED_TRACE("a second jump combines with what is left of the first");
    ContentSlides s;
    const GrowTrack t = growing(10, 50);
    s.follow(kChild, kOwner, t, -20);
    // The growth left falls from 40 to 20, so the offset halves from -20 to -10. The next jump of
    // -5 adds to that remainder, not to the original -20.
    s.step(kOwner, growing(30, 50), 4, 0.3f, 0);
    EXPECT_FLOAT_EQ(s.offset(kChild), -10);
    EXPECT_EQ(s.follow(kChild, kOwner, growing(30, 50), -5), 0.0f);
    ASSERT_EQ(s.slides().size(), 1u);
    EXPECT_FLOAT_EQ(s.offset(kChild), -15);
    // Against a growth that now opposes nothing, the total is handed back.
    EXPECT_EQ(s.follow(kChild, kOwner, growing(50, 50), -1), -16.0f);
    EXPECT_TRUE(s.slides().empty());
  }
  {
    SCOPED_TRACE("the growth landed: offset 0 and gone in the same step");
    ContentSlides s;
    s.follow(kChild, kOwner, growing(10, 50), -20);
    EXPECT_FALSE(s.step(kOwner, growing(50, 50), 4, 0.3f, 0));
    EXPECT_TRUE(s.slides().empty());
  }
  {
    SCOPED_TRACE("landed from within 1/64 of where it last followed: gone, not sprung past 0");
    ContentSlides s;
    s.follow(kChild, kOwner, growing(10, 50), -2000);
    // About 0.01 of the original 40 is left, so -2000 scales to about -0.5, still large enough to
    // keep the slide. The next step moves the height by less than 1/64 and must still count as a
    // landing.
    s.step(kOwner, growing(49.99f, 50), 4, 0.3f, 0);
    ASSERT_EQ(s.slides().size(), 1u);
    EXPECT_FALSE(s.step(kOwner, growing(50, 50), 4, 0.3f, 0));
    EXPECT_TRUE(s.slides().empty());
  }
  {
    SCOPED_TRACE("what settles after a step");
    struct Row {
      std::uint32_t tracking;
      float velocity;
      bool stays;
    };
    // The offset of 0.005 is tiny in each row, so the other two values decide: without tracking
    // the slide stays at velocity 0.6 and goes at 0.4, while a tracking one goes even at 100.
    for (const Row row : {Row{0, 0.6f, true}, Row{0, 0.4f, false}, Row{1, 100, false}}) {
      ContentSlides s;
      s.slides().push_back({row.tracking, 10, kChild, kOwner, 0.005f, row.velocity});
      // No sub-steps: only the tracking update runs, which keeps a tracking slide as it is.
      s.step(kOwner, growing(10, 5), 0, 0.3f, 0);
      EXPECT_EQ(s.slides().size(), row.stays ? 1u : 0u) << row.tracking << " " << row.velocity;
    }
  }
  {
    SCOPED_TRACE("no sub-steps change no velocity");
    ContentSlides s;
    s.follow(kChild, kOwner, growing(10, 50), -20);
    // The growth left goes from 40 to 30 and the offset from -20 to -15; that rise over the step's
    // time gives a positive velocity.
    s.step(kOwner, growing(20, 50), 4, 0.3f, 0);
    const float velocity = s.slides().at(0).velocity;
    EXPECT_GT(velocity, 0.0f);  // the offset shrinks toward 0
    // The offset still follows the height, -20 * 20 / 40 = -10, but no time passes to derive a new
    // velocity from, so the earlier one must stand.
    s.step(kOwner, growing(30, 50), 0, 0.3f, 0);
    EXPECT_FLOAT_EQ(s.offset(kChild), -10);
    EXPECT_EQ(s.slides().at(0).velocity, velocity);
  }
}

// A row of a growing list whose only child is pushed 300 points down at once while the row grows
// by 300: the child is drawn where it was and moves with the row's edge, never further in a
// frame, until the growth lands and the slide with it.
TEST(ContentSlides, AJumpRidesTheGrowingEdge) {
  // The view captures these by reference, so changing them and committing again lays out the same
  // window anew.
  float pad = 0, height = 100;
  quarl_test::Headless h(
      [&](const quarl::runtime::ViewContext&) {
        quarl::el::El content = quarl::el::El().key("content").size(80, 100);
        content = std::move(content).child(quarl::el::El().key("inner").size(20, 20));
        quarl::el::El row = quarl::el::El().key("row").w(100).h(height).padding(pad);
        row = std::move(row).child(std::move(content));
        quarl::el::El list = quarl::el::El().key("list").growth(quarl::growth::GrowthSpec{});
        return std::move(list).child(std::move(row));
      },
      200, 600);
  quarl::runtime::WindowState& rt = h.rt;
  // The list's rows as the growth step keeps them.
  const auto commit = [&] {
    h.commit(true);
    quarl_test::drive::hand_motion(rt, *quarl_test::drive::node(rt, "list")).growth =
        quarl::growth::GrowthSpec{};
  };
  commit();
  const NodeId row = quarl_test::drive::nodes(rt).at(*quarl_test::drive::node(rt, "row")).id;
  const NodeId list = quarl_test::drive::nodes(rt).at(*quarl_test::drive::node(rt, "list")).id;
  quarl_test::drive::growth_rows(rt, list.value, {row});
  GrowTrack& track = quarl_test::drive::motion(rt).growths[row.value];
  // Height equal to target leaves no growth, so the first frame runs with the row at rest.
  track.height = track.target = 100;
  quarl::runtime::frame(rt, 1.0 / 60);

  pad = 300;
  height = 400;
  // Retarget before the commit: the child's jump is judged against the growth left, here 400 - 100
  // = 300. With the track still at rest there would be nothing for the jump to oppose and no
  // slide.
  track.retarget(400);
  commit();
  const NodeId content =
      quarl_test::drive::nodes(rt).at(*quarl_test::drive::node(rt, "content")).id;
  ASSERT_EQ(quarl_test::drive::motion(rt).content_slides.slides().size(), 1u);
  EXPECT_EQ(quarl_test::drive::motion(rt).content_slides.offset(content), -300.0f);

  // Looks the node up by key on each call and reads the painted position, which includes the
  // slide's offset, rather than the laid-out one.
  const auto drawn_y = [&](std::string_view key) {
    return quarl_test::drive::paint(rt).drawn.at(*quarl_test::drive::node(rt, key)).drawn.y;
  };
  // Uses the track's animated height, since the layout already has the row at its full 400.
  const auto edge = [&] {
    return drawn_y("row") + quarl_test::drive::motion(rt).growths[row.value].height;
  };
  quarl::runtime::frame(rt, 1.0 / 60);
  // With the height at 150, say, 250 of the 300 is left: the offset is -250 and the child is drawn
  // 300 - 250 = 50 below the row's top, which equals 150 - 100.
  float child = drawn_y("content"), row_edge = edge();
  // A row's height ahead of its old one: the child is drawn that far below its old place, and
  // its subtree with it.
  EXPECT_NEAR(child - drawn_y("row"), row_edge - drawn_y("row") - 100, 1.0f / 64);
  EXPECT_NEAR(drawn_y("inner"), child, 1.0f / 64);
  int frames = 0;
  // The cap of 600 frames, ten seconds, turns a slide that never ends into a failure instead of a
  // hang.
  for (; !quarl_test::drive::motion(rt).content_slides.slides().empty() && frames < 600; ++frames) {
    quarl::runtime::frame(rt, 1.0 / 60);
    const float c = drawn_y("content"), e = edge();
    EXPECT_LE(std::fabs(c - child), std::fabs(e - row_edge) + 1.0f / 64) << "frame " << frames;
    child = c;
    row_edge = e;
  }
  // Guards against the loop passing because the slide vanished at once.
  EXPECT_GT(frames, 3);
  EXPECT_TRUE(quarl_test::drive::motion(rt).content_slides.slides().empty());
  EXPECT_NEAR(quarl_test::drive::motion(rt).growths[row.value].height, 400, 1.0f / 64);
  // One more frame paints without the slide, so the child must now sit at its full padding of 300.
  quarl::runtime::frame(rt, 1.0 / 60);
  EXPECT_NEAR(drawn_y("content"), drawn_y("row") + 300, 1.0f / 64);
}

// One node of a real scene, to hold tracks.
struct Card {
  quarl_test::Headless h{
      [](const quarl::runtime::ViewContext&) { return quarl::el::El().key("card").size(40, 40); },
      100, 100};
  // The commit creates the node; id() dereferences the lookup and so depends on it.
  Card() { h.commit(true); }
  NodeId id() const {
    return quarl_test::drive::nodes(h.rt).at(*quarl_test::drive::node(h.rt, "card")).id;
  }
  // Moves the clock relative to the store's current time, then runs the frame that evaluates the
  // tracks at the new time.
  void advance(double seconds) {
    quarl_test::drive::hand_scene(h.rt).set_time(quarl_test::drive::hand_scene(h.rt).store().now() +
                                                 seconds);
    quarl_test::drive::hand_scene(h.rt).frame();
  }
};

TEST(MotionState, PaintPoseSpringing) {
  using quarl::color::Color;
  struct Row {
    std::uint16_t prop;
    bool colour;
    bool springing;
  };
  // The last three rows spring as well but must not count, so the query has to look at which
  // property moves, not just whether something does.
  const Row rows[] = {{88, false, true}, {69, true, true},  {70, true, true},   {71, true, true},
                      {72, true, true},  {90, false, true}, {91, true, true},   {92, true, true},
                      {93, true, true},  {64, true, false}, {94, false, false}, {89, false, false}};
  for (const Row& row : rows) {
    // A fresh scene for each row keeps another property's track from affecting the answer.
    Card card;
    auto& scene = quarl_test::drive::motion(card.h.rt).scene;
    const NodeId id = card.id();
    const PropId prop{row.prop};
    const quarl_motion::spring::Spring spring(0.3f, 0);
    if (row.colour) {
      scene.set(id, prop, 5, Color{1, 0, 0, 1});
      scene.animate(id, prop, 5, Color{0, 0, 1, 1}, spring);
    } else {
      scene.set(id, prop, 3, 0.0f);
      scene.animate(id, prop, 3, 1.0f, spring);
    }
    // Early enough that the 0.3 spring is still under way.
    card.advance(0.05);
    EXPECT_EQ(quarl::runtime::props::paint_pose_springing(scene.store(), id), row.springing)
        << row.prop;
    card.advance(5);  // settled
    EXPECT_FALSE(quarl::runtime::props::paint_pose_springing(scene.store(), id)) << row.prop;
  }
}

TEST(MotionState, GroupFadesLandOnlyForSettlesOfTheirOwnTrack) {
  constexpr PropId kGroupRest{94};
  struct Row {
    const char* what;
    bool marked;
    std::uint16_t settled_prop;
    bool still_animating;
    bool lands;
  };
  const Row rows[] = {
      {"a marked node's settle of 94", true, 94, false, true},
      {"an unmarked node", false, 94, false, false},
      {"a settle of another property", true, 0, false, false},
      {"94 animating again", true, 94, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Card card;
    quarl::runtime::WindowState& rt = card.h.rt;
    const NodeId id = card.id();
    const std::uint32_t i = *quarl_test::drive::node(rt, "card");
    if (row.marked)
      quarl_test::drive::hand_node(rt, i).motion_flags |=
          quarl::runtime::types::node_flag::kGroupFade;
    quarl_test::drive::hand_scene(rt).set(id, kGroupRest, 3, 0.0f);
    quarl_test::drive::hand_scene(rt).animate(id, kGroupRest, 3, 1.0f,
                                              quarl_motion::spring::Spring(0.3f, 0));
    // Skipping the advance leaves the spring running, so the hand-made settle event below is stale
    // and must not land the fade.
    if (!row.still_animating) card.advance(5);
    const auto track = quarl_test::drive::scene(rt).store().find(id, kGroupRest);
    ASSERT_TRUE(track);
    // The first event pairs the row's property with the real track's id, so in the third case only
    // the property differs. The second names an unknown node and must be passed over without harm.
    const quarl_motion::store::MotionEvent events[] = {
        quarl_motion::store::Settled{PropId{row.settled_prop},
                                     quarl_test::drive::scene(rt).store().id_of(*track), id},
        quarl_motion::store::Settled{kGroupRest, {}, NodeId{12345}},  // not in the node list
    };
    quarl::runtime::land_finished(quarl_test::drive::of(rt).motion(),
                                  quarl_test::drive::of(rt).layout(), events);
    // Landing does two things together: it clears the node's mark and removes the track. In the
    // other cases both stay as they were.
    EXPECT_EQ(quarl_test::drive::nodes(rt)[i].has(quarl::runtime::types::node_flag::kGroupFade),
              row.marked && !row.lands);
    EXPECT_EQ(quarl_test::drive::scene(rt).store().find(id, kGroupRest).has_value(), !row.lands);
  }
}

}  // namespace
