// Landing holds: the contents of an element whose width is still landing are kept in place.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

#include "quarl_base/fx.h"
#include "quarl_motion/props.h"
#include "runtime/state/fwd.h"
#include "runtime/state/landing_hold.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::landing_hold {

// One past the last node of node i's subtree in a pre-order list, at most `count`.
std::uint32_t subtree_end(std::span<const types::Node> nodes, std::uint32_t count, std::uint32_t i);

// For each node whose width is still landing (animated commits only): its subtree is held and the
// horizontal drift of it and its first painted child is kept as its held offset.
void hold_landing(MotionState& motion, const LayoutState& layout, const PaintState& paint,
                  bool animate);

}  // namespace quarl::runtime::landing_hold
