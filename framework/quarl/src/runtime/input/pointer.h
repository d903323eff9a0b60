// What the pointer's press, its motion and the other buttons share: the topmost hit entry and the
// drag record handed to `on_drag` handlers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "el/drag.h"
#include "runtime/state/fwd.h"
#include "runtime/state/input.h"

namespace quarl::runtime::pointer {

// The topmost hit-list entry containing the point, whatever its node takes.
std::optional<std::uint32_t> hit_node(const WindowState& rt, float x, float y);

// The drag record of the capture `c` of node `i` at window point `p`.
el::Drag drag_of(const WindowState& rt, const InputState::Pressed& c, std::uint32_t i,
                 std::array<float, 2> p, el::Phase phase);
// The point lies outside a viewport of `size`, or is NaN.
bool outside_window(std::array<float, 2> p, std::array<float, 2> size);

}  // namespace quarl::runtime::pointer
