// The framework's plane geometry, in points. The motion engine animates these same types.
#pragma once

#include <cstddef>

#include "quarl_base/fatal.h"

namespace quarl {

namespace geometry_detail {
constexpr std::size_t checked(std::size_t index) {
  if (index > 3) fatal("quarl: a side or corner index past 3");
  return index;
}
}  // namespace geometry_detail

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Origin and size. Points are floats; a double one serves what is read from outside in doubles
// and placed in them (the virtual desktop's displays).
template <class T>
struct BasicRect {
  T x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const BasicRect&, const BasicRect&) = default;
};
using Rect = BasicRect<float>;

// Left, top, right, bottom: a rectangle by its edges, or the insets of one side each.
struct Edges {
  float left = 0, top = 0, right = 0, bottom = 0;
  // The sides in that order, for code that treats them alike.
  constexpr float& operator[](std::size_t side) {
    return this->*kSides[geometry_detail::checked(side)];
  }
  constexpr float operator[](std::size_t side) const {
    return this->*kSides[geometry_detail::checked(side)];
  }
  friend bool operator==(const Edges&, const Edges&) = default;

 private:
  static constexpr float Edges::*kSides[4] = {&Edges::left, &Edges::top, &Edges::right,
                                              &Edges::bottom};
};

// A rectangle by its edges.
constexpr Edges edges_of(const Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

// One radius per corner: top-left, top-right, bottom-right, bottom-left.
struct Corners {
  float r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  // The corners in that order, for code that treats them alike.
  constexpr float& operator[](std::size_t corner) {
    return this->*kCorners[geometry_detail::checked(corner)];
  }
  constexpr float operator[](std::size_t corner) const {
    return this->*kCorners[geometry_detail::checked(corner)];
  }
  friend bool operator==(const Corners&, const Corners&) = default;

 private:
  static constexpr float Corners::*kCorners[4] = {&Corners::r0, &Corners::r1, &Corners::r2,
                                                  &Corners::r3};
};

}  // namespace quarl
