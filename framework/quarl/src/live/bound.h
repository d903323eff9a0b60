// A property of an element bound to a value that other threads publish.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace quarl::live {

// The shared cell a publishing thread writes into.
class Source;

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

 private:
  std::shared_ptr<Source> source_;
  BoundSpring spring_a_;
  BoundSpring spring_b_;
  Target target_;
  // The last reading delivered.
  bool delivered_ = false;
  std::array<std::byte, 16> value_{};
  std::uint64_t version_ = 0;
};

}  // namespace quarl::live
