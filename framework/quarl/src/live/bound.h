// A property of an element bound to a value that other threads publish.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "live/source.h"

namespace quarl::live {

// How a binding animates a new reading.
struct BoundSpring {
  bool enabled = false;
  float duration = 0;
  float bounce = 0;
  friend bool operator==(const BoundSpring&, const BoundSpring&) = default;
};

// The scene property a binding drives.
enum class Target : std::uint8_t {
  kOpacity = 0,
  kOffset = 1,
  kScale = 2,
  kFill = 3,
  kFrame = 4,
  kBlur = 5,
  kTrim = 6,
};

// What a binding delivers at one read.
struct Reading {
  enum class Kind : std::uint8_t { Set = 0, Changed = 1, Timed = 2, None = 3 };
  Kind kind = Kind::None;
  double time = 0;        // now for a change; the start of a timed change
  Lanes first{};          // the value; for a timed change its start value
  Lanes second{};         // the value; for a timed change its target
  bool blending = false;  // still moving: read again in a later frame
};

// One binding, kept in its element and moved with it, never copied: it remembers the last reading
// it delivered.
class Bound {
 public:
  Bound(std::shared_ptr<Source> source, Target target, BoundSpring spring_a = {},
        BoundSpring spring_b = {})
      : source_(std::move(source)), spring_a_(spring_a), spring_b_(spring_b), target_(target) {}
  Bound(Bound&&) noexcept = default;
  Bound& operator=(Bound&&) noexcept = default;
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  const std::shared_ptr<Source>& source() const { return source_; }
  Target target() const { return target_; }
  const BoundSpring& spring_a() const { return spring_a_; }
  const BoundSpring& spring_b() const { return spring_b_; }

  // For a blended source, records when `reader` first saw it.
  void attach(const Reader& reader, double now);
  // The source's value when it changed since the last delivery to this binding, else none.
  Reading read(const Reader& reader, double now);

 private:
  std::shared_ptr<Source> source_;
  BoundSpring spring_a_;
  BoundSpring spring_b_;
  Target target_;
  // The last reading delivered.
  bool delivered_ = false;
  Lanes value_{};
  std::uint64_t version_ = 0;
};

}  // namespace quarl::live
