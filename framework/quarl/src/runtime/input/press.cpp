// The primary press, its capture and its release; the press repeat; cancelling every pointer
// interaction. What later parts of pointer routing add (motion, hover, tips, selection by the
// pointer, links, drag-out) is reached through the small hooks at the end, which answer "nothing".
#include "runtime/input/press.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "playground_base/widths.h"
#include "quarl_base/numeric.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/hover.h"
#include "runtime/focus/targets.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/drop.h"
#include "runtime/input/pointer.h"
#include "runtime/links/links.h"
#include "runtime/selection/drag.h"
#include "runtime/selection/model.h"
#include "runtime/selection/press.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/hit.h"
#include "runtime/state/input_click.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::pointer {

// The inside test is negated because comparisons with NaN are false, which makes NaN count as
// outside. The far edges are outside too: in a width of 800, 799.5 is in and 800 is out.
bool outside_window(std::array<float, 2> p, std::array<float, 2> size) {
  return !(p[0] >= 0 && p[1] >= 0 && p[0] < size[0] && p[1] < size[1]);
}

}  // namespace quarl::runtime::pointer

namespace quarl::runtime {
namespace {

using pointer::drag_of;
using pointer::outside_window;

}  // namespace

void press_bookkeeping(InputState& input, MotionState& motion, LayoutState& layout, float x,
                       float y) {
  input.pointer = std::array<float, 2>{x, y};
  if (!input.hold_released && layout_in_motion(motion, layout)) input.hold_released = true;
  input.hover_hold = false;
  input.focus_ring = false;
  suppress_tip(input);
}

void give_region(WindowState& w, playground_host::Region region) {
  if (!w.playground.browser) return;
  // The current focus is recorded as seen before the region changes, because `sync_region` moves
  // the keyboard again when the focus differs from the one last seen.
  w.playground.browser->see_focus(w.input.focus);
  if (std::exchange(w.playground.browser->region, region) != region) w.dirty = true;
}

// Records node `i` as the holder of the press. It is kept by path rather than index, so later
// steps can find it again after the layout changes.
void capture(InputState& input, MotionState& motion, LayoutState& layout, PaintState& paint,
             std::uint32_t i, float x, float y, std::uint32_t clicks) {
  InputState::Pressed c;
  c.key = layout.nodes[i].path;
  c.position = {x, y};
  c.time = motion.now;
  c.screen = screen_point(input, layout, {x, y});
  c.local = c.start = to_local(layout, paint, i, {x, y});
  // The drawn box is preferred for the size; the list may be shorter than the node list, in which
  // case the layout rect stands in.
  const Rect box = i < paint.drawn_boxes.size() ? paint.drawn_boxes[i] : layout.nodes[i].rect;
  c.size = {box.w, box.h};
  c.clicks = clicks;
  input.pressed = std::move(c);
  // The press has just landed on this element, so it starts as over; `move_pointer` revises this
  // as the pointer moves.
  input.press_flags.over = true;
}

// Finds the ancestor that should get the focus when the pressed node cannot. It gives nothing for
// a node that is focusable itself, for selectable text and for the root.
std::optional<std::uint32_t> focus_owner(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout, std::uint32_t t) {
  const types::Node& n = layout.nodes[t];
  if ((n.focus && n.focus->focusable) || selectable::selectable(layout.nodes[t]) || !n.parent)
    return std::nullopt;
  for (std::optional<std::uint32_t> at = n.parent; at && !input_blocked(input, layout, *at);
       at = layout.nodes[*at].parent) {
    const types::Node& a = layout.nodes[*at];
    // An owner must handle keys and be either focusable or an editable input. One that qualifies
    // but cannot be reached is passed over and the climb continues, until a blocked node or the
    // root ends it.
    const bool takes =
        a.focus && a.focus->on_key && (a.focus->focusable || (a.input && a.input->on_edit));
    if (takes && focus_order::reachable(input, layout, motion, *at)) return at;
  }
  return std::nullopt;
}

bool keeps_on_press(const InputState& input, const LayoutState& layout, std::uint32_t t,
                    bool selection_only) {
  for (std::optional<std::uint32_t> at = t; at && !input_blocked(input, layout, *at);
       at = layout.nodes[*at].parent) {
    const Rc<el::focus::FocusSpec>& f = layout.nodes[*at].focus;
    // Keeping the selection implies keeping the focus, but not the reverse: a node with just
    // `keeps_focus` answers false when `selection_only` is set and true otherwise.
    if (f && (f->keeps_selection || (!selection_only && f->keeps_focus))) return true;
  }
  return false;
}

void pointer_down(WindowState& w, float x, float y) {
  // Another button already holds the capture, so this press moves the pointer and does nothing
  // else.
  if (w.input.pressed && w.input.pressed->button != Button::Primary) {
    w.input.pointer = std::array<float, 2>{x, y};
    return;
  }
  if (w.requests.drag_out)
    w.requests.actions.push(
        action::kind::DragEnd{std::exchange(w.requests.drag_out, std::nullopt)->start.key,
                              drag_out::DragOutcome::Cancelled});
  w.requests.titlebar.press_outcome.reset();
  press_bookkeeping(w.input, w.motion, w.layout, x, y);
  std::erase_if(w.input.hover_delays, [](const auto& d) { return std::get<1>(d); });
  w.input.press_flags.just_pressed = true;
  const std::optional<std::uint32_t> t = primary_target(w.input, w.motion, w.layout, w.paint, x, y);
  const std::optional<std::uint32_t> j =
      t ? textbox_input(w.input, w.motion, w.layout, *t) : std::nullopt;
  // A press away from text inputs ends any click sequence in one, so the next press there starts
  // afresh.
  if (!t || (!w.layout.nodes[*t].input && !j)) w.input.input_click.clear();

  // While a modal is open, a press outside it is swallowed: nothing is captured and focus and
  // selection stay. Whether it also dismisses the modal depends on its mode.
  if (w.input.modal_index && (!t || input_blocked(w.input, w.layout, *t))) {
    const types::Node& root = w.layout.nodes[*w.input.modal_index];
    if (root.handlers->dismiss_mode == 1) w.requests.actions.push(action::kind::Dismiss{root.path});
    return;
  }

  if (w.playground.browser && w.playground.browser->open()) {
    const auto [sidebar, side] =
        playground::widths::clamp_pair(w.playground.browser->widths().first,
                                       w.playground.browser->widths().second, w.layout.viewport[0]);
    using playground_host::Region;
    // The widths are clamped to the window first. With a sidebar of 240 and a side column of 300
    // in a window 1200 wide, x below 241 is the list, 900 and up is the side, and the rest is the
    // stage.
    give_region(w, x < sidebar + 1                    ? Region::List
                   : x >= w.layout.viewport[0] - side ? Region::Side
                                                      : Region::Stage);
  }

  // Text selection by the pointer.
  if (!t || !keeps_on_press(w.input, w.layout, *t, true)) {
    // The topmost target is used here, since selectable text may lie above the element that takes
    // the press. A press on a link or off any text drops the selection instead of starting one.
    const std::optional<std::uint32_t> s = top_target(w.input, w.motion, w.layout, w.paint, x, y);
    const std::optional<std::uint32_t> index =
        s && selectable::selectable(w.layout.nodes[*s]) && !link_at(w.layout, w.paint, *s, x, y)
            ? text_index_at(w.layout, w.paint, *s, x, y)
            : std::nullopt;
    if (index) {
      select_from_press(w, *s, *index, x, y);
    } else {
      selectable::clear_held(w.input.held);
      selectable::sync_selection_pins(w);
      w.input.held.last_press.reset();
    }
  }

  // A press on nothing may still belong to the title bar. It returns without a capture, so its
  // release makes no click.
  if (!t) {
    w.requests.titlebar.press_empty(w.motion.now, x, y, w.input.double_click_interval);
    if (w.input.focus) w.requests.actions.push(action::kind::Blur{});
    return;
  }
  const types::Node& n = w.layout.nodes[*t];
  const el::handler_set::Handlers& h = *n.handlers;
  const bool drags_out = drag_out_source(w.layout, *t);
  // An element that can be dragged must not select text with the same movement, so a selection
  // drag begun just above is stopped.
  if (h.on_drag || drags_out) w.input.held.selecting = false;
  const std::optional<std::uint64_t> link = link_at(w.layout, w.paint, *t, x, y);
  w.input.pressed_link.reset();
  if (link) w.input.pressed_link.emplace(n.path, *link);
  // The remembered press is taken out, so it can pair with one later press at most.
  // `release_capture` does not store a press that completed a pair, so four quick clicks make two
  // double presses, not three.
  const std::optional<press::LastPress> taken = std::exchange(w.input.last_press, std::nullopt);

  // A title bar region acts as one just when the pressed element has no press, double press or
  // drag use and leads to no text input.
  if (n.titlebar_region && !h.on_press && !h.on_double_press && !h.on_drag && !drags_out && !j) {
    w.requests.titlebar.press_region(w.motion.now, x, y, w.input.double_click_interval);
    if (w.input.focus) w.requests.actions.push(action::kind::Blur{});
    return;
  }

  // `move_pointer` measures slop and drag distance from this point, so it must be set before any
  // movement is handled.
  w.input.press_flags.point = {x, y};
  const std::uint32_t count =
      w.input.press_clicks.press(n.path, w.motion.now, x, y, w.input.double_click_interval);
  w.input.press_flags.double_press =
      h.on_double_press && taken && taken->key == n.path &&
      press::near(taken->time, taken->point, w.motion.now, {x, y}, w.input.double_click_interval);
  w.input.press_flags.time = w.motion.now;
  w.input.press_flags.moved = false;
  w.input.press_flags.scrolled_away = false;

  // The input `j` takes the capture rather than the pressed node, and the focus and drag steps
  // below are skipped.
  if (j) {
    press_input(w, *j, x, y);
    return;
  }

  // A press on a link leaves the focus alone. Otherwise the pressed node gets it if focusable and
  // not selectable text, else the nearest owner above; failing both, the focus is cleared unless
  // something asks to keep it.
  if (!link) {
    bool queued = false;
    if (!keeps_on_press(w.input, w.layout, *t, true)) {
      if (n.focus && n.focus->focusable && !selectable::selectable(w.layout.nodes[*t])) {
        w.requests.actions.push(action::kind::Focus{n.path});
        queued = true;
      } else if (const std::optional<std::uint32_t> owner =
                     focus_owner(w.input, w.motion, w.layout, *t)) {
        w.requests.actions.push(action::kind::Focus{w.layout.nodes[*owner].path});
        queued = true;
      }
    }
    // A press on something placed within a text input must not take the focus from that input. The
    // climb starts at the parent because a node leading to an input itself has already returned.
    bool in_input = false;
    for (std::optional<std::uint32_t> at = n.parent; at && !in_input;
         at = w.layout.nodes[*at].parent)
      in_input = textbox_input(w.input, w.motion, w.layout, *at).has_value();
    if (!queued && !keeps_on_press(w.input, w.layout, *t, false) && !in_input && w.input.focus)
      w.requests.actions.push(action::kind::Blur{});
  }

  // Arming comes before the first drag step is considered: an armed element gets no start here,
  // matching the moves and the end it will not get either.
  w.input.press_flags.drag_out_armed = w.input.drag_out_gate && drags_out;
  w.input.drag_threshold = h.drag_threshold.value_or(press::kDragThreshold);
  capture(w.input, w.motion, w.layout, w.paint, *t, x, y, count);
  if (h.on_drag && !w.input.press_flags.drag_out_armed)
    w.requests.actions.push(
        action::kind::Drag{n.path, drag_of(w, *w.input.pressed, *t, {x, y}, el::Phase::Down)});
}

// Starts a press in a text input: it works out the click count, queues the step with its position,
// and captures the input.
void press_input(WindowState& w, std::uint32_t j, float x, float y) {
  const types::Node& n = w.layout.nodes[j];
  const bool shift = w.input.held.shift;
  std::uint8_t count = 1;
  if (shift) {
    // An extending press counts as a single click and forgets the last one, so the next plain
    // press starts again at 1.
    w.input.input_click.last.reset();
  } else {
    const std::optional<input_click::Click>& last = w.input.input_click.last;
    if (last && last->key == n.path &&
        press::near(last->time, last->position, w.motion.now, {x, y},
                    w.input.double_click_interval))
      count = static_cast<std::uint8_t>(std::min(last->count + 1, 3));
    // The stored time and place are renewed on each plain press, so the interval runs between
    // neighbouring clicks. The count stops at 3: a quick fourth press gives min(3 + 1, 3) = 3.
    w.input.input_click.last = input_click::Click{n.path, w.motion.now, {x, y}, count};
  }
  // This flag sends later movement to the text input part of `move_pointer`.
  w.input.input_click.pressed = true;
  using Kind = input_click::Step::Kind;
  w.input.input_click.pending.emplace_back(
      n.path, input_click::Step{shift ? Kind::ExtendingPress : Kind::Press, count});
  const std::array<float, 2> local = to_local(w.layout, w.paint, j, {x, y});
  w.requests.actions.push(
      action::kind::InputClick{n.path, local[0] - n.padding.left, local[1] - n.padding.top});
  w.input.press_flags.drag_out_armed = false;
  capture(w.input, w.motion, w.layout, w.paint, j, x, y, count);
}

void pointer_up(WindowState& w, float x, float y) {
  if (w.input.pressed && w.input.pressed->button != Button::Primary) {
    w.input.pointer = std::array<float, 2>{x, y};
    return;
  }
  release_capture(w, x, y);
}

void release_capture(WindowState& w, float x, float y) {
  // Saved because `move_pointer` clears the flag when the release point is inside the window, and
  // the leave must still be completed at the end.
  const bool left = w.input.press_flags.left_while_pressed;
  // Disarmed before the move below, so that a jump to the release point cannot start a platform
  // drag on the way out.
  w.input.press_flags.drag_out_armed = false;
  move_pointer(w, x, y,
               !w.input.pointer || (*w.input.pointer)[0] != x || (*w.input.pointer)[1] != y);
  // This must be worked out before `selecting` is cleared. A movement that selected text is not
  // also a click, so it holds back the press action further down.
  bool made_selection = false;
  if (w.input.held.selecting && w.input.press_flags.moved)
    made_selection = !selectable::selection_ranges(selectable::parts_of(w)).empty();
  w.input.held.selecting = false;
  const bool input_drag = w.input.input_click.end_press();
  w.input.press_repeat.reset();
  // The press is taken out before hover is refreshed, so the refresh already sees the button as
  // released.
  std::optional<InputState::Pressed> c = std::exchange(w.input.pressed, std::nullopt);
  if (c) {
    refresh_hover_within(w);
    const bool double_press = std::exchange(w.input.press_flags.double_press, false);
    if (w.input.press_flags.moved) w.input.press_clicks.clear();
    std::optional<std::uint32_t> at;
    // After a drag in a text input no element is looked up, so neither a drag end nor a click is
    // queued. The same happens if the captured element has gone.
    if (!input_drag) {
      for (std::uint32_t i = 0; i < w.layout.nodes.size() && !at; ++i)
        if (w.layout.nodes[i].path == c->key && !subtree_exiting(w.motion, w.layout, i)) at = i;
    }
    if (at) {
      const el::handler_set::Handlers& h = *w.layout.nodes[*at].handlers;
      if (h.on_drag && !(w.input.drag_out_gate && drag_out_source(w.layout, *at))) {
        // The drag's end is queued ahead of the link and press actions, so a handler for dragging
        // finishes before the click is handled.
        el::Drag d = drag_of(w, *c, *at, {x, y}, el::Phase::Up);
        d.cancelled = false;
        w.requests.actions.push(action::kind::Drag{c->key, d, 0, c->button, c->code});
      }
      const bool over = w.input.press_flags.over;
      // A link fires if the release is on the same link of the same element as the press. The
      // stored link is used up whether or not it fires.
      if (const auto link = std::exchange(w.input.pressed_link, std::nullopt);
          link && link->first == c->key && over &&
          link_at(w.layout, w.paint, *at, x, y) == link->second)
        w.requests.actions.push(action::kind::Link{c->key, link->second});
      if (h.on_press && over && !made_selection)
        w.requests.actions.push(action::kind::Press{c->key, c->button, c->code});
      // Both clicks of a pair must be short as well as close together. With an interval of 0.5 s,
      // a press held for 0.7 s neither completes a double press nor counts as the first half of
      // one.
      if (!w.input.press_flags.moved && h.on_double_press && c->button == Button::Primary &&
          w.motion.now - w.input.press_flags.time <= w.input.double_click_interval && over) {
        if (double_press) {
          w.requests.actions.push(action::kind::DoublePress{c->key});
        } else {
          w.input.last_press =
              press::LastPress{c->key, w.input.press_flags.time, w.input.press_flags.point};
        }
      }
    }
    w.input.press_flags.over = false;
  }
  w.input.press_flags.left_while_pressed = left;
  // With the secondary button still held the leave keeps waiting. Otherwise it happens now, if one
  // was noted during the press or the release itself is outside the window.
  if (!w.input.secondary_pressed) {
    const bool was_left = std::exchange(w.input.press_flags.left_while_pressed, false);
    if (was_left || (w.input.pointer && outside_window(*w.input.pointer, w.layout.viewport)))
      pointer_leave(w);
  }
}

void cancel_pointer(WindowState& w) {
  // The drag is cancelled first, while the captured press it belongs to still exists.
  cancel_drag(w);
  if (w.requests.drag_out) {
    w.requests.actions.push(
        action::kind::DragEnd{std::exchange(w.requests.drag_out, std::nullopt)->start.key,
                              drag_out::DragOutcome::Cancelled});
  }
  w.input.press_flags.drag_out_armed = false;
  w.input.held.selecting = false;
  w.input.input_click.clear();
  w.input.input_click.pressed = false;
  w.input.press_repeat.reset();
  w.input.pressed.reset();
  w.input.secondary_pressed.reset();
  w.input.press_flags.over = false;
  // Both presses are already cleared here, so the pointer is really forgotten rather than marked
  // as having left during a press.
  pointer_leave(w);
  // A file drag over the window leaves; its leave clears the hovered drop target.
  drag_files_leave(w);
}

void arm_press_repeat(InputState& input, MotionState& motion, RequestState& requests,
                      std::string key, const el::tx::Duration& delay) {
  if (!input.pressed || input.pressed->key != key) return;
  // Whole seconds and nanoseconds are joined on the frame clock: at time 10, a delay of 0 s and
  // 250,000,000 ns is due at 10.25. There is one slot, so arming again replaces an earlier repeat.
  const double due =
      motion.now + static_cast<double>(delay.seconds) + static_cast<double>(delay.nanos) / 1e9;
  input.press_repeat.emplace(std::move(key), due);
  // The wake makes sure time is checked again at the due moment even if no input arrives.
  requests.pending_wakes.schedule_from({delay}, motion.now);
}

void fire_press_repeat(WindowState& w) {
  // The small tolerance absorbs rounding in the clock: a repeat due at 10.25 already fires at
  // 10.2499995 instead of waiting for another frame.
  if (!w.input.press_repeat || !(w.motion.now + 1e-6 >= w.input.press_repeat->second)) return;
  // The slot is emptied before the checks, so a repeat fires once and must be armed again to go
  // on. One whose press has ended or moved to another element is dropped.
  std::string key = std::exchange(w.input.press_repeat, std::nullopt)->first;
  if (!w.input.pressed || w.input.pressed->key != key) return;
  std::optional<std::uint32_t> at;
  for (std::uint32_t i = 0; i < w.layout.nodes.size() && !at; ++i)
    if (w.layout.nodes[i].path == key && !subtree_exiting(w.motion, w.layout, i)) at = i;
  if (!at) return;
  // If the pointer's place is unknown, the place of the press stands in.
  const std::array<float, 2> p = w.input.pointer.value_or(w.input.pressed->position);
  w.requests.actions.push(action::kind::PressRepeat{
      std::move(key), drag_of(w, *w.input.pressed, *at, p, el::Phase::Move), 0,
      w.input.pressed->button, w.input.pressed->code});
}

// ---- Hooks of the parts that build on the press ----

}  // namespace quarl::runtime
