// The runtime's timer entries: a poll without a frame, the resting check that decides whether a
// timer wake draws, and the parking of wake delays between a resting poll and its frame.
#include "runtime/pipeline/timer_wake.h"

#include "runtime/state/timer_wake.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "el/tx.h"
#include "live/source.h"
#include "runtime/focus/transaction.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

// The runtime time now: the elapsed wall time on screen, the last frame's in virtual time.
double clock_now(const WindowState& rt) {
  // Without `clock_start` the time stands still between steps, so calling this twice gives the
  // same answer.
  if (!rt.motion.clock_start) return rt.motion.now;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - *rt.motion.clock_start)
      .count();
}

// Something a frame would do, whatever the poll answers.
bool busy(const WindowState& rt) {
  // Any one of these makes resting_wake return before polling, so the poll is left to the frame
  // that is due anyway.
  if (rt.dirty || action::asks_for_frame(rt.requests.tx) || !rt.requests.actions.empty() ||
      rt.requests.window_frame || frames::pending_work(rt))
    return true;
  // Live sources count only while something subscribes to them; a wake must be both visible and
  // pending.
  if (!rt.motion.live_subscriptions.empty() &&
      (rt.motion.live_pending || (rt.motion.live_wake && rt.motion.live_wake->is_visible() &&
                                  rt.motion.live_wake->pending())))
    return true;
  const std::optional<double> first = rt.requests.pending_wakes.first();
  // A wake exactly at `stepped` counts as due: with `stepped` at 2.0, a first wake at 2.0 makes
  // the window busy and one at 2.1 does not.
  return first && !(*first > rt.requests.timer_wake.stepped);
}

}  // namespace

bool poll_alone(WindowState& w) {
  w.requests.timer_wake.resting.reset();
  w.requests.timer_wake.polled.reset();
  w.motion.now = clock_now(w);
  // Taking the delays out of `tx.wakes` keeps them from being scheduled twice. It also leaves the
  // list empty for the delays the poll asks for, which are merged below and wait there for the
  // caller to schedule or park.
  schedule_wakes_from(w.requests, std::exchange(w.requests.tx.wakes, {}), w.motion.now);
  w.requests.pending_wakes.drop_through(w.motion.now);
  if (!w.requests.poll) return false;
  el::tx::Tx sink = begin_transaction(w.input, w.motion, w.tooling);
  const bool changed = (*w.requests.poll)(w.state, sink, w.motion.now);
  w.dirty = w.dirty || changed;
  // The sink has to be judged before its requests are latched and the rest is moved into `tx`.
  const bool needed = transaction::frame_needed(w, sink, changed);
  latch_requests(w, sink);
  action::merge(w.requests.tx, std::move(sink));
  return needed;
}

std::optional<bool> resting_wake(WindowState& w) {
  if (busy(w)) return std::nullopt;
  const bool needed = poll_alone(w);
  // busy() has ruled out an earlier `window_frame`, so one found here came from the poll. A zero
  // delay means a frame at once, while a longer one can wait for its wake.
  return needed || w.requests.window_frame.has_value() ||
         std::any_of(w.requests.tx.wakes.begin(), w.requests.tx.wakes.end(),
                     [](const el::tx::Duration& d) { return d == el::tx::Duration{}; });
}

void resting_wake_frame(MotionState& motion, RequestState& requests, bool park) {
  if (park) {
    requests.timer_wake.resting = motion.now;
  } else {
    schedule_wakes_from(requests, std::exchange(requests.tx.wakes, {}), motion.now);
  }
}

void cancel_timer_frame(RequestState& requests) {
  // Counting from the parked time keeps the wait from stretching: a 0.5 s delay parked at 10.0 and
  // cancelled at 10.3 falls due at 10.5, not 10.8. Clearing the mark makes a second call do
  // nothing.
  if (const std::optional<double> parked = std::exchange(requests.timer_wake.resting, std::nullopt))
    schedule_wakes_from(requests, std::exchange(requests.tx.wakes, {}), *parked);
}

bool poll_hidden(WindowState& w) {
  const double current = clock_now(w);
  const std::optional<double> first = w.requests.pending_wakes.first();
  // The parked poll still stands while no wake has come due, so its delays are scheduled without
  // polling again.
  if (w.requests.timer_wake.resting && (!first || *first > current)) {
    const double parked = *std::exchange(w.requests.timer_wake.resting, std::nullopt);
    schedule_wakes_from(w.requests, std::exchange(w.requests.tx.wakes, {}), parked);
    return w.dirty || action::asks_for_frame(w.requests.tx);
  }
  const bool needed = poll_alone(w);
  // No frame is sure to follow here, so the poll's new delays become wakes at once.
  schedule_wakes_from(w.requests, std::exchange(w.requests.tx.wakes, {}), w.motion.now);
  return needed;
}

}  // namespace quarl::runtime
