// Easing curves of a progress between 0 and 1: linear, cubic Bezier, steps and piecewise-linear
// tables. Plain copyable values; equality is exact (a NaN never equals).
#pragma once

#include <cstdint>
#include <span>
#include <variant>

namespace quarl_motion::easing {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Linear {
  friend bool operator==(const Linear&, const Linear&) = default;
};

// The two inner control points; the outer ones are (0, 0) and (1, 1).
struct CubicBezier {
  float x1 = 0;
  float y1 = 0;
  float x2 = 1;
  float y2 = 1;
  friend bool operator==(const CubicBezier&, const CubicBezier&) = default;
};

// The jump positions of CSS steps().
enum class Jump : std::uint8_t { kStart = 0, kEnd = 1, kNone = 2, kBoth = 3 };

struct Steps {
  Jump jump = Jump::kEnd;
  std::uint16_t count = 1;
  friend bool operator==(const Steps&, const Steps&) = default;
};

// A constant table of points in ascending x that lives as long as the program; the easing refers
// to it and never owns it.
struct Piecewise {
  std::span<const Point> points;
  friend bool operator==(const Piecewise& a, const Piecewise& b);
};

class Easing {
 public:
  enum class Kind : std::uint8_t { kLinear = 0, kCubicBezier = 1, kSteps = 2, kPiecewise = 3 };

  constexpr Easing() = default;
  constexpr Easing(Linear linear) : v_(linear) {}
  constexpr Easing(CubicBezier bezier) : v_(bezier) {}
  constexpr Easing(Steps steps) : v_(steps) {}
  constexpr Easing(Piecewise piecewise) : v_(piecewise) {}

  constexpr Kind kind() const { return static_cast<Kind>(v_.index()); }
  template <class T>
  constexpr const T* get_if() const {
    return std::get_if<T>(&v_);
  }

  friend bool operator==(const Easing& a, const Easing& b);

 private:
  std::variant<Linear, CubicBezier, Steps, Piecewise> v_;
};

// The symmetric ease-in-out curve that loops use.
inline constexpr CubicBezier kEaseInOut{0.42f, 0.0f, 0.58f, 1.0f};

}  // namespace quarl_motion::easing

namespace quarl_motion::easing {

// Value and slope of an easing at a progress.
struct Eval {
  float value = 0;
  float slope = 0;
  friend bool operator==(const Eval&, const Eval&) = default;
};

Eval eval_with_slope(const CubicBezier& curve, float progress);
// CSS steps() with `count` steps (0 reads as 1) and a jump kind.
float steps(std::uint16_t count, Jump jump, float progress);
// Fatal when the first point lies beyond the last (or either is NaN).
Eval piecewise(std::span<const Point> points, float progress);
// Linear is (progress, 1) unclamped; steps have slope 0.
Eval eval_with_slope(const Easing& easing, float progress);

}  // namespace quarl_motion::easing
