// A value with its own motion, for the few values animated outside the scene's store.
#pragma once

#include <array>

#include "quarl_motion/curve.h"
#include "quarl_motion/layer.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/value.h"

namespace quarl_motion::animated {

template <value::Animatable T = float>
class Animated {
 public:
  static constexpr std::size_t kLanes = value::lane_count<T>;

  // Resting at `at`.
  Animated(T at, float offset_tolerance, float velocity_tolerance)
      : offset_tolerance_(offset_tolerance), velocity_tolerance_(velocity_tolerance) {
    value::write_lanes(at, std::span<float>(targets_));
  }

  // Springs from wherever the current motion has carried the value, keeping its velocity. The
  // same target again changes nothing.
  void animate_to(const T& target, spring::Spring spring, double now) {
    std::array<float, kLanes> lanes{};
    value::write_lanes(target, std::span<float>(lanes));
    if (lanes == targets_) return;
    curve_ = curve::Curve(spring);
    for (std::size_t i = 0; i < kLanes; ++i) {
      const spring::Sample s = layers_[i].sample(now);
      const float offset = (targets_[i] + s.value) - lanes[i];
      targets_[i] = lanes[i];
      layers_[i] = layer::Layer::start(curve_, now, offset, s.velocity, offset_tolerance_,
                                       velocity_tolerance_);
    }
  }

  // Snaps to `at` and stops.
  void reset(const T& at) {
    value::write_lanes(at, std::span<float>(targets_));
    layers_ = {};
    curve_ = curve::Still{};
  }

  T sample(double now) const {
    std::array<float, kLanes> lanes{};
    for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = targets_[i] + layers_[i].sample(now).value;
    return value::read_lanes<T>(std::span<const float>(lanes));
  }

  T target() const { return value::read_lanes<T>(std::span<const float>(targets_)); }
  const curve::Curve& curve() const { return curve_; }
  const layer::Layer& layer(std::size_t lane = 0) const { return layers_[lane]; }
  // Moves the motion in time (clock changes).
  void shift(double seconds) {
    for (layer::Layer& l : layers_) l.shift(seconds);
  }

 private:
  curve::Curve curve_;
  std::array<layer::Layer, kLanes> layers_{};
  std::array<float, kLanes> targets_{};
  float offset_tolerance_;
  float velocity_tolerance_;
};

}  // namespace quarl_motion::animated
