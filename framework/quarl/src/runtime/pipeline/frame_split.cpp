/*
 * Turns elapsed time into frame steps and keeps the clock and the time-driven queues they read.
 * The clock's origin, stored in the motion state, selects the path: one step on wall time, or a
 * split in virtual time. The step callback has to advance the clock and then fire the timers,
 * because the split reads the current time and the remaining wakes again after each step.
 */
#include "runtime/pipeline/frame_split.h"

#include <algorithm>
#include <chrono>
#include <compare>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quarl_motion/scene/scene.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/input.h"
#include "runtime/state/motion.h"
#include "runtime/state/requests.h"
#include "runtime/state/route.h"

namespace quarl::runtime::frames {
namespace {

// The strong order gives NaN a fixed place, a positive one above infinity, so the result does not
// depend on argument order.
double total_min(double a, double b) { return std::is_lt(std::strong_order(b, a)) ? b : a; }
double total_max(double a, double b) { return std::is_gt(std::strong_order(b, a)) ? b : a; }

}  // namespace

std::optional<double> earliest(const RequestState& requests, const MotionState& motion) {
  std::optional<double> first;
  const auto take = [&first](std::optional<double> t) {
    if (t) first = first ? total_min(*first, *t) : *t;
  };
  take(requests.pending_wakes.first());
  take(requests.timer_wake.resting);
  if (motion.motion_deadline) take(motion.motion_deadline->first);
  return first;
}

bool frame_split(RequestState& requests, MotionState& motion, double lead, double step,
                 const FrameStep& frame_step) {
  if (motion.clock_start) return frame_step(lead + step, lead, step);
  const double target = motion.now + lead + step;
  std::optional<double> first = earliest(requests, motion);
  // A NaN limit must end the split, not loop: hence !(target > limit).
  if (!first || !(target > total_max(*first, motion.now + kShortestFrame)))
    return frame_step(lead + step, lead, step);

  std::vector<action::Queued> held = requests.actions.take();
  double lead_left = lead;
  while ((first = earliest(requests, motion))) {
    // A wake already past still yields a limit ahead of now, so each pass moves time forward: at
    // now 0, a wake at 0.010 ends the frame at 0.016667.
    const double limit = total_max(*first, motion.now + kShortestFrame);
    if (!(target > limit)) break;
    const double d = limit - motion.now;
    // The lead is used up before any step time. With lead 0.10, step 0.05 and one wake 0.04 ahead,
    // this frame gets lead 0.04 and step 0; the last gets 0.06 and 0.05.
    const double l = std::min(d, lead_left);
    frame_step(d, l, d - l);
    lead_left -= l;
  }
  for (action::Queued& q : held) requests.actions.push_queued(std::move(q));
  // Measured from the clock the steps moved; this remainder may be shorter than kShortestFrame.
  const double r = target - motion.now;
  const double l = std::min(r, lead_left);
  return frame_step(r, l, r - l);
}

void advance_clock(MotionState& motion, double total) {
  if (motion.clock_start) {
    if (motion.frame_time)
      motion.now = std::chrono::duration<double>(*motion.frame_time - *motion.clock_start).count();
    motion.media_clock.wall_frame();
    return;
  }
  motion.now += total;
  motion.media_clock.frame(motion.now);
}

bool fire_timers(RequestState& requests, const MotionState& motion) {
  const std::optional<double> first = requests.pending_wakes.first();
  // Decided before drop_through below removes the wakes it depends on.
  const bool due = first && motion.now >= *first;
  const bool idle_poll = requests.timer_wake.frame_polled(due).has_value();
  requests.timer_wake.stepped = motion.now;
  requests.pending_wakes.drop_through(motion.now);
  return idle_poll;
}

void fire_hover_delays(InputState& input, RequestState& requests, const MotionState& motion) {
  std::vector<std::tuple<std::string, bool, double>> due;
  std::erase_if(input.hover_delays, [&](auto& entry) {
    // A NaN time fails the comparison and stays in the list.
    if (!(std::get<2>(entry) <= motion.now + 1e-6)) return false;
    due.push_back(std::move(entry));
    return true;
  });
  // Reporting waits until the erase is done, since report_hover receives the same input state.
  for (auto& [key, hovered, at] : due)
    routing::report_hover(input, requests, std::move(key), hovered);
}

std::pair<bool, double> clock_frame(quarl::frame::clock::FrameClock& clock, RequestState& requests,
                                    MotionState& motion, bool continuous,
                                    const FrameStep& frame_step) {
  const quarl::frame::clock::FrameClock::Tick tick = clock.tick(continuous);
  // Set before the split, which branches on it.
  motion.clock_start = clock.origin();
  motion.frame_time = tick.at;
  return {frame_split(requests, motion, tick.step.skip, tick.step.step, frame_step),
          tick.step.skip + tick.step.step};
}

}  // namespace quarl::runtime::frames
