/*
 * Advances scroll glides by one frame, sampling a spring over the distance left to the target. The
 * optional glide value is both the current velocity and the sign that a glide runs, so ending one
 * means resetting it.
 */
#include <cmath>

#include "quarl_motion/spring.h"
#include "runtime/motion/scroll_bottom.h"
#include "runtime/motion/scroll_offset.h"

namespace quarl::runtime {

bool scroll_offset::glide_axis(double& offset, std::optional<float>& glide,
                               types::ScrollSpring spring, double target, float dt) {
  if (!glide) return false;
  // The spring runs on the offset relative to the target and rests at 0: offset 80 with target 100
  // starts at -20, and a sample of -5 gives 95.
  const auto s = quarl_motion::spring::Spring(spring.duration, spring.bounce)
                     .sample(static_cast<float>(offset - target), *glide, 0.0f, dt);
  // Both limits must hold, since a bouncing glide passes the target at speed and would otherwise
  // stop there.
  if (std::abs(s.value) < 0.1f && std::abs(s.velocity) < 4) {
    offset = target;
    glide.reset();
    return false;
  }
  offset = target + s.value;
  glide = s.velocity;
  return true;
}

scroll_bottom::Slack scroll_bottom::Slack::landed(float duration, float bounce) {
  Slack slack;
  slack.duration = duration;
  slack.bounce = bounce;
  return slack;
}

bool scroll_bottom::glide(types::ScrollState& state, float dt) {
  double target = state.max_y;
  if (state.glide_target_y) {
    target = std::isnan(state.max_y) ? *state.glide_target_y
                                     : std::min(*state.glide_target_y, state.max_y);
  }
  // An offset of 120 with a max of 100 is pulled back to 100 and the glide ends, unless the target
  // lies above the bottom. A NaN max fails both comparisons, so the glide goes on.
  if (state.offset_y >= state.max_y && target >= state.max_y) {
    state.offset_y = state.max_y;
    state.glide_y.reset();
    state.glide_target_y.reset();
    return false;
  }
  if (!state.glide_y) {
    state.glide_target_y.reset();
    return false;
  }
  const bool runs =
      scroll_offset::glide_axis(state.offset_y, state.glide_y,
                                state.glide_spring.value_or(types::ScrollSpring{}), target, dt);
  if (!runs) state.glide_target_y.reset();
  return runs;
}

}  // namespace quarl::runtime
