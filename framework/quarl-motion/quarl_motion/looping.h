// Looping animations an element may carry: spins, pulses, drifting offsets, keyframes and one-shot
// sequences.
#pragma once

#include <span>
#include <variant>

#include "quarl_motion/easing.h"
#include "quarl_motion/sequence.h"
#include "quarl_motion/value.h"

namespace quarl_motion::looping {

struct LoopSpec {
  // A 2-D offset from `from` to `to` each period along the easing.
  struct EasedOffset {
    easing::Easing easing;
    value::Vec2 from;
    value::Vec2 to;
    friend bool operator==(const EasedOffset&, const EasedOffset&) = default;
  };
  // A value swinging low -> high -> low each period.
  struct Pulse {
    float low = 0;
    float high = 1;
    friend bool operator==(const Pulse&, const Pulse&) = default;
  };
  // A value read from a constant point table on a cycle of the shared clock.
  struct Keyframes {
    std::span<const easing::Point> points;
    float cycle = 1;
    float shift = 0;
    float still = 0;
    float extra = 0;  // carried and compared, read by nothing here
    friend bool operator==(const Keyframes& a, const Keyframes& b) {
      return std::ranges::equal(a.points, b.points) && a.cycle == b.cycle && a.shift == b.shift &&
             a.still == b.still && a.extra == b.extra;
    }
  };
  // A beat list played once over the period.
  struct Sequence {
    sequence::Sequence beats;
    double extra = 0;  // carried and compared, read by nothing here
    friend bool operator==(const Sequence&, const Sequence&) = default;
  };
  // One turn per period.
  struct Spin {
    friend bool operator==(const Spin&, const Spin&) = default;
  };
  // EasedOffset with the ease-in-out curve.
  struct Offset {
    value::Vec2 from;
    value::Vec2 to;
    friend bool operator==(const Offset&, const Offset&) = default;
  };

  using Variant = std::variant<EasedOffset, Pulse, Keyframes, Sequence, Spin, Offset>;

  Variant variant = Spin{};
  double period = 1;  // seconds, finite and > 0
  double delay = 0;   // seconds, finite and >= 0

  friend bool operator==(const LoopSpec& a, const LoopSpec& b) {
    return a.period == b.period && a.delay == b.delay && a.variant == b.variant;
  }
};

}  // namespace quarl_motion::looping
