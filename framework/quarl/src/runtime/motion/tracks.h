// The growth and scroll steps over the phase records they move, the geometry of scroll containers
// they read, and their helpers: the reveal easing, word starts and the staggered reveal of the
// words a growing text gains.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quarl_motion/props.h"
#include "runtime/state/fwd.h"
#include "runtime/state/word_reveal.h"

namespace quarl::runtime::tracks {

// ---- Geometry of scroll containers ----
// The container's direct children present in the scene and not exiting.
std::vector<std::uint32_t> scroll_children(const LayoutState& layout, const MotionState& motion,
                                           std::uint32_t i);
std::optional<double> stack_extent(const LayoutState& layout, const MotionState& motion,
                                   std::uint32_t i);
double scroll_overflow(const LayoutState& layout, const MotionState& motion, std::uint32_t i);
double scroll_overflow_x(const LayoutState& layout, const MotionState& motion, std::uint32_t i);
std::optional<std::uint32_t> scroll_stack(const LayoutState& layout, const MotionState& motion,
                                          std::uint32_t i);
std::optional<std::uint32_t> scroll_content(const LayoutState& layout, const MotionState& motion,
                                            std::uint32_t i);

// ---- The steps ----
// One step of the touch scroll on a scroller's axis: its state and speed.
struct TouchStep {
  enum class State : std::uint8_t { RestingOrHeld, Moving, NotThisAxis };
  State state = State::NotThisAxis;
  float speed = 0;
};
TouchStep step_touch_scroll(ScrollingState& scrolling, quarl_motion::props::NodeId scroller,
                            bool horizontal, double max, float dt);
bool step_growth(const LayoutState& layout, MotionState& motion, ScrollingState& scrolling,
                 float dt);
bool step_scroll(const LayoutState& layout, MotionState& motion, ScrollingState& scrolling,
                 float dt);

// 1 - (1 - t)^3 with t clamped to [0, 1].
float ease_out(float t);

// Appends the absolute byte offsets of the words that start at or after `from`: characters that
// are not Unicode White_Space and follow white space or the start of the scanned part. A `from`
// inside a character or past the end is fatal.
void word_starts(std::string_view text, std::size_t from, std::vector<std::uint32_t>& out);

}  // namespace quarl::runtime::tracks

namespace quarl::runtime {
using TouchStep = tracks::TouchStep;
}  // namespace quarl::runtime
