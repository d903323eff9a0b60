// Running a window's frames: virtual time split at timer wakes, and the steps of one frame that
// need no commit.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "frame/clock.h"
#include "runtime/state/fwd.h"

namespace quarl::runtime::frames {

// The shortest frame a virtual-time split makes, so timers close together still fire in frames
// this far apart. A literal, not 1/60.
inline constexpr double kShortestFrame = 0.016667;

// One frame step: (total, lead, step) -> whether the window keeps animating.
using FrameStep = std::function<bool(double total, double lead, double step)>;

// The earliest of the first wake, the parked resting wake and the motion deadline, in the total
// order of doubles.
std::optional<double> earliest(const RequestState& requests, const MotionState& motion);

// With a start instant, one frame of lead + step. In virtual time, frames end at each wake and at
// the motion deadline (at least kShortestFrame apart) and queued input is held back until the last
// one, whose result is returned.
bool frame_split(RequestState& requests, MotionState& motion, double lead, double step,
                 const FrameStep& frame_step);

// The frame clock: virtual time moves by `total`; with a start instant it is the seconds from
// `clock_start` to `frame_time`. In virtual time the headless video and recorder follow it.
void advance_clock(MotionState& motion, double total);

// Motion time at frame start: the catch-up to a motion deadline after a resting frame, the lead,
// and the frame's scaled motion step. A time scale of 0 or less holds motion still. Defined with
// the frame step: it runs the growth and scroll steps.
void advance_motion(WindowState& rt, double total, double lead, double step);

// One frame on the window's frame clock: the clock's origin becomes the runtime's start instant
// and its reading the frame time, and a frame split runs with the step. (changed, skip + step).
std::pair<bool, double> clock_frame(quarl::frame::clock::FrameClock& clock, RequestState& requests,
                                    MotionState& motion, bool continuous,
                                    const FrameStep& frame_step);

// Work of its own a frame step has pending: a deadline more than 1e-6 s ahead (the motion
// deadline, a timer frame), hover delays, deferred actions, a press repeat, a relayout, a settle
// request, a repaint or finished drag-outs.
bool pending_work(const WindowState& rt);

// Removes the wakes due by the clock and records the step's time; returns the idle-poll flag (a
// timer poll with no wake due).
bool fire_timers(RequestState& requests, const MotionState& motion);

// Reports, in list order, the hover delays due by the clock (within a microsecond).
void fire_hover_delays(InputState& input, RequestState& requests, const MotionState& motion);

}  // namespace quarl::runtime::frames
