/*
 * Moves one row's height toward its target in fixed time steps, along with a lift, which is a
 * straight line in the height floored at 0, and a reserve of extra room. step() chooses how to
 * move from the flags that set_kind, retarget and ride_up leave behind, then adjusts the reserve
 * and clears the opening state once the row settles. retarget, ride_up and hide read the current
 * lift first and fit a new line to it, so a change of course doesn't simply drop it.
 */
#include "growth/track.h"

#include <algorithm>
#include <cmath>

namespace quarl::growth {

using quarl_motion::spring::Spring;

namespace {

constexpr float kRest = 1.0f / 128;

template <class F>
F clamp_any(F v, F lo, F hi) {
  // std::clamp is undefined for crossed bounds, so those and NaN input give `lo`, or 0 when `lo`
  // is NaN: a NaN acceleration in step() becomes -6000.
  if (std::isnan(v) || std::isnan(lo) || std::isnan(hi) || lo > hi) return std::isnan(lo) ? 0 : lo;
  return std::clamp(v, lo, hi);
}

// The speed cap of an opening or speed-limited step.
float speed_cap(float d, bool last_row) {
  const float cap = std::abs(d) <= 240 ? 690.0f : 960.0f;
  return last_row ? std::min(cap, 450.0f) : cap;
}

}  // namespace

float clamp_total(float v, float lo, float hi) { return clamp_any(v, lo, hi); }
double clamp_total(double v, double lo, double hi) { return clamp_any(v, lo, hi); }

float GrowTrack::lift() const {
  return lift_active ? std::max(lift_slope * height + lift_intercept, 0.0f) : 0.0f;
}

bool GrowTrack::settled() const {
  // A leftover reserve keeps a row unsettled even when its height has arrived.
  return std::abs(height - target) <= kRest && std::abs(velocity) <= 0.5f && reserve <= 0.01f;
}

void GrowTrack::reset() { *this = GrowTrack{}; }

void GrowTrack::follow(const quarl_motion::spring::Sample& s, float goal, bool growing) {
  // A spring sample never carries the row past the height it heads for.
  if (growing ? s.value >= goal : s.value <= goal) {
    height = goal;
    velocity = 0;
  } else {
    height = s.value;
    velocity = s.velocity;
  }
}

std::pair<bool, float> GrowTrack::step(const GrowthSpec& spec, bool last_row, Spring spring) {
  constexpr float dt = kStep;
  // A minimum duration that is not a number is ignored (max keeps the first argument).
  const Spring step_spring(
      std::max(spec.duration_scale, 0.05f) * std::max(spring.duration(), min_duration),
      spring.bounce());

  if (riding && std::abs(ride_target - height) < 1) {
    // The ride ends within a point of its goal and the height jumps to the real target. The lift
    // still standing goes into pending_lift, as clearing lift_active alone would lose it.
    pending_lift += lift();
    lift_active = false;
    height = target;
    velocity = 0;
    riding = false;
  }
  const float E = height, F = target, v = velocity;
  const float H = riding ? ride_target : F;
  const float d = H - E;

  if (std::abs(d) <= kRest && std::abs(v) < 0.5f) {
    height = F;
    velocity = 0;
  } else if (d > 0 && opening) {
    ramp_time = collapsing ? 0 : ramp_time + dt;
    // The stiffness k climbs from 2.5 to 18 over 0.15 s; a speed hint of 100 raises it to at least
    // 25, and 40 is the limit.
    const float g = std::min(ramp_time / 0.15f, 1.0f);
    float k = 15.5f * g + 2.5f;
    k = std::min(std::max(k, speed_hint / 4), 40.0f);
    const float a = clamp_total(k * k * d - 2 * k * v, -6000.0f, 6000.0f);
    // sqrt(12000 * d) is the speed from which braking at 6000 stops within d.
    const float m =
        std::min({speed_cap(d, last_row), std::sqrt(12000 * d), std::max(v + a * dt, 8 * g)});
    // Reaching the height it heads for (the ride target while riding) ends the opening step.
    if (m * dt >= d) {
      height = H;
      velocity = 0;
    } else {
      height = E + m * dt;
      velocity = m;
    }
    motion_time += dt;
  } else if (own_spring_set && !collapsing) {
    follow(Spring(own_duration, own_bounce).sample(E, v, H, dt), H, d >= 0);
  } else if (adaptive) {
    // `distance` isn't updated as the row moves, so the factor holds through the motion: 1200
    // doubles the duration, 300 or less leaves it.
    const Spring longer = step_spring.with_duration(step_spring.duration() *
                                                    std::max(std::sqrt(distance / 300), 1.0f));
    follow(longer.sample(E, v, F, dt), F, F - E >= 0);
  } else {
    // The spring proposes a height and the speed limits below decide how much of the way is taken.
    // The ramp starts at 112.5 and passes 690 after about 0.064 s.
    const float p = step_spring.sample(E, v, F, dt).value;
    const float ramp = 112.5f * std::exp(28.2f * motion_time);
    float o = std::min(speed_cap(d, last_row), ramp);
    if (collapsing && d > 0 && d < 36) {
      o = std::min(o, (std::min(d / 4, 1.0f) * 0.65f + 0.085f * d) * 60 * spec.closing_speed);
    }
    // When the limit falls below the current speed, the row slows by about 7.5 a step instead of
    // at once. The last term eases the arrival: 10 away from the goal, at most 143.
    const float speed =
        std::min(std::max(o, std::min(std::abs(v) - 7.5f, std::sqrt(3600 * std::abs(d)))),
                 14 * std::abs(d) + 3);
    const float s = speed * dt;
    const float move = clamp_total(p - E, -s, s);
    if (d >= 0 && move >= d) {
      height = E + d;
      velocity = 0;
    } else if (d <= 0) {
      const bool cut = move <= d;
      height = E + std::max(d, move);
      velocity = cut ? 0 : move / dt;
    } else {
      height = E + move;
      velocity = move / dt;
    }
    motion_time += dt;
  }

  // The reserve: extra room kept while the row still grows.
  if (!own_spring_set || collapsing) {
    const float remaining = std::max(F - height, 0.0f);
    // With 10 remaining, a minimum of 0 and a cap of 20 the reserve heads for 15, by at most 1.25
    // a step. The cap wins over the minimum.
    const float t = remaining > 0.25f
                        ? std::min(spec.reserve_cap, std::max(spec.reserve_min, 1.5f * remaining))
                        : 0.0f;
    if (reserve < t) {
      reserve = std::min(reserve + 1.25f, t);
    } else if (reserve > t) {
      reserve = std::max(reserve - spec.reserve_decay * dt, t);
    }
  } else {
    const float gap = std::abs(F - height);
    const float cap = own_kind != RowGrowth::ListReserve ? own_reserve_cap : spec.reserve_cap;
    // A slope of exactly -1 is what hide() sets, and such a row keeps no reserve.
    const float t =
        gap <= 0.25f || (lift_active && lift_slope == -1) ? 0.0f : std::min(cap, 1.5f * gap);
    reserve = reserve < t ? std::min(reserve + 2.5f, t) : t;
  }

  speed_hint *= 0.9917013f;

  if (settled()) {
    lift_active = false;
    if (!collapsing) {
      opening = false;
      speed_hint = 0;
      ramp_time = 0;
    }
  }
  return {collapsing, speed_hint};
}

void GrowTrack::retarget(float x) {
  if (std::abs(x - target) <= 1e-4f) return;
  const float a = lift();
  // Read before the target changes: a row retargeted in flight keeps the speed ramp it has
  // reached.
  if (settled()) motion_time = 0;
  if (collapsing) speed_hint += 2 * std::max(x - target, 0.0f);
  target = x;
  distance = std::abs(x - height);
  riding = false;
  fold_share.reset();
  // From height 100 with floor 70 and a new target of 40, the row drops to 70 at once and moves
  // the rest; from 30 with floor 50 and target 100, it rides to 50.
  if (own_spring_set && !std::isinf(floor)) {
    if (height > x && height > floor) {
      height = std::max(floor, x);
      distance = std::abs(x - height);
    } else if (height < x && x > floor) {
      riding = true;
      ride_target = std::max(height, floor);
    }
  }
  lift_active = distance > 1.0f / 64 && a > 1.0f / 64;
  if (lift_active) {
    // The line gives the present lift now and 0 on arrival: height 20, target 60 and lift 8 make
    // slope -0.2 and intercept 12.
    lift_slope = -a / (x - height);
    lift_intercept = x * a / (x - height);
  }
}

std::pair<float, float> GrowTrack::ride_up(float amount) {
  const float a = lift();
  riding = true;
  const float e = std::min(height + std::max(amount, 0.0f), target);
  const float r = e - height;
  lift_active = true;
  if (r > 1.0f / 64) {
    // At the ride target the lift is target - e, so height plus lift is the full target there:
    // from 20 toward 60 with amount 10 and no lift, slope 3 gives 30 at height 30.
    lift_slope = (target - e - a) / r;
    lift_intercept = a - lift_slope * height;
  } else {
    lift_slope = 0;
    lift_intercept = target - e;
  }
  ride_target = e;
  distance = r;
  return {r, lift_slope};
}

float GrowTrack::hide(float amount) {
  const float a = lift();
  const float excess = height - target;
  const float f = std::isnan(excess) ? amount : std::max(std::min(amount, excess), 0.0f);
  const float old = height;
  height -= f;
  distance = std::abs(target - height);
  lift_active = true;
  // What is taken off the height comes back as lift, so their sum stays the same.
  lift_intercept = a + old;
  lift_slope = -1;
  return f;
}

void GrowTrack::set_kind(bool collapse, bool adaptive_duration, const RowKind& kind) {
  collapsing = collapse;
  opening |= collapse;
  adaptive = adaptive_duration;
  if (collapse || kind.kind == RowGrowth::None) {
    own_spring_set = false;
    riding = false;
    own_kind = RowGrowth::ListReserve;
    // Infinity switches off the floor handling in retarget().
    floor = std::numeric_limits<float>::infinity();
  } else {
    own_spring_set = true;
    own_duration = kind.spring_duration;
    own_bounce = kind.spring_bounce;
    own_reserve_cap = kind.reserve_cap;
    own_kind = kind.kind;
    floor = kind.floor;
  }
}

}  // namespace quarl::growth
