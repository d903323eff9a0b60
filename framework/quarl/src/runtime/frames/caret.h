// The caret of a focused text input, in window points where its text is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/types.h"

namespace quarl::runtime {
struct Runtime;
}

namespace quarl::runtime::frames {

// (x, y, width 1.5, height) of node `n`'s caret; none unless it is a focused text input with its
// text laid out. The node's frame is moved by the offsets of `rt`'s scrollers around it.
std::optional<std::array<float, 4>> caret_rect(const Runtime& rt,
                                               std::span<const types::Node> nodes, std::uint32_t n);

}  // namespace quarl::runtime::frames
