// The runtime's timer entries: a poll without a frame, the resting check that decides whether a
// timer wake draws, and the parking of wake delays between a resting poll and its frame.
#include "runtime/state/timer_wake.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "el/tx.h"
#include "live/source.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/pipeline/transaction.h"
#include "runtime/state/action.h"
#include "runtime/window_state.h"

namespace quarl::runtime {
namespace {

// The runtime time now: the elapsed wall time on screen, the last frame's in virtual time.
double clock_now(const WindowState& rt) {
  if (!rt.motion.clock_start) return rt.motion.now;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - *rt.motion.clock_start)
      .count();
}

// Something a frame would do, whatever the poll answers.
bool busy(const WindowState& rt) {
  if (rt.dirty || action::asks_for_frame(rt.requests.tx) || !rt.requests.actions.empty() ||
      rt.requests.window_frame || frames::pending_work(rt))
    return true;
  if (!rt.motion.live_subscriptions.empty() &&
      (rt.motion.live_pending || (rt.motion.live_wake && rt.motion.live_wake->is_visible() &&
                                  rt.motion.live_wake->pending())))
    return true;
  const std::optional<double> first = rt.requests.pending_wakes.first();
  return first && !(*first > rt.requests.timer_wake.stepped);
}

}  // namespace

bool WindowState::poll_alone() {
  requests.timer_wake.resting.reset();
  requests.timer_wake.polled.reset();
  motion.now = clock_now(*this);
  schedule_wakes_from(std::exchange(requests.tx.wakes, {}), motion.now);
  requests.pending_wakes.drop_through(motion.now);
  if (!requests.poll) return false;
  el::tx::Tx sink = transaction();
  const bool changed = (*requests.poll)(state, sink, motion.now);
  dirty = dirty || changed;
  const bool needed = transaction::frame_needed(*this, sink, changed);
  latch_requests(sink);
  action::merge(requests.tx, std::move(sink));
  return needed;
}

std::optional<bool> WindowState::resting_wake() {
  if (busy(*this)) return std::nullopt;
  const bool needed = poll_alone();
  return needed || requests.window_frame.has_value() ||
         std::any_of(requests.tx.wakes.begin(), requests.tx.wakes.end(),
                     [](const el::tx::Duration& d) { return d == el::tx::Duration{}; });
}

void WindowState::resting_wake_frame(bool park) {
  if (park) {
    requests.timer_wake.resting = motion.now;
  } else {
    schedule_wakes_from(std::exchange(requests.tx.wakes, {}), motion.now);
  }
}

void WindowState::cancel_timer_frame() {
  if (const std::optional<double> parked = std::exchange(requests.timer_wake.resting, std::nullopt))
    schedule_wakes_from(std::exchange(requests.tx.wakes, {}), *parked);
}

bool WindowState::poll_hidden() {
  const double current = clock_now(*this);
  const std::optional<double> first = requests.pending_wakes.first();
  if (requests.timer_wake.resting && (!first || *first > current)) {
    const double parked = *std::exchange(requests.timer_wake.resting, std::nullopt);
    schedule_wakes_from(std::exchange(requests.tx.wakes, {}), parked);
    return dirty || action::asks_for_frame(requests.tx);
  }
  const bool needed = poll_alone();
  schedule_wakes_from(std::exchange(requests.tx.wakes, {}), motion.now);
  return needed;
}

}  // namespace quarl::runtime
