// What the pointer's press and its motion share: the drag record handed to `on_drag` handlers.
#pragma once

#include <array>
#include <cstdint>

#include "el/drag.h"
#include "runtime/state/fwd.h"
#include "runtime/state/input.h"

namespace quarl::runtime::pointer {

// The drag record of the capture `c` of node `i` at window point `p`.
el::Drag drag_of(const Runtime& rt, const InputState::Pressed& c, std::uint32_t i,
                 std::array<float, 2> p, el::Phase phase);

}  // namespace quarl::runtime::pointer
