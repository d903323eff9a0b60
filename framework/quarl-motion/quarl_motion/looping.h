// Looping animations an element may carry: spins, pulses, drifting offsets, keyframes and one-shot
// sequences.
#pragma once

#include <optional>
#include <span>
#include <variant>

#include "quarl_motion/animated.h"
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
    friend bool operator==(const Keyframes& a, const Keyframes& b);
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
  // Frames a second a stepped loop is drawn at; 0 draws it in every frame.
  double rate = 0;

  bool is_sequence() const { return std::holds_alternative<Sequence>(variant); }

  friend bool operator==(const LoopSpec& a, const LoopSpec& b);
};

// One node's loop: where it is in its period and how strongly it shows (a fade moved by a spring
// when the loop is switched on or off). Times are the node's own.
class LoopTrack {
 public:
  // Fatal for a period that is not finite and positive or a delay that is not finite and >= 0.
  LoopTrack(const LoopSpec& loop, double now);

  // Adopts a changed loop: a repeating loop keeps its phase; a sequence starts again.
  void retime(const LoopSpec& loop, double now);
  void enabled(bool on, double now);
  // The start time while the loop is on and has not started yet.
  std::optional<double> pending_start(double now) const;
  // Whether the loop still needs frames.
  bool active(double now) const;
  // In [0, 1); a sequence's progress in [0, 1].
  double phase(double now) const;
  // Moves the loop in time.
  void shift(double seconds);
  // A sequence loop's beat sample.
  std::optional<sequence::Beat> pose(bool still, double now) const;
  // The loop's scalar value; `clock` is the runtime's shared motion clock.
  float sample_at(bool still, double now, double clock) const;
  // An offset loop's offset.
  std::optional<value::Vec2> offset(bool still, double now) const;

  const LoopSpec& loop() const { return loop_; }
  double start() const { return start_; }
  bool disabled() const { return disabled_; }
  const animated::Animated<float>& fade() const { return fade_; }

 private:
  static animated::Animated<float> fresh_fade();
  double cycle_phase(double now) const;
  double pose_time(bool still, double now) const;

  animated::Animated<float> fade_;
  LoopSpec loop_;
  double start_;
  double phase_offset_ = 0;
  bool disabled_ = false;
};

}  // namespace quarl_motion::looping
