// The key-cast overlay's elements: caps in a corner of the window and ripples where the pointer
// pressed, drawn by the overlay's own runtime over its `Scene`.
#pragma once

#include <cstdint>
#include <string_view>

#include "el/el.h"
#include "input/keycaps.h"
#include "runtime/state/app_state.h"

namespace quarl::input::keycaps {

// One cap: keyed "cap-" and the id, so that a merged or repeated cap keeps its element.
el::El cap(std::uint64_t id, std::string_view label, bool dark);
// A 28-point circle centred on the press.
el::El ripple(std::uint64_t id, float x, float y);
// The whole overlay: the caps box in the scene's corner, then the ripples.
el::El view(const Scene& scene, const runtime::ViewContext& cx);

}  // namespace quarl::input::keycaps
