// One exposed element as the bridge's node: label, value, description, states, actions, bounds and
// scroll values.
#pragma once

#include "runtime/state/window.h"

namespace quarl::a11y::bridge {
enum class Role : std::uint8_t;
struct Node;
}  // namespace quarl::a11y::bridge

namespace quarl::runtime {

// The element's bridge node without children; `offset` is what its scrolling ancestors add to
// its drawn rectangle.
a11y::bridge::Node build_a11y_node(const WindowState& w, std::uint32_t i, a11y::bridge::Role role,
                                   std::array<float, 2> offset, bool in_scroller);
// The node the element's active-descendant name answers to, unless it is leaving.
std::optional<std::uint32_t> a11y_active_descendant(const MotionState& motion,
                                                    const LayoutState& layout, std::uint32_t i);

}  // namespace quarl::runtime
