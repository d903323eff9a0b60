// Wheel deltas no handler took: the axis a gesture decides on once, the horizontal scroller it
// latches, the trackpad's phases and the pointer leaving, the horizontal step and fling.
#include "runtime/scroll/x.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <optional>

#include "el/handler_set.h"
#include "runtime/scroll/scrollers.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/hit.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

using scroll_x::WheelAxis;

}  // namespace

// Without a gesture number, one queued wheel action of whatever gesture is enough.
bool scrollers::wheel_queued(const WindowState& rt, std::optional<std::uint64_t> gesture) {
  return std::ranges::any_of(rt.requests.actions.entries(), [&](const auto& q) {
    const auto* w = std::get_if<action::kind::Wheel>(&q.action);
    return w && (!gesture || w->gesture == *gesture);
  });
}

// Finds the pressed node by its path, then climbs its ancestors looking for the scroller. The
// climb starts at the parent, so a press on the scroller itself is left alone, as is one on a node
// with a drag handler.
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

std::optional<std::uint32_t> horizontal_scroller_at(const WindowState& w, float x, float y) {
  // Walks the list backwards so that later nodes win. The decrement inside the test lets the
  // unsigned index reach 0 and stop there.
  for (std::uint32_t k = static_cast<std::uint32_t>(w.layout.nodes.size()); k-- > 0;) {
    if (scrollers::kind(w.layout.nodes[k]) == scrollers::Kind::Horizontal &&
        scrollers::live(w, k) && node_contains(w.layout, w.paint, k, x, y))
      return k;
  }
  return std::nullopt;
}

void wheel_began(WindowState& w) {
  scroll_x::WheelLock& lock = w.scrolling.wheel_lock;
  const bool current_queued = scrollers::wheel_queued(w, lock.gesture);
  const bool none_queued = !scrollers::wheel_queued(w, std::nullopt);
  bool follows = false;
  // With an end at 10.00, a begin at 10.04 may join the old gesture and one at 10.06 may not. A
  // gesture is continued at most once, because a continued lock fails the first test and takes a
  // new number.
  if (!lock.continued && lock.ended_at && w.motion.now - *lock.ended_at <= 0.05) {
    // Differing numbers mean the lock's axis and handler still belong to an older gesture, so only
    // a queued action of the current one is evidence that it did something.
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
  lock.began_at = w.motion.now;
}

// Only stamps the time; the axis and latch stay in place for wheel_began to judge a quick
// follow-up.
void wheel_ended(ScrollingState& scrolling, MotionState& motion) {
  scrolling.wheel_lock.ended_at = motion.now;
}

void wheel_lost(WindowState& w) {
  scroll_x::WheelLock& lock = w.scrolling.wheel_lock;
  ++lock.gesture;
  // With no end time left, the next wheel_began cannot join the lost gesture.
  lock.began_at.reset();
  lock.ended_at.reset();
  lock.trackpad = false;
  // Leaving early keeps synced_gesture behind gesture, which marks the lock's contents as older
  // than the current number.
  if (scrollers::wheel_queued(w, std::nullopt)) return;
  lock.reset();
  lock.synced_gesture = lock.gesture;
}

}  // namespace quarl::runtime
