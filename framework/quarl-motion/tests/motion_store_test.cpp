/*
 * Tests the AnimationStore on three levels: single rules with numbers worked out by hand,
 * continuity of value and velocity over many pairs of curves, and a long random run with an audit
 * of the inner structure after each operation. A track belongs to a node and a property and owns a
 * block of float lanes. Requests change its layers at once, but the value columns and the list of
 * changes follow only when tick() runs after advance_to(). Tests therefore choose between reading
 * columns and sampling exactly at the store's time. Events raised between ticks stay readable
 * through the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quarl_motion/store.h"
#include "quarl_test/alloc.h"
#include "quarl_test/limits.h"

namespace {

using namespace quarl_motion;
using curve::Anim;
using curve::Curve;
using curve::Mode;
using curve::Start;
using spring::Spring;
using store::AnimationStore;
using store::MotionEvent;
using store::Settled;
using store::TagEnded;
using store::TrackId;
using NodeId = props::NodeId;
using PropId = props::PropId;

using quarl_test::kInf;
using quarl_test::kNaN;

// Fills in a request so that a test names only what it is about. The defaults continue from the
// present motion, start at once and carry tag 0, which raises no tag events.
Anim request(Curve curve, Mode mode = Mode::kAuto, float delay = 0, std::uint64_t tag = 0,
             Start start = Start::continuing()) {
  Anim a;
  a.curve = curve;
  a.mode = mode;
  a.delay = delay;
  a.tag = tag;
  a.start = start;
  return a;
}

// Has zero slope at its start, so blending it in adds no velocity at the moment of a retarget.
const Curve kEaseInOut = curve::Eased{0.5f, easing::kEaseInOut};

struct Lanes {
  std::vector<float> values, velocities;
};

// Evaluates the layers at the store's present time, with no tick needed, while lane_value() gives
// what the last tick wrote. Comparing two calls around a retarget shows a jump that the columns
// would hide until the next tick.
Lanes exact(const AnimationStore& s, std::uint32_t track) {
  Lanes out{std::vector<float>(s.lane_count(track)), std::vector<float>(s.lane_count(track))};
  EXPECT_TRUE(s.sample_exact(s.id_of(track), out.values, out.velocities));
  return out;
}

// Copies the list, because the next tick drops old events from the store's own.
std::vector<MotionEvent> events(const AnimationStore& s) {
  return {s.events().begin(), s.events().end()};
}

// ---- Tracks and lanes ----

TEST(StoreTracks, EnsureFindsReusesAndFrees) {
  AnimationStore s;
  const std::uint32_t a = s.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>{1, 2});
  // A second ensure() only finds the track. The values 8, 9 and the class 3 passed here are
  // ignored, and the track keeps 1, 2 and class 0.
  EXPECT_EQ(s.ensure(NodeId{1}, PropId{0}, 3, std::vector<float>{8, 9}), a);
  const std::span<const float> values = *s.values_of(s.id_of(a));
  EXPECT_EQ(std::vector<float>(values.begin(), values.end()), (std::vector<float>{1, 2}));
  EXPECT_EQ(s.meta(a).value_class, 0);

  // Freed and recreated with the same lane count: same slot and lanes, a new generation.
  const TrackId old = s.id_of(a);
  // The track is taken out of its node's chain before it is freed; otherwise the chain would still
  // lead to a slot that another node may get next.
  s.unlink_node(NodeId{1}, a);
  s.free_track(a);
  const std::uint32_t b = s.ensure(NodeId{2}, PropId{0}, 0, std::vector<float>{5, 6});
  EXPECT_EQ(b, a);
  EXPECT_EQ(s.first_lane(b), 0u);
  // The generation is what makes an old id fail once its slot is in use again. Reads through it
  // return nothing and leave the caller's buffer as it was, hence the 7 below.
  EXPECT_EQ(s.meta(b).generation, old.generation + 1);
  EXPECT_FALSE(s.values_of(old));
  float out[2] = {7, 7};
  EXPECT_FALSE(s.targets_of(old, out));
  EXPECT_EQ(out[0], 7);

  // A freed 4-lane block is not handed to a 2-lane track.
  const std::uint32_t four = s.ensure(NodeId{3}, PropId{1}, 0, std::vector<float>{0, 0, 0, 0});
  const std::uint32_t four_lanes = s.first_lane(four);
  s.remove_node(NodeId{3});
  const std::uint32_t two = s.ensure(NodeId{4}, PropId{1}, 0, std::vector<float>{0, 0});
  EXPECT_NE(s.first_lane(two), four_lanes);
  // 2 lanes for the reused track, 4 that stay free, and 2 new ones make 8. Blocks are reused only
  // for the same lane count, never split.
  EXPECT_EQ(s.lane_slots(), 8u);
}

// A property of a node keeps the lane count of its first use, and the raw and typed calls both
// enforce it by stopping the program. A float counts as one lane. The limits for a new track are
// checked as well: 0 and 17 lanes are both refused.
TEST(StoreTracks, LaneCountMisuseStopsTheProgram) {
  AnimationStore s;
  s.ensure(NodeId{42}, PropId{7}, 0, std::vector<float>{0, 0, 0, 0});
  EXPECT_DEATH(
      s.ensure(NodeId{42}, PropId{7}, 0, std::vector<float>{0, 0}),
      "^property PropId\\(7\\) of NodeId\\(42\\) was created with 4 lanes, used with 2\n$");
  EXPECT_DEATH(
      s.set_changed(NodeId{42}, PropId{7}, 0, 1.0f),
      "^property PropId\\(7\\) of NodeId\\(42\\) was created with 4 lanes, used with 1\n$");
  EXPECT_DEATH(
      s.animate_changed(NodeId{42}, PropId{7}, 0, request(Spring()), 1.0f),
      "^property PropId\\(7\\) of NodeId\\(42\\) was created with 4 lanes, used with 1\n$");
  EXPECT_DEATH(s.set_raw(99, {}), "^index out of bounds: the len is 1 but the index is 99\n$");
  EXPECT_DEATH(s.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>{}),
               "^assertion failed: n > 0 && n <= MAX_LANES\n$");
  EXPECT_DEATH(s.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>(17)),
               "^assertion failed: n > 0 && n <= MAX_LANES\n$");
}

TEST(StoreTracks, RemoveNodeFreesItsChain) {
  AnimationStore s;
  for (std::uint16_t p = 0; p < 3; ++p) s.ensure(NodeId{9}, PropId{p}, 0, std::vector<float>{1});
  s.ensure(NodeId{10}, PropId{0}, 0, std::vector<float>{1});
  // Walks all three tracks of node 9 and must leave node 10 alone. The ensure() further down may
  // get a used slot, and 42 shows that nothing of the old value comes through.
  s.remove_node(NodeId{9});
  for (std::uint16_t p = 0; p < 3; ++p) EXPECT_FALSE(s.find(NodeId{9}, PropId{p}));
  EXPECT_FALSE(s.first_track_of(NodeId{9}));
  EXPECT_TRUE(s.find(NodeId{10}, PropId{0}));
  s.ensure(NodeId{9}, PropId{1}, 0, std::vector<float>{42});
  EXPECT_EQ(s.get<float>(NodeId{9}, PropId{1}), 42.0f);
}

// A delayed start leaves the lane's own target alone until it is due, so there are two questions:
// where the lane heads now (0) and where it will end (10).
TEST(StoreTracks, FinalTargetsLookThroughPendingStarts) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>{0, 0});
  const float targets[] = {10, 0};
  s.animate_raw(t, targets, request(Spring(), Mode::kAuto, 0.2f));
  float out[2];
  EXPECT_TRUE(s.targets_of(s.id_of(t), out));
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(s.lane_target(s.first_lane(t)), 0);
  const std::uint32_t lane = s.first_lane(t);
  // Pushed later but due earlier, at 0.1 against 0.2. Order goes by start time and not by the
  // order of the pushes, so the final target stays 10.
  s.push_pending(lane, store::Pending{Spring(), 0.1, 30, kNaN});
  EXPECT_EQ(s.final_target(lane), 10);  // the later start is the last
  s.push_pending(lane, store::Pending{Spring(), 0.5, 40, kNaN});
  EXPECT_EQ(s.final_target(lane), 40);

  const std::uint32_t rect = s.ensure(NodeId{2}, PropId{0}, 0, std::vector<float>{1, 2, 3, 4});
  EXPECT_EQ(s.lane_targets_4(rect), (std::array<float, 4>{1, 2, 3, 4}));
}

TEST(StoreTracks, FreeingATaggedTrackReportsItOnce) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{3}, 0, std::vector<float>{0});
  const float target[] = {5};
  s.animate_raw(t, target, request(Spring(), Mode::kAuto, 0, 77));
  s.free_track(t);
  // Freeing twice must do nothing the second time; a second event would tell a listener twice that
  // tag 77 has ended. The false in the event means interrupted, not finished.
  s.free_track(t);
  ASSERT_EQ(events(s), (std::vector<MotionEvent>{TagEnded{false, PropId{3}, 77, NodeId{1}}}));
  EXPECT_TRUE(s.running_list().empty());
}

// ---- Starting and retargeting ----

TEST(StoreStart, SpringRetargetKeepsValueVelocityAndOneSegment) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{1}, 0, std::vector<float>{0});
  const float to100[] = {100};
  const float to50[] = {50};
  // A spring can take over any value and velocity, so in auto mode a retarget replaces the running
  // layer. That is why no extra segment is left below, whereas an easing would stack one.
  s.animate_raw(t, to100, request(Spring(0.5f, 0.2f)));
  s.advance_to(0.25);
  const Lanes before = exact(s, t);
  EXPECT_TRUE(s.animate_raw(t, to50, request(Spring(0.3f, 0))));
  const Lanes after = exact(s, t);
  EXPECT_NEAR(after.values[0], before.values[0], 1e-4);
  EXPECT_NEAR(after.velocities[0], before.velocities[0], 1e-3);
  EXPECT_EQ(s.extra_count(s.first_lane(t)), 0u);
}

TEST(StoreStart, EasedRetargetBlends) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{1}, 3, std::vector<float>{0});
  const float to1[] = {1};
  const float to0[] = {0};
  s.animate_raw(t, to1, request(kEaseInOut));
  s.advance_to(0.25);
  const Lanes before = exact(s, t);
  s.animate_raw(t, to0, request(kEaseInOut));
  const Lanes after = exact(s, t);
  // An easing can't start from an arbitrary velocity. The old one keeps running and the new one is
  // added on top as an extra segment, and their sum keeps the value and velocity continuous.
  EXPECT_EQ(s.extra_count(s.first_lane(t)), 1u);
  EXPECT_NEAR(after.values[0], before.values[0], 1e-6);
  EXPECT_NEAR(after.velocities[0], before.velocities[0], 1e-5);  // ease-in-out starts flat
}

TEST(StoreStart, BlendCollapsesAtEightSegments) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{1}, 3, std::vector<float>{0});
  const std::uint32_t lane = s.first_lane(t);
  // A linear curve over 1 s is still running through all the retargets, which are 0.01 s apart, so
  // no segment ends early and the count is exact.
  const Curve linear = curve::Eased{1.0f, easing::Linear{}};
  for (int i = 1; i <= 8; ++i) {
    s.advance_to(i * 0.01);
    const float target[] = {static_cast<float>(i * 10)};
    s.animate_raw(t, target, request(linear));
  }
  // One main layer and seven extras are the full eight. The next request finds no room and must
  // fold them into one.
  EXPECT_EQ(s.extra_count(lane), 7u);
  s.advance_to(0.09);
  const Lanes before = exact(s, t);
  const float target[] = {-30};
  s.animate_raw(t, target, request(linear));
  EXPECT_EQ(s.extra_count(lane), 0u);
  // One main layer from the folded value and velocity, with the tight collapse tolerances.
  // The new segment's own start velocity: a linear fall over 1 s from the old target.
  const float part_velocity = -(80.0f - (-30.0f));
  // A layer works with the distance to its target, so the start value is the present value minus
  // -30.
  const layer::Layer expected =
      layer::Layer::start(linear, 0.09, before.values[0] - (-30),
                          before.velocities[0] + part_velocity, 0.0001f, 0.001f);
  EXPECT_EQ(s.lane_layer(lane).kind(), layer::Layer::Kind::kEased);
  EXPECT_NEAR(s.lane_layer(lane).coefficients()[0], expected.coefficients()[0], 1e-4);
  EXPECT_NEAR(s.lane_layer(lane).coefficients()[3], expected.coefficients()[3], 1e-3);
  EXPECT_NEAR(exact(s, t).values[0], before.values[0], 1e-4);
}

TEST(StoreStart, ContinueWithNothingToDo) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{4}, PropId{2}, 0, std::vector<float>{3, 4});
  const float same[] = {3, 4};
  // A lane at rest on the target has nothing to play, and the call says so by returning false.
  // With a tag it still reports that tag as finished, so that a caller waiting for it isn't left
  // hanging.
  EXPECT_FALSE(s.animate_raw(t, same, request(Spring())));
  EXPECT_TRUE(s.events().empty());
  EXPECT_FALSE(s.animate_raw(t, same, request(Spring(), Mode::kAuto, 0, 5)));
  EXPECT_EQ(events(s), (std::vector<MotionEvent>{TagEnded{true, PropId{2}, 5, NodeId{4}}}));
  // On a running track the word replaces its tag, the old one reported as interrupted.
  const float other[] = {9, 4};
  s.animate_raw(t, other, request(Spring(), Mode::kAuto, 0, 6));
  const float still_other[] = {9, 4};
  EXPECT_FALSE(s.animate_raw(t, still_other, request(Spring(), Mode::kAuto, 0, 8)));
  EXPECT_EQ(s.meta(t).tag, 8u);
  EXPECT_EQ(s.events().back(), MotionEvent(TagEnded{false, PropId{2}, 6, NodeId{4}}));
}

TEST(StoreStart, DelayedStartsWaitForTheirTime) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>{0});
  const float to10[] = {10};
  const float to20[] = {20};
  s.animate_raw(t, to10, request(Spring(0.3f, 0), Mode::kAuto, 0.2f));
  s.advance_to(0.1);
  s.animate_raw(t, to20, request(Spring(0.3f, 0), Mode::kAuto, 0.2f));  // drops the first
  EXPECT_EQ(s.pending_count(s.first_lane(t)), 1u);
  s.tick();
  EXPECT_EQ(s.lane_value(0), 0);
  s.advance_to(0.29);
  s.tick();
  EXPECT_EQ(s.lane_value(0), 0);
  s.advance_to(0.4);
  s.tick();
  // Started at 0.3 from rest: 0.1 s into a 0.3 s spring towards 20.
  EXPECT_NEAR(s.lane_value(0), Spring(0.3f, 0).sample(0, 0, 20, 0.1f).value, 1e-4);
  EXPECT_EQ(s.lane_target(0), 20);
}

// The value class passed to ensure() decides what reduced motion does to a spring: class 0 jumps,
// class 5 becomes a short ease of 0.18 s, and class 8 keeps its spring. A decay is kept even in
// class 0.
TEST(StoreStart, ReducedMotionByValueClass) {
  AnimationStore s;
  s.set_reduced_motion(true);
  const std::uint32_t frame = s.ensure(NodeId{1}, PropId{1}, 0, std::vector<float>{0});
  const std::uint32_t fill = s.ensure(NodeId{1}, PropId{7}, 5, std::vector<float>{0});
  const std::uint32_t free = s.ensure(NodeId{1}, PropId{9}, 8, std::vector<float>{0});
  const std::uint32_t glide = s.ensure(NodeId{1}, PropId{2}, 0, std::vector<float>{0});
  const float target[] = {100};
  s.animate_raw(frame, target, request(Spring()));
  s.animate_raw(fill, target, request(Spring()));
  s.animate_raw(free, target, request(Spring()));
  s.animate_raw(glide, target,
                request(curve::Decay{6}, Mode::kAuto, 0, 0, Start::with_velocity(300)));
  EXPECT_EQ(s.lane_last_curve(s.first_lane(frame)).kind(), Curve::Kind::kStill);
  EXPECT_EQ(s.lane_last_curve(s.first_lane(fill)), Curve(curve::Eased{0.18f, easing::kEaseInOut}));
  EXPECT_EQ(s.lane_last_curve(s.first_lane(free)), Curve(Spring()));
  EXPECT_EQ(s.lane_last_curve(s.first_lane(glide)).kind(), Curve::Kind::kDecay);
  s.advance_to(0.016);
  s.tick();
  // The replaced curve takes no time, so the first tick after the request already shows the
  // target; the eased lane needs its 0.18 s.
  EXPECT_EQ(s.lane_value(s.first_lane(frame)), 100);
  EXPECT_LT(s.lane_value(s.first_lane(fill)), 100);
  s.advance_to(0.18);
  s.tick();
  EXPECT_EQ(s.lane_value(s.first_lane(fill)), 100);
}

TEST(StoreStart, DecayPlacesItsOwnTarget) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{9}, 8, std::vector<float>{10, 10});
  const float ignored[] = {-999, -999};
  const float velocities[] = {300, 0};
  // A decay runs out by itself at start + velocity / rate: 10 + 300 / 6 = 60. The second lane has
  // no velocity and rests at 10. The targets passed in, -999, must not be used.
  s.animate_raw(t, ignored, request(curve::Decay{6}), std::span<const float>(velocities));
  EXPECT_FLOAT_EQ(s.lane_target(s.first_lane(t)), 60);
  EXPECT_EQ(s.lane_target(s.first_lane(t) + 1), 10);
  EXPECT_TRUE(s.lane_layer(s.first_lane(t) + 1).resting());
  EXPECT_FLOAT_EQ(exact(s, t).values[0], 10);
}

// With velocities given, the request counts as a restart even though the targets are unchanged.
// The second lane was at rest on its target and must now leave it at 7 per second, while the first
// continues as it was.
TEST(StoreStart, GivenVelocitiesRestartEveryLane) {
  for (Mode mode : {Mode::kReplace, Mode::kBlend}) {
    AnimationStore s;
    const std::uint32_t t = s.ensure(NodeId{1}, PropId{0}, 9, std::vector<float>{0, 0});
    const float targets[] = {10, 0};
    const float velocities[] = {5, 0};
    s.animate_raw(t, targets, request(Spring(0.4f, 0), mode), std::span<const float>(velocities));
    s.advance_to(0.1);
    const Lanes before = exact(s, t);
    const float given[] = {before.velocities[0], 7};
    EXPECT_TRUE(
        s.animate_raw(t, targets, request(Spring(0.4f, 0), mode), std::span<const float>(given)));
    const Lanes after = exact(s, t);
    EXPECT_NEAR(after.values[0], before.values[0], 1e-5);
    EXPECT_NEAR(after.velocities[0], before.velocities[0], 1e-4);
    EXPECT_NEAR(after.values[1], 0, 1e-6);
    EXPECT_NEAR(after.velocities[1], 7, 1e-5);
    if (mode == Mode::kBlend) {
      // Moving at the given velocity already: the new segment is empty and the motion unchanged.
      EXPECT_EQ(s.extra_count(s.first_lane(t)), 0u);
      s.advance_to(0.2);
      // A second store plays the same motion without interruption. Agreement at 0.2 shows that the
      // blended restart left the first lane's course alone, beyond the moment of the call.
      AnimationStore plain;
      const std::uint32_t p = plain.ensure(NodeId{1}, PropId{0}, 9, std::vector<float>{0, 0});
      plain.animate_raw(p, targets, request(Spring(0.4f, 0), mode),
                        std::span<const float>(velocities));
      plain.advance_to(0.2);
      EXPECT_NEAR(exact(s, t).values[0], exact(plain, p).values[0], 1e-5);
    }
  }
}

// Moves the whole motion of a lane: present value, column, target (10 to 15) and the target of a
// waiting start (30 to 35). Missing one of them would make the lane drift back later. The velocity
// stays, since only the place changes, and a delta of 0 leaves its lane as it was.
TEST(StoreStart, TranslateShiftsWithoutDisturbingMotion) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{2}, 0, std::vector<float>{0, 0});
  const float targets[] = {10, 20};
  s.animate_raw(t, targets, request(Spring(0.5f, 0)));
  s.advance_to(0.1);
  s.tick();
  const std::uint32_t lane = s.first_lane(t);
  s.push_pending(lane, store::Pending{Spring(), 1.0, 30, kNaN});
  const Lanes before = exact(s, t);
  const float value0 = s.lane_value(lane);
  const float deltas[] = {5, 0};
  s.translate(t, deltas);
  const Lanes after = exact(s, t);
  EXPECT_FLOAT_EQ(after.values[0], before.values[0] + 5);
  EXPECT_EQ(after.values[1], before.values[1]);
  EXPECT_EQ(after.velocities, before.velocities);
  // The column is shifted in the call itself, so a reader between ticks sees the new place; the
  // following tick lists the track as changed.
  EXPECT_FLOAT_EQ(s.lane_value(lane), value0 + 5);
  EXPECT_EQ(s.lane_target(lane), 15);
  EXPECT_EQ(s.final_target(lane), 35);
  EXPECT_EQ(s.lane_target(lane + 1), 20);
  s.tick();
  EXPECT_EQ(s.changed().back(), s.id_of(t));
}

TEST(StoreStart, AtRestNeedsAClearedLane) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{2}, 0, std::vector<float>{0});
  const float zero[] = {0};
  EXPECT_TRUE(s.at_rest_on(t, zero));
  // NaN compares unequal to everything, so no lane ever rests on it.
  const float nan[] = {kNaN};
  EXPECT_FALSE(s.at_rest_on(t, nan));
  const float one[] = {1};
  s.animate_raw(t, one, request(curve::Eased{0.1f, easing::Linear{}}));
  s.advance_to(1);
  s.tick();  // evaluated and settled
  EXPECT_TRUE(s.at_rest_on(t, one));
  // A layer that ended but was not cleared by a tick yet.
  s.animate_raw(t, zero, request(curve::Eased{0.1f, easing::Linear{}}));
  s.advance_to(2);
  // The layer ended at 0.1 s after its start. Exact sampling gives the end value although no tick
  // has come by to settle the lane.
  EXPECT_EQ(exact(s, t).values[0], 0);
  s.set_raw(t, zero);
  EXPECT_FALSE(s.at_rest_on(t, one));
}

// Statistics are kept only once they have been set. The one request that counts retargets a
// running spring with a spring in class 0; left out are the starts from rest, the same retarget in
// class 3, and the easing that comes last.
TEST(StoreStart, RetargetStatisticsCountContinuingSpringsOfClassZero) {
  AnimationStore s;
  EXPECT_FALSE(s.retarget_stats());
  s.set_retarget_stats(store::RetargetStats{});
  const std::uint32_t frame = s.ensure(NodeId{1}, PropId{1}, 0, std::vector<float>{0});
  const std::uint32_t other = s.ensure(NodeId{1}, PropId{3}, 3, std::vector<float>{0});
  const float to[] = {100};
  const float back[] = {-20};
  s.animate_raw(frame, to, request(Spring(0.5f, 0)));  // from rest: its layer has not begun
  s.animate_raw(other, to, request(Spring(0.5f, 0)));
  EXPECT_EQ(s.retarget_stats()->count, 0u);
  s.advance_to(0.2);
  s.animate_raw(frame, back, request(Spring(0.3f, 0.2f)));
  s.animate_raw(other, back, request(Spring(0.3f, 0.2f)));
  s.animate_raw(frame, to, request(curve::Eased{0.3f, easing::kEaseInOut}));
  EXPECT_EQ(s.retarget_stats()->count, 1u);
  EXPECT_LT(s.retarget_stats()->largest_jump, 1e-2f);  // replace keeps the velocity
}

// ---- Tick, clocks and delays ----

TEST(StoreTick, ParksAWaitingTrackAndSleepsUntilItsStart) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>{0});
  const float target[] = {10};
  s.animate_raw(t, target, request(Spring(0.3f, 0), Mode::kAuto, 0.5f));
  s.tick();
  // The request itself makes the track show up in the list once. From the next tick on it is
  // parked and costs nothing until its start.
  EXPECT_EQ(s.changed().size(), 1u);
  s.tick();
  EXPECT_TRUE(s.changed().empty());  // parked
  // A track that only waits still counts as running; waiting_until() tells the caller that it may
  // sleep until then.
  EXPECT_TRUE(s.running());
  EXPECT_EQ(s.waiting_until(), 0.5);
  s.advance_to(0.5);
  s.tick();
  // At 0.5 the start has just been made and no time has passed in it, so the value is still 0. The
  // store no longer waits, because it now has a motion to play.
  EXPECT_EQ(s.lane_value(0), 0);
  EXPECT_FALSE(s.waiting_until());
  s.advance_to(0.6);
  s.tick();
  EXPECT_NEAR(s.lane_value(0), Spring(0.3f, 0).sample(0, 0, 10, 0.1f).value, 1e-4);
}

TEST(StoreTick, SettlesExactlyWithEvents) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{3}, PropId{1}, 0, std::vector<float>{0, 0});
  const float targets[] = {0.3f, 7};
  s.animate_raw(t, targets, request(Spring(0.2f, 0.3f), Mode::kAuto, 0, 11));
  // busy_until() gives the time at which the last lane ends. The test looks 1 ms before it and
  // exactly at it, so a track that settled early or a tick late would fail.
  const double end = s.busy_until(t);
  s.advance_to(end - 0.001);
  s.tick();
  EXPECT_TRUE(s.events().empty());
  s.advance_to(end);
  s.tick();
  // Compared exactly: settling writes the target itself into the column and not the spring's last
  // sample, which would be slightly off.
  EXPECT_EQ(s.lane_value(0), 0.3f);
  EXPECT_EQ(s.lane_value(1), 7.0f);
  EXPECT_EQ(s.lane_velocity(0), 0.0f);
  // The settled track is reported before the end of its tag.
  EXPECT_EQ(events(s), (std::vector<MotionEvent>{Settled{PropId{1}, s.id_of(t), NodeId{3}},
                                                 TagEnded{true, PropId{1}, 11, NodeId{3}}}));
  EXPECT_EQ(s.running_position(t), store::kNone);
  EXPECT_FALSE(s.running());
  s.tick();
  EXPECT_TRUE(s.events().empty());
}

// Stopping a tagged motion by a set raises its event outside a tick. The first tick must keep that
// event, so that code which reads after ticks doesn't miss it, and the second must drop it.
TEST(StoreTick, EventsLiveForOneTick) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>{0});
  const float one[] = {1};
  s.animate_raw(t, one, request(Spring(), Mode::kAuto, 0, 3));
  s.set_raw(t, one);
  EXPECT_EQ(s.events().size(), 1u);  // visible at once to a reader, and after the next tick
  s.tick();
  EXPECT_EQ(events(s), (std::vector<MotionEvent>{TagEnded{false, PropId{0}, 3, NodeId{1}}}));
  EXPECT_EQ(s.changed().size(), 1u);
  s.tick();
  EXPECT_TRUE(s.events().empty());
  EXPECT_TRUE(s.changed().empty());
}

TEST(StoreTick, TimeScaleKeepsProgress) {
  AnimationStore s;
  const NodeId node{5};
  const std::uint32_t t = s.ensure(node, PropId{0}, 9, std::vector<float>{0});
  const float target[] = {1};
  s.animate_raw(t, target, request(curve::Eased{1.0f, easing::Linear{}}));
  s.advance_to(0.5);
  s.tick();
  const float half = s.lane_value(0);
  s.set_node_time_scale(node, 0.5f);
  EXPECT_EQ(s.node_time_scale(node), 0.5f);
  // Changing the scale moves the track to another clock without moving the value, because the
  // elapsed progress is carried over.
  EXPECT_EQ(exact(s, t).values[0], half);
  s.advance_to(1.0);
  s.tick();
  // Half a second at scale 0.5 is 0.25 s of the node's time, so the linear run goes from 0.5 to
  // 0.75.
  EXPECT_NEAR(s.lane_value(0), 0.75f, 1e-6);
  s.advance_to(1.5);
  s.tick();
  EXPECT_EQ(s.lane_value(0), 1.0f);  // the rest took 1 s of main-clock time
  EXPECT_FALSE(s.running());
  s.set_node_time_scale(node, 1.0f);
  // Clock 0 is the main clock. At scale 1 the node returns to it and its time equals the store's
  // again.
  EXPECT_EQ(s.clock_of(t), 0u);
  EXPECT_EQ(s.node_time(node), s.now());
}

TEST(StoreTick, PausedAndSharedClocks) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{0}, 9, std::vector<float>{0});
  const float target[] = {1};
  s.animate_raw(t, target, request(Spring(0.3f, 0)));
  // Zero and negative scales both pause, and both read back as 0. A paused track isn't running and
  // waits for no time, so a caller may stop ticking altogether.
  for (float scale : {0.0f, -2.0f}) {
    s.set_node_time_scale(NodeId{1}, scale);
    EXPECT_EQ(s.node_time_scale(NodeId{1}), 0.0f);
    s.advance_to(s.now() + 0.1);
    s.tick();
    s.tick();
    EXPECT_TRUE(s.changed().empty());
    EXPECT_FALSE(s.running());
    EXPECT_FALSE(s.waiting_until());
    EXPECT_EQ(s.lane_value(0), 0.0f);
  }
  // A scale that isn't finite falls back to 1, and the paused motion becomes active again.
  for (float scale : {kNaN, std::numeric_limits<float>::infinity()}) {
    s.set_node_time_scale(NodeId{1}, scale);
    EXPECT_EQ(s.node_time_scale(NodeId{1}), 1.0f);
    EXPECT_TRUE(s.running());
  }

  AnimationStore shared;
  const std::uint32_t a = shared.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>{0});
  const std::uint32_t b = shared.ensure(NodeId{2}, PropId{0}, 0, std::vector<float>{0});
  shared.set_node_time_scale(NodeId{1}, 2);
  shared.set_node_time_scale(NodeId{2}, 2);
  // Nodes with the same scale share one clock instead of taking one each. After 3 s at scale 2 it
  // shows 6.
  EXPECT_EQ(shared.clock_of(a), 1u);
  EXPECT_EQ(shared.clock_of(b), 1u);
  shared.advance_to(3);
  EXPECT_EQ(shared.node_time(NodeId{1}), 6);
  shared.remove_node(NodeId{1});
  shared.remove_node(NodeId{2});
  shared.advance_to(4);
  const std::uint32_t c = shared.ensure(NodeId{3}, PropId{0}, 0, std::vector<float>{0});
  shared.set_node_time_scale(NodeId{3}, 2);
  // With both users removed the clock is free and its slot is given out again. It has to start
  // from the main time, 4; going on from its old reading would give 8.
  EXPECT_EQ(shared.clock_of(c), 1u);
  EXPECT_EQ(shared.node_time(NodeId{3}), 4);
}

TEST(StoreTick, SameTimePendingStartsRunInOrder) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(NodeId{1}, PropId{0}, 0, std::vector<float>{0});
  // Both starts are due at 0.5, so only the order of the pushes can decide. The later push must
  // run last, or the lane would end at 10.
  s.push_pending(0, store::Pending{Spring(), 0.5, 10, kNaN});
  s.push_pending(0, store::Pending{Spring(), 0.5, 20, kNaN});
  EXPECT_EQ(s.final_target(0), 20);
  // The starts were pushed onto the lane directly, so the track is scheduled by hand here before
  // next_due() is read.
  s.commit_scheduled(t, 0);
  EXPECT_EQ(s.next_due(t), 0.5);
  s.advance_to(0.5);
  s.tick();
  EXPECT_EQ(s.lane_target(0), 20);
  EXPECT_EQ(s.pending_count(0), 0u);
}

// ---- Typed fronts ----

TEST(StoreTyped, SetChangedAndAnimateChanged) {
  AnimationStore s;
  const NodeId n{1};
  // The second part of the result tells whether the call changed anything. A new track counts as
  // changed; setting the same value again doesn't, and the following tick lists nothing.
  auto [id, changed] = s.set_changed(n, PropId{1}, 0, value::Rect{0, 0, 10, 10});
  EXPECT_TRUE(changed);
  s.tick();
  EXPECT_EQ(std::vector<TrackId>(s.changed().begin(), s.changed().end()), std::vector<TrackId>{id});
  EXPECT_FALSE(s.set_changed(n, PropId{1}, 0, value::Rect{0, 0, 10, 10}).second);
  s.tick();
  EXPECT_TRUE(s.changed().empty());

  // target() sees where a rect is going, also before a delayed start.
  const float to[] = {20, 0, 30, 10};
  s.animate_raw(id.index, to, request(Spring()));
  EXPECT_EQ(s.target<value::Rect>(n, PropId{1}), (value::Rect{20, 0, 10, 10}));
  const float later[] = {40, 0, 50, 10};
  s.animate_raw(id.index, later, request(Spring(), Mode::kAuto, 0.3f));
  EXPECT_EQ(s.target<value::Rect>(n, PropId{1}), (value::Rect{40, 0, 10, 10}));
  // A moving track equal in target is not at rest: the set stops it there.
  EXPECT_TRUE(s.set_changed(n, PropId{1}, 0, value::Rect{40, 0, 10, 10}).second);
  EXPECT_FALSE(s.is_animating(n, PropId{1}));

  EXPECT_FALSE(s.get<float>(n, PropId{5}));
  // Without a track there is no value to start from, so the property appears at 3 and doesn't
  // move. The next call, to 4, has a start and animates; repeated, it has nothing new to do and
  // returns false.
  EXPECT_TRUE(s.animate_changed(n, PropId{5}, 9, request(Spring()), 3).second);
  EXPECT_EQ(s.get<float>(n, PropId{5}), 3.0f);
  EXPECT_FALSE(s.is_animating(n, PropId{5}));
  EXPECT_TRUE(s.animate_changed(n, PropId{5}, 9, request(Spring()), 4).second);
  EXPECT_TRUE(s.is_animating(n, PropId{5}));
  EXPECT_FALSE(s.animate_changed(n, PropId{5}, 9, request(Spring()), 4).second);
}

// Two readings with different meanings: get() and velocity() give the state of the last tick and
// stay put as time moves on, while sample_velocity() works out the speed at the store's present
// time, here 0.02 s later.
TEST(StoreTyped, VelocitiesBetweenTicks) {
  AnimationStore s;
  const NodeId n{1};
  s.set_changed(n, PropId{2}, 0, value::Vec2{0, 0});
  const float to[] = {100, -50};
  s.animate_raw(*s.find(n, PropId{2}), to,
                request(Spring(0.5f, 0), Mode::kAuto, 0, 0, Start::with_velocity(10)));
  s.advance_to(0.1);
  s.tick();
  const auto value = s.get<value::Vec2>(n, PropId{2});
  const auto velocity = s.velocity<value::Vec2>(n, PropId{2});
  s.advance_to(0.12);
  EXPECT_EQ(s.get<value::Vec2>(n, PropId{2}), value);
  EXPECT_EQ(s.velocity<value::Vec2>(n, PropId{2}), velocity);
  const value::Vec2 sampled = *s.sample_velocity<value::Vec2>(n, PropId{2});
  EXPECT_NE(sampled, *velocity);
  EXPECT_NEAR(sampled.x, velocity->x, std::fabs(velocity->x) * 0.3);
}

// ---- Properties over random motion ----

// Every curve but Still keeps the value continuous across a retarget; replace keeps the velocity
// when continuing, blend changes it only by the new segment's own start velocity.
TEST(StoreProperties, RetargetsAreContinuous) {
  // A fixed seed makes a failure repeatable, and the message gives the round that failed.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> uni(-100, 100);
  const std::vector<Curve> curves = {Spring(0.4f, 0),
                                     Spring(0.3f, 0.5f),
                                     Spring(0.6f, -0.4f),
                                     curve::Eased{0.35f, easing::kEaseInOut},
                                     curve::Eased{0.5f, easing::Linear{}},
                                     curve::Cubic{0.3f, 0}};
  for (int round = 0; round < 200; ++round) {
    const Curve& first = curves[round % curves.size()];
    // The second index shifts by one after each block of six rounds, so 36 rounds cover all pairs
    // of the six curves, a curve followed by itself included. The 200 rounds repeat the pairs with
    // other numbers.
    const Curve& second = curves[(round / curves.size() + round) % curves.size()];
    for (Mode mode : {Mode::kReplace, Mode::kBlend}) {
      AnimationStore s;
      const std::uint32_t t = s.ensure(NodeId{1}, PropId{0}, 9, std::vector<float>{uni(rng)});
      const float a[] = {uni(rng)};
      s.animate_raw(t, a, request(first, mode));
      // At most 0.25 s, less than the shortest curve's 0.3 s, so the retarget falls inside the
      // first motion.
      s.advance_to(std::fabs(uni(rng)) / 400);
      s.tick();
      const Lanes before = exact(s, t);
      const float b[] = {uni(rng)};
      s.animate_raw(t, b, request(second, mode));
      const Lanes after = exact(s, t);
      // Rounding errors of floats grow with the numbers involved, so the tolerance grows with the
      // value and both targets.
      const float scale = 1 + std::fabs(before.values[0]) + std::fabs(a[0]) + std::fabs(b[0]);
      EXPECT_NEAR(after.values[0], before.values[0], 2e-5 * scale) << round;
      if (mode == Mode::kReplace) {
        // A linear easing starts with its own slope; every other curve here starts flat.
        const bool flat = second != curves[4];
        // Distance over duration: a linear move from 10 to 60 in 0.5 s starts with 100 per second,
        // which comes on top of the velocity carried over.
        const float own = flat ? 0.0f : -(before.values[0] - b[0]) / 0.5f;
        EXPECT_NEAR(after.velocities[0], before.velocities[0] + own, 1e-4 * scale * 20) << round;
      } else {
        // The new segment runs from the old target to the new with no velocity of its own.
        const float old_target = a[0];
        const float segment =
            layer::Layer::start(second, s.now(), old_target - b[0], 0, 1e-4f, 1e-3f)
                .sample(s.now())
                .velocity;
        EXPECT_NEAR(after.velocities[0] - before.velocities[0], segment, 1e-4 * scale * 20)
            << round;
      }
    }
  }
}

}  // namespace

namespace {

// A seeded run of random operations, checking the store's invariants after every step.
class StoreAudit {
 public:
  explicit StoreAudit(const AnimationStore& s) : s_(s) {}

  // The ASSERT macros leave only the function they are in, so a failure ends this check but not
  // the run; the caller must ask HasFatalFailure(). The trace adds the name of the operation to
  // the messages.
  void check(const char* step) {
    SCOPED_TRACE(step);
    std::set<std::uint32_t> lanes;
    for (std::uint32_t t = 0; t < s_.track_slots(); ++t) {
      const store::Meta& m = s_.meta(t);
      if (!m.live) continue;
      // The lookup by node and property must lead back to this very slot; this also catches two
      // live tracks for the same pair.
      ASSERT_EQ(s_.find(m.node, m.prop), t);
      bool chained = false;
      // The chain starts as an optional and goes on through plain indexes ending in kNone, so the
      // loop has to test for both.
      for (auto c = s_.first_track_of(m.node); c && *c != store::kNone;
           c = s_.meta(*c).next_of_node) {
        chained |= *c == t;
      }
      ASSERT_TRUE(chained) << t;
      for (std::uint32_t i = 0; i < s_.lane_count(t); ++i) {
        const std::uint32_t lane = s_.first_lane(t) + i;
        // One set collects the lanes of all live tracks, so a lane that belongs to two of them
        // fails at the second insert.
        ASSERT_TRUE(lanes.insert(lane).second) << "lane " << lane << " shared";
        ASSERT_LE(1 + s_.extra_count(lane), 8u);
        if (s_.running_position(t) == store::kNone) {
          // A track outside the running list gets no more ticks, so a value that differs from its
          // target would stay wrong for good.
          ASSERT_EQ(s_.lane_value(lane), s_.lane_target(lane)) << "settled lane " << lane;
        }
      }
      const std::uint32_t pos = s_.running_position(t);
      if (pos != store::kNone) {
        ASSERT_LT(pos, s_.running_list().size());
        ASSERT_EQ(s_.running_list()[pos], t);
      }
    }
    // The other half of the check: list and stored positions must point at each other. Removing a
    // track from the list without updating the position of one that moved would show up here.
    for (std::size_t pos = 0; pos < s_.running_list().size(); ++pos) {
      const std::uint32_t t = s_.running_list()[pos];
      ASSERT_TRUE(s_.meta(t).live);
      ASSERT_EQ(s_.running_position(t), pos);
    }
    check_waiting();
  }

 private:
  // When only delayed starts remain, the store sleeps until the earliest of them.
  void check_waiting() {
    double earliest = kInf;
    for (const std::uint32_t t : s_.running_list()) {
      const float scale = s_.node_time_scale(s_.meta(t).node);
      // A paused track will not come due, so it has no part in the earliest time.
      if (scale == 0.0f) continue;
      const double tau = s_.track_time(t);
      double due = kInf;
      for (std::uint32_t i = 0; i < s_.lane_count(t); ++i) {
        const std::uint32_t lane = s_.first_lane(t) + i;
        const layer::Layer& l = s_.lane_layer(lane);
        // A layer that still moves, or an extra segment, needs ticks now. There is then no sleep
        // to check, whatever the other tracks wait for.
        if (!l.resting() && l.end_time() > tau) return;
        if (s_.extra_count(lane) != 0) return;
        if (const store::Pending* p = s_.first_pending(lane)) due = std::min(due, p->start);
      }
      // This track is in the running list but has nothing left to play or to wait for, so it needs
      // one more tick to settle. The store must not claim that it can sleep.
      if (due == kInf) {
        ASSERT_FALSE(s_.waiting_until());
        return;
      }
      // The time left is in the node's own time and has to be divided by its scale: 1 s at scale 2
      // passes in 0.5 s. A start already overdue counts as due now, not in the past.
      earliest = std::min(earliest, s_.now() + std::max(due - tau, 0.0) / scale);
    }
    if (earliest == kInf) return;
    // Counted so that the test can prove at its end that random states really reached this point;
    // the early returns above would otherwise let it pass without a single comparison.
    ++waits_checked;
    ASSERT_TRUE(s_.waiting_until());
    ASSERT_NEAR(*s_.waiting_until(), earliest, 1e-9);
  }

  const AnimationStore& s_;

 public:
  int waits_checked = 0;
};

TEST(StoreProperties, RandomOperationsKeepTheInvariants) {
  std::mt19937 rng(2024);
  // All choices come from one seeded generator, so inserting or dropping a call to pick() changes
  // the whole run after it.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::uniform_real_distribution<float> uni(-50, 50);
  // One count for each property number, because using a property with another lane count stops the
  // program.
  const std::uint32_t kLaneCounts[] = {1, 2, 4, 3};
  const std::vector<Curve> curves = {Spring(0.3f, 0),
                                     Spring(0.2f, 0.6f),
                                     Spring(0.5f, -0.3f),
                                     Spring::instant(),
                                     curve::Eased{0.25f, easing::kEaseInOut},
                                     curve::Eased{0.4f, easing::Linear{}},
                                     curve::Decay{5},
                                     curve::Cubic{0.2f, 1}};
  // Includes pausing, a negative scale and NaN, so the cases that fall back to 0 or 1 are mixed
  // with real ones.
  const float kScales[] = {0, 0.5f, 1, 2, kNaN, -1};

  AnimationStore s;
  StoreAudit audit(s);
  std::vector<MotionEvent> raised_before_tick;  // events raised since the last tick ended
  std::size_t after_last_tick = 0;
  double now = 0;
  for (int step = 0; step < 4000; ++step) {
    const NodeId node{static_cast<std::uint64_t>(1 + pick(6))};
    const std::uint16_t p = static_cast<std::uint16_t>(pick(4));
    const PropId prop{p};
    const std::uint32_t n = kLaneCounts[p];
    std::vector<float> lanes(n);
    for (float& v : lanes) v = uni(rng);
    const char* what = "";
    switch (pick(9)) {
      case 0:
        what = "ensure";
        s.ensure(node, prop, static_cast<std::uint8_t>(pick(10)), lanes);
        break;
      case 1:
        what = "free";
        if (auto t = s.find(node, prop)) {
          s.unlink_node(node, *t);
          s.free_track(*t);
        }
        break;
      case 2:
        what = "remove_node";
        // Carried out only one time in three; otherwise nodes would lose their tracks before much
        // could happen to them.
        if (pick(3) == 0) s.remove_node(node);
        break;
      case 3:
      case 4: {
        what = "animate";
        const std::uint32_t t = s.ensure(node, prop, static_cast<std::uint8_t>(pick(10)), lanes);
        // Fresh numbers for the targets: a new track was just created at the old ones and would
        // have nothing to do.
        for (float& v : lanes) v = uni(rng);
        Anim a = request(curves[pick(static_cast<int>(curves.size()))], static_cast<Mode>(pick(3)),
                         pick(3) == 0 ? std::fabs(uni(rng)) / 25 : 0,
                         static_cast<std::uint64_t>(pick(3)));
        const int start = pick(3);
        a.start = start == 0   ? Start::continuing()
                  : start == 1 ? Start::from_rest()
                               : Start::with_velocity(uni(rng));
        if (pick(4) == 0) {
          std::vector<float> velocities(n);
          for (float& v : velocities) v = uni(rng);
          s.animate_raw(t, lanes, a, std::span<const float>(velocities));
        } else {
          s.animate_raw(t, lanes, a);
        }
        break;
      }
      case 5:
        what = "set";
        if (auto t = s.find(node, prop)) s.set_raw(*t, lanes);
        break;
      case 6:
        what = "translate";
        if (auto t = s.find(node, prop)) s.translate(*t, lanes);
        break;
      case 7:
        what = "time scale";
        s.set_node_time_scale(node, kScales[pick(6)]);
        break;
      default: {
        what = "tick";
        // Events that the last tick left are dropped by the next one, so only those behind that
        // mark are expected to survive. They are copied because the tick changes the list.
        raised_before_tick.assign(s.events().begin() + after_last_tick, s.events().end());
        const int jump = pick(8);
        // Mostly single frames, with some jumps of 0.2 s and 3 s. Delays reach 2 s at most (50 /
        // 25), so the long jump passes a waiting start in one go, except on slowed or paused
        // clocks.
        now += jump == 0 ? 3.0 : jump == 1 ? 0.2 : 1.0 / 60;
        s.advance_to(now);
        s.tick();
        // The events raised between the ticks lead the list; the tick's own follow.
        ASSERT_GE(s.events().size(), raised_before_tick.size());
        ASSERT_TRUE(
            std::equal(raised_before_tick.begin(), raised_before_tick.end(), s.events().begin()));
        after_last_tick = s.events().size();
        break;
      }
    }
    audit.check(what);
    // Stops at the first broken step and names it, since later failures would only follow from
    // this one.
    if (HasFatalFailure()) {
      ADD_FAILURE() << "step " << step << " " << what;
      return;
    }
  }
  EXPECT_GT(audit.waits_checked, 50);
}

// A store in a steady state ticks and retargets without touching the heap.
TEST(StoreProperties, SteadyTicksAndRetargetsDoNotAllocate) {
  AnimationStore s;
  std::vector<std::uint32_t> tracks;
  for (std::uint64_t n = 1; n <= 200; ++n) {
    // Blocks of one to four lanes, all starting at 0.
    tracks.push_back(s.ensure(NodeId{n}, PropId{0}, 0, std::vector<float>(n % 4 + 1)));
  }
  double now = 0;
  auto round = [&](int r) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      std::array<float, 4> targets;
      // The step of 7 between rounds is no multiple of 13, so a track gets a new target each round
      // and is really retargeted.
      targets.fill(static_cast<float>((r * 7 + i) % 13));
      const Curve curve = i % 3 == 0   ? Curve(Spring(0.3f, 0.2f))
                          : i % 3 == 1 ? Curve(curve::Eased{0.3f, easing::kEaseInOut})
                                       : Curve(curve::Decay{4});
      // Curves, delays and tags are mixed so that blending, waiting starts and events are all
      // exercised; every fifth track starts 0.05 s late. The span is cut to the track's own lane
      // count.
      s.animate_raw(tracks[i], std::span<const float>(targets.data(), s.lane_count(tracks[i])),
                    request(curve, Mode::kAuto, i % 5 == 0 ? 0.05f : 0, r + 1));
    }
    for (int f = 0; f < 30; ++f) {
      now += 1.0 / 60;
      s.advance_to(now);
      s.tick();
    }
  };
  // Twenty rounds of warm-up let the store's buffers grow to the size this load needs. The counter
  // is made only afterwards, so the next twenty must manage with what is there.
  for (int r = 0; r < 20; ++r) round(r);
  quarl_test::AllocationCounter allocations;
  for (int r = 20; r < 40; ++r) round(r);
  EXPECT_EQ(allocations.count(), 0u);
}

}  // namespace
