// One closed-form motion segment of one lane: an offset from the lane's target that decays to 0.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "quarl_motion/curve.h"
#include "quarl_motion/easing.h"
#include "quarl_motion/spring.h"

namespace quarl_motion::layer {

class Layer {
 public:
  enum class Kind : std::uint8_t {
    kRest = 0,
    kUnderdamped = 1,
    kCritical = 2,
    kOverdamped = 3,
    kDecay = 4,
    kEased = 5,
    kCubic = 6,
  };

  // The resting layer.
  constexpr Layer() = default;

  // A segment starting at `offset` from the target with `velocity`; the tolerances decide when a
  // spring or decay counts as settled.
  static Layer start(const curve::Curve& curve, double start_time, float offset, float velocity,
                     float offset_tolerance, float velocity_tolerance);
  static Layer spring(float duration, float bounce, double start_time, float offset, float velocity,
                      float offset_tolerance, float velocity_tolerance);

  // Offset and velocity at `time`.
  spring::Sample sample(double time) const;

  Kind kind() const { return kind_; }
  bool resting() const { return kind_ == Kind::kRest; }
  double start_time() const { return start_; }
  double end_time() const { return end_; }
  const std::array<float, 6>& coefficients() const { return c_; }
  const easing::Easing& easing() const { return easing_; }
  // Moves the segment in time (clock changes).
  void shift(double seconds) {
    start_ += seconds;
    end_ += seconds;
  }

  friend bool operator==(const Layer&, const Layer&) = default;

 private:
  easing::Easing easing_;
  double start_ = 0;
  double end_ = -std::numeric_limits<double>::infinity();
  std::array<float, 6> c_{};
  Kind kind_ = Kind::kRest;
};

}  // namespace quarl_motion::layer
