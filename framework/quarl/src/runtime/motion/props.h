// Small motion-state tests of the runtime over the motion store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "quarl_motion/props.h"
#include "quarl_motion/store.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::props {

// Whether the node's paint pose still moves: a running track under one of its pose ids (icon turn,
// shadow colours and shadow, the pose colours).
bool paint_pose_springing(const quarl_motion::store::AnimationStore& store,
                          quarl_motion::props::NodeId node);

// The node-list indices whose group fade landed this frame: a settle of the group-rest property on
// a node that carries a group fade and whose track of it no longer animates. `index_of` maps a
// node id to its index.
std::vector<std::uint32_t> landed_group_fades(
    std::span<const quarl_motion::store::MotionEvent> events, std::span<const types::Node> nodes,
    const std::function<std::optional<std::uint32_t>(quarl_motion::props::NodeId)>& index_of,
    const quarl_motion::store::AnimationStore& store);

}  // namespace quarl::runtime::props
