// The runtime's timer entries: a poll without a frame, the resting check that decides whether a
// timer wake draws, and the parking of wake delays between a resting poll and its frame.
#include "runtime/requests/timer_wake.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "el/tx.h"
#include "live/source.h"
#include "runtime/input/action.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/pipeline/transaction.h"
#include "runtime/window_state.h"

namespace quarl::runtime {
namespace {

// The runtime time now: the elapsed wall time on screen, the last frame's in virtual time.
double clock_now(const WindowState& rt) {
  if (!rt.clock_start) return rt.now;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - *rt.clock_start).count();
}

// Something a frame would do, whatever the poll answers.
bool busy(const WindowState& rt) {
  if (rt.dirty || action::asks_for_frame(rt.tx) || !rt.actions.empty() || rt.window_frame ||
      frames::pending_work(rt))
    return true;
  if (!rt.live_subscriptions.empty() &&
      (rt.live_pending || (rt.live_wake && rt.live_wake->is_visible() && rt.live_wake->pending())))
    return true;
  const std::optional<double> first = rt.pending_wakes.first();
  return first && !(*first > rt.timer_wake.stepped);
}

}  // namespace

bool WindowState::poll_alone() {
  timer_wake.resting.reset();
  timer_wake.polled.reset();
  now = clock_now(*this);
  schedule_wakes_from(std::exchange(tx.wakes, {}), now);
  pending_wakes.drop_through(now);
  if (!poll) return false;
  el::tx::Tx sink = transaction();
  const bool changed = (*poll)(state, sink, now);
  dirty = dirty || changed;
  const bool needed = transaction::frame_needed(*this, sink, changed);
  latch_requests(sink);
  action::merge(tx, std::move(sink));
  return needed;
}

std::optional<bool> WindowState::resting_wake() {
  if (busy(*this)) return std::nullopt;
  const bool needed = poll_alone();
  return needed || window_frame.has_value() ||
         std::any_of(tx.wakes.begin(), tx.wakes.end(),
                     [](const el::tx::Duration& d) { return d == el::tx::Duration{}; });
}

void WindowState::resting_wake_frame(bool park) {
  if (park) {
    timer_wake.resting = now;
  } else {
    schedule_wakes_from(std::exchange(tx.wakes, {}), now);
  }
}

void WindowState::cancel_timer_frame() {
  if (const std::optional<double> parked = std::exchange(timer_wake.resting, std::nullopt))
    schedule_wakes_from(std::exchange(tx.wakes, {}), *parked);
}

bool WindowState::poll_hidden() {
  const double current = clock_now(*this);
  const std::optional<double> first = pending_wakes.first();
  if (timer_wake.resting && (!first || *first > current)) {
    const double parked = *std::exchange(timer_wake.resting, std::nullopt);
    schedule_wakes_from(std::exchange(tx.wakes, {}), parked);
    return dirty || action::asks_for_frame(tx);
  }
  const bool needed = poll_alone();
  schedule_wakes_from(std::exchange(tx.wakes, {}), now);
  return needed;
}

}  // namespace quarl::runtime
