// Hover: one element under the pointer, the set of elements the pointer is within, and the hover
// changes still to be animated.
#pragma once

#include <cstdint>
#include <string_view>

#include "quarl_motion/curve.h"
#include "quarl_motion/props.h"

namespace quarl::runtime::hover {

// One node's change of hover, computed before it is animated.
struct Flip {
  quarl_motion::curve::Anim curve;
  std::uint32_t node = 0;
  quarl_motion::props::NodeId id{};
  bool target = false;      // hovered
  bool changed = false;     // the hover amount heads elsewhere now
  bool deferrable = false;  // an un-hover of a hidden node or one outside the modal scope
};

// Whether key path `b` lies at or below key path `a`.
inline bool holds(std::string_view a, std::string_view b) {
  return b == a || (b.size() > a.size() && b.starts_with(a) && b[a.size()] == '/');
}

}  // namespace quarl::runtime::hover
