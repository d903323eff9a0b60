// Vector shapes drawn inside an element: stroked polylines and filled polygons, trimmed by length
// so a shape can appear to draw itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "color/color.h"
#include "quarl_base/geometry.h"

namespace quarl::shape {

using Point = quarl::Point;

struct Stroke {
  std::vector<Point> points;
  color::Color color;
  float width = 0;  // the full line width
  bool closed = false;
  bool round = false;  // round line ends
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Fill {
  std::vector<Point> points;
  color::Color color;
  friend bool operator==(const Fill&, const Fill&) = default;
};

using Op = std::variant<Stroke, Fill>;

struct Shape {
  std::vector<Op> ops;
  // The size of the space the points are written in; mapped onto the content box when present.
  std::optional<std::pair<float, float>> view;

  // One more stroke; unchanged (points dropped) when the width is not above 0 or there are fewer
  // than 2 points.
  Shape&& stroke_with(std::vector<Point> points, bool closed, bool round, color::Color color,
                      float width) &&;
  // One more fill; unchanged with fewer than 3 points.
  Shape&& fill(std::vector<Point> points, color::Color color) &&;

  // The stretch between two fractions of the total stroke length.
  Shape trimmed(float start, float end) const;
  // Drawn up to `progress` (NaN counts as 1).
  Shape drawn(float progress) const;
  // True when the shape paints two or more separate pieces.
  bool overlaps() const;

  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Triangle {
  std::size_t a = 0, b = 0, c = 0;
  // Bit 0: edge a-b lies on the outline; bit 1: b-c; bit 2: c-a.
  std::uint32_t edges = 0;
  friend bool operator==(const Triangle&, const Triangle&) = default;
};

// Ear clipping of a polygon; triangles keep its orientation. Always terminates: polygons that
// are not simple end in a fan.
std::vector<Triangle> triangulate(std::span<const Point> points);

}  // namespace quarl::shape
