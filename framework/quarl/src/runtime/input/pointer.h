// What the pointer's press, its motion and the other buttons share: the topmost hit entry and the
// drag record handed to `on_drag` handlers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "el/drag.h"
#include "runtime/state/fwd.h"
#include "runtime/state/input.h"
#include "runtime/state/window.h"

namespace quarl::cursor {
class Cursor;
}  // namespace quarl::cursor

namespace quarl::runtime::pointer {

// The topmost hit-list entry containing the point, whatever its node takes.
std::optional<std::uint32_t> hit_node(const WindowState& rt, float x, float y);

// The point lies outside a viewport of `size`, or is NaN.
bool outside_window(std::array<float, 2> p, std::array<float, 2> size);

}  // namespace quarl::runtime::pointer

namespace quarl::runtime {

void move_pointer(WindowState& w, float x, float y, bool deliver);
void pointer_leave(WindowState& w);
// The captured element's drag-out source gave something to carry: the platform's drag begins
// in place of the press; whether it did.
bool start_drag_out(WindowState& w);
// The cursor shape for the pointer's place and the press.
cursor::Cursor cursor(const WindowState& w);

}  // namespace quarl::runtime
