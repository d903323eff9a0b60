// The window frame, its rectangle, on the pixel grid, and the spring that moves it: on screen and
// in headless runs alike.
#pragma once

#include <optional>
#include <utility>

#include "quarl_base/geometry.h"
#include "quarl_motion/spring.h"

namespace quarl::window::frame {

// In points.
using Rect = quarl::Rect;

// Each value becomes round(value × scale) / scale, halves away from zero.
Rect snap(Rect rect, float scale);

// A request's animation time as the frame spring's duration; none where a spring cannot take it
// (not above 0, not a number), which moves the window at once.
std::optional<quarl_motion::spring::Spring> frame_spring(double seconds);

// A window frame on its way to a target: its x, y, width and height are four lanes of one spring.
struct FrameAnim {
  double start = 0;  // seconds
  Rect from{};
  Rect velocity{};  // of each lane, points per second
  Rect target{};
  double end = 0;  // seconds: every lane has settled
  std::optional<quarl_motion::spring::Spring> spring;

  // A new animation towards `target` from where `previous` stands at `now` (else from `current`
  // at rest); it lasts until the slowest lane settles within a quarter point, and no time at all
  // without a spring.
  static FrameAnim retarget(const std::optional<FrameAnim>& previous,
                            std::optional<quarl_motion::spring::Spring> spring, Rect current,
                            Rect target, double now);
  // The frame and its velocity at `t`: the target at rest once the spring is gone or done.
  std::pair<Rect, Rect> sample(double t) const;
  // The platform moved the window: the start and the target move with it.
  void shift(float dx, float dy);
};

}  // namespace quarl::window::frame
