// Motion descriptors (what a lane does on its way to a target) and the request to animate one
// property.
#pragma once

#include <cstdint>
#include <variant>

#include "quarl_motion/easing.h"
#include "quarl_motion/spring.h"

namespace quarl_motion::curve {

// An eased curve of fixed duration in seconds.
struct Eased {
  float duration = 0;
  easing::Easing easing;
  friend bool operator==(const Eased&, const Eased&) = default;
};

// The velocity decays exponentially at `rate` per second; the lane glides to rest.
struct Decay {
  float rate = 0;
  friend bool operator==(const Decay&, const Decay&) = default;
};

// No motion: the lane is at its target at once.
struct Still {
  friend bool operator==(const Still&, const Still&) = default;
};

// A cubic Hermite segment arriving with `end_velocity` after `duration` seconds.
struct Cubic {
  float duration = 0;
  float end_velocity = 0;
  friend bool operator==(const Cubic&, const Cubic&) = default;
};

class Curve {
 public:
  enum class Kind : std::uint32_t { kSpring = 0, kEased = 1, kDecay = 2, kStill = 3, kCubic = 4 };

  constexpr Curve() : v_(Still{}) {}
  // The instant spring becomes Still.
  constexpr Curve(spring::Spring s) {
    if (s.is_instant()) {
      v_ = Still{};
    } else {
      v_ = s;
    }
  }
  constexpr Curve(Eased eased) : v_(eased) {}
  constexpr Curve(Decay decay) : v_(decay) {}
  constexpr Curve(Still still) : v_(still) {}
  constexpr Curve(Cubic cubic) : v_(cubic) {}

  constexpr Kind kind() const { return static_cast<Kind>(v_.index()); }
  template <class T>
  constexpr const T* get_if() const {
    return std::get_if<T>(&v_);
  }

  friend bool operator==(const Curve& a, const Curve& b);

 private:
  std::variant<spring::Spring, Eased, Decay, Still, Cubic> v_;
};

// How each lane's velocity is taken when a motion starts.
struct Start {
  enum class Kind : std::uint32_t { kContinue = 0, kFromRest = 1, kWithVelocity = 2 };

  static constexpr Start continuing() { return {Kind::kContinue, 0}; }
  static constexpr Start from_rest() { return {Kind::kFromRest, 0}; }
  static constexpr Start with_velocity(float velocity) { return {Kind::kWithVelocity, velocity}; }

  Kind kind = Kind::kContinue;
  float velocity = 0;  // only read for kWithVelocity

  friend constexpr bool operator==(const Start& a, const Start& b) {
    return a.kind == b.kind && (a.kind != Kind::kWithVelocity || a.velocity == b.velocity);
  }
};

// kAuto blends an Eased curve and replaces every other curve.
enum class Mode : std::uint8_t { kAuto = 0, kReplace = 1, kBlend = 2 };

// The request to animate one property.
struct Anim {
  Start start;
  Curve curve = spring::Spring();
  std::uint64_t tag = 0;  // 0: none; else reported once when the motion ends or is superseded
  float delay = 0;        // seconds after the request
  Mode mode = Mode::kAuto;

  friend bool operator==(const Anim& a, const Anim& b);
};

}  // namespace quarl_motion::curve
