// The height of one row of a growing list: a small integrator stepped in fixed 1/240 s steps.
// Rows open with a speed-limited critically damped approach, close with a spring or a
// speed-limited spring, may ride to an intermediate height first, and collect lift that the
// runtime adds to the enclosing scroller's offset.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "growth/growth_spec.h"
#include "quarl_motion/spring.h"

namespace quarl::growth {

inline constexpr float kStep = 0.004166667f;  // 1/240 s
inline constexpr int kMaxSteps = 240;

// clamp that never stops the program: a NaN value or bound gives the lower bound, 0 when that
// bound is NaN too.
float clamp_total(float v, float lo, float hi);
double clamp_total(double v, double lo, double hi);

struct GrowTrack {
  bool own_spring_set = false;
  float own_duration = 0.3f;
  float own_bounce = 0;
  RowGrowth own_kind = RowGrowth::None;
  float own_reserve_cap = 0;
  bool riding = false;
  float ride_target = 0;
  bool lift_active = false;
  float lift_intercept = 0;
  float lift_slope = 0;
  std::optional<float> fold_share;
  float height = 0;
  float velocity = 0;
  float target = 0;
  float motion_time = 0;
  float reserve = 0;
  float min_duration = 0;
  float distance = 0;
  float floor = std::numeric_limits<float>::infinity();
  float pending_lift = 0;
  float speed_hint = 0;
  float ramp_time = 0;
  bool collapsing = false;
  bool adaptive = false;
  bool opening = false;

  // One 1/240 s step: (collapsing, the decayed speed hint).
  std::pair<bool, float> step(const GrowthSpec& spec, bool last_row,
                              quarl_motion::spring::Spring spring);
  // A new laid-out height, keeping the velocity; the current lift fades out over the distance.
  void retarget(float x);
  // Rides up by `amount` first: (ride distance, lift slope).
  std::pair<float, float> ride_up(float amount);
  // Takes up to `amount` of height off at once (never below the target); the lift grows by
  // exactly what was taken. Returns (height taken, `other`).
  template <class T>
  std::pair<float, T> hide_above(float amount, T other) {
    return {hide(amount), std::move(other)};
  }
  float lift() const;
  void set_kind(bool collapse, bool adaptive_duration, const RowKind& kind);
  // Within 1/128 of the target, speed at most 0.5 and reserve at most 0.01.
  bool settled() const;
  // Everything zero, no own spring, no floor: a removal in reduced motion.
  void reset();

 private:
  float hide(float amount);
  void follow(const quarl_motion::spring::Sample& sample, float goal, bool growing);
};

}  // namespace quarl::growth
