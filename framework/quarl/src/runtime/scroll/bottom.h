// Stick-to-bottom scrolling as the build draws it: the content's lag behind its laid-out place
// and the offset a stuck scroller is drawn at.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// How far the scroller's content is drawn from its laid-out place beyond the scroller's own
// displacement (its presented bottom edge given); none while the content is not presented.
std::optional<double> stuck_lag(const MotionState& motion, const LayoutState& layout,
                                std::uint32_t scroller, std::uint32_t content,
                                float presented_bottom);
// The vertical offset a stuck stick-to-bottom scroller is drawn at; none for the others.
std::optional<double> stuck_offset(const ScrollingState& scrolling, const MotionState& motion,
                                   const LayoutState& layout, std::uint32_t scroller,
                                   float presented_bottom);

}  // namespace quarl::runtime
