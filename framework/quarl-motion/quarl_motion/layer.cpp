/*
 * Builds one lane's motion as a closed-form segment and evaluates it at a given time. Layer::start
 * turns a curve, an offset and a velocity into a kind, a time span and up to six coefficients;
 * Layer::sample reads them back. The meaning of each slot in c_ depends on the kind, so the two
 * must change together. Springs take a detour through a per-thread cache, because their end time
 * may need a numeric search.
 */
#include "quarl_motion/layer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "quarl_motion/spring_math.h"

namespace quarl_motion::layer {

namespace {

using spring::Damping;

constexpr double kMaxSettle = 120.0;

// The larger of two logarithms, a NaN one ignored.
double max_log(double a, double b) {
  // A zero amplitude over a zero tolerance gives NaN, and std::max would then return one or the
  // other depending on argument order.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The critical and overdamped regimes settle at t when bounds on the offset and velocity from t on
// are within their tolerances. The critical bounds' peaks do not depend on t: taken once.
struct SettleTest {
  Damping::Regime regime;
  std::array<double, 6> c;
  double omega;
  double eps_x;
  double eps_v;
  double tp = -1.0;
  double tq = -1.0;
  double peak_x = 0.0;
  double peak_v = 0.0;

  SettleTest(Damping::Regime r, const std::array<double, 6>& coefficients, double w, double ex,
             double ev)
      : regime(r), c(coefficients), omega(w), eps_x(ex), eps_v(ev) {
    if (regime != Damping::Regime::kCritical) return;
    // (a + b t) e^(-omega t) has its one extremum at t = 1 / omega - a / b. With a = 0, b = 5 and
    // omega = 10 that is t = 0.1, with a peak of about 0.18. A value of -1 means that no peak lies
    // ahead.
    tp = c[1] != 0.0 ? 1.0 / omega - c[0] / c[1] : -1.0;
    tq = c[3] != 0.0 ? 1.0 / omega - c[2] / c[3] : -1.0;
    // Only read for t < tp (t < tq), never below 0.
    if (tp > 0.0) peak_x = std::fabs((c[0] + c[1] * tp) * std::exp(-omega * tp));
    if (tq > 0.0) peak_v = std::fabs((c[2] + c[3] * tq) * std::exp(-omega * tq));
  }

  // The bounds never grow with t, so once settled stays settled; the doubling and the bisection in
  // settling_time rely on this. Testing the momentary offset alone would stop a motion that is
  // just crossing its target.
  bool settled(double t) const {
    if (regime == Damping::Regime::kCritical) {
      const double e = std::exp(-omega * t);
      double bx = std::fabs((c[0] + c[1] * t) * e);
      if (t < tp) bx = std::max(bx, peak_x);
      double bv = std::fabs((c[2] + c[3] * t) * e);
      if (t < tq) bv = std::max(bv, peak_v);
      return bx <= eps_x && bv <= eps_v;
    }
    const double rs = c[2];
    const double rf = c[3];
    const double ef = std::exp(rf * t);
    const double es = std::exp(rs * t);
    // The two terms may cancel for a moment, as 1 and -1 do at t = 0, so their magnitudes are
    // added.
    const double bx = std::fabs(c[1]) * ef + std::fabs(c[0]) * es;
    const double bv = std::fabs(c[1] * rf) * ef + std::fabs(c[0] * rs) * es;
    return bx <= eps_x && bv <= eps_v;
  }
};

// Seconds until the spring segment counts as settled (not clamped).
double settling_time(const spring::Coefficients& k, const Damping& d, float eps_x, float eps_v) {
  std::array<double, 6> c;
  for (std::size_t i = 0; i < 6; ++i) c[i] = k.c[i];
  if (k.regime == Damping::Regime::kUnderdamped) {
    // The oscillation stays inside an envelope decaying at c[4], so the time follows directly:
    // amplitude 100, tolerance 0.1 and rate 10 give ln(1000) / 10, about 0.69 s. The result is
    // negative when the motion starts within both tolerances; the caller clamps it.
    const double ax = std::hypot(c[0], c[1]);
    const double av = std::hypot(c[2], c[3]);
    return max_log(std::log(ax / eps_x), std::log(av / eps_v)) / c[4];
  }
  const SettleTest test{k.regime, c, static_cast<double>(d.omega), eps_x, eps_v};
  if (test.settled(0.0)) return 0.0;
  // The search starts at one time constant, and at least 1 ms so that doubling makes progress.
  double t = k.regime == Damping::Regime::kCritical ? std::max(1.0 / d.omega, 0.001)
                                                    : std::max(-1.0 / c[2], 0.001);
  while (!test.settled(t)) {
    t *= 2.0;
    if (t > kMaxSettle) return kMaxSettle;
  }
  // lo is unsettled and hi settled throughout. Returning hi means the tolerances are met at the
  // end time; 40 halvings narrow even 120 s to about 1e-10 s.
  double lo = 0.0;
  double hi = t;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (test.settled(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

Layer::Kind kind_of(Damping::Regime regime) {
  switch (regime) {
    case Damping::Regime::kUnderdamped:
      return Layer::Kind::kUnderdamped;
    case Damping::Regime::kCritical:
      return Layer::Kind::kCritical;
    case Damping::Regime::kOverdamped:
    default:
      return Layer::Kind::kOverdamped;
  }
}

Damping::Regime regime_of(Layer::Kind kind) {
  switch (kind) {
    case Layer::Kind::kUnderdamped:
      return Damping::Regime::kUnderdamped;
    case Layer::Kind::kCritical:
      return Damping::Regime::kCritical;
    default:
      return Damping::Regime::kOverdamped;
  }
}

// Nodes that move alike (a column of a resized list) start equal segments: the last ones are
// remembered by their exact inputs, since finding the settling time takes dozens of exponentials.
struct Segment {
  // Bit patterns of the inputs, so a NaN matches itself and 0 differs from -0. The start time is
  // left out because k and t are relative to it.
  std::array<std::uint32_t, 6> key{};
  bool used = false;
  spring::Coefficients k{};
  double t = 0;
};

std::size_t set_of(const std::array<std::uint32_t, 6>& key) {
  std::uint64_t h = 0;
  for (const std::uint32_t word : key) h = (std::rotl(h, 5) ^ word) * 0x517cc1b727220a95ULL;
  // The top seven bits give 0 to 127, which must match the size of `recent`. A collision costs
  // only a recomputation, as the full key is compared.
  return static_cast<std::size_t>(h >> 57);  // 128 sets
}

}  // namespace

Layer Layer::spring(float duration, float bounce, double start_time, float offset, float velocity,
                    float offset_tolerance, float velocity_tolerance) {
  Layer l;
  if (offset == 0.0f && velocity == 0.0f) return l;
  // 128 sets of two, the latest first; per thread, so no lock.
  thread_local std::array<std::array<Segment, 2>, 128> recent;
  const std::array<std::uint32_t, 6> key{std::bit_cast<std::uint32_t>(duration),
                                         std::bit_cast<std::uint32_t>(bounce),
                                         std::bit_cast<std::uint32_t>(offset),
                                         std::bit_cast<std::uint32_t>(velocity),
                                         std::bit_cast<std::uint32_t>(offset_tolerance),
                                         std::bit_cast<std::uint32_t>(velocity_tolerance)};
  std::array<Segment, 2>& set = recent[set_of(key)];
  // A hit in the second slot moves to the front; a miss pushes the front entry back and drops the
  // older one. Either way set[0] holds the wanted segment afterwards.
  if (set[1].used && set[1].key == key) std::swap(set[0], set[1]);
  if (!set[0].used || set[0].key != key) {
    set[1] = set[0];
    const Damping d = spring::Spring(duration, bounce).damping();
    set[0].k = spring::coefficients(d, offset, velocity);
    set[0].t = settling_time(set[0].k, d, offset_tolerance, velocity_tolerance);
    set[0].key = key;
    set[0].used = true;
  }
  const Segment& seen = set[0];
  l.kind_ = kind_of(seen.k.regime);
  l.c_ = seen.k.c;
  l.start_ = start_time;
  const double t = seen.t;
  // A negative time becomes 0, so the layer ends as it starts; an infinite or NaN one gets the
  // full 120 s.
  l.end_ = start_time + (std::isfinite(t) ? std::clamp(t, 0.0, kMaxSettle) : kMaxSettle);
  return l;
}

Layer Layer::start(const curve::Curve& curve, double start_time, float offset, float velocity,
                   float offset_tolerance, float velocity_tolerance) {
  Layer l;
  switch (curve.kind()) {
    case curve::Curve::Kind::kSpring: {
      const auto* s = curve.get_if<spring::Spring>();
      return spring(s->duration(), s->bounce(), start_time, offset, velocity, offset_tolerance,
                    velocity_tolerance);
    }
    case curve::Curve::Kind::kEased: {
      const auto* e = curve.get_if<curve::Eased>();
      // The negated test also turns away a NaN duration, and keeps 1 / duration below from
      // dividing by zero.
      if (!(e->duration > 0.0f) || (offset == 0.0f && velocity == 0.0f)) return l;
      l.kind_ = Kind::kEased;
      l.start_ = start_time;
      l.end_ = start_time + e->duration;
      l.easing_ = e->easing;
      l.c_ = {offset, e->duration, 1.0f / e->duration, velocity, 0, 0};
      return l;
    }
    case curve::Curve::Kind::kDecay: {
      if (velocity == 0.0f) return l;
      const float k = std::max(curve.get_if<curve::Decay>()->rate, 0.001f);
      // The passed offset is not used: the glide covers velocity / k, so 200 at rate 4 starts at
      // -50. The lane starts without a jump only if its target lies that far ahead.
      const float c0 = -velocity / k;
      const double t =
          max_log(std::log(static_cast<double>(std::fabs(c0) / offset_tolerance)),
                  std::log(static_cast<double>(std::fabs(velocity) / velocity_tolerance))) /
          k;
      l.kind_ = Kind::kDecay;
      l.start_ = start_time;
      l.end_ = start_time + (std::isnan(t) ? 0.0 : std::clamp(t, 0.0, kMaxSettle));
      l.c_ = {c0, k, 0, 0, 0, 0};
      return l;
    }
    case curve::Curve::Kind::kCubic: {
      const auto* cu = curve.get_if<curve::Cubic>();
      const float d = cu->duration;
      if (!(d > 0.0f)) return l;
      const float ve = cu->end_velocity;
      l.kind_ = Kind::kCubic;
      l.start_ = start_time;
      l.end_ = start_time + d;
      // Solved so that the segment starts at `offset` with `velocity` and reaches 0 with `ve` at
      // d. For offset 100, both velocities 0 and d = 2, the last two are -75 and 25, giving 50 at
      // t = 1.
      l.c_ = {offset,
              velocity,
              (-3.0f * offset - d * (ve + 2.0f * velocity)) / (d * d),
              (2.0f * offset + d * (ve + velocity)) / (d * d * d),
              d,
              0};
      return l;
    }
    case curve::Curve::Kind::kStill:
    default:
      return l;
  }
}

spring::Sample Layer::sample(double time) const {
  if (kind_ == Kind::kRest) return {0, 0};
  // Relies on the order of Kind: springs and decay drop their remainder to exactly 0 at end_.
  // Eased and cubic segments clamp the time below instead, so a cubic still reports its end
  // velocity afterwards.
  if (kind_ <= Kind::kDecay && time >= end_) return {0, 0};
  // Subtracted in double before narrowing, since a float clock near 100000 s resolves only about 8
  // ms.
  const float tau = spring::nonnegative(static_cast<float>(time - start_));
  switch (kind_) {
    case Kind::kUnderdamped:
    case Kind::kCritical:
    case Kind::kOverdamped:
      return spring::evaluate(regime_of(kind_), c_, tau);
    case Kind::kDecay: {
      const float e = std::exp(-c_[1] * tau);
      return {c_[0] * e, -c_[1] * c_[0] * e};
    }
    case Kind::kEased: {
      const float x0 = c_[0];
      const float d = c_[1];
      const float inv = c_[2];
      const float v0 = c_[3];
      const float t = std::min(tau, d);
      const float p = std::min(t * inv, 1.0f);
      const easing::Eval e = easing::eval_with_slope(easing_, p);
      const float rest = 1.0f - p;
      // The second term carries the starting velocity: its slope is v0 at p = 0, and both it and
      // its slope are 0 at p = 1. The next line is the time derivative, with `inv` turning slope
      // per progress into slope per second.
      return {(1.0f - e.value) * x0 + v0 * t * rest * rest,
              v0 * rest * (1.0f - 3.0f * p) - e.slope * x0 * inv};
    }
    case Kind::kCubic: {
      const float t = std::min(tau, c_[4]);
      return {c_[0] + t * (c_[1] + t * (c_[2] + c_[3] * t)),
              c_[1] + t * (2.0f * c_[2] + 3.0f * c_[3] * t)};
    }
    case Kind::kRest:
    default:
      return {0, 0};
  }
}

}  // namespace quarl_motion::layer
