// A platform touch made a runtime touch: seconds on the process's touch clock, pixels as points.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/state/touch.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::window::touch {

// The touch clock's origin, set by the first touch. Main thread.
inline std::optional<std::chrono::steady_clock::time_point> START;

// Phases as the layer gives them: 0 started, 1 moved, 2 ended, 3 cancelled.
void touch(runtime::Runtime& rt, std::uint64_t finger, std::uint8_t phase,
           std::array<double, 2> pixels, float scale);

}  // namespace quarl::window::touch
