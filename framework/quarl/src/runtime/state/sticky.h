// Holds on a scroller: a node kept where it is on screen while content around it changes, and a
// revealed target kept in view. Sticky nodes: the range a stuck node stays within.
#pragma once

#include <cstdint>
#include <limits>

#include "el/hold.h"
#include "quarl_base/geometry.h"

namespace quarl::runtime::sticky {
using el::hold::Keep;
using el::hold::Reveal;

// A window edge a stuck node's fade lies on, in the order of a rectangle's four values.
enum class Edge : std::uint8_t { Left, Top, Right, Bottom };
// Which of the two sets of edge fades a node inherits.
enum class FadeSet : std::uint8_t { First, Second };

// Where a sticky node may stick: left, top, right, bottom in window points, and the scroller on
// its edge's axis when one was found.
struct Bounds {
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  Edges range{-kInf, -kInf, kInf, kInf};
  bool found = false;
  std::uint32_t scroller = 0;
};

}  // namespace quarl::runtime::sticky
