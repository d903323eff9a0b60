/*
 * Advances a frame's time and breaks a long frame at pending wakes. A clock tick sets the time
 * base, then the split calls the frame step once or several times. That step moves the clock
 * before motion, timers and hover delays, since all three compare against the new `now`. With
 * `clock_start` set, time comes from the tick and nothing is split.
 */
#include "runtime/frames/frame_split.h"

#include <algorithm>
#include <chrono>
#include <compare>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quarl_motion/scene/scene.h"
#include "runtime/action.h"
#include "runtime/runtime.h"
#include "runtime/selectable/selection.h"

namespace quarl::runtime::frames {
namespace {

// Under the total order a positive NaN ranks above every number, so here the number wins and in
// total_max the NaN does.
double total_min(double a, double b) { return std::is_lt(std::strong_order(b, a)) ? b : a; }
double total_max(double a, double b) { return std::is_gt(std::strong_order(b, a)) ? b : a; }

}  // namespace

std::optional<double> earliest(const Runtime& rt) {
  std::optional<double> wake = rt.pending_wakes.first();
  if (!rt.motion_deadline) return wake;
  const double deadline = rt.motion_deadline->first;
  return wake ? total_min(*wake, deadline) : deadline;
}

bool frame_split(Runtime& rt, double lead, double step, const FrameStep& frame_step) {
  if (rt.clock_start) return frame_step(lead + step, lead, step);
  const double target = rt.now + lead + step;
  std::optional<double> first = earliest(rt);
  // A NaN limit must end the split, not loop: hence !(target > limit).
  if (!first || !(target > total_max(*first, rt.now + kShortestFrame)))
    return frame_step(lead + step, lead, step);

  // Queued input is held back so that it runs in the last step, at the target time, behind
  // whatever the earlier steps queued.
  std::vector<action::Queued> held = rt.actions.take();
  double lead_left = lead;
  while ((first = earliest(rt))) {
    const double limit = total_max(*first, rt.now + kShortestFrame);
    if (!(target > limit)) break;
    const double d = limit - rt.now;
    // Lead is spent before step: with lead 0.10, step 0.05 and a limit 0.04 away, this step gets
    // (0.04, 0) and the last one (0.06, 0.05).
    const double l = std::min(d, lead_left);
    frame_step(d, l, d - l);
    lead_left -= l;
  }
  for (action::Queued& q : held) rt.actions.push_queued(std::move(q));
  const double r = target - rt.now;
  const double l = std::min(r, lead_left);
  return frame_step(r, l, r - l);
}

void advance_clock(Runtime& rt, double total) {
  if (rt.clock_start) {
    if (rt.frame_time)
      rt.now = std::chrono::duration<double>(*rt.frame_time - *rt.clock_start).count();
    return;
  }
  rt.now += total;
  rt.video_clock.frame(rt.now);
  rt.recorder_clock.frame(rt.now);
}

void advance_motion(Runtime& rt, double total, double lead, double step) {
  const double scale = std::max(rt.time_scale, 0.0f);
  if (rt.motion_deadline && !rt.animating) {
    const auto [deadline, target] = *rt.motion_deadline;
    // Jumps an idle motion clock, never backwards, so that this frame ends as far before `target`
    // as `now` is before the deadline. At scale 1, target 10, 2 s left, clock 3 and total 0.5, it
    // adds 4.5, and the frame's own 0.5 then reaches 8.
    rt.motion_clock += std::max(
        0.0, target - scale * std::max(0.0, deadline - rt.now) - rt.motion_clock - scale * total);
    rt.scene.set_time(rt.motion_clock);
    if (rt.now >= deadline) rt.motion_deadline.reset();
  }
  if (lead > 0) {
    const double scaled = lead * scale;
    rt.motion_clock += scaled;
    rt.scene.set_time(rt.motion_clock);
    rt.scroll_time_carry += static_cast<float>(scaled);
    rt.step_growth(static_cast<float>(scaled));
    rt.step_scroll(static_cast<float>(scaled));
  }
  // Only the lead has moved the motion clock here; the step's share is left pending.
  rt.pending_motion_dt = step * scale;
}

// True makes the frame step skip the application's poll. Due wakes are tested before they are
// dropped.
bool fire_timers(Runtime& rt) {
  const std::optional<double> first = rt.pending_wakes.first();
  const bool due = first && rt.now >= *first;
  const bool idle_poll = rt.timer_wake.frame_polled(due).has_value();
  rt.pending_wakes.drop_through(rt.now);
  return idle_poll;
}

void fire_hover_delays(Runtime& rt) {
  std::vector<std::tuple<std::string, bool, double>> due;
  std::erase_if(rt.hover_delays, [&](auto& entry) {
    if (!(std::get<2>(entry) <= rt.now + 1e-6)) return false;
    due.push_back(std::move(entry));
    return true;
  });
  // Reported only after the erase has finished, so a report that touches `hover_delays` cannot
  // disturb the walk.
  for (auto& [key, hovered, at] : due) rt.report_hover(std::move(key), hovered);
}

std::pair<bool, double> clock_frame(quarl::frame::clock::FrameClock& clock, Runtime& rt,
                                    bool continuous, const FrameStep& frame_step) {
  const quarl::frame::clock::FrameClock::Tick tick = clock.tick(continuous);
  // Both must be set before the split, which reads them through advance_clock.
  rt.clock_start = clock.origin();
  rt.frame_time = tick.at;
  return {frame_split(rt, tick.step.skip, tick.step.step, frame_step),
          tick.step.skip + tick.step.step};
}

}  // namespace quarl::runtime::frames
