// A spring given by how long it takes and how much it bounces, never by stiffness and damping.
#pragma once

namespace quarl_motion::spring {

// A value and its velocity.
struct Sample {
  float value = 0;
  float velocity = 0;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// How the spring's two numbers are read: 2*pi/duration and a damping ratio.
struct Damping {
  enum class Regime { kCritical, kUnderdamped, kOverdamped };
  float omega;
  float zeta;
  Regime regime;
};

class Spring {
 public:
  // The root spring of an element tree.
  constexpr Spring() = default;
  // Fatal unless 0 < duration < 10000 and -1 < bounce < 1 (NaN fails both).
  constexpr Spring(float duration, float bounce) : duration_(duration), bounce_(bounce) {
    check(duration_, bounce_);
  }

  // The spring of duration 1e-6 s and bounce 0, which asks for an instant change.
  static constexpr Spring instant() { return Spring(1e-6f, 0.0f); }

  constexpr float duration() const { return duration_; }
  constexpr float bounce() const { return bounce_; }
  constexpr bool is_instant() const { return duration_ == 1e-6f && bounce_ == 0.0f; }

  // The same bounce with a new duration; the same checks.
  constexpr Spring with_duration(float duration) const { return Spring(duration, bounce_); }

  Damping damping() const;

  // The spring's value and velocity `elapsed` seconds after leaving `start` at `velocity`.
  Sample sample(float start, float velocity, float target, float elapsed) const;

  // Seconds until the spring is within `epsilon` of its target and 10 * epsilon of rest; fatal
  // unless epsilon is finite and positive.
  float settling_duration_from(float start, float velocity, float target, float epsilon) const;

  friend constexpr bool operator==(const Spring&, const Spring&) = default;

 private:
  static constexpr void check(float duration, float bounce) {
    if (!(duration > 0.0f && duration < 10000.0f)) bad_duration();
    if (!(bounce > -1.0f && bounce < 1.0f)) bad_bounce();
  }
  [[noreturn]] static void bad_duration();
  [[noreturn]] static void bad_bounce();

  float duration_ = 0.3f;
  float bounce_ = 0.0f;
};

}  // namespace quarl_motion::spring
