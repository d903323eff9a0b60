// Running an element handler: the state it sees, the sink it fills, and folding what it asked for
// into the runtime's pending requests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "el/tx.h"
#include "input/time.h"
#include "runtime/a11y_actions.h"
#include "states/states.h"

namespace quarl::runtime {

// The runtime's clock in seconds; tests supply their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  double now() const override;
};

// Absolute wake times, ascending, without duplicates.
class Wakes {
 public:
  // Adds base + each delay, in order; a time already listed is skipped.
  void schedule_from(std::vector<el::tx::Duration> delays, double base);
  const std::vector<double>& times() const { return times_; }

 private:
  std::vector<double> times_;
};

namespace action {

// Queued input, dispatched in order by the frame step. Only the kinds queued so far are here.
namespace kind {
struct WindowFocus {
  bool focused = false;
};
struct HoverChange {
  std::string key;
  bool hovered = false;
};
struct LayoutReport {
  std::string key;
  std::array<float, 4> rect{};
};
struct ScreenReport {
  std::string key;
  std::array<float, 4> rect{};
};
struct A11y {
  std::string key;
  a11y_actions::A11yAct act;
};
struct Key {
  edit::keys::KeyEvent event;
  bool repeat = false;
  bool to_stage = false;  // routed to the playground's staged story
};
}  // namespace kind

using Action =
    std::variant<kind::WindowFocus, kind::HoverChange, kind::LayoutReport, kind::ScreenReport, kind::A11y, kind::Key>;

struct Queued {
  Action action;
  std::optional<input::time::Instant> at;  // the input event being handled when it was queued
};

class ActionQueue {
 public:
  // Appends at the back, stamped with the thread's current input time.
  void push(Action action) { entries_.push_back(Queued{std::move(action), input::time::current()}); }
  void push_queued(Queued entry) { entries_.push_back(std::move(entry)); }
  // Appends each in order, all with the same stamp.
  void extend(std::vector<Action> actions) {
    const auto at = input::time::current();
    for (Action& a : actions) entries_.push_back(Queued{std::move(a), at});
  }
  // Puts the entries ahead of everything queued, in their order, keeping their stamps.
  void prepend(std::vector<Queued> front) {
    entries_.insert(entries_.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
  }
  Action remove(std::size_t index) {
    Action out = std::move(entries_.at(index).action);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return out;
  }
  // Keeps, in order, exactly the entries the predicate holds for.
  template <class Pred>
  void retain(Pred&& keep) {
    std::erase_if(entries_, [&](const Queued& q) { return !keep(q); });
  }
  std::vector<Queued> take() { return std::exchange(entries_, {}); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Queued>& entries() const { return entries_; }

 private:
  std::vector<Queued> entries_;
};

// Folds a finished handler's sink into the pending one: every list appended in order, the larger
// window request kept, wake delays made absolute at `now` into `wakes`.
void merge(el::tx::Tx& pending, el::tx::Tx&& done, Wakes& wakes, double now);

// Calls `handler` with a States built for this call around `state` (and `secondary`, when given)
// and a fresh sink, then merges the sink.
template <class Handler, class S>
void dispatch(S& state, el::tx::Tx& pending, Wakes& wakes, const Clock& clock, Handler&& handler) {
  states::States st(state);
  el::tx::Tx tx;
  std::forward<Handler>(handler)(st, tx);
  merge(pending, std::move(tx), wakes, clock.now());
}

}  // namespace action

namespace window_requests {

// The window host's drain of a latched window request: true when the window must close (only
// for Close), and the request is reset to none.
inline bool drain_close(std::optional<el::tx::WindowRequest>& latched) {
  const bool close = latched == el::tx::WindowRequest::Close;
  latched.reset();
  return close;
}

}  // namespace window_requests

}  // namespace quarl::runtime
