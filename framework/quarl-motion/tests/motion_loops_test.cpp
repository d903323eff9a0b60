/*
 * Pins the timing and value rules of loop tracks, then how transition effects are limited and
 * merged. A track is built from a spec and a time, and later queries pass absolute times on that
 * same clock, so expected values follow from the time elapsed since its start. The leading bool of
 * the sampling calls asks for the still result used under reduced motion. The death tests fix the
 * exact assertion text, so rewording a message breaks them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarl_motion/looping.h"
#include "quarl_motion/sequence.h"
#include "quarl_motion/transition.h"

namespace {

using namespace quarl_motion;
using looping::LoopSpec;
using looping::LoopTrack;
using transition::Effect;
using transition::Transition;

constexpr double kPi = 3.14159265358979;

// The track starts at 10 with a period of 0.8, so 10.4 is half a turn and 10.8 must wrap to 0
// rather than reach 2 pi. At 11.0 it has run 1.25 periods, which leaves a quarter turn.
TEST(Loops, SpinTurnsOncePerPeriod) {
  LoopTrack spin(LoopSpec{LoopSpec::Spin{}, 0.8, 0}, 10);
  struct Case {
    double at;
    float want;
  } cases[] = {
      {10, 0}, {10.4, static_cast<float>(kPi)}, {10.8, 0}, {11.0, static_cast<float>(kPi / 2)}};
  for (const Case& c : cases) EXPECT_NEAR(spin.sample_at(false, c.at, 0), c.want, 1e-5) << c.at;
  // Held still, a spin rests at angle 0 even halfway through its turn. It yields neither an offset
  // nor a pose, so callers must handle both as empty.
  EXPECT_EQ(spin.sample_at(true, 10.4, 0), 0.0f);
  EXPECT_EQ(spin.offset(false, 10.2), std::nullopt);
  EXPECT_EQ(spin.pose(false, 10.2), std::nullopt);
}

TEST(Loops, DelayedStartIsPendingAndInactive) {
  LoopTrack pulse(LoopSpec{LoopSpec::Pulse{0.2f, 1}, 1, 0.5}, 2);
  // The start is the construction time plus the delay, 2 + 0.5. That exact instant already counts
  // as active and no longer as pending, and before it the phase stays at 0 instead of going
  // negative.
  EXPECT_EQ(pulse.start(), 2.5);
  EXPECT_EQ(pulse.pending_start(2.0), 2.5);
  EXPECT_FALSE(pulse.active(2.0));
  EXPECT_EQ(pulse.pending_start(2.5), std::nullopt);
  EXPECT_TRUE(pulse.active(2.5));
  EXPECT_EQ(pulse.phase(2.0), 0.0);
}

TEST(Loops, RetimingKeepsThePhase) {
  LoopTrack pulse(LoopSpec{LoopSpec::Pulse{0, 1}, 1, 0}, 0);
  EXPECT_DOUBLE_EQ(pulse.phase(0.25), 0.25);
  // The period doubles at phase 0.25. The next 0.5 s then adds 0.5 / 2 = 0.25, giving 0.5 at time
  // 0.75; without re-anchoring, the phase would jump to 0.125 here.
  pulse.retime(LoopSpec{LoopSpec::Pulse{0, 1}, 2, 0}, 0.25);
  EXPECT_DOUBLE_EQ(pulse.phase(0.25), 0.25);
  EXPECT_DOUBLE_EQ(pulse.phase(0.75), 0.5);
  // The same loop settings again change nothing.
  pulse.retime(LoopSpec{LoopSpec::Pulse{0, 1}, 2, 0}, 5);
  EXPECT_DOUBLE_EQ(pulse.phase(0.75), 0.5);
}

TEST(Loops, SwitchingAPulseOffFadesIt) {
  LoopTrack pulse(LoopSpec{LoopSpec::Pulse{0.2f, 1}, 1, 0}, 0);
  EXPECT_NEAR(pulse.sample_at(false, 0.5, 0), 1.0f, 1e-6);  // the top of the swing
  pulse.enabled(false, 0.5);
  // The fade runs to 0 while the sample settles at the pulse's low value, 0.2, so the fade's value
  // must not be read as the painted one.
  EXPECT_EQ(pulse.fade().target(), 0.0f);
  const double end = pulse.fade().layer().end_time();
  EXPECT_GT(end, 0.5);
  EXPECT_TRUE(pulse.active(end - 0.01));
  // The end time itself is already inactive, so a host can stop asking for frames exactly there.
  EXPECT_FALSE(pulse.active(end));
  const float midway = pulse.sample_at(false, 0.58, 0);
  EXPECT_GT(midway, 0.2f);
  EXPECT_LT(midway, 0.9f);
  EXPECT_NEAR(pulse.sample_at(false, end + 0.5, 0), 0.2f, 1e-6);
  EXPECT_EQ(pulse.sample_at(true, 0.5, 0), 0.2f);
}

TEST(Loops, SequencesPlayOnceAndRestart) {
  // Beat times are relative: the span 0 to 2 is stretched over the 4 s period, so 1 s of play is
  // beat time 0.5, halfway between the first two beats.
  static const sequence::Beat kBeats[] = {
      {easing::Linear{}, 0, 0, 1}, {easing::Linear{}, 1, 1, 0}, {easing::Linear{}, 2, 0.5f, 3}};
  LoopTrack seq(LoopSpec{LoopSpec::Sequence{{kBeats}, 0}, 4, 0}, 0);
  EXPECT_EQ(seq.pose(false, 2)->a, 1.0f);  // beat 1 at 2 s of a 4 s period
  EXPECT_EQ(seq.pose(false, 2)->at, 1.0);
  EXPECT_EQ(seq.sample_at(false, 1, 0), 0.5f);
  EXPECT_EQ(seq.pose(false, 6)->a, 0.5f);  // holds the last beat
  EXPECT_TRUE(seq.active(3.9));
  EXPECT_FALSE(seq.active(4));
  EXPECT_EQ(seq.phase(6), 1.0);
  EXPECT_EQ(seq.pose(true, 1)->a, 0.5f);  // still: the last beat
  seq.enabled(false, 6);
  EXPECT_TRUE(seq.disabled());
  EXPECT_EQ(seq.phase(6), 1.0);
  // Enabling restarts a finished sequence from the given time, so at 7 it shows the first beat's 0
  // and not the held 0.5.
  seq.enabled(true, 7);
  EXPECT_EQ(seq.start(), 7.0);
  EXPECT_EQ(seq.pose(false, 7)->a, 0.0f);

  // b never drops below 0 after interpolation.
  static const sequence::Beat kNegative[] = {{easing::Linear{}, 0, 0, 1},
                                             {easing::Linear{}, 1, 0, -3}};
  // Plain interpolation would give 1 - 4 * 0.9 = -2.6 here.
  EXPECT_EQ((sequence::Sequence{kNegative}.sample(0.9).b), 0.0f);
  EXPECT_DEATH((sequence::Sequence{}.sample(0.5)),
               "^index out of bounds: the len is 0 but the index is 0\n$");
}

TEST(Loops, OffsetsKeyframesAndInvalidSpecs) {
  LoopTrack drift(LoopSpec{LoopSpec::Offset{{0, 0}, {10, -4}}, 2, 0}, 0);
  // The still offset is the midpoint of both ends, whatever the time.
  EXPECT_EQ(*drift.offset(true, 0.3), (value::Vec2{5, -2}));
  EXPECT_NEAR(drift.offset(false, 1)->x, 10 * 0.5f, 1e-5);
  // An offset loop reports a neutral 1 as its sample, so multiplying by it changes nothing.
  EXPECT_EQ(drift.sample_at(false, 1, 0), 1.0f);
  LoopTrack linear(LoopSpec{LoopSpec::EasedOffset{easing::Linear{}, {0, 0}, {8, 0}}, 2, 0}, 0);
  EXPECT_NEAR(linear.offset(false, 0.5)->x, 2, 1e-5);

  static const easing::Point kKeys[] = {{0, 0.2f}, {0.5f, 1}, {1, 0.2f}};
  LoopTrack keys(LoopSpec{LoopSpec::Keyframes{kKeys, 2, 0, 0.7f, 0}, 1, 0}, 0);
  // Keyframes follow the third argument and their own length of 2, not the track's time or period:
  // 0.5 / 2 = 0.25, and 3.0 / 2 = 1.5 wraps to 0.5.
  EXPECT_NEAR(keys.sample_at(false, 0, 0.5), 0.2f + 0.8f * 0.5f, 1e-5);  // h = 0.25
  EXPECT_NEAR(keys.sample_at(false, 0, 3.0), 1.0f, 1e-5);                // h = 0.5
  EXPECT_EQ(keys.sample_at(true, 0, 0.5), 0.7f);
  LoopTrack empty(LoopSpec{LoopSpec::Keyframes{{}, 2, 0, 0.7f, 0}, 1, 0}, 0);
  // Without keys the sample is a neutral 1, unlike an empty sequence, which aborts.
  EXPECT_EQ(empty.sample_at(false, 0, 0.5), 1.0f);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Infinity passes the greater-than-zero test, so it is the finiteness check that rejects it.
  for (double period : {0.0, -1.0, nan, std::numeric_limits<double>::infinity()}) {
    EXPECT_DEATH(LoopTrack(LoopSpec{LoopSpec::Spin{}, period, 0}, 0),
                 "^assertion failed: spec.period.is_finite\\(\\) && spec.period > 0.0\n$");
  }
  for (double delay : {-1.0, nan}) {
    EXPECT_DEATH(LoopTrack(LoopSpec{LoopSpec::Spin{}, 1, delay}, 0),
                 "^assertion failed: spec.delay.is_finite\\(\\) && spec.delay >= 0.0\n$");
  }
  // Negative zero compares equal to zero, so this delay is accepted; the check is simply that
  // construction does not abort.
  LoopTrack(LoopSpec{LoopSpec::Spin{}, 1, -0.0}, 0);
  EXPECT_DEATH(drift.retime(LoopSpec{LoopSpec::Spin{}, 0, 0}, 0),
               "^assertion failed: spec.period.is_finite\\(\\) && spec.period > 0.0\n$");
}

TEST(Transitions, KitRulesAndCombining) {
  struct Case {
    const char* name;
    Effect in;
    bool flag;
    float scale, blur, opacity;
  };
  Effect shrink;
  shrink.scale = 0.3f;
  Effect strong = shrink;
  strong.strong = true;
  Effect blurry;
  blurry.blur = 10;
  Effect moving_blur = blurry;
  moving_blur.offset = {0, 2};
  Effect bright;
  bright.opacity = 3;
  bright.factor = -1;
  // Each row stresses one rule. A scale of 0.3 comes out as 0.9, or 0.5 when strong is set; a blur
  // of 10 becomes 4, but 0 once the effect also moves.
  const Case cases[] = {
      {"scale", shrink, false, 0.9f, 0, 1}, {"strong", strong, false, 0.5f, 0, 1},
      {"blur", blurry, false, 1, 4, 1},     {"offset blur", moving_blur, false, 1, 0, 1},
      {"opacity", bright, false, 1, 0, 1},  {"flag", bright, true, 1, 0, 0}};
  for (const Case& c : cases) {
    const Effect out = c.in.kit_rules(c.flag);
    EXPECT_EQ(out.scale, c.scale) << c.name;
    EXPECT_EQ(out.blur, c.blur) << c.name;
    EXPECT_EQ(out.opacity, c.opacity) << c.name;
    EXPECT_GE(out.factor, 0.0f) << c.name;
  }

  Transition a, b;
  a.enter.scale = 0.9f;
  b.enter.scale = 0.9f;
  a.enter.offset = {4, 0};
  b.enter.offset = {0, 6};
  a.enter.anchor = {0, 0};
  b.exit.anchor = {1, 1};
  b.exit.edge = transition::EdgeReveal{transition::RevealEdge::Bottom, 8};
  b.exit.blur = 3;
  // The NaN sits in the first operand on purpose: the merged blur must still be 3, which a sum
  // would not give.
  a.exit.blur = std::numeric_limits<float>::quiet_NaN();
  b.enter_spring = spring::Spring(0.9f, 0.5f);
  b.flag = 1;
  const Transition both = Transition::combined(a, b);
  // Scales multiply, 0.9 * 0.9 = 0.81, while offsets add per axis.
  EXPECT_NEAR(both.enter.scale, 0.81f, 1e-6);
  EXPECT_EQ(both.enter.offset, (value::Vec2{4, 6}));
  EXPECT_EQ(both.enter.anchor, (value::Vec2{0, 0}));  // the first scales, so its anchor
  EXPECT_EQ(both.exit.anchor, (value::Vec2{1, 1}));   // the first does not: the second's
  EXPECT_EQ(both.exit.edge, b.exit.edge);
  EXPECT_EQ(both.exit.blur, 3.0f);
  // The spring comes from the first transition even though the second sets its own.
  EXPECT_EQ(both.enter_spring, a.enter_spring);
  EXPECT_EQ(both.flag, 0);
}

}  // namespace
