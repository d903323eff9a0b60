// Wheel deltas no handler took: the axis a gesture decides on once, the horizontal scroller it
// latches, the trackpad's phases and the pointer leaving, the horizontal step and fling.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <optional>

#include "el/handler_set.h"
#include "runtime/scroll/scrollers.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"

namespace quarl::runtime {
namespace {

using scroll_x::WheelAxis;

// What every horizontal scroll does first: the user's input during layout motion releases the
// hover hold, and a help tip goes.
void sideways_bookkeeping(WindowState& rt) {
  if (!rt.input.hold_released && rt.layout_in_motion()) rt.input.hold_released = true;
  rt.input.hover_hold = false;
  rt.suppress_tip();
}

}  // namespace

bool scrollers::wheel_queued(const WindowState& rt, std::optional<std::uint64_t> gesture) {
  return std::ranges::any_of(rt.requests.actions.entries(), [&](const auto& q) {
    const auto* w = std::get_if<action::kind::Wheel>(&q.action);
    return w && (!gesture || w->gesture == *gesture);
  });
}

void scrollers::scroll_press_away(WindowState& rt, std::uint32_t scroller) {
  if (!rt.input.pressed) return;
  std::optional<std::uint32_t> at;
  for (std::uint32_t i = 0; i < rt.layout.nodes.size() && !at; ++i)
    if (rt.layout.nodes[i].path == rt.input.pressed->key) at = i;
  if (!at || rt.layout.nodes[*at].handlers->on_drag) return;
  for (std::optional<std::uint32_t> up = rt.layout.nodes[*at].parent; up;
       up = rt.layout.nodes[*up].parent) {
    if (rt.layout.nodes[*up].id == rt.layout.nodes[scroller].id) {
      rt.input.press_flags.scrolled_away = true;
      rt.input.press_flags.over = false;
      rt.input.press_flags.double_press = false;
      return;
    }
  }
}

std::optional<std::uint32_t> WindowState::horizontal_scroller_at(float x, float y) const {
  for (std::uint32_t k = static_cast<std::uint32_t>(layout.nodes.size()); k-- > 0;) {
    if (scrollers::kind(layout.nodes[k]) == scrollers::Kind::Horizontal &&
        scrollers::live(*this, k) && node_contains(k, x, y))
      return k;
  }
  return std::nullopt;
}

void WindowState::wheel_began() {
  scroll_x::WheelLock& lock = scrolling.wheel_lock;
  const bool current_queued = scrollers::wheel_queued(*this, lock.gesture);
  const bool none_queued = !scrollers::wheel_queued(*this, std::nullopt);
  bool follows = false;
  if (!lock.continued && lock.ended_at && motion.now - *lock.ended_at <= 0.05) {
    if (lock.synced_gesture != lock.gesture) {
      follows = current_queued;
    } else {
      follows = lock.axis != WheelAxis::Undecided || current_queued || lock.handler_key;
    }
  }
  if (follows) {
    lock.continued = true;
  } else {
    ++lock.gesture;
    // With a wheel action still queued the reset waits for the new gesture's first event.
    if (none_queued) {
      lock.synced_gesture = lock.gesture;
      lock.reset();
    }
    lock.continued = false;
  }
  lock.trackpad = true;
  lock.ended_at.reset();
  lock.began_at = motion.now;
}

void WindowState::wheel_ended() { scrolling.wheel_lock.ended_at = motion.now; }

void WindowState::wheel_lost() {
  scroll_x::WheelLock& lock = scrolling.wheel_lock;
  ++lock.gesture;
  lock.began_at.reset();
  lock.ended_at.reset();
  lock.trackpad = false;
  if (scrollers::wheel_queued(*this, std::nullopt)) return;
  lock.reset();
  lock.synced_gesture = lock.gesture;
}

void WindowState::wheel_scroll_for(std::uint64_t gesture, float x, float y, float dx, float dy) {
  // A delta that is no number would leave the offset none either.
  if ((dx == 0 && dy == 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
  scroll_x::WheelLock& lock = scrolling.wheel_lock;
  lock.sync_gesture(gesture);
  bool decide = lock.axis == WheelAxis::Undecided;
  if (!decide) {
    const float along = lock.axis == WheelAxis::Horizontal ? dx : dy;
    decide = !lock.trackpad && along == 0;
  }
  if (decide) {
    const std::optional<std::uint32_t> sideways =
        std::abs(dx) > std::abs(dy) ? horizontal_scroller_at(x, y) : std::nullopt;
    lock.axis = sideways ? WheelAxis::Horizontal : WheelAxis::Vertical;
    if (sideways) {
      lock.latched = layout.nodes[*sideways].id;
    } else {
      lock.latched.reset();
    }
  }
  if (lock.axis == WheelAxis::Vertical) {
    if (dy != 0) wheel(x, y, dy);
    return;
  }
  if (dx == 0) return;
  sideways_bookkeeping(*this);
  std::optional<std::uint32_t> target;
  if (lock.latched) {
    const auto found = layout.index_of_id.find(lock.latched->value);
    if (found != layout.index_of_id.end() && found->second < layout.nodes.size() &&
        scrollers::kind(layout.nodes[found->second]) == scrollers::Kind::Horizontal &&
        scrollers::live(*this, found->second))
      target = found->second;
  }
  if (!target) target = horizontal_scroller_at(x, y);
  if (!target) return;
  const auto found_state = scrolling.scrolls.find(layout.nodes[*target].id.value);
  if (found_state == scrolling.scrolls.end()) return;
  types::ScrollState& s = found_state->second;
  const double before = s.offset_x;
  s.offset_x = std::clamp(s.offset_x - dx, 0.0, std::max(s.max_x, 0.0));
  s.velocity_x = 0;
  s.glide_x.reset();
  s.wheel_moved = true;
  if (tooling.event_log_on()) event_log::push(tooling.event_log, fmt::format("wheel-x {}", dx));
  if (s.offset_x != before) {
    s.user_scroll = true;
    scrollers::scroll_press_away(*this, *target);
  }
}

void WindowState::fling_xy(float x, float y, float vx, float vy) {
  if (!std::isfinite(vx) || !std::isfinite(vy)) return;
  const std::optional<std::uint32_t> target =
      std::abs(vy) >= std::abs(vx) ? std::nullopt : horizontal_scroller_at(x, y);
  if (!target) return fling(x, y, vy);
  sideways_bookkeeping(*this);
  const auto found_state = scrolling.scrolls.find(layout.nodes[*target].id.value);
  if (found_state == scrolling.scrolls.end()) return;
  types::ScrollState& s = found_state->second;
  s.velocity_x = -vx;
  s.glide_x.reset();
  if (tooling.event_log_on()) event_log::push(tooling.event_log, fmt::format("fling-x {}", vx));
  if (vx != 0) {
    s.user_scroll = true;
    scrollers::scroll_press_away(*this, *target);
  }
}

}  // namespace quarl::runtime
