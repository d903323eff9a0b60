// The framework's plane geometry, in points. The motion engine animates these same types.
#pragma once

namespace quarl {

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Origin and size.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Left, top, right, bottom: a rectangle by its edges, or the insets of one side each.
struct Edges {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

// One radius per corner: top-left, top-right, bottom-right, bottom-left.
struct Corners {
  float r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  friend bool operator==(const Corners&, const Corners&) = default;
};

}  // namespace quarl
