// Hover: one element under the pointer, the set of elements the pointer is within, and the hover
// changes still to be animated.
#pragma once

#include <cstdint>
#include <string_view>

#include "quarl_motion/curve.h"
#include "quarl_motion/props.h"
#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"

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

namespace quarl::runtime {

// Whether hover state knows the key path at all.
bool hover_knows(const InputState& input, std::string_view key);

// A removed node leaves the hover-within state; one that still owes a report of leaving hears
// it through its handler, kept for that.
void hover_pruned(InputState& input, RequestState& requests, const types::Node& node);

// Layout is on the move: elements fly, grow, reorder or animate their frames.
bool layout_in_motion(const MotionState& motion, const LayoutState& layout);

}  // namespace quarl::runtime
