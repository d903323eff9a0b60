#include "windows/frame.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quarl::window::frame {

namespace {

// How close every lane comes to its target before the frame counts as settled, points.
constexpr float kSettled = 0.25f;

}  // namespace

std::optional<quarl_motion::spring::Spring> frame_spring(double seconds) {
  const float duration = float(std::min(seconds, 9999.0));
  if (!(duration > 0)) return std::nullopt;
  return quarl_motion::spring::Spring(duration, 0);
}

Rect snap(Rect rect, float scale) {
  for (float& v : rect) v = std::round(v * scale) / scale;
  return rect;
}

FrameAnim FrameAnim::retarget(const std::optional<FrameAnim>& previous,
                              std::optional<quarl_motion::spring::Spring> spring, Rect current,
                              Rect target, double now) {
  FrameAnim out{.start = now, .from = current, .target = target, .spring = spring};
  if (previous) std::tie(out.from, out.velocity) = previous->sample(now);
  float duration = 0;
  if (spring) {
    for (std::size_t i = 0; i < 4; ++i)
      duration = std::max(duration, spring->settling_duration_from(out.from[i], out.velocity[i],
                                                                   target[i], kSettled));
  } else {
    out.velocity = {};
  }
  out.end = now + duration;
  return out;
}

std::pair<Rect, std::array<float, 4>> FrameAnim::sample(double t) const {
  if (!spring || !(t < end)) return {target, {}};
  const float elapsed = float(std::max(0.0, t - start));
  std::pair<Rect, std::array<float, 4>> out;
  for (std::size_t i = 0; i < 4; ++i) {
    const quarl_motion::spring::Sample s = spring->sample(from[i], velocity[i], target[i], elapsed);
    out.first[i] = s.value;
    out.second[i] = s.velocity;
  }
  return out;
}

void FrameAnim::shift(float dx, float dy) {
  from[0] += dx;
  from[1] += dy;
  target[0] += dx;
  target[1] += dy;
}

}  // namespace quarl::window::frame
