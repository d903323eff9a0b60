/*
 * Moves a window's rectangle to a target with a spring, and rounds rectangles to the pixel grid.
 * Retargeting samples the running animation for its position and velocity and starts the next one
 * from there, so a change of target midway does not jump. Sampling then depends only on the stored
 * values and the time given.
 */
#include "windows/frame.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quarl::window::frame {

namespace {

// How close every lane comes to its target before the frame counts as settled, points.
constexpr float kSettled = 0.25f;

constexpr float Rect::*kLanes[] = {&Rect::x, &Rect::y, &Rect::w, &Rect::h};

}  // namespace

std::optional<quarl_motion::spring::Spring> frame_spring(double seconds) {
  // A NaN passes through std::min and fails the test below, as does a duration so small that it
  // becomes 0 as a float.
  const float duration = float(std::min(seconds, 9999.0));
  if (!(duration > 0)) return std::nullopt;
  return quarl_motion::spring::Spring(duration, 0);
}

Rect snap(Rect rect, float scale) {
  // At scale 2, 10.3 becomes 20.6, then 21, then 10.5 points.
  for (float Rect::*lane : kLanes) rect.*lane = std::round(rect.*lane * scale) / scale;
  return rect;
}

FrameAnim FrameAnim::retarget(const std::optional<FrameAnim>& previous,
                              std::optional<quarl_motion::spring::Spring> spring, Rect current,
                              Rect target, double now) {
  FrameAnim out{.start = now, .from = current, .target = target, .spring = spring};
  if (previous) std::tie(out.from, out.velocity) = previous->sample(now);
  float duration = 0;
  if (spring) {
    for (float Rect::*lane : kLanes)
      duration =
          std::max(duration, spring->settling_duration_from(out.from.*lane, out.velocity.*lane,
                                                            target.*lane, kSettled));
  } else {
    // Drops the velocity sampled from the previous animation, since the window now jumps to its
    // target.
    out.velocity = {};
  }
  out.end = now + duration;
  return out;
}

std::pair<Rect, Rect> FrameAnim::sample(double t) const {
  if (!spring || !(t < end)) return {target, {}};
  // A time before the start counts as the start.
  const float elapsed = float(std::max(0.0, t - start));
  std::pair<Rect, Rect> out;
  for (float Rect::*lane : kLanes) {
    const quarl_motion::spring::Sample s =
        spring->sample(from.*lane, velocity.*lane, target.*lane, elapsed);
    out.first.*lane = s.value;
    out.second.*lane = s.velocity;
  }
  return out;
}

void FrameAnim::shift(float dx, float dy) {
  from.x += dx;
  from.y += dy;
  target.x += dx;
  target.y += dy;
}

}  // namespace quarl::window::frame
