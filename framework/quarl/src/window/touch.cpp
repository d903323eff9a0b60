/*
 * Converts one platform touch into seconds, a phase and points, and passes it to the runtime.
 */
#include "window/touch.h"

#include "runtime/runtime.h"

namespace quarl::window::touch {

void touch(runtime::Runtime& rt, std::uint64_t finger, std::uint8_t phase,
           std::array<double, 2> pixels, float scale) {
  using runtime::touch_input::Phase;
  const auto now = std::chrono::steady_clock::now();
  // The first touch therefore gets time 0.
  if (!START) START = now;
  const double t = std::chrono::duration<double>(now - *START).count();
  const Phase p = phase == 0   ? Phase::Started
                  : phase == 1 ? Phase::Moved
                  : phase == 2 ? Phase::Ended
                               : Phase::Cancelled;
  // A scale of zero or less counts as 1; at scale 2, pixel 300 becomes point 150.
  const float s = scale > 0 ? scale : 1;
  rt.touch(finger, p, float(pixels[0]) / s, float(pixels[1]) / s, t);
}

}  // namespace quarl::window::touch
