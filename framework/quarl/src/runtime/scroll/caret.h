// The caret of a focused text input, in window points where its text is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quarl_motion/value.h"
#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::frames {

// (x, y, width 1.5, height) of node `n`'s caret; none unless it is a focused text input with its
// text laid out, in the window `layout` describes. The node's frame is moved by the offsets of the
// scrollers around it and a single line by its own sideways scroll; given the motion state of the
// window whose own list `nodes` is, also to where its animated ancestors present it, as the paint
// build draws it.
std::optional<quarl_motion::value::Rect> caret_rect(
    const LayoutState& layout, const ScrollingState& scrolling, const InputState& input,
    std::span<const types::Node> nodes, std::uint32_t n, const MotionState* motion = nullptr);

}  // namespace quarl::runtime::frames
