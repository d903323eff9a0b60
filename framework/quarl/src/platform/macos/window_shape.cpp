/*
 * A shadow refresh moves from requested, through waiting once presented() has fixed a target
 * frame, to idle when turn() finds that log_->latest has reached it. The log's wake flag mirrors
 * whether a refresh is pending.
 */
#include "platform/macos/window_shape.h"

#include <string>
#include <utility>

namespace quarl::platform::macos::window_shape {

using appkit::as_id;
using appkit::Id;
using appkit::send;

void apply_corners(const Id& view, const MacWindowOptions& options, bool transparent,
                   bool undecorated) {
  // Returning here leaves any earlier corner settings on the layer.
  if (!undecorated || !transparent || !options.corner_radius) return;
  const Id layer = view ? as_id(send(view, "layer")) : Id{};
  if (!layer) return;
  send(layer, "setCornerRadius:", {*options.corner_radius});
  send(layer,
       "setCornerCurve:", {std::string(options.circular_corners ? "circular" : "continuous")});
  send(layer, "setMasksToBounds:", {true});
}

bool resamples(const Id& view, bool transparent) {
  const Id window = view ? as_id(send(view, "window")) : Id{};
  return transparent && window && appkit::as_bool(send(window, "hasShadow"));
}

std::optional<Shadow> Shadow::make(const Id& view, std::shared_ptr<Log> log, bool refresh_now) {
  Id window = view ? as_id(send(view, "window")) : Id{};
  if (!window || !log) return std::nullopt;
  Shadow s(std::move(window), std::move(log));
  if (refresh_now) {
    s.state_ = State::requested;
    s.report();
  }
  return s;
}

void Shadow::report() { log_->wake.store(state_ != State::idle, std::memory_order_release); }

void Shadow::redraw() {
  // Also restarts a waiting refresh, because its target frame may predate the new shape.
  state_ = State::requested;
  report();
}

void Shadow::presented() {
  const std::uint64_t latest = log_->next.load(std::memory_order_acquire);
  last_presented_ = latest;
  if (state_ == State::requested) {
    state_ = State::waiting;
    // If next is 8, the refresh waits until latest is at least 8.
    target_ = latest;
  }
  report();
  // The target may already be reached, so the main loop is woken here to get turn() called.
  if (state_ != State::idle && log_->latest.load(std::memory_order_acquire) >= target_ &&
      log_->wake_main)
    log_->wake_main();
}

void Shadow::shown() {
  if (state_ == State::idle) {
    target_ = last_presented_;
    // Zero means nothing was presented yet, so the next presented() picks the target. A refresh
    // already pending keeps its own.
    state_ = target_ != 0 ? State::waiting : State::requested;
  }
  log_->wake.store(true, std::memory_order_release);
  if (state_ == State::waiting && log_->latest.load(std::memory_order_acquire) >= target_ &&
      log_->wake_main)
    log_->wake_main();
}

void Shadow::hidden() {
  state_ = State::idle;
  target_ = 0;
  report();
}

bool Shadow::turn() {
  if (state_ == State::idle) return false;
  // A merely requested refresh has no target yet, so it stays pending and turn() returns true.
  if (state_ == State::waiting && log_->latest.load(std::memory_order_acquire) >= target_) {
    send(window_, "invalidateShadow");
    state_ = State::idle;
    target_ = 0;
  }
  report();
  return state_ != State::idle;
}

}  // namespace quarl::platform::macos::window_shape
