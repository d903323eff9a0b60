// Points and rectangles in the platform's sense: double precision, in points, with the null and
// infinite rectangles of the platform's geometry.
#pragma once

namespace Oculet {

struct CGPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
  CGPoint origin;
  CGSize size;

  CGRect() = default;
  CGRect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  // The empty set of rectangles: origin at positive infinity.
  static CGRect null();
  // The rectangle that holds every point.
  static CGRect infinite();

  bool isNull() const;
  bool isInfinite() const;
  // The same rectangle with a non-negative width and height.
  CGRect standardized() const;
  // The middle of the standardised rectangle.
  CGPoint center() const;
  // Large enough to aim at or draw: both sides over 0.5 points, a finite origin, neither null nor
  // infinite.
  bool isUsable() const;

  friend bool operator==(const CGRect&, const CGRect&) = default;
};

}  // namespace Oculet
