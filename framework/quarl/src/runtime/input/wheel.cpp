// The wheel and trackpad scroll as the host hands it over: gesture bookkeeping, the wheel handlers
// under the pointer, the vertical step and fling; the trackpad's pinch, rotation and double tap;
// and the mouse buttons beyond the primary and secondary ones.
#include "runtime/input/wheel.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "el/handler_set.h"
#include "el/tx.h"
#include "runtime/focus/hover.h"
#include "runtime/focus/targets.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/input/secondary.h"
#include "runtime/paint/regions.h"
#include "runtime/scroll/scrollers.h"
#include "runtime/scroll/x.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/scroll.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

// What every horizontal scroll does first: the user's input during layout motion releases the
// hover hold, and a help tip goes.
void sideways_bookkeeping(WindowState& rt) {
  if (!rt.input.hold_released && layout_in_motion(rt.motion, rt.layout))
    rt.input.hold_released = true;
  rt.input.hover_hold = false;
  suppress_tip(rt.input);
}

using el::handler_set::WheelEvent;
using scroll_x::WheelAxis;

using pointer::hit_node;

// A node does not count as its own ancestor, as the walk begins at the parent.
bool ancestor_of(const WindowState& rt, std::uint32_t a, std::uint32_t i) {
  for (std::optional<std::uint32_t> at = rt.layout.nodes[i].parent; at;
       at = rt.layout.nodes[*at].parent)
    if (*at == a) return true;
  return false;
}

// Where the wheel and gesture chains start: the nearest scroller under the point when the hit node
// lies above it (or nothing was hit), else the hit node.
std::optional<std::uint32_t> chain_start(const WindowState& rt, float x, float y) {
  const std::optional<std::uint32_t> h = hit_node(rt, x, y);
  std::optional<std::uint32_t> s;
  for (std::uint32_t k = static_cast<std::uint32_t>(rt.layout.nodes.size()); k-- > 0;) {
    if (scrollers::kind(rt.layout.nodes[k]) != scrollers::Kind::None && scrollers::live(rt, k) &&
        node_contains(rt.layout, rt.paint, k, x, y)) {
      s = k;
      break;
    }
  }
  // A scroller inside the hit node starts the chain although the hit test stopped at its ancestor.
  // When the hit node is something else, such as an overlay in front of the scroller, the hit node
  // starts it.
  if (s && (!h || ancestor_of(rt, *h, *s))) return s;
  return h;
}

// The key paths from the start up to the root (stopping at a node that is not live) whose
// handler `has` reports; `stop_after_scroller` ends the walk at the first scroller.
template <class Has>
std::vector<std::string> walk_chain(const WindowState& rt, std::optional<std::uint32_t> start,
                                    bool stop_after_scroller, Has has) {
  std::vector<std::string> chain;
  for (std::optional<std::uint32_t> at = start; at; at = rt.layout.nodes[*at].parent) {
    if (!scrollers::live(rt, *at)) break;
    const types::Node& n = rt.layout.nodes[*at];
    if (n.handlers->gestures && has(*n.handlers->gestures)) chain.push_back(n.path);
    // Tested after the push, so the first scroller's own handler is still part of the chain.
    if (stop_after_scroller && scrollers::kind(n) != scrollers::Kind::None) break;
  }
  return chain;
}

// The topmost live vertical scroller whose box contains the point.
std::optional<std::uint32_t> vertical_scroller_at(const WindowState& rt, float x, float y) {
  for (std::uint32_t k = static_cast<std::uint32_t>(rt.layout.nodes.size()); k-- > 0;) {
    if (scrollers::kind(rt.layout.nodes[k]) == scrollers::Kind::Vertical &&
        scrollers::live(rt, k) && node_contains(rt.layout, rt.paint, k, x, y))
      return k;
  }
  return std::nullopt;
}

}  // namespace

void wheel_event(WindowState& w, const WheelEvent& e) {
  scroll_x::WheelLock& lock = w.scrolling.wheel_lock;
  if (e.phase == 0) wheel_began(w);
  // An event without movement matters only at the edges of a gesture: in phase 1 it is dropped,
  // while in phase 2 it still goes on to the handlers and marks the end.
  const bool still = e.delta[0] == 0 && e.delta[1] == 0;
  if (still && e.phase == 1) return;
  if (!still) {
    suppress_tip(w.input);
    w.scrolling.drop_scroll_holds();
    // Asked before this event can be queued, so the answer covers earlier events only.
    const bool nothing_queued = !scrollers::wheel_queued(w, std::nullopt);
    const auto along = [&] { return lock.axis == WheelAxis::Vertical ? e.delta[1] : e.delta[0]; };
    const double gap = lock.trackpad ? 1.0 : 0.1;
    // A new gesture starts after an ended one, after a pause, or when a plain wheel turns to the
    // other axis, for instance locked vertical with a delta of 5 by 0. Plain wheel steps 0.05
    // seconds apart stay together and steps 0.3 apart do not; a trackpad may pause for up to a
    // second.
    const bool fresh = lock.ended_at || !lock.began_at ||
                       (!lock.trackpad && lock.synced_gesture == lock.gesture &&
                        lock.axis != WheelAxis::Undecided && along() == 0) ||
                       w.motion.now - *lock.began_at > gap;
    if (fresh) {
      ++lock.gesture;
      // Queued actions of the gesture before still need the lock as it is. The number moves on at
      // once, and the lock catches up when a scroll of the new gesture syncs it.
      if (nothing_queued) {
        lock.reset();
        lock.synced_gesture = lock.gesture;
      }
      lock.ended_at.reset();
      lock.trackpad = lock.continued = false;
    }
    // Renewed by every event that moves, so the gap is measured from the last movement and not
    // from the start of the gesture.
    lock.began_at = w.motion.now;
  }

  // Asked only now, since the gesture number may just have changed.
  const bool pending = scrollers::wheel_queued(w, lock.gesture);
  const auto queue = [&](std::vector<std::string> chain) {
    WheelEvent queued = e;
    queued.continued = lock.continued;
    // The number travels with the action, so it is later handled as part of its own gesture even
    // if the lock has moved on.
    w.requests.actions.push(action::kind::Wheel{std::move(chain), queued, lock.gesture});
  };
  const auto offer_or_scroll = [&] {
    std::vector<std::string> chain = gesture_chain(w, e.point[0], e.point[1]);
    // Once an event of this gesture waits in the queue, the next ones must queue as well, even
    // without handlers; scrolling directly would overtake it.
    if (!chain.empty() || pending) {
      queue(std::move(chain));
    } else {
      wheel_scroll_for(w, lock.gesture, e.point[0], e.point[1], e.delta[0], e.delta[1]);
    }
  };
  if (lock.synced_gesture != lock.gesture || lock.axis == WheelAxis::Undecided || pending) {
    // A handler already owns this gesture, so no new chain is gathered and the empty one leaves
    // the choice to the lock.
    if (lock.synced_gesture == lock.gesture && lock.handler_key) {
      queue({});
    } else {
      offer_or_scroll();
    }
  } else if (lock.handler_key) {
    queue({});
  } else {
    // The gesture was settled as scrolling, so handlers that come under the pointer midway are not
    // offered it.
    wheel_scroll_for(w, lock.gesture, e.point[0], e.point[1], e.delta[0], e.delta[1]);
  }
  // Marked after the event was passed on, so the last event still belongs to its gesture and the
  // next movement opens a new one.
  if (e.phase == 2) lock.ended_at = w.motion.now;
}

std::vector<std::string> gesture_chain(const WindowState& w, float x, float y) {
  // The chain ends at the first scroller, so wheel handlers further out are not asked.
  return walk_chain(w, chain_start(w, x, y), true,
                    [](const el::handler_set::Gestures& g) { return bool(g.on_wheel); });
}

WheelAnswer call_wheel(WindowState& w, std::string_view key, const WheelEvent& event,
                       el::tx::Tx& sink) {
  std::optional<std::uint32_t> at;
  for (std::uint32_t i = 0; i < w.layout.nodes.size() && !at; ++i)
    if (w.layout.nodes[i].named(key) && scrollers::live(w, i)) at = i;
  if (!at || !w.layout.nodes[*at].handlers->gestures ||
      !w.layout.nodes[*at].handlers->gestures->on_wheel || !w.state.has_value())
    return WheelAnswer::NoHandler;
  // Copied, because the call may change the tree that holds the handler.
  const auto handler = w.layout.nodes[*at].handlers->gestures->on_wheel;
  WheelEvent local = event;
  // The queued event carries the window point; each handler gets it in its own element's
  // coordinates, taken from the layout at the time of the call.
  local.point = to_local(w.layout, w.paint, *at, event.point);
  states::States st = handler_states(w);
  if (handler(st, local, sink)) return WheelAnswer::Taken;
  // A declined event clears paint_only on the transaction, whatever the handler put there.
  sink.paint_only = false;
  return WheelAnswer::Declined;
}

namespace {

// What a vertical step or fling does first (the user's input during layout motion releases the
// hover hold; holds and a help tip go), then the topmost vertical scroller under the point with
// its scroll state.
std::optional<std::pair<std::uint32_t, types::ScrollState*>> vertical_step(WindowState& rt, float x,
                                                                           float y) {
  if (!rt.input.hold_released && layout_in_motion(rt.motion, rt.layout))
    rt.input.hold_released = true;
  rt.input.hover_hold = false;
  rt.scrolling.drop_scroll_holds();
  suppress_tip(rt.input);
  // The bookkeeping above is done even when no scroller is found here.
  const std::optional<std::uint32_t> target = vertical_scroller_at(rt, x, y);
  if (!target) return std::nullopt;
  const auto found = rt.scrolling.scrolls.find(rt.layout.nodes[*target].id.value);
  if (found == rt.scrolling.scrolls.end()) return std::nullopt;
  return std::pair(*target, &found->second);
}

}  // namespace

void wheel(WindowState& w, float x, float y, float dy) {
  if (!std::isfinite(dy)) return;
  const auto target = vertical_step(w, x, y);
  if (!target) return;
  types::ScrollState& s = *target->second;
  const double before = s.offset_y;
  // A positive delta lowers the offset: 30 with a delta of 50 stops at 0. A negative max_y counts
  // as 0, which keeps the bounds of the clamp in order.
  s.offset_y = std::clamp(s.offset_y - dy, 0.0, std::max(s.max_y, 0.0));
  // A wheel step takes over from any fling or glide still running, which would otherwise carry the
  // offset on.
  s.velocity_y = 0;
  s.glide_y.reset();
  s.wheel_moved = true;
  // Half a unit of slack absorbs rounding: with max_y 400, an offset of 399.5 sticks and 399 does
  // not.
  s.stuck =
      scrollers::sticks_to_bottom(w.layout.nodes[target->first]) && s.offset_y >= s.max_y - 0.5;
  if (w.tooling.event_log_on()) event_log::push(w.tooling.event_log, fmt::format("wheel {}", dy));
  // A step against the edge moves nothing, so it neither counts as a user scroll nor takes the
  // press away.
  if (s.offset_y != before) {
    s.user_scroll = true;
    scrollers::scroll_press_away(w, target->first);
  }
}

void fling(WindowState& w, float x, float y, float vy) {
  if (!std::isfinite(vy)) return;
  const auto target = vertical_step(w, x, y);
  if (!target) return;
  types::ScrollState& s = *target->second;
  // Stored with the sign turned, as a positive movement lowers the offset.
  s.velocity_y = -vy;
  s.stuck = false;
  s.glide_y.reset();
  if (w.tooling.event_log_on()) event_log::push(w.tooling.event_log, fmt::format("fling {}", vy));
  // A velocity of 0 still stops a running fling above, but it is no scroll of the user's and
  // leaves the press alone.
  if (vy != 0) {
    s.user_scroll = true;
    scrollers::scroll_press_away(w, target->first);
  }
}

namespace {

// Queues the gesture of `kind` (0 magnify, 1 rotate, 2 smart magnify) for its handlers under the
// point, up to the root and past scrollers.
void offer_gesture(WindowState& rt, std::uint32_t kind, const el::handler_set::GestureEvent& e) {
  using Gestures = el::handler_set::Gestures;
  // Unlike the wheel chain, this one goes on past scrollers, so an outer element can take a pinch
  // made over a list.
  std::vector<std::string> chain =
      walk_chain(rt, chain_start(rt, e.position[0], e.position[1]), false, [&](const Gestures& g) {
        return bool(kind == 0 ? g.on_magnify : kind == 1 ? g.on_rotate : g.on_smart_magnify);
      });
  if (chain.empty()) return;
  rt.requests.actions.push(action::kind::Gesture{std::move(chain), kind, e.amount, e.position[0],
                                                 e.position[1], e.phase});
}

}  // namespace

void magnify_event(WindowState& w, const el::handler_set::GestureEvent& event) {
  offer_gesture(w, 0, event);
}

void rotate_event(WindowState& w, const el::handler_set::GestureEvent& event) {
  offer_gesture(w, 1, event);
}

void smart_magnify(WindowState& w, float x, float y) { offer_gesture(w, 2, {0, {x, y}, 0}); }

void button_down(WindowState& w, Button button, std::uint16_t code, float x, float y) {
  if (button == Button::Primary) return pointer_down(w, x, y);
  if (button == Button::Secondary) return secondary_down(w, x, y);
  if (button > Button::Other) return;
  // One button holds the pointer at a time; another pressed meanwhile is ignored.
  if (w.input.pressed) return;
  w.input.pointer = std::array<float, 2>{x, y};
  suppress_tip(w.input);
  static constexpr std::uint8_t kBits[] = {
      el::handler_set::kMiddleButton, el::handler_set::kBackButton, el::handler_set::kForwardButton,
      el::handler_set::kOtherButton};
  // The table is indexed by the distance from Middle, so its order has to match the order of the
  // enum from Middle to Other.
  const std::uint8_t bit =
      kBits[static_cast<std::size_t>(button) - static_cast<std::size_t>(Button::Middle)];
  std::optional<std::uint32_t> target;
  for (std::optional<std::uint32_t> at = hit_node(w, x, y); at && !target;
       at = w.layout.nodes[*at].parent) {
    // A node that is not live ends the press altogether; its ancestors are not tried.
    if (!scrollers::live(w, *at)) return;
    const el::handler_set::Handlers& h = *w.layout.nodes[*at].handlers;
    // The element must both ask for this button and have something to do with it, a press or a
    // drag handler.
    if (h.gestures && (h.gestures->buttons & bit) && (h.on_press || h.on_drag)) target = at;
  }
  if (!target) return;
  w.input.press_flags.drag_out_armed = false;
  w.input.press_flags.double_press = false;
  // Forgetting the last press and the click count keeps a primary click before this button and one
  // after it from joining into a double click.
  w.input.last_press.reset();
  w.input.press_clicks.clear();
  w.input.press_flags.point = {x, y};
  w.input.press_flags.time = w.motion.now;
  w.input.press_flags.moved = false;
  w.input.press_flags.scrolled_away = false;
  capture(w.input, w.motion, w.layout, w.paint, *target, x, y, 1);
  // Written after the capture, which fills `pressed`; button_up compares both values to find the
  // matching release.
  w.input.pressed->button = button;
  w.input.pressed->code = code;
  if (w.layout.nodes[*target].handlers->on_drag) {
    // A drag handler hears of the press at once, with start equal to the local point, before any
    // movement.
    el::Drag d;
    d.screen = w.input.pressed->screen;
    d.local = {w.input.pressed->local[0], w.input.pressed->local[1]};
    d.size = {w.input.pressed->size[0], w.input.pressed->size[1]};
    d.start = d.local;
    d.clicks = 1;
    d.window = {x, y};
    d.phase = el::Phase::Down;
    w.requests.actions.push(action::kind::Drag{w.input.pressed->key, d, 0, button, code});
  }
}

void button_up(WindowState& w, Button button, std::uint16_t code, float x, float y) {
  if (button == Button::Primary) return pointer_up(w, x, y);
  if (button == Button::Secondary) return secondary_up(w, x, y);
  // Releases must match the button that holds the capture. Buttons reported as Other are told
  // apart by code, so one pressed with code 6 is not released by code 7.
  if (!w.input.pressed || w.input.pressed->button != button ||
      (button == Button::Other && w.input.pressed->code != code))
    return;
  release_capture(w, x, y);
}

void wheel_scroll_for(WindowState& w, std::uint64_t gesture, float x, float y, float dx, float dy) {
  // A delta that is no number would leave the offset none either.
  if ((dx == 0 && dy == 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
  scroll_x::WheelLock& lock = w.scrolling.wheel_lock;
  // Brings the lock to the gesture this delta belongs to before its axis is read; a queued event
  // may arrive with a number the lock has not seen yet.
  lock.sync_gesture(gesture);
  bool decide = lock.axis == WheelAxis::Undecided;
  if (!decide) {
    const float along = lock.axis == WheelAxis::Horizontal ? dx : dy;
    // A plain wheel with no movement along the locked axis may choose again; a trackpad keeps its
    // axis for the whole gesture.
    decide = !lock.trackpad && along == 0;
  }
  if (decide) {
    // Sideways needs both a larger horizontal part and a scroller to take it. A delta of 8 by 2
    // with no horizontal scroller under the point locks vertical and scrolls by 2; 5 by 5 is
    // vertical too.
    const std::optional<std::uint32_t> sideways =
        std::abs(dx) > std::abs(dy) ? horizontal_scroller_at(w, x, y) : std::nullopt;
    lock.axis = sideways ? WheelAxis::Horizontal : WheelAxis::Vertical;
    if (sideways) {
      lock.latched = w.layout.nodes[*sideways].id;
    } else {
      lock.latched.reset();
    }
  }
  if (lock.axis == WheelAxis::Vertical) {
    if (dy != 0) wheel(w, x, y, dy);
    return;
  }
  // Locked sideways, the vertical part of a slanted movement is dropped.
  if (dx == 0) return;
  sideways_bookkeeping(w);
  std::optional<std::uint32_t> target;
  // The scroller is remembered by id, so the gesture stays with it when node indexes change or the
  // pointer slides off it. One that is gone, no longer live or no longer horizontal is replaced by
  // whatever lies under the point.
  if (lock.latched) {
    const auto found = w.layout.index_of_id.find(lock.latched->value);
    if (found != w.layout.index_of_id.end() && found->second < w.layout.nodes.size() &&
        scrollers::kind(w.layout.nodes[found->second]) == scrollers::Kind::Horizontal &&
        scrollers::live(w, found->second))
      target = found->second;
  }
  if (!target) target = horizontal_scroller_at(w, x, y);
  if (!target) return;
  const auto found_state = w.scrolling.scrolls.find(w.layout.nodes[*target].id.value);
  if (found_state == w.scrolling.scrolls.end()) return;
  types::ScrollState& s = found_state->second;
  const double before = s.offset_x;
  // Same direction and limits as the vertical step: offset 10 with a delta of -25 and max_x 20
  // ends at 20.
  s.offset_x = std::clamp(s.offset_x - dx, 0.0, std::max(s.max_x, 0.0));
  s.velocity_x = 0;
  s.glide_x.reset();
  s.wheel_moved = true;
  if (w.tooling.event_log_on()) event_log::push(w.tooling.event_log, fmt::format("wheel-x {}", dx));
  if (s.offset_x != before) {
    s.user_scroll = true;
    scrollers::scroll_press_away(w, *target);
  }
}

void fling_xy(WindowState& w, float x, float y, float vx, float vy) {
  if (!std::isfinite(vx) || !std::isfinite(vy)) return;
  // Equal speeds count as vertical. A sideways fling with no horizontal scroller under it falls to
  // the vertical one, which receives just vy.
  const std::optional<std::uint32_t> target =
      std::abs(vy) >= std::abs(vx) ? std::nullopt : horizontal_scroller_at(w, x, y);
  if (!target) return fling(w, x, y, vy);
  sideways_bookkeeping(w);
  const auto found_state = w.scrolling.scrolls.find(w.layout.nodes[*target].id.value);
  if (found_state == w.scrolling.scrolls.end()) return;
  types::ScrollState& s = found_state->second;
  s.velocity_x = -vx;
  s.glide_x.reset();
  if (w.tooling.event_log_on()) event_log::push(w.tooling.event_log, fmt::format("fling-x {}", vx));
  if (vx != 0) {
    s.user_scroll = true;
    scrollers::scroll_press_away(w, *target);
  }
}

}  // namespace quarl::runtime
