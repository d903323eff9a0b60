// Points, sizes and rectangles in points, as Core Graphics defines them, for the platform layer
// and both harness platforms. Rectangles may have negative sizes; the min/max readers standardise
// first, as CGRectGetMinX and friends do.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::cg {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point at, Size extent) : origin(at), size(extent) {}
  constexpr Rect(double x, double y, double width, double height)
      : origin{x, y}, size{width, height} {}

  static constexpr Rect make(double x, double y, double width, double height) {
    return Rect{x, y, width, height};
  }
  // The null rectangle: what the intersection of two disjoint rectangles is.
  static Rect null() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Rect{inf, inf, 0, 0};
  }
  // The rectangle that holds every point.
  static constexpr Rect infinite() {
    constexpr double big = std::numeric_limits<double>::max();
    return Rect{-big / 2, -big / 2, big, big};
  }

  bool isNull() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return origin.x == inf || origin.y == inf;
  }
  bool isInfinite() const { return *this == infinite(); }
  bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }
  Rect standardized() const;
  double minX() const { return standardized().origin.x; }
  double minY() const { return standardized().origin.y; }
  double maxX() const { return minX() + std::abs(size.width); }
  double maxY() const { return minY() + std::abs(size.height); }
  double midX() const { return minX() + std::abs(size.width) / 2; }
  double midY() const { return minY() + std::abs(size.height) / 2; }
  double width() const { return std::abs(size.width); }
  double height() const { return std::abs(size.height); }

  // The middle of the standardised rectangle.
  Point center() const { return {midX(), midY()}; }
  // Large enough to aim at or draw: both sides over 0.5 points, a finite origin, neither null nor
  // infinite.
  bool isUsable() const;
  // The smallest rectangle with whole-number edges that holds this one (left and top rounded down,
  // right and bottom rounded up); the null rectangle stays null.
  Rect integral() const;

  Rect offsetBy(double dx, double dy) const;
  Rect insetBy(double dx, double dy) const;
  // Null when the two do not overlap; rectangles that only touch give an empty rectangle.
  Rect intersection(const Rect& other) const;
  Rect unionWith(const Rect& other) const;
  bool intersects(const Rect& other) const;
  // Points on the minimum edges are inside, points on the maximum edges are not.
  bool contains(Point point) const;
  bool contains(const Rect& other) const;

  bool operator==(const Rect&) const = default;
};

}  // namespace platform::cg
