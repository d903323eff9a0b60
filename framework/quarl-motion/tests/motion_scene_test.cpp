/*
 * Drives a Scene through its public calls and checks what it reports back: property values,
 * presence phases, presented records, travel between layouts and the text of its motion trace. The
 * usual path is to insert nodes, change them, move time on and read the records left by a frame or
 * by a bare present(). Time moves by hand, so a run depends on frame counts and not on the wall
 * clock. Tests share only constants and builders, and make their own scenes. In a fresh scene
 * slots count from 0 in insertion order, and the checks by index rely on that.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quarl_motion/scene/scene.h"
#include "quarl_test/limits.h"

namespace {

using namespace quarl_motion;
using props::NodeId;
using props::PropId;
using scene::Insertion;
using scene::LayoutAnim;
using scene::Phase;
using scene::Scene;
using spring::Spring;
using value::Rect;

using quarl_test::kNaN;

// Collects the trace in a string that the test can search, in spite of its name. Bytes land there
// as soon as they are written, so flush() has nothing left to do.
struct NullSink : trace::Sink {
  std::string* out;
  explicit NullSink(std::string* o) : out(o) {}
  void write(std::string_view b) override { out->append(b); }
  void flush() override {}
};

// The plain node of these tests: opaque white, with no transition set here. Tests that need an
// entrance or exit that can be seen use fading() instead.
Insertion at(Rect frame, std::optional<NodeId> parent = std::nullopt) {
  Insertion i;
  i.parent = parent;
  i.frame = frame;
  i.fill = {1, 1, 1, 1};
  return i;
}

// Opacity 0 at both ends of the transition makes the node invisible at presence 0. Several
// presence tests depend on that, because an invisible node may be dropped at once.
Insertion fading(Rect frame, std::optional<NodeId> parent = std::nullopt) {
  Insertion i = at(frame, parent);
  i.transition.enter.opacity = 0;
  i.transition.exit.opacity = 0;
  return i;
}

// Steps the scene at 60 frames per second.
struct Clock {
  Scene& s;
  double now = 0;
  // Returns the report of the last frame only; what earlier frames of the same call listed is
  // lost. A test that looks for an id in removed or finished must therefore step one frame at a
  // time. With frames at 0 the scene isn't touched and the report is a default one.
  scene::FrameReport step(int frames = 1) {
    scene::FrameReport r;
    for (int i = 0; i < frames; ++i) {
      now += 1.0 / 60;
      // The time has to be set before frame(), which would otherwise work at the time of the frame
      // before.
      s.set_time(now);
      r = s.frame();
    }
    return r;
  }
};

const NodeId A{1}, B{2}, C{3}, D{4}, E{5};

// ---- Properties ----

TEST(SceneProps, BaseValuesNeedNoTrack) {
  Scene s;
  std::string out;
  s.set_trace(
      std::make_unique<trace::MotionTrace>(std::make_unique<NullSink>(&out), 60, 2, "q", "h"));
  s.insert(A, at({0, 0, 10, 10}), false);
  s.frame();
  // Opacity is 1 already, so this set must leave no trace in the store and must not mark the node
  // dirty.
  s.set(A, scene::kOpacity, 0, 1.0f);
  EXPECT_FALSE(s.store().find(A, scene::kOpacity));
  EXPECT_FALSE(s.node(0).dirty);
  EXPECT_EQ(s.get<float>(A, scene::kOpacity), 1.0f);
  // Reading a one-lane value as a wider type fills the lane it lacks with 0.
  EXPECT_EQ(s.get<value::Vec2>(A, scene::kOpacity), (value::Vec2{1, 0}));
  // Two ways to get nothing: a property with neither a base nor a track, and a node that was never
  // inserted.
  EXPECT_EQ(s.get<float>(A, scene::kScroll), std::nullopt);
  EXPECT_EQ(s.get<float>(E, scene::kOpacity), std::nullopt);

  // Towards the base: an intent and no motion.
  s.animate(A, scene::kScale, 0, 1.0f, Spring(0.3f, 0));
  EXPECT_FALSE(s.store().find(A, scene::kScale));
  // The instant spring jumps, with an intent of 0 s.
  s.animate(A, scene::kScale, 0, 2.0f, Spring::instant());
  s.frame();  // the value column follows at the tick
  EXPECT_EQ(s.get<float>(A, scene::kScale), 2.0f);
  EXPECT_FALSE(s.store().is_animating(A, scene::kScale));
  // No base: the track is made at the target.
  s.animate(A, scene::kScroll, 9, 40.0f, Spring(0.3f, 0));
  EXPECT_EQ(s.get<float>(A, scene::kScroll), 40.0f);
  EXPECT_FALSE(s.store().is_animating(A, scene::kScroll));
  // Store-only properties.
  EXPECT_EQ(s.get<float>(A, PropId{64}), std::nullopt);
  s.set(A, PropId{64}, 5, 0.25f);
  EXPECT_EQ(s.get<float>(A, PropId{64}), 0.25f);
  s.frame();
  // Both scale intents were recorded before the same frame, so they share one array; the scroll
  // intent comes with the next frame. The last number is the spring's duration in milliseconds:
  // 0.3 s gives 300, the instant spring 0.
  EXPECT_NE(out.find("\"ai\":[[1,0,0,10,10,18,300],[1,0,0,10,10,18,0]]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ai\":[[1,0,0,10,10,1,300]]"), std::string::npos) << out;
}

// The set asks for x = 100.0005 while the spring heads for 100, a difference small enough to count
// as the same target. With keep-running on, the spring is left to finish; with it off, the same
// set stops the motion.
TEST(SceneProps, KeepRunningLeavesAHeadingSpringAlone) {
  for (bool keep : {true, false}) {
    Scene s;
    Clock clock{s};
    s.insert(A, at({0, 0, 10, 10}), false);
    s.animate(A, scene::kFrame, 0, Rect{100, 0, 10, 10}, Spring(0.5f, 0));
    clock.step(3);
    s.set_keep_running(keep);
    s.set(A, scene::kFrame, 0, Rect{100.0005f, 0, 10, 10});
    EXPECT_EQ(s.store().is_animating(A, scene::kFrame), keep);
    s.set_keep_running(false);
  }
}

// Having the right frame isn't enough. The node must also be fully present, so the answer is false
// during the entrance, true after 60 frames (1 s), and false again as soon as the node is removed.
TEST(SceneProps, RestingAtNeedsAPresentNode) {
  Scene s;
  Clock clock{s};
  s.insert(A, fading({0, 0, 10, 10}), true);
  EXPECT_FALSE(s.is_resting_at(A, {0, 0, 10, 10}));
  clock.step(60);
  EXPECT_TRUE(s.is_resting_at(A, {0, 0, 10, 10}));
  EXPECT_FALSE(s.is_resting_at(A, {0, 0, 10, 11}));
  s.remove(A);
  EXPECT_FALSE(s.is_resting_at(A, {0, 0, 10, 10}));
  // A death test runs its statement in a child process, so the scene here is unharmed and the next
  // check can use it. The lengths in the messages are this scene's one node slot and its 12 value
  // columns.
  EXPECT_DEATH(s.node(5), "^index out of bounds: the len is 1 but the index is 5\n$");
  EXPECT_DEATH(s.values(0, PropId{14}),
               "^index out of bounds: the len is 12 but the index is 14\n$");
}

// A frame whose right edge rounds (x + w read back from the edges is not w) still rests where it
// was laid out; a rect one ulp off in width does not.
TEST(SceneProps, RestingAtAFrameWhoseEdgesRound) {
  Scene s;
  Clock clock{s};
  const Rect laid{216.428574f, 0, 106.214287f, 12};
  // Checks that the chosen numbers really show the effect. The right edge is about 322.64, where
  // neighbouring floats lie four times as far apart as near 106.21, so x + w drops low bits of w
  // and subtracting x can't bring them back. If this didn't hold, the test below would prove
  // nothing.
  ASSERT_NE(value::read_lanes<Rect>(
                std::array<float, 4>{laid.x, laid.y, laid.x + laid.w, laid.y + laid.h})
                .w,
            laid.w);
  s.insert(A, fading({0, 0, 10, 10}), false);
  s.land_frame(A, laid);
  clock.step(2);
  EXPECT_TRUE(s.is_resting_at(A, laid));
  // nextafter towards 200 gives the next larger float, the smallest change of width there is.
  EXPECT_FALSE(s.is_resting_at(A, {laid.x, laid.y, std::nextafter(laid.w, 200.0f), laid.h}));
  EXPECT_FALSE(s.is_resting_at(A, {0, 0, 10, 10}));
}

TEST(SceneProps, RestingAtASlot) {
  Scene s;
  s.insert(A, at({0, 0, 10, 10}), false);
  s.insert(B, at({0, 10, 10, 10}), false);
  // The slot is looked up once and used for the queries below. Nothing is inserted or removed in
  // between, so it stays B's.
  const std::uint32_t b = *s.slot(B);
  EXPECT_TRUE(s.is_resting_at_slot(b, {0, 10, 10, 10}));
  EXPECT_FALSE(s.is_resting_at_slot(b, {0, 0, 10, 10}));
  EXPECT_EQ(s.is_resting_at(B, {0, 10, 10, 10}), s.is_resting_at_slot(b, {0, 10, 10, 10}));
  // Where it is, but moving away.
  s.animate(B, scene::kFrame, 0, Rect{0, 20, 10, 10}, Spring(0.3f, 0));
  EXPECT_FALSE(s.is_resting_at_slot(b, {0, 10, 10, 10}));
}

// ---- Presence ----

TEST(ScenePresence, InsertUnderAMissingParentStops) {
  Scene s;
  EXPECT_DEATH(s.insert(NodeId{7}, at({0, 0, 1, 1}, NodeId{3}), true),
               "^insert NodeId\\(7\\): parent NodeId\\(3\\) isn't in the scene\n$");
}

// One frame into a delay of 0.5 s the node is still at presence 0 and opacity 0, so there is
// nothing to fade out. It leaves the scene inside remove() itself, while the report waits for the
// next frame and names it once.
TEST(ScenePresence, RemovingAnInvisibleEntranceIsImmediate) {
  Scene s;
  Clock clock{s};
  s.insert_delayed(A, fading({0, 0, 10, 10}), true, 0.5f);
  clock.step();
  EXPECT_EQ(s.phase(A)->kind, Phase::Kind::kEntering);
  s.remove(A);
  EXPECT_FALSE(s.contains(A));
  const auto report = clock.step();
  ASSERT_EQ(report.removed.size(), 1u);
  EXPECT_EQ(report.removed[0], A);
  EXPECT_TRUE(clock.step().removed.empty());
}

// The exit moves the node up by 8 where the entrance came from 8 below, and only the entrance
// scales. Reversing in the middle must still start from the look of that moment, whatever the two
// ends are.
TEST(ScenePresence, RemovalHalfwayKeepsTheLook) {
  Scene s;
  Clock clock{s};
  Insertion in = fading({0, 0, 10, 10});
  in.transition.enter.scale = 0.9f;
  in.transition.enter.offset = {0, 8};
  in.transition.exit.offset = {0, -8};
  in.transition.enter_spring = Spring(0.5f, 0);
  s.insert(A, in, true);
  while (*s.get<float>(A, scene::kPresence) < 0.5f) clock.step();
  // Both records belong to the same time: present() after the removal builds the second without
  // moving the clock. A difference between them can then only come from the switch to the exit.
  const scene::Presented before = *s.presented(A);
  s.remove(A);
  s.present();
  const scene::Presented after = *s.presented(A);
  EXPECT_NEAR(after.opacity, before.opacity, 1e-5);
  EXPECT_NEAR(after.scale[0], before.scale[0], 1e-5);
  // Rects are snapped to a grid of 1/128, so two roundings can differ by one step even when the
  // position underneath is the same. Opacity and scale get a much tighter limit.
  EXPECT_NEAR(after.rect.y, before.rect.y, 1.0 / 64);
  EXPECT_EQ(after.phase, Phase::exiting(1));
  clock.step(120);
  EXPECT_FALSE(s.contains(A));
}

// Inserting an id that is on its way out brings the same node back. Its entrance starts from the
// opacity it has at that moment, and the end of the abandoned exit must not take the node away
// later.
TEST(ScenePresence, RevivalOutlivesTheOldExit) {
  Scene s;
  Clock clock{s};
  Insertion in = fading({0, 0, 10, 10});
  in.transition.exit_spring = Spring(0.3f, 0);
  s.insert(A, in, false);
  clock.step();
  s.remove(A);
  clock.step(5);
  s.insert(A, in, true);  // revived mid-exit
  EXPECT_EQ(s.phase(A)->kind, Phase::Kind::kEntering);
  const float opacity = s.presented(A)->opacity;
  s.present();
  EXPECT_NEAR(s.presented(A)->opacity, opacity, 1e-5);
  clock.step(120);
  ASSERT_TRUE(s.contains(A));
  EXPECT_EQ(s.phase(A)->kind, Phase::Kind::kPresent);
  EXPECT_EQ(s.presented(A)->opacity, 1.0f);
}

// A child inserted with animation gets an entrance of its own only when the parent is mostly
// there. Under a parent below half presence, or one that is leaving, it is present at once. One
// frame is 1/60 s of the 0.3 s entrance, 20 frames are a third of a second, and 40 let the
// entrance end before the parent is removed.
TEST(ScenePresence, ChildrenOfEnteringAndExitingParents) {
  struct Case {
    const char* name;
    int frames;  // of the parent's 0.3 s entrance before the child comes
    bool parent_exiting;
    Phase::Kind child;
  } cases[] = {{"parent below half", 1, false, Phase::Kind::kPresent},
               {"parent above half", 20, false, Phase::Kind::kEntering},
               {"exiting parent", 40, true, Phase::Kind::kPresent}};
  for (const Case& c : cases) {
    Scene s;
    Clock clock{s};
    s.insert(A, fading({0, 0, 100, 100}), true);
    clock.step(c.frames);
    if (c.parent_exiting) s.remove(A);
    s.insert(B, fading({10, 10, 10, 10}, A), true);
    EXPECT_EQ(s.phase(B)->kind, c.child) << c.name;
  }
}

TEST(ScenePresence, ReinsertingAndDelays) {
  Scene s;
  Clock clock{s};
  Insertion in = fading({0, 0, 10, 10});
  s.insert(A, in, false);
  clock.step();
  in.transition.exit.scale = 0.95f;
  // Inserting a node that is already present takes over the new transition but starts no motion,
  // although animation is asked for.
  s.insert(A, in, true);
  EXPECT_EQ(s.node(0).transition.exit.scale, 0.95f);
  EXPECT_FALSE(s.store().is_node_animating(A));

  // None of these delays may leave a start waiting in the store, where an infinite or NaN time
  // would never come due. The entrance gets its presence track all the same, which the lookup
  // below relies on.
  for (float delay : {std::numeric_limits<float>::infinity(), kNaN, -1.0f, 0.0f}) {
    Scene t;
    t.insert_delayed(B, fading({0, 0, 10, 10}), true, delay);
    const auto track = *t.store().find(B, scene::kPresence);
    EXPECT_EQ(t.store().pending_count(t.store().first_lane(track)), 0u) << delay;
  }
}

// C hangs two levels below A and D is a second child, so the removal has to walk the whole
// subtree. The ids are sorted before comparing because their order in the report isn't part of the
// check.
TEST(ScenePresence, RemoveNowTakesTheSubtreeOnce) {
  Scene s;
  Clock clock{s};
  s.insert(A, at({0, 0, 100, 100}), false);
  s.insert(B, at({0, 0, 50, 50}, A), false);
  s.insert(C, at({0, 0, 20, 20}, B), false);
  s.insert(D, at({50, 0, 50, 50}, A), false);
  s.insert(E, at({0, 0, 5, 5}), false);
  clock.step();
  s.unmount(A);
  const auto report = clock.step();
  std::vector<NodeId> removed(report.removed.begin(), report.removed.end());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<NodeId>{A, B, C, D}));
  EXPECT_TRUE(s.contains(E));
  EXPECT_EQ(s.order().size(), 1u);
  EXPECT_TRUE(clock.step().removed.empty());
}

// ---- Presentation ----

TEST(ScenePresent, FlagsFollowTheParent) {
  Scene s;
  Clock clock{s};
  s.insert(A, at({0, 0, 100, 100}), false);
  Insertion child = at({10, 10, 20, 20}, A);
  s.insert(B, child, false);
  clock.step();
  // Presented with its new parent: not changed by itself.
  EXPECT_EQ(s.presented(B)->flags & (scene::kChanged | scene::kParentDirty), scene::kParentDirty);
  s.set(B, scene::kOpacity, 0, 0.5f);
  clock.step();
  EXPECT_EQ(s.presented(B)->flags & (scene::kChanged | scene::kParentDirty), scene::kChanged);
  s.animate(A, scene::kOffset, 0, value::Vec2{30, 0}, Spring(0.3f, 0));
  const auto report = clock.step();
  // The records come parent first, so index 0 is A and index 1 is B.
  ASSERT_EQ(report.presented.size(), 2u);
  const scene::Presented& child_now = report.presented[1];
  EXPECT_EQ(child_now.id, B);
  EXPECT_EQ(child_now.flags & 0xFF, scene::kParentDirty);  // moved with it, not changed itself
  // The flag word has three parts: the low 8 bits hold the flags, the bits from 8 the categories
  // of the node's own changes, and those from 16 the categories inherited from the parent. The
  // parent's offset is bit 8 in its own record and bit 16 in the child's.
  EXPECT_EQ(child_now.flags >> 16, 1u);                    // the parent's offset category
  EXPECT_EQ(report.presented[0].flags, scene::kChanged | (1u << 8));
  EXPECT_GT(child_now.rect.x, 10);

  // A mask is passed as a Rect but stored as edges x, y, x + w, y + h. Here that is 2, 0, 2 - 2 =
  // 0 and 0, which are the four insets.
  s.set(B, scene::kMask, 0, value::Rect{2, 0, -2, 0});  // insets (2, 0, 0, 0)
  s.set(B, scene::kBlur, 0, 3.0f);
  clock.step();
  EXPECT_EQ(s.presented(B)->flags & (scene::kMasked | scene::kBlurred),
            scene::kMasked | scene::kBlurred);
  s.set(B, scene::kBlur, 0, 0.01f);  // below 1/64 reads as none
  clock.step();
  EXPECT_EQ(s.presented(B)->blur, 0.0f);
  EXPECT_EQ(s.presented(B)->flags & scene::kBlurred, 0u);
}

TEST(ScenePresent, SnapsToAQuarterOfAHalfPoint) {
  Scene s;
  s.insert(A, at({10.3f, 0.1f, 20, 5}), false);
  s.frame();
  const Rect r = s.presented(A)->rect;
  // 10.3 x 128 is 1318.4, which rounds to 1318, and 1318 / 128 = 659 / 64.
  EXPECT_EQ(r.x, 659.0f / 64);  // round(10.3 x 128) / 128
  // The right edge is rounded by itself, not got from a rounded width, so neighbours that share an
  // edge still meet after snapping.
  EXPECT_EQ(r.x + r.w, std::round(30.3f * 128) / 128);
  EXPECT_EQ(scene::snap_rect({-10.3f, 0, 1, 1}, 2).x, -659.0f / 64);  // half away from zero
  EXPECT_EQ(s.sampling_error().first, 4u);
  EXPECT_LT(s.sampling_error().second, 1.0f / 64);
  Scene empty;
  EXPECT_EQ(empty.sampling_error(), (std::pair<std::uint32_t, float>{0, 0}));
}

// A node may leave as soon as it can't be seen. The spring needs much longer to come within 1e-5
// of its end, and the exit must beat that by at least 0.1 s. The limit of 600 frames ends the loop
// if the node never goes.
TEST(ScenePresent, ExitsEndWhenInvisible) {
  Scene s;
  Clock clock{s};
  Insertion in = fading({0, 0, 10, 10});
  in.transition.exit_spring = Spring(1.0f, 0);
  s.insert(A, in, false);
  clock.step();
  s.remove(A);
  int frames = 0;
  while (s.contains(A) && frames < 600) {
    clock.step();
    ++frames;
  }
  const double settle = Spring(1.0f, 0).settling_duration_from(1, 0, 0, 1e-5f);
  EXPECT_LT(frames / 60.0, settle - 0.1);  // long before the spring settles
}

// A node finishes in the frame in which the last of its running tracks settles, listed once;
// an exit that ends takes the node away instead.
TEST(ScenePresent, FinishedNodesAreListedOnceWhenTheirLastTrackSettles) {
  Scene s;
  Clock clock{s};
  constexpr PropId kRest{94};  // a store-only property
  s.insert(A, at({0, 0, 10, 10}), false);
  s.insert(B, at({0, 10, 10, 10}), false);
  s.insert(C, fading({0, 20, 10, 10}), false);
  clock.step();
  s.set(A, kRest, 3, 1.0f);
  // Three lengths of motion: A's extra property is done first, then both of B's tracks, then A's
  // opacity. A must wait for its slowest track, so B is listed before it.
  s.animate(A, kRest, 3, 0.5f, Spring(0.1f, 0));
  s.animate(A, scene::kOpacity, 3, 0.5f, Spring(0.4f, 0));
  s.animate(B, scene::kOpacity, 3, 0.5f, Spring(0.2f, 0));
  s.animate(B, scene::kScale, 1, 2.0f, Spring(0.2f, 0));  // settles with B's opacity
  s.remove(C);
  std::vector<std::pair<int, std::uint64_t>> finished;
  int rest_settled = -1;
  for (int f = 0; f < 120; ++f) {
    // Stepping by single frames keeps every report, and f tells in which frame an id was listed.
    for (const NodeId id : clock.step().finished) finished.emplace_back(f, id.value);
    if (rest_settled < 0 && !s.store().is_animating(A, kRest)) rest_settled = f;
  }
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0].second, B.value);
  EXPECT_EQ(finished[1].second, A.value);
  EXPECT_LT(rest_settled, finished[1].first);  // A still ran its opacity then
  EXPECT_FALSE(s.contains(C));
  EXPECT_TRUE(s.store().find(A, kRest));  // the scene lists; freeing is the caller's
  EXPECT_TRUE(clock.step().finished.empty());
}

// With reduced motion the entrance keeps only its fade. Three frames in, the opacity is between 0
// and 1, while scale, offset, blur and edge reveal already read as if the node had arrived.
TEST(ScenePresent, ReducedMotionFadesInPlace) {
  Scene s;
  Clock clock{s};
  s.set_reduced_motion(true);
  Insertion in = fading({0, 0, 40, 40});
  in.transition.enter.scale = 0.9f;
  in.transition.enter.offset = {0, 20};
  in.transition.enter.blur = 2;
  in.transition.enter.edge = transition::EdgeReveal{transition::RevealEdge::Bottom, 10};
  s.insert(A, in, true);
  clock.step(3);
  const scene::Presented p = *s.presented(A);
  EXPECT_GT(p.opacity, 0.0f);
  EXPECT_LT(p.opacity, 1.0f);
  EXPECT_EQ(p.rect, (Rect{0, 0, 40, 40}));
  EXPECT_EQ(p.scale[0], 1.0f);
  EXPECT_EQ(p.blur, 0.0f);
  EXPECT_TRUE(p.mask.is_none());
}

// ---- Layout changes and travel ----

TEST(SceneTravel, InstantChangesWhileKeepRunning) {
  // Asking for the frame a spring already heads for leaves it running while keep-running is on,
  // even with an instant animation. With it off, and a new target, the instant change lands at
  // once.
  Scene s;
  Clock clock{s};
  s.insert(A, at({0, 0, 10, 10}), false);
  LayoutAnim springy;
  springy.x.curve = Spring(0.4f, 0);
  springy.y.curve = Spring(0.4f, 0);
  s.set_frame_drawn(A, {50, 0, 10, 10}, springy);
  clock.step(2);
  s.set_keep_running(true);
  s.set_frame_drawn(A, {50, 0, 10, 10}, LayoutAnim::instant());
  EXPECT_TRUE(s.store().is_animating(A, scene::kFrame));
  s.set_keep_running(false);
  s.set_frame_drawn(A, {60, 0, 10, 10}, LayoutAnim::instant());
  EXPECT_FALSE(s.store().is_animating(A, scene::kFrame));
  EXPECT_EQ(s.get<Rect>(A, scene::kFrame), (Rect{60, 0, 10, 10}));
}

TEST(SceneTravel, InterruptedTravelContinues) {
  Scene s;
  Clock clock{s};
  s.insert(A, at({0, 0, 100, 100}), false);
  s.insert(B, at({0, 0, 20, 20}, A), false);
  clock.step();
  LayoutAnim travel;
  travel.x.curve = Spring(0.5f, 0);
  travel.y.curve = Spring(0.5f, 0);
  travel.travel = true;
  s.set_frame_drawn(B, {60, 30, 20, 20}, travel);
  EXPECT_EQ(s.travelling().size(), 1u);
  clock.step(6);
  // Slot 1 is B. Edges and speeds are read without snapping, before and after the switch from the
  // travel path to a plain spring. Both must carry over, or the node would jump or jerk.
  const auto [edges, speeds] = s.exact_world(1);
  LayoutAnim plain;
  plain.x.curve = Spring(0.5f, 0);
  plain.y.curve = Spring(0.5f, 0);
  s.set_frame_drawn(B, {0, 60, 20, 20}, plain);
  EXPECT_TRUE(s.travelling().empty());
  const auto [edges2, speeds2] = s.exact_world(1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(edges2[i], edges[i], 1e-3) << i;
    EXPECT_NEAR(speeds2[i], speeds[i], 0.05) << i;
  }
  clock.step(120);
  EXPECT_EQ(s.presented(B)->rect, (Rect{0, 60, 20, 20}));
}

TEST(SceneTravel, ProgressVelocityLeadAndTheTravellingList) {
  Scene s;
  s.set_pixel_scale(2);
  s.insert(A, at({0, 0, 20, 20}), false);
  LayoutAnim anim;
  anim.x.curve = Spring(0.4f, 0);
  anim.y.curve = Spring(0.4f, 0);
  // Horizontal edges already where they belong: no horizontal progress speed.
  s.start_path(0, {0, 50, 20, 70}, {300, 10, 300, 10}, anim);
  s.start_path(0, {0, 50, 20, 70}, {300, 10, 300, 10}, anim);
  EXPECT_EQ(s.travelling().size(), 1u);
  const auto travel = *s.store().find(A, scene::kTravel);
  const auto sampled = *s.sample(s.store().id_of(travel));
  EXPECT_EQ(sampled.velocities[0], 0.0f);
  // Progress speed is distance times speed, summed over the two edges of an axis, divided by the
  // sum of the squared distances. Vertically that is -1000 / 5000 = -0.2. Horizontally the
  // distance is 0, so the speed must come out as 0 and not as a division by zero.
  EXPECT_NEAR(sampled.velocities[1], -0.2f, 1e-6);  // (-50 x 10 + -50 x 10) / 5000
  const auto lead = s.path_lead(A);
  ASSERT_TRUE(lead);
  EXPECT_EQ(lead->first, (value::Vec2{0, 50}));

  // A path that still changes size has no lead.
  s.start_path(0, {0, 0, 30, 20}, {0, 0, 0, 0}, anim);
  EXPECT_FALSE(s.path_lead(A));
  s.start_path(0, {5, 0, 25 + 1.0f / 256, 20}, {0, 0, 0, 0}, anim);  // within 1/128 point
  EXPECT_TRUE(s.path_lead(A));
  s.land_path(A);
  EXPECT_TRUE(s.travelling().empty());
  EXPECT_FALSE(s.store().find(A, scene::kTravel));
}

// The horizontal spring is shortened to 0.78 of its duration and keeps its bounce, so width
// changes finish before height. A curve that isn't a spring is left as it is.
TEST(SceneTravel, WidthLeads) {
  LayoutAnim a;
  a.x.curve = Spring(1.0f, 0.2f);
  a.y.curve = Spring(1.0f, 0.2f);
  const LayoutAnim led = a.width_leads();
  EXPECT_EQ(led.x.curve, curve::Curve(Spring(0.78f, 0.2f)));
  EXPECT_EQ(led.y.curve, a.y.curve);
  a.x.curve = curve::Eased{0.3f, easing::kEaseInOut};
  EXPECT_EQ(a.width_leads(), a);
}

// With motion, B takes over A's place and look: A is gone at once and B starts from A's rect,
// radius and fill, while C starts from the launch rect. With reduced motion A fades out, B fades
// in, and nothing travels. Both ways end in the same picture after 90 frames.
TEST(SceneTravel, MatchedPairsAndLaunches) {
  for (bool reduced : {false, true}) {
    Scene s;
    Clock clock{s};
    std::string out;
    s.set_trace(
        std::make_unique<trace::MotionTrace>(std::make_unique<NullSink>(&out), 60, 2, "q", "h"));
    s.set_reduced_motion(reduced);
    Insertion old_in = at({10, 10, 40, 40});
    old_in.radius = {4, 4, 4, 4};
    old_in.fill = {1, 0, 0, 1};
    s.insert(A, old_in, false);
    Insertion new_in = fading({200, 100, 80, 80});
    new_in.radius = {12, 12, 12, 12};
    new_in.fill = {0, 0, 1, 1};
    s.insert(B, new_in, false);
    s.insert(C, at({0, 300, 10, 10}), false);
    clock.step();
    LayoutAnim anim;
    anim.x.curve = Spring(0.4f, 0);
    anim.y.curve = Spring(0.4f, 0);
    s.match_geometry_offset(A, B, anim, 0, 0);
    s.launch(C, {0, 0, 10, 10}, anim);
    s.present();
    if (!reduced) {
      EXPECT_FALSE(s.contains(A));
      EXPECT_EQ(s.presented(B)->rect, (Rect{10, 10, 40, 40}));
      EXPECT_EQ(s.presented(B)->radius, (value::Corners{4, 4, 4, 4}));
      EXPECT_NEAR(s.presented(B)->fill.r, 1.0f, 1e-5);
      EXPECT_EQ(s.presented(C)->rect, (Rect{0, 0, 10, 10}));
    } else {
      EXPECT_EQ(s.phase(A)->kind, Phase::Kind::kExiting);
      EXPECT_EQ(s.phase(B)->kind, Phase::Kind::kEntering);
      EXPECT_EQ(s.presented(B)->rect, (Rect{200, 100, 80, 80}));
      EXPECT_EQ(s.presented(C)->rect, (Rect{0, 300, 10, 10}));
      EXPECT_TRUE(s.travelling().empty());
    }
    clock.step(90);
    EXPECT_EQ(s.presented(B)->rect, (Rect{200, 100, 80, 80}));
    EXPECT_EQ(s.presented(B)->radius, (value::Corners{12, 12, 12, 12}));
    EXPECT_NEAR(s.presented(B)->fill.b, 1.0f, 1e-5);
    EXPECT_EQ(s.presented(C)->rect, (Rect{0, 300, 10, 10}));
    // Launches and matches record intents only with motion.
    EXPECT_EQ(out.find(",11,400]") != std::string::npos, !reduced) << out;
  }
}

// The rider's right edge starts on the parent's right edge at 100. As the width springs to 200 the
// gap must stay 0 in each of the 30 frames, not just at the end; the tolerance covers snapping.
TEST(SceneTravel, RidersKeepTheirDistanceToTheTrailingEdge) {
  Scene s;
  Clock clock{s};
  s.insert(A, at({0, 0, 100, 20}), false);
  s.insert(B, at({80, 0, 20, 20}, A), false);
  s.set_ride_trailing(B, true);
  clock.step();
  LayoutAnim anim;
  anim.x.curve = Spring(0.4f, 0);
  anim.y.curve = Spring(0.4f, 0);
  s.set_frame_drawn(A, {0, 0, 200, 20}, anim);
  for (int i = 0; i < 30; ++i) {
    clock.step();
    const Rect parent = *s.world(A);
    const Rect rider = s.presented(B)->rect;
    EXPECT_NEAR(parent.x + parent.w - (rider.x + rider.w), 0, 1.0 / 64) << i;
  }
}

}  // namespace

namespace {

// The two nodes differ only in whether their entrance has begun by the third frame, and that
// decides what land_waiting() does with them.
TEST(ScenePresence, EnteringAtOnceAndAgain) {
  Scene s;
  Clock clock{s};
  s.insert_delayed(A, fading({0, 0, 10, 10}), true, 1.0f);
  s.insert(B, fading({0, 20, 10, 10}), true);
  clock.step(3);
  s.land_waiting(A);  // a delayed entrance that has not begun lands at once
  s.land_waiting(B);  // one under way does not
  EXPECT_EQ(s.phase(A)->kind, Phase::Kind::kPresent);
  EXPECT_EQ(s.phase(B)->kind, Phase::Kind::kEntering);
  s.enter_now(B);
  EXPECT_EQ(s.phase(B)->kind, Phase::Kind::kPresent);
  s.present();
  EXPECT_EQ(s.presented(B)->opacity, 1.0f);
  s.reenter(B);  // from presence 0 again
  s.present();
  EXPECT_EQ(s.phase(B)->kind, Phase::Kind::kEntering);
  EXPECT_EQ(s.presented(B)->opacity, 0.0f);
  clock.step(60);
  EXPECT_EQ(s.presented(B)->opacity, 1.0f);
  EXPECT_EQ(s.node(*s.slot(B)).presence_count, 2u);
}

TEST(ScenePresent, RecordsPresentedBetweenFramesReachTheTrace) {
  Scene s;
  std::string out;
  s.set_trace(
      std::make_unique<trace::MotionTrace>(std::make_unique<NullSink>(&out), 60, 2, "q", "h"));
  s.insert(A, at({0, 0, 10, 10}), false);
  s.frame();
  // Drops the line of the first frame, so the comparison below covers exactly one line.
  out.clear();
  s.set(A, scene::kOpacity, 0, 0.5f);
  s.present();  // between frames
  // The names arrive after present() made its record, yet they must appear on the line that
  // frame() writes.
  s.trace_namespace(A, std::pair<std::string, std::string>{"list", "feed"});
  s.trace_name(A, std::string("row"));
  const auto report = s.frame();
  // The report holds two records of the same node, while the trace line has a single entry for it.
  EXPECT_EQ(report.presented.size(), 2u);  // the carried record and this frame's
  EXPECT_EQ(out,
            "{\"t\":0,\"n\":1,\"sc\":2,\"m\":[{\"id\":1,\"cls\":\"list\","
            "\"nm\":\"row\",\"host\":\"feed\"}],\"e\":[[1,0,0,10,10,0.5,0,1]]}\n");
}

}  // namespace
