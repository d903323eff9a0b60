// Pointer, press, hover, drag, file-drop, wheel and gesture actions.
#include <string>
#include <utility>

#include "el/handler_set.h"
#include "el/tx.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/targets.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/action/handlers.h"
#include "runtime/input/drop.h"
#include "runtime/input/press.h"
#include "runtime/input/routing.h"
#include "runtime/input/wheel.h"
#include "runtime/scroll/x.h"
#include "runtime/state/action.h"
#include "runtime/state/hit.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/types.h"

namespace quarl::runtime::action::handlers {
namespace {

using el::handler_set::Handlers;

// The element's slot, or none when the element is gone, exiting or has no such handler.
template <class Slot>
std::optional<Slot> slot_of(WindowState& rt, std::string_view key, Slot Handlers::*member) {
  const auto i = routing::node(rt.layout, rt.motion, key);
  // Missing state also gives none, so a caller that gets a slot can go straight on to
  // `handler_states`.
  if (!i || !rt.state.has_value()) return std::nullopt;
  // Copied out of the record, so the handler stays callable if it replaces its own slot while
  // running.
  Slot s = (*rt.layout.nodes[*i].handlers).*member;
  if (!s) return std::nullopt;
  return s;
}

// Shared by drag and press repeat, which differ only in the `repeat` flag the handler finds in its
// transaction. The handler gets the drag by reference and may change its value; that value is
// carried to the next call through `rt.input.drag_carry`.
Handled drag_or_repeat(WindowState& rt, std::string& key, el::Drag& d, float extra, bool repeat,
                       el::tx::Tx& tx) {
  const auto handler = slot_of(rt, key, &Handlers::on_drag);
  if (!handler) return std::nullopt;
  // Set before the call, so the handler can still withdraw it.
  if (d.phase == el::Phase::Move) tx.snap = true;
  tx.extra = extra;
  tx.press_repeat = repeat;
  // A press starts from 0 and any other phase gets what the previous call left. If the handler
  // sets the value to 30 on Down, the next Move arrives with 30.
  d.value = d.phase == el::Phase::Down ? 0 : rt.input.drag_carry;
  states::States st = handler_states(rt);
  (*handler)(st, d, tx);
  rt.input.drag_carry = d.value;
  // The repeat request is taken out of the transaction as it is armed, so it does not travel on
  // into the frame's.
  if (const std::optional<el::tx::Duration> after = std::exchange(tx.repeat, std::nullopt))
    arm_press_repeat(rt.input, rt.motion, rt.requests, key, *after);
  // Moves are left out of the log; only the other phases are written.
  if (d.phase != el::Phase::Move)
    log_input_line(rt.tooling, "drag " + std::string(el::debug_name(d.phase)) + " " + key);
  return true;
}

}  // namespace

Handled window_focus(WindowState& rt, kind::WindowFocus& a, el::tx::Tx& tx, el::tx::Tx&) {
  // Done before the lookups, so losing the window focus forgets the held key even when no handler
  // listens.
  if (!a.focused) rt.input.held_key.reset();
  const auto root = window_focus_root(rt.layout, rt.playground);
  if (!root || !rt.state.has_value()) return std::nullopt;
  const auto handler = rt.layout.nodes[*root].handlers->on_window_focus;
  if (!handler) return std::nullopt;
  states::States st = handler_states(rt);
  handler(st, a.focused, tx);
  return true;
}

Handled dismiss(WindowState& rt, kind::Dismiss& a, el::tx::Tx& tx, el::tx::Tx&) {
  const auto i = routing::node(rt.layout, rt.motion, a.key);
  if (!i || !rt.state.has_value()) return std::nullopt;
  const Handlers& h = *rt.layout.nodes[*i].handlers;
  // A record with `dismiss_mode` 2 is unhandled even if it has a dismiss handler, and the focus is
  // then left alone.
  if (!h.dismiss || h.dismiss_mode == 2) return std::nullopt;
  // Copied before the focus change and the call, so it does not depend on the node's record
  // staying as it is.
  const auto handler = h.dismiss;
  // The focus is cleared first, so the handler already runs without it.
  set_focus(rt, std::nullopt, rt.input.focus_ring);
  states::States st = handler_states(rt);
  handler(st, tx);
  return true;
}

// The handler is looked for in three places: the live element's own slot wins, then the one saved
// under this key, then, for a leave only, the slot of a node `slot_of` refused.
Handled hover_change(WindowState& rt, kind::HoverChange& a, el::tx::Tx& tx, el::tx::Tx&) {
  el::handler_set::FlagFn handler;
  const auto saved =
      std::find_if(rt.input.saved_hover_handlers.begin(), rt.input.saved_hover_handlers.end(),
                   [&](const auto& e) { return e.first == a.key; });
  if (saved != rt.input.saved_hover_handlers.end()) {
    handler = std::move(saved->second);
    // The saved entry is used up even when the element's own handler replaces it below, so it
    // cannot answer a later change.
    rt.input.saved_hover_handlers.erase(saved);
  }
  if (auto own = slot_of(rt, a.key, &Handlers::on_hover_change)) {
    handler = std::move(*own);
  } else if (!handler && !a.hovered) {
    // An exiting element gets no new hover, but one that was hovered still has to hear the leave.
    // The first node with the name ends the search, even if its slot is empty.
    for (const types::Node& n : rt.layout.nodes) {
      if (n.named(a.key)) {
        handler = n.handlers->on_hover_change;
        break;
      }
    }
  }
  if (!handler || !rt.state.has_value()) return std::nullopt;
  states::States st = handler_states(rt);
  handler(st, a.hovered, tx);
  return true;
}

Handled selection_change(WindowState& rt, kind::SelectionChange& a, el::tx::Tx& tx, el::tx::Tx&) {
  const auto handler = slot_of(rt, a.key, &Handlers::on_selection_change);
  if (!handler) return std::nullopt;
  states::States st = handler_states(rt);
  const selectable::text_selection::SelectionChange change{std::move(a.selection), a.had_previous,
                                                           a.selecting};
  (*handler)(st, change, tx);
  // Marks a selection request made while answering a selection change, so whoever applies it can
  // tell it from other requests.
  if (tx.select) tx.select_from_change = true;
  // The selection was moved into `change`; the reset leaves the action holding none.
  a.selection.reset();
  return true;
}

Handled link(WindowState& rt, kind::Link& a, el::tx::Tx& tx, el::tx::Tx&) {
  return press_link(rt, a.key, a.link, tx);
}

Handled link_secondary(WindowState& rt, kind::LinkSecondary& a, el::tx::Tx& tx, el::tx::Tx&) {
  return secondary_press_link(rt, a.key, a.link, {a.x, a.y}, tx);
}

Handled secondary_press(WindowState& rt, kind::SecondaryPress& a, el::tx::Tx& tx, el::tx::Tx&) {
  const auto i = routing::node(rt.layout, rt.motion, a.key);
  if (!i) return std::nullopt;
  const auto phase = rt.motion.scene.phase(rt.layout.nodes[*i].id);
  // A node the scene has no phase for counts as not exiting.
  if (phase && phase->is_exiting()) return std::nullopt;
  const auto handler = slot_of(rt, a.key, &Handlers::on_secondary_press);
  if (!handler) return std::nullopt;
  log_input_line(rt.tooling, "secondary press " + a.key);
  states::States st = handler_states(rt);
  (*handler)(st, a.position, tx);
  return true;
}

Handled drag(WindowState& rt, kind::Drag& a, el::tx::Tx& tx, el::tx::Tx&) {
  return drag_or_repeat(rt, a.key, a.drag, a.extra, false, tx);
}

Handled press_repeat(WindowState& rt, kind::PressRepeat& a, el::tx::Tx& tx, el::tx::Tx&) {
  return drag_or_repeat(rt, a.key, a.drag, a.extra, true, tx);
}

Handled drag_end(WindowState& rt, kind::DragEnd& a, el::tx::Tx& tx, el::tx::Tx&) {
  // Indexed by the numeric value of the outcome, so the order must follow the enum and a new
  // outcome needs a name here.
  static constexpr std::string_view kNames[] = {"Copied", "Moved", "Linked", "Cancelled"};
  // Logged before the handler lookup, so a drag that ends on an element without a handler still
  // shows up.
  log_input_line(rt.tooling,
                 "drag-end " + std::string(kNames[static_cast<int>(a.outcome)]) + " " + a.key);
  const auto handler = slot_of(rt, a.key, &Handlers::on_drag_end);
  if (!handler) return std::nullopt;
  states::States st = handler_states(rt);
  (*handler)(st, a.outcome, tx);
  return true;
}

Handled file_drag(WindowState& rt, kind::FileDrag& a, el::tx::Tx& tx, el::tx::Tx&) {
  return file_event(rt, a.event, tx);
}

// A gesture taken by a handler stays with it, even when it declines later events; an event no
// handler takes scrolls.
Handled wheel(WindowState& rt, kind::Wheel& a, el::tx::Tx& tx, el::tx::Tx&) {
  using WheelAnswer = WheelAnswer;
  scroll_x::WheelLock& lock = rt.scrolling.wheel_lock;
  // The lock is brought up to date with this event's gesture before it is read, since the choice
  // below depends on it.
  lock.sync_gesture(a.gesture);
  if (lock.handler_key) {
    const WheelAnswer r = call_wheel(rt, *lock.handler_key, a.event, tx);
    // A holder that declines ends the event here with false, and nothing scrolls. Only a holder
    // that no longer has a handler is let go, and this event then scrolls without asking the
    // chain.
    if (r != WheelAnswer::NoHandler) return r == WheelAnswer::Taken;
    lock.handler_key.reset();
  } else if (lock.axis == scroll_x::WheelAxis::Undecided) {
    // The chain is asked in order and the first taker gets the lock. Once the lock has an axis,
    // handlers are no longer asked.
    for (const std::string& key : a.chain) {
      if (call_wheel(rt, key, a.event, tx) == WheelAnswer::Taken) {
        lock.handler_key = key;
        return true;
      }
    }
  }
  wheel_scroll_for(rt, a.gesture, a.event.point[0], a.event.point[1], a.event.delta[0],
                   a.event.delta[1]);
  // False even if something scrolled: the scroll works on the window directly and is given no
  // transaction.
  return false;
}

// Each key in the chain is tried in order until a handler accepts. Unlike the wheel, no holder is
// remembered, so the next event starts again from the front of the chain.
Handled gesture(WindowState& rt, kind::Gesture& a, el::tx::Tx& tx, el::tx::Tx&) {
  using GestureFn = el::handler_set::GestureFn;
  for (const std::string& key : a.chain) {
    for (std::uint32_t i = 0; i < rt.layout.nodes.size(); ++i) {
      const types::Node& n = rt.layout.nodes[i];
      // Exiting nodes are skipped rather than ending the search, so a live node with the same name
      // further on is still found.
      if (!n.named(key) || subtree_exiting(rt.motion, rt.layout, i)) continue;
      // A node beyond the end of the blocked table counts as not blocked.
      if (rt.input.modal_index && i < rt.input.modal_blocked.size() && rt.input.modal_blocked[i])
        continue;
      const Box<el::handler_set::Gestures>& g = n.handlers->gestures;
      GestureFn handler;
      // Kind 0 is magnify and 1 is rotate; any other value falls to smart magnify.
      if (g)
        handler = a.kind == 0 ? g->on_magnify : a.kind == 1 ? g->on_rotate : g->on_smart_magnify;
      if (handler && rt.state.has_value()) {
        const el::handler_set::GestureEvent event{
            a.amount, to_local(rt.layout, rt.paint, i, {a.x, a.y}), a.phase};
        states::States st = handler_states(rt);
        if (handler(st, event, tx)) return true;
        // A declining handler's paint-only mark is removed before the next key is tried with the
        // same transaction.
        tx.paint_only = false;
      }
      // One usable node per key is enough: with or without a handler it ends the scan, and the
      // next key follows.
      break;
    }
  }
  return false;
}

}  // namespace quarl::runtime::action::handlers
