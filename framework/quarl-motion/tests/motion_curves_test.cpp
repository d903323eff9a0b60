/*
 * Checks springs, layers, easing and the retargeting animated value through their public calls.
 * Where a closed form can be verified independently, it is compared with a second method:
 * numerical integration, a brute-force scan over time, the double-precision exponential, a Python
 * bisection solver or a restatement of the CSS step rule. Other tests pin exact behaviour at the
 * edges, such as infinite or NaN time, motion that is already at rest, and inputs that stop the
 * program with a given message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "quarl_motion/animated.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/easing.h"
#include "quarl_motion/layer.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/spring_math.h"
#include "quarl_test/limits.h"
#include "quarl_test/oracle.h"

namespace {

using namespace quarl_motion;
using easing::CubicBezier;
using easing::Jump;
using layer::Layer;
using spring::Damping;
using spring::Spring;

using quarl_test::kInf;
using quarl_test::kNaN;

// ---- Springs ----

TEST(Spring, RegimesFromBounce) {
  // Zeta is 1 - bounce from zero up and 1 / (1 + bounce) below zero, so -0.5 gives 2. A bounce of
  // 0.00005 already counts as critical, but its zeta is not rounded to 1.
  struct Case {
    float bounce;
    Damping::Regime regime;
    float zeta;
  } cases[] = {
      {0.0f, Damping::Regime::kCritical, 1.0f},
      {0.00005f, Damping::Regime::kCritical, 1.0f - 0.00005f},
      {0.3f, Damping::Regime::kUnderdamped, 0.7f},
      {-0.5f, Damping::Regime::kOverdamped, 2.0f},
  };
  for (const Case& c : cases) {
    const Damping d = Spring(0.5f, c.bounce).damping();
    EXPECT_EQ(d.regime, c.regime) << c.bounce;
    EXPECT_FLOAT_EQ(d.zeta, c.zeta) << c.bounce;
    EXPECT_FLOAT_EQ(d.omega, 6.2831855f / 0.5f);
  }
}

TEST(Spring, InvalidParametersStopTheProgram) {
  // 10000 s is refused along with zero, negatives and NaN; SettlingDuration below still builds a
  // spring of 9999 s.
  for (float duration : {0.0f, 10000.0f, -1.0f, kNaN}) {
    // The anchors require this message to be the whole of stderr, so extra output fails too.
    EXPECT_DEATH(Spring(duration, 0.0f), "^spring duration must be positive seconds\n$");
  }
  // The interval is open: both ends are refused, and so is NaN.
  for (float bounce : {1.0f, -1.0f, kNaN}) {
    EXPECT_DEATH(Spring(1.0f, bounce), "^spring bounce must be in \\(-1, 1\\)\n$");
  }
  // Changing the duration of a valid spring goes through the same check as construction.
  EXPECT_DEATH(Spring(1.0f, 0.5f).with_duration(0.0f),
               "^spring duration must be positive seconds\n$");
  for (float epsilon : {0.0f, -1.0f, kNaN, kInf}) {
    EXPECT_DEATH(Spring(1.0f, 0.0f).settling_duration_from(1, 0, 0, epsilon),
                 "^assertion failed: epsilon.is_finite\\(\\) && epsilon > 0.0\n$");
  }
}

TEST(Spring, SampleEdges) {
  const Spring s(0.4f, 0.2f);
  // The arguments are start value, start velocity, target and time. A start at rest on the target
  // must stay there exactly, at infinite and negative times too.
  for (float t : {0.0f, 0.1f, 5.0f, kInf, -1.0f}) {
    EXPECT_EQ(s.sample(3, 0, 3, t), (spring::Sample{3, 0})) << t;
  }
  // Infinite time must give exactly the target at rest, not the NaN that infinity times a vanished
  // exponential would produce.
  EXPECT_EQ(s.sample(10, 4, 3, kInf), (spring::Sample{3, 0}));
  const spring::Sample before = s.sample(10, 4, 3, -2.0f);
  EXPECT_FLOAT_EQ(before.value, 10);
  EXPECT_FLOAT_EQ(before.velocity, 4);
  // NaN time acts like a time before the start: the initial value and velocity hold.
  EXPECT_EQ(s.sample(10, 4, 3, kNaN), before);
}

TEST(Spring, CriticalNeverOvershootsUnderdampedCrosses) {
  bool crossed = false;
  for (int i = 0; i <= 2000; ++i) {
    const float t = i * 0.001f;
    // Released at rest, the critical spring follows (1 + omega t) e^(-omega t), which stays
    // positive.
    EXPECT_GE(Spring(1, 0).sample(1, 0, 0, t).value, 0.0f) << t;
    // With zeta 0.5 the first crossing comes at about 0.385 s, well inside the 2 s scanned.
    crossed |= Spring(1, 0.5f).sample(1, 0, 0, t).value < 0.0f;
  }
  EXPECT_TRUE(crossed);
}

// The damped oscillator integrated numerically, as an independent peer of the closed forms.
struct Rk4 {
  double omega, zeta;
  // Advances x, the offset from the target, and v in place by `until` seconds. The equation does
  // not depend on absolute time, so a caller can continue from one checkpoint to the next by
  // passing only the difference.
  void run(double& x, double& v, double until, double h = 1e-5) const {
    auto acc = [&](double px, double pv) { return -omega * omega * px - 2 * zeta * omega * pv; };
    // Stopping half a step early gives the nearest whole number of steps, so rounding in the
    // accumulated t cannot add or drop one.
    for (double t = 0; t < until - h / 2; t += h) {
      const double k1x = v, k1v = acc(x, v);
      const double k2x = v + h / 2 * k1v, k2v = acc(x + h / 2 * k1x, v + h / 2 * k1v);
      const double k3x = v + h / 2 * k2v, k3v = acc(x + h / 2 * k2x, v + h / 2 * k2v);
      const double k4x = v + h * k3v, k4v = acc(x + h * k3x, v + h * k3v);
      x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
      v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
  }
};

TEST(Spring, ClosedFormsMatchNumericalIntegration) {
  const float duration = 0.5f;
  // 0.00005 uses the critical closed form while the reference integrates its exact zeta, so this
  // also bounds the error of that approximation.
  for (float bounce : {-0.5f, 0.0f, 0.00005f, 0.3f, 0.9f}) {
    const Spring s(duration, bounce);
    const double omega = 2 * M_PI / duration;
    const double zeta = bounce >= 0 ? 1.0 - bounce : 1.0 / (1.0 + bounce);
    for (auto [x0, v0] : {std::pair{1.0f, 0.0f}, {-40.0f, 0.0f}, {0.0f, 30.0f}, {12.0f, -90.0f}}) {
      // The layer works on the offset from the target and starts at time 2, while Spring::sample
      // takes absolute values, here around target 5. The tiny tolerances keep the layer from
      // ending, and snapping to zero, within the sampled second.
      const Layer layer = Layer::spring(duration, bounce, 2.0, x0, v0, 1e-9f, 1e-8f);
      // Typical amplitude of the motion, so that tolerances are relative. For x0 = 0 and v0 = 30
      // it is 30 / 12.57, about 2.39, where x0 alone would give a tolerance of zero.
      const double scale = std::fabs(x0) + std::fabs(v0) / omega;
      double x = x0, v = v0, at = 0;
      for (double t : {0.05, 0.13, 0.3, 0.61, 1.0}) {
        Rk4{omega, zeta}.run(x, v, t - at);
        at = t;
        const spring::Sample a = s.sample(5 + x0, v0, 5, static_cast<float>(t));
        EXPECT_NEAR(a.value - 5, x, 1e-4 * scale) << bounce << " " << x0 << " " << v0 << " " << t;
        EXPECT_NEAR(a.velocity, v, 1e-4 * scale * omega) << bounce << " " << t;
        const spring::Sample b = layer.sample(2.0 + t);
        EXPECT_NEAR(b.value, x, 1e-4 * scale) << bounce << " " << t;
        EXPECT_NEAR(b.velocity, v, 1e-4 * scale * omega) << bounce << " " << t;
      }
    }
  }
}

TEST(Spring, SettlingDuration) {
  // Already on the target and at rest: no time is needed.
  EXPECT_EQ(Spring(1, 0).settling_duration_from(5, 0, 5, 0.25f), 0.0f);
  const float settle = Spring(1, 0).settling_duration_from(100, 0, 0, 0.25f);
  EXPECT_NEAR(settle, 1.31, 0.01);
  // Brute force: the last moment the offset or velocity is outside its tolerance.
  const double omega = 2 * M_PI;
  double last_out = 0;
  // The 1 microsecond step must stay well below the 2e-5 s allowed in the comparison.
  for (double t = 0; t < 5; t += 1e-6) {
    const double x = (100 + 100 * omega * t) * std::exp(-omega * t);
    const double v = -omega * 100 * omega * t * std::exp(-omega * t);
    // The velocity tolerance is ten times the offset's 0.25, and both must hold. At 1.31 s the
    // offset has just come inside while the speed is already near 1.4, so here the offset decides
    // the end.
    if (std::fabs(x) > 0.25 || std::fabs(v) > 2.5) last_out = t;
  }
  EXPECT_NEAR(settle, last_out, 2e-5);

  // Underdamped: from the envelope; overdamped: the same bound search.
  const float under = Spring(1, 0.5f).settling_duration_from(100, 0, 0, 0.25f);
  EXPECT_GT(under, 0.5f);
  EXPECT_LT(under, 120.0f);
  const float over = Spring(1, -0.5f).settling_duration_from(100, 0, 0, 0.25f);
  // With zeta 2 the slow mode decays at about 1.68 per second against 6.28 for the critical
  // spring, so it settles later despite the heavier damping.
  EXPECT_GT(over, settle);
  // A search that would not end stops at 120 s.
  EXPECT_EQ(Spring(9999, -0.99f).settling_duration_from(1e30f, 0, 0, 1e-30f), 120.0f);
}

// ---- Layers ----

// The springs' exponential: its limits, and within four units in the last place of the exactly
// rounded exponential (a double's) over its whole range.
TEST(Spring, ExponentialLimitsAndAccuracy) {
  using quarl_motion::spring::spring_exp;
  struct Case {
    float x;
    float y;
  };
  // The limits are hard cut-offs: e^-88, about 6e-39, becomes exactly 0, and 88.5 already gives
  // infinity although e^88.5, about 2.7e38, would fit in a float. The accuracy loop below
  // therefore stays within -87 and 88.
  for (const Case& c : {Case{-88.0f, 0.0f}, Case{-1000.0f, 0.0f}, Case{-kInf, 0.0f},
                        Case{0.0f, 1.0f}, Case{88.5f, kInf}, Case{kInf, kInf}}) {
    EXPECT_EQ(spring_exp(c.x), c.y) << c.x;
  }
  EXPECT_TRUE(std::isnan(spring_exp(std::numeric_limits<float>::quiet_NaN())));
  for (float x = -87.0f; x <= 88.0f; x += 0.013f) {
    const double exact = std::exp(static_cast<double>(x));
    // One unit in the last place at this magnitude, which makes the bound relative over the whole
    // range.
    const double ulp = std::nextafter(static_cast<float>(exact), kInf) - static_cast<float>(exact);
    EXPECT_LE(std::abs(spring_exp(x) - exact), 4 * ulp) << x;
  }
}

TEST(Layer, StartByCurve) {
  // After the curve come start time, offset from the target, velocity and the two tolerances. A
  // layer rests when its curve has nothing to play: no offset or velocity, a duration of zero or
  // less, or a decay without velocity, even at offset 5.
  EXPECT_TRUE(Layer::start(curve::Still{}, 0, 5, 5, 0.01f, 0.1f).resting());
  EXPECT_TRUE(Layer::start(Spring(0.3f, 0), 0, 0, 0, 0.01f, 0.1f).resting());
  EXPECT_TRUE(Layer::start(curve::Decay{4}, 0, 5, 0, 0.01f, 0.1f).resting());
  EXPECT_TRUE(Layer::start(curve::Eased{0, {}}, 0, 5, 1, 0.01f, 0.1f).resting());
  EXPECT_TRUE(Layer::start(curve::Eased{0.3f, {}}, 0, 0, 0, 0.01f, 0.1f).resting());
  EXPECT_TRUE(Layer::start(curve::Cubic{-1, 0}, 0, 5, 1, 0.01f, 0.1f).resting());
  // Unlike the spring and the eased curve, a cubic of positive duration runs even from zero offset
  // and velocity.
  EXPECT_FALSE(Layer::start(curve::Cubic{1, 0}, 0, 0, 0, 0.01f, 0.1f).resting());
  // Minus infinity puts every finite time past the end of a default layer, which samples as zero.
  EXPECT_EQ(Layer().end_time(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(Layer().sample(3), (spring::Sample{0, 0}));

  // A decay at 1000/s with rate 4 glides 250 further: its offset starts at -250.
  const Layer decay = Layer::start(curve::Decay{4}, 1, 0, 1000, 0.01f, 0.1f);
  EXPECT_EQ(decay.kind(), Layer::Kind::kDecay);
  EXPECT_FLOAT_EQ(decay.sample(1).value, -250);
  EXPECT_FLOAT_EQ(decay.sample(1).velocity, 1000);
  // The offset shrinks as 250 e^(-4t) and reaches 0.01 after ln(25000) / 4, about 2.53 s; by then
  // the speed, about 0.04, is already inside its tolerance.
  EXPECT_NEAR(decay.end_time() - 1, std::log(250 / 0.01) / 4, 1e-6);
  EXPECT_EQ(decay.sample(decay.end_time()), (spring::Sample{0, 0}));
  // A rate below 0.001 is raised to it.
  EXPECT_FLOAT_EQ(Layer::start(curve::Decay{0}, 0, 0, 1, 0.01f, 0.1f).coefficients()[1], 0.001f);

  const Layer spring = Layer::start(Spring(0.3f, 0.2f), 2, 10, 0, 0.01f, 0.1f);
  EXPECT_EQ(spring.kind(), Layer::Kind::kUnderdamped);
  // At the end time the result is exactly zero, with no remainder within the tolerance.
  EXPECT_EQ(spring.sample(spring.end_time()), (spring::Sample{0, 0}));
  EXPECT_FLOAT_EQ(spring.sample(1).value, 10);  // before its start it holds the start
}

TEST(Layer, EqualSpringSegmentsAgreeInAnyOrder) {
  // Segments differing in one input each, computed again in another order and after many others:
  // every one equals its first computation exactly.
  struct In {
    float duration, bounce, offset, velocity, eps_x, eps_v;
  };
  std::vector<In> ins;
  // The remainders mix the inputs: i % 3 covers the three damping regimes, while i % 11 and i % 2
  // insert zero offsets and velocities, both at once when i is a multiple of 22.
  for (int i = 0; i < 700; ++i) {
    const float f = static_cast<float>(i);
    ins.push_back(
        {0.2f + 0.01f * static_cast<float>(i % 7), i % 3 == 0 ? 0.0f : (i % 3 == 1 ? -0.3f : 0.3f),
         i % 11 == 0 ? 0.0f : 3.0f * f - 900.0f, i % 2 == 0 ? 0.0f : 40.0f - f, 0.01f, 0.1f});
  }
  // The last checks find these six entries by their distance from the end, so adding or reordering
  // entries here means adjusting those indices. In this base entry the speed peaks near 38.5,
  // below its tolerance of 100, so only the offset tolerance sets the end.
  ins.push_back({0.3f, 0, 5, 0, 0.01f, 100});
  ins.push_back({0.3f, 0, 5, 0, 1, 100});
  ins.push_back({0.3f, 0, 5, 0, 100, 0.1f});
  // The two zeros compare equal but differ in their bits; each must still reproduce its own first
  // result.
  ins.push_back({0.3f, 0, -0.0f, 1, 0.01f, 0.1f});
  ins.push_back({0.3f, 0, 0.0f, 1, 0.01f, 0.1f});
  ins.push_back({0.6f, 0, 5, 0, 0.01f, 100});
  const auto make = [](const In& x) {
    return Layer::spring(x.duration, x.bounce, 1, x.offset, x.velocity, x.eps_x, x.eps_v);
  };
  std::vector<Layer> first;
  for (const In& x : ins) first.push_back(make(x));
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < ins.size(); ++k) {
      // The first round runs backwards. The second strides by 389, which shares no factor with the
      // 706 entries and so visits each index once.
      const std::size_t i = round == 0 ? ins.size() - 1 - k : (k * 389) % ins.size();
      const Layer again = make(ins[i]);
      EXPECT_EQ(again.kind(), first[i].kind()) << i;
      EXPECT_EQ(again.end_time(), first[i].end_time()) << i;
      EXPECT_EQ(again.coefficients(), first[i].coefficients()) << i;
    }
  }
  // A tolerance or a duration of its own gives a segment of its own.
  const std::size_t n = ins.size();
  // Raising the offset tolerance from 0.01 to 1 ends the segment sooner. In the next entry a
  // tolerance of 100 exceeds the offset of 5, leaving the velocity tolerance to decide, and the
  // last entry doubles the duration and ends later.
  EXPECT_LT(first[n - 5].end_time(), first[n - 6].end_time());
  EXPECT_NE(first[n - 4].end_time(), first[n - 6].end_time());
  EXPECT_GT(first[n - 1].end_time(), first[n - 6].end_time());
}

TEST(Layer, EasedCarriesVelocityAndEnds) {
  struct Case {
    const char* name;
    easing::Easing easing;
    float slope0, slope1;
  } cases[] = {{"linear", easing::Linear{}, 1, 1}, {"ease-in-out", easing::kEaseInOut, 0, 0}};
  for (const Case& c : cases) {
    const Layer l = Layer::start(curve::Eased{0.3f, c.easing}, 1, 10, 50, 0.01f, 0.1f);
    EXPECT_FLOAT_EQ(l.sample(1).value, 10) << c.name;
    // The incoming velocity adds to the easing's own slope: linear gives 50 - 10 / 0.3, about
    // 16.7, while ease-in-out starts flat and keeps the full 50.
    EXPECT_NEAR(l.sample(1).velocity, 50 - c.slope0 * 10 / 0.3f, 1e-3) << c.name;
    for (double t : {1.3, 1.5, 9.0}) {
      EXPECT_FLOAT_EQ(l.sample(t).value, 0) << c.name;
      // After the end the value holds at 0 but the velocity still reports the easing's final
      // slope, about -33.3 for linear; the incoming 50 has faded out by then.
      EXPECT_NEAR(l.sample(t).velocity, -c.slope1 * 10 / 0.3f, 1e-3) << c.name;
    }
  }
}

TEST(Layer, CubicArrivesWithItsEndVelocity) {
  // Value and velocity are fixed at both ends, four conditions that a cubic can meet exactly: from
  // 20 moving at -7 to 0 moving at 3 in half a second.
  const Layer l = Layer::start(curve::Cubic{0.5f, 3}, 0, 20, -7, 0.01f, 0.1f);
  EXPECT_FLOAT_EQ(l.sample(0).value, 20);
  EXPECT_FLOAT_EQ(l.sample(0).velocity, -7);
  EXPECT_NEAR(l.sample(0.5).value, 0, 1e-4);
  EXPECT_NEAR(l.sample(0.5).velocity, 3, 1e-4);
  EXPECT_EQ(l.sample(0.5), l.sample(4));  // holds its final state
}

// ---- Easing ----

TEST(Easing, Edges) {
  // The default easing is linear and does not clamp progress.
  EXPECT_EQ(easing::eval_with_slope(easing::Easing(), 1.5f), (easing::Eval{1.5f, 1}));
  const easing::Eval mid = easing::eval_with_slope(easing::kEaseInOut, 0.5f);
  EXPECT_NEAR(mid.value, 0.5f, 1e-6);
  EXPECT_EQ(easing::eval_with_slope(easing::kEaseInOut, 0), (easing::Eval{0, 0}));
  // With x1 = 0 and a non-zero y1 the curve starts vertically; the slope is limited to 1000 with
  // the sign of y1.
  EXPECT_EQ(easing::eval_with_slope(CubicBezier{0, 1, 1, 0}, 0), (easing::Eval{0, 1000}));
  EXPECT_EQ(easing::eval_with_slope(CubicBezier{0, -1, 1, 0}, 0), (easing::Eval{0, -1000}));
  EXPECT_EQ(easing::eval_with_slope(CubicBezier{0.3f, 0.2f, 0.7f, 0.9f}, 1.2f).value, 1);

  // At 0.3 of four steps the second step is showing: 1/4 for kEnd, 2/4 for kStart, 1/3 for kNone
  // and 2/5 for kBoth. Negative progress acts as 0, so kStart still shows its first jump, and a
  // count of 0 gives 0 or 1 without dividing by zero.
  struct StepCase {
    std::uint16_t count;
    Jump jump;
    float p;
    float want;
  } steps[] = {
      {4, Jump::kEnd, 0.3f, 0.25f},    {4, Jump::kStart, 0.3f, 0.5f},
      {4, Jump::kNone, 0.3f, 1 / 3.f}, {4, Jump::kBoth, 0.3f, 0.4f},
      {4, Jump::kEnd, 1, 1},           {4, Jump::kStart, 1, 1},
      {4, Jump::kNone, 1, 1},          {4, Jump::kBoth, 1, 1},
      {4, Jump::kEnd, -0.2f, 0},       {4, Jump::kStart, -0.2f, 0.25f},
      {4, Jump::kNone, -0.2f, 0},      {0, Jump::kEnd, 0.7f, 0},
      {0, Jump::kStart, 0.7f, 1},      {1, Jump::kStart, 0.7f, 1},
  };
  for (const StepCase& c : steps) {
    EXPECT_FLOAT_EQ(easing::steps(c.count, c.jump, c.p), c.want)
        << c.count << " " << static_cast<int>(c.jump) << " " << c.p;
  }
  EXPECT_EQ(easing::eval_with_slope(easing::Steps{Jump::kEnd, 4}, 0.3f), (easing::Eval{0.25f, 0}));

  static constexpr easing::Point kTable[] = {{0, 0}, {0.5f, 1}, {1, 1}};
  EXPECT_EQ(easing::piecewise(kTable, 0.25f), (easing::Eval{0.5f, 2}));
  EXPECT_EQ(easing::piecewise(kTable, 0.75f), (easing::Eval{1, 0}));
  // Outside the table the end value holds, but the slope stays that of the nearest segment: 0
  // above and 2 below.
  EXPECT_EQ(easing::piecewise(kTable, 2), (easing::Eval{1, 0}));
  EXPECT_EQ(easing::piecewise(kTable, -1), (easing::Eval{0, 2}));
  // Points sharing one x leave no segment to divide by; the later point wins on both sides, with
  // slope 0.
  static constexpr easing::Point kSame[] = {{0.5f, 0.2f}, {0.5f, 0.8f}};
  for (float p : {-1.0f, 0.5f, 3.0f})
    EXPECT_EQ(easing::piecewise(kSame, p), (easing::Eval{0.8f, 0}));
  // An empty table is the identity, and a single point is a constant.
  EXPECT_EQ(easing::piecewise({}, 0.3f), (easing::Eval{0.3f, 1}));
  static constexpr easing::Point kOne[] = {{0.5f, 0.2f}};
  EXPECT_EQ(easing::piecewise(kOne, 0.9f), (easing::Eval{0.2f, 0}));
  static constexpr easing::Point kBackwards[] = {{1, 0}, {0, 1}};
  EXPECT_DEATH(easing::piecewise(kBackwards, 0.5f), "^min > max, or either was NaN\n$");
}

// Bezier values and slopes against a double-precision solver.
TEST(Easing, CubicBezierMatchesReference) {
  const std::vector<CubicBezier> curves = {
      {0.42f, 0, 0.58f, 1}, {0.25f, 0.1f, 0.25f, 1},     {0.4f, 0, 1, 1},
      {0, 0, 0.2f, 1},      {0.68f, -0.6f, 0.32f, 1.6f}, {0.1f, 0.9f, 0.2f, 1}};
  std::ostringstream input;
  // Nine significant digits are enough to restore each float exactly, so both solvers see the same
  // curve.
  input.precision(9);
  std::vector<std::pair<std::size_t, float>> points;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    // The ends are left out because dX can be zero there: the curve starting {0, 0} would make the
    // reference slope 0 / 0.
    for (int k = 1; k < 20; ++k) {
      const float x = k / 20.0f;
      points.emplace_back(i, x);
      input << curves[i].x1 << " " << curves[i].y1 << " " << curves[i].x2 << " " << curves[i].y2
            << " " << x << "\n";
    }
  }
  // X rises steadily for x1 and x2 in [0, 1], so bisection finds the one s for each x; the slope
  // is then dY / dX at that s.
  const std::string out = quarl_test::python(R"(
import sys
for line in sys.stdin:
    x1, y1, x2, y2, x = map(float, line.split())
    X = lambda s: 3*(1-s)**2*s*x1 + 3*(1-s)*s*s*x2 + s**3
    Y = lambda s: 3*(1-s)**2*s*y1 + 3*(1-s)*s*s*y2 + s**3
    dX = lambda s: 3*(1-s)**2*x1 + 6*(1-s)*s*(x2-x1) + 3*s*s*(1-x2)
    dY = lambda s: 3*(1-s)**2*y1 + 6*(1-s)*s*(y2-y1) + 3*s*s*(1-y2)
    lo, hi = 0.0, 1.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if X(mid) < x: lo = mid
        else: hi = mid
    s = (lo + hi) / 2
    print('%.12g %.12g' % (Y(s), dY(s) / dX(s)))
)",
                                             input.str());
  std::istringstream lines(out);
  // The script prints one result per input line in the same order, so the points are matched by
  // position.
  for (const auto& [i, x] : points) {
    double value, slope;
    lines >> value >> slope;
    const easing::Eval got = easing::eval_with_slope(curves[i], x);
    EXPECT_NEAR(got.value, value, 2e-6) << i << " " << x;
    EXPECT_NEAR(got.slope, slope, 1e-4 * std::max(1.0, std::fabs(slope))) << i << " " << x;
  }
}

// steps() by the CSS Easing definition: the current step, raised for jump-start and jump-both,
// divided by the number of jumps and held within it.
TEST(Easing, StepsFollowCss) {
  auto css = [](int steps, Jump jump, double p) {
    double current = std::floor(p * steps);
    if (jump == Jump::kStart || jump == Jump::kBoth) current += 1;
    int jumps = steps;
    if (jump == Jump::kBoth) jumps = steps + 1;
    if (jump == Jump::kNone) jumps = steps - 1;
    if (current > jumps) current = jumps;
    if (current < 0) current = 0;
    return current / jumps;
  };
  for (Jump jump : {Jump::kStart, Jump::kEnd, Jump::kNone, Jump::kBoth}) {
    // jump-none with a single step has no jumps and would divide by zero, so it starts at 2.
    for (int n = jump == Jump::kNone ? 2 : 1; n <= 6; ++n) {
      for (int i = 0; i <= 200; ++i) {
        // Both ends are tested exactly. The inner points miss all step boundaries up to 6 steps
        // except 0.5, which a float holds exactly, so narrowing p cannot move it into another
        // step.
        const double p = i == 0 ? 0.0 : i == 200 ? 1.0 : (i - 0.5) / 199.0;
        EXPECT_NEAR(easing::steps(static_cast<std::uint16_t>(n), jump, static_cast<float>(p)),
                    css(n, jump, p), 1e-6)
            << static_cast<int>(jump) << " " << n << " " << p;
      }
    }
  }
}

// ---- The self-contained animated value ----

TEST(Animated, RetargetsContinuously) {
  animated::Animated<float> a(0, 1 / 1024.f, 10 / 1024.f);
  EXPECT_EQ(a.sample(0), 0);
  a.animate_to(100, Spring(0.5f, 0), 0);
  EXPECT_EQ(a.curve(), curve::Curve(Spring(0.5f, 0)));
  const Layer first = a.layer();
  a.animate_to(100, Spring(0.2f, 0.3f), 0.1);  // the same target: nothing restarts
  EXPECT_EQ(a.layer(), first);

  // Value and velocity are read at the very instant of the retarget and compared with the new
  // layer at the same instant; losing either would show as a jump or a kink.
  const float before = a.sample(0.2);
  const float v_before = a.layer().sample(0.2).velocity;
  a.animate_to(-50, Spring(0.3f, 0.4f), 0.2);
  EXPECT_NEAR(a.sample(0.2), before, 1e-3);
  EXPECT_NEAR(a.layer().sample(0.2).velocity, v_before, 1e-2);
  EXPECT_EQ(a.target(), -50);
  // Long after the spring has ended the value equals the target exactly, not merely within the
  // tolerance.
  EXPECT_EQ(a.sample(100), -50);

  // An instant spring is stored as a still curve, so the new target shows at the very time of the
  // call.
  a.animate_to(7, Spring::instant(), 1);
  EXPECT_EQ(a.curve().kind(), curve::Curve::Kind::kStill);
  EXPECT_EQ(a.sample(1), 7);
}

}  // namespace
