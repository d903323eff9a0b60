// Fold holds: the sticky holds that a container's end takes over when rows fold are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/state/fwd.h"

namespace quarl::runtime::fold_hold {

// Drops the holds of `container`: all of them, or only those on nodes before `before`.
void ride_from_end(ScrollingState& scrolling, const LayoutState& layout, std::string_view container,
                   std::optional<std::uint32_t> before);
// Drops the holds on folding rows of a scroller stuck to its end: its end takes over.
void end_takes_over(ScrollingState& scrolling, const MotionState& motion,
                    const LayoutState& layout);

}  // namespace quarl::runtime::fold_hold
