// The framework's rectangle by its edges; by origin and size it is the motion engine's
// `quarl_motion::value::Rect`.
#pragma once

namespace quarl {

// Left, top, right, bottom.
struct Edges {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

}  // namespace quarl
