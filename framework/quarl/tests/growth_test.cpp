#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "growth/track.h"

namespace {

using quarl::growth::GrowthSpec;
using quarl::growth::GrowTrack;
using quarl::growth::RowKind;
using quarl_motion::spring::Spring;

const Spring kSpring(0.3f, 0);

GrowTrack opening(float from, float to) {
  GrowTrack t;
  t.height = from;
  t.target = from;
  t.opening = true;
  t.retarget(to);
  return t;
}

// Steps until settled; returns the largest speed seen.
float run(GrowTrack& t, const GrowthSpec& spec, bool last, int limit = 4000) {
  float top = 0;
  for (int i = 0; i < limit && !(t.settled() && t.height == t.target); ++i) {
    t.step(spec, last, kSpring);
    top = std::max(top, std::abs(t.velocity));
  }
  return top;
}

TEST(GrowTrack, OpeningFirstStepRampsFromRestAndLandsExactly) {
  GrowTrack t = opening(0, 100);
  t.step({}, false, kSpring);
  const float g = 1.0f / 36;
  const float k = 15.5f * g + 2.5f;
  const float a = k * k * 100;
  EXPECT_FLOAT_EQ(t.velocity, std::max(a / 240, 8 * g));
  EXPECT_LE(t.velocity, std::sqrt(12000.0f * 100));
  run(t, {}, false);
  EXPECT_EQ(t.height, 100.0f);
  EXPECT_EQ(t.velocity, 0.0f);
  EXPECT_FALSE(t.opening);  // settled and not collapsing
}

TEST(GrowTrack, SpeedCaps) {
  struct Case {
    float distance;
    bool last;
    float cap;
  };
  for (const Case c :
       {Case{200, false, 690}, Case{500, false, 960}, Case{500, true, 450}, Case{100, true, 450}}) {
    GrowTrack t = opening(0, c.distance);
    const float top = run(t, {}, c.last);
    EXPECT_LE(top, c.cap) << c.distance;
    EXPECT_GT(top, c.cap * 0.9f) << c.distance;
    EXPECT_EQ(t.height, c.distance);
  }
}

TEST(GrowTrack, SmallRetargetsChangeNothing) {
  GrowTrack t = opening(0, 50);
  const GrowTrack before = t;
  t.retarget(50.0001f);
  EXPECT_EQ(t.target, before.target);
  t.retarget(50.001f);
  EXPECT_EQ(t.target, 50.001f);
}

TEST(GrowTrack, ClosingSpringsAndFloors) {
  GrowTrack t;
  t.height = t.target = 80;
  t.set_kind(true, false, {});
  t.retarget(0);
  run(t, {}, false);
  EXPECT_EQ(t.height, 0.0f);
  EXPECT_TRUE(t.opening);  // collapsing keeps it
  // An own spring with a floor drops a taller row to the floor at once.
  GrowTrack f;
  f.height = f.target = 80;
  f.set_kind(false, false, RowKind{quarl::growth::RowGrowth::OwnReserve, 4, 0.2f, 0, 30});
  f.retarget(10);
  EXPECT_EQ(f.height, 30.0f);
  run(f, {}, false);
  EXPECT_EQ(f.height, 10.0f);
  // Adaptive closing lengthens the spring with the distance and still lands.
  GrowTrack a;
  a.height = a.target = 900;
  a.set_kind(false, true, {});
  a.retarget(0);
  run(a, {}, false);
  EXPECT_EQ(a.height, 0.0f);
}

TEST(GrowTrack, HideAboveTakesOnlyTheExcessAndLiftGrowsByIt) {
  GrowTrack t;
  t.height = 50;
  t.target = 20;
  const auto [taken, other] = t.hide_above(100, 7);
  EXPECT_EQ(taken, 30.0f);
  EXPECT_EQ(other, 7);
  EXPECT_EQ(t.height, 20.0f);
  EXPECT_EQ(t.lift(), 30.0f);
  GrowTrack u;
  u.height = 50;
  u.target = 20;
  EXPECT_EQ(u.hide_above(5, 0).first, 5.0f);
  EXPECT_EQ(u.lift(), 5.0f);
  GrowTrack n;
  n.height = 10;
  n.target = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(n.hide_above(3, 0).first, 3.0f);
}

TEST(GrowTrack, RidingRowHandsItsLiftOverNearTheRideTarget) {
  GrowTrack t;
  t.height = 0;
  t.target = 100;
  t.opening = true;
  const auto [r, slope] = t.ride_up(40);
  EXPECT_EQ(r, 40.0f);
  EXPECT_EQ(slope, (100.0f - 40 - 0) / 40);
  EXPECT_EQ(t.lift(), 0.0f);
  t.height = 39.5f;  // within 1 point of the ride target
  const float lift = t.lift();
  t.step({}, false, kSpring);
  EXPECT_EQ(t.height, 100.0f);
  EXPECT_EQ(t.velocity, 0.0f);
  EXPECT_FALSE(t.riding);
  EXPECT_FALSE(t.lift_active);
  EXPECT_EQ(t.pending_lift, lift);
  EXPECT_GT(lift, 50.0f);
}

TEST(GrowTrack, SettledRowsStopOpeningUnlessCollapsing) {
  for (const bool collapsing : {false, true}) {
    GrowTrack t;
    t.height = t.target = 10;
    t.opening = true;
    t.collapsing = collapsing;
    t.speed_hint = 5;
    t.step({}, false, kSpring);
    EXPECT_EQ(t.opening, collapsing);
    EXPECT_EQ(t.speed_hint == 0, !collapsing);
  }
}

TEST(GrowTrack, RetargetFadesTheLiftOutOverTheDistance) {
  GrowTrack t;
  t.height = 50;
  t.target = 20;
  t.hide_above(30, 0);  // lift 30 at height 20
  t.retarget(80);
  EXPECT_TRUE(t.lift_active);
  EXPECT_FLOAT_EQ(t.lift(), 30.0f);
  t.height = 80;
  EXPECT_FLOAT_EQ(t.lift(), 0.0f);
  t.height = 50;
  EXPECT_FLOAT_EQ(t.lift(), 15.0f);
}

TEST(GrowTrack, NaNLayoutValuesNeverStopTheProgram) {
  GrowTrack t = opening(0, std::numeric_limits<float>::quiet_NaN());
  for (int i = 0; i < 10; ++i) t.step({}, false, kSpring);
  GrowTrack u = opening(0, 100);
  u.min_duration = std::numeric_limits<float>::quiet_NaN();
  run(u, {}, false);
  EXPECT_EQ(u.height, 100.0f);
  EXPECT_EQ(quarl::growth::clamp_total(std::nanf(""), 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(quarl::growth::clamp_total(5.0, 0.0, std::nan("")), 0.0);
  EXPECT_EQ(quarl::growth::clamp_total(5.0f, 2.0f, 9.0f), 5.0f);
}

}  // namespace
