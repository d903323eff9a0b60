// Focus order: which nodes can take focus, the Tab order over them, the modal scope, and
// whether a node shows its focus ring.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/state/fwd.h"

namespace quarl::runtime::focus_order {

// The node or an ancestor is exiting: the motion step's marks while they are of this node list,
// else the scene's phases.
bool leaving(const LayoutState& layout, const MotionState& motion, std::uint32_t i);
// The node or an ancestor is disabled: no input reaches it.
bool disabled(const LayoutState& layout, std::uint32_t i);
// Whether keyboard focus can take the node: shown with a size, every ancestor's opacity above 0,
// inside the modal scope, nothing on its chain exiting or disabled.
bool reachable(const InputState& input, const LayoutState& layout, const MotionState& motion,
               std::uint32_t i);
// Whether the node shows the keyboard focus ring: the ring mode is on and, walking up from the
// node, the focused node comes before any other focusable node.
bool focus_ring_visible(const InputState& input, const LayoutState& layout,
                        const MotionState& motion, std::uint32_t i);
// A node's own ring request (`FocusSpec::focus_ring`): a ring while it shows focus, a ring while
// focus is anywhere inside.
inline constexpr std::uint32_t kRingOnFocus = 1;
inline constexpr std::uint32_t kRingWithin = 2;
// Whether the node's own ring style shows this frame: on focus as `focus_ring_visible` says,
// within while the focused key is at or below its key path.
bool own_ring_visible(const InputState& input, const LayoutState& layout, const MotionState& motion,
                      std::uint32_t i);
// The Tab cycle in visiting order: positive tab indexes first (ascending, ties in tree order),
// then tree order; a focus group gives one stop.
std::vector<std::uint32_t> tab_order(const InputState& input, const LayoutState& layout,
                                     const MotionState& motion);
// `modal_index`: the last node carrying a dismiss handler that is not exiting and is mounted up
// to its root; `modal_blocked` marks the nodes outside its scope (empty without one).
void refresh_modal_index(InputState& input, const LayoutState& layout, const MotionState& motion);

}  // namespace quarl::runtime::focus_order

namespace quarl::runtime {

// Whether the node or an ancestor is exiting in the scene.
bool subtree_exiting(const MotionState& motion, const LayoutState& layout, std::uint32_t i);

}  // namespace quarl::runtime
