// The runtime's timer entries: a poll without a frame, the resting check that decides whether a
// timer wake draws, and the parking of wake delays between a resting poll and its frame.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// ---- Timer wakes (runtime/requests/timer_wake.cpp) ----
// One poll without a frame: the clock moves on, pending delays become wakes and the due ones
// go, the poll's requests are latched and merged. Whether it needs a frame.
bool poll_alone(WindowState& w);
// A visible window's timer wake: absent while a frame is due anyway, else whether the poll that
// ran alone needs one.
std::optional<bool> resting_wake(WindowState& w);
// The host draws after a resting poll: `park` leaves the delays pending, parked at the runtime
// time, for the frame (which then skips its poll); else they are scheduled now.
void resting_wake_frame(MotionState& motion, RequestState& requests, bool park);
// The frame a resting poll asked for will not be drawn: parked delays are scheduled from when
// they were parked.
void cancel_timer_frame(RequestState& requests);
// A hidden or covered window's tick; whether a frame is needed.
bool poll_hidden(WindowState& w);

}  // namespace quarl::runtime
