// The caret of a focused text input, in window points where its text is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quarl_motion/value.h"
#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"
#include "runtime/state/window.h"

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

namespace quarl::runtime {

// Keeps the caret of the first node whose text input is focused (`caret_rect(nodes, index)`
// gives its rectangle, or none) and answers whether it changed.
bool caret_moved(InputState& input, const std::vector<types::Node>& nodes,
                 const std::function<std::optional<Rect>(const std::vector<types::Node>&,
                                                         std::size_t)>& caret_rect);
// Stores the caret when it differs (rectangles compared exactly); true when it did.
bool keep_caret(InputState& input, Caret now);

}  // namespace quarl::runtime
