// The flights of a commit and of the motion step: matched and launched elements flown from their
// old place, their travel progress, and the flights that land or whose nodes left.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarl_motion/props.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"
#include "runtime/state/flights.h"
#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::flights {

// Travel progress (px, py) and its velocities; none without a travel track.
struct Progress {
  Vec2 value{1, 1};
  Vec2 velocity;
};
std::optional<Progress> travel_progress(const Scene& scene, NodeId node);

// The commit's flight steps: `previous` is the node list before it, `animate` false for commits
// without motion. Matched elements new to the list fly from their old element.
void match_elements(MotionState& motion, const LayoutState& layout, const PaintState& paint,
                    ToolingState& tooling, std::span<const types::Node> previous, bool animate);
// Launch requests fly their element from the request's source point.
void launch_elements(MotionState& motion, const LayoutState& layout, const PaintState& paint,
                     std::span<const types::Node> previous, bool animate);
// Flights whose path lead and speed fell under a quarter pixel land.
void landing_flights(MotionState& motion, const LayoutState& layout);
// Motion step: drops flights whose nodes left.
void drop_departed_flights(MotionState& motion, const LayoutState& layout);

}  // namespace quarl::runtime::flights
