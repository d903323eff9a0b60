// The primary press, its capture and its release; the press repeat; cancelling every pointer
// interaction. What later parts of pointer routing add (motion, hover, tips, selection by the
// pointer, links, drag-out) is reached through the small hooks at the end, which answer "nothing".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "playground/widths.h"
#include "quarl_base/numeric.h"
#include "runtime/input/action.h"
#include "runtime/input/click.h"
#include "runtime/input/pointer.h"
#include "runtime/requests/playground_host.h"
#include "runtime/selection/drag.h"
#include "runtime/selection/model.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/selection.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"

namespace quarl::runtime::pointer {

bool outside_window(std::array<float, 2> p, std::array<float, 2> size) {
  return !(p[0] >= 0 && p[1] >= 0 && p[0] < size[0] && p[1] < size[1]);
}

}  // namespace quarl::runtime::pointer

namespace quarl::runtime {
namespace {

using pointer::drag_of;
using pointer::outside_window;

std::int32_t screen_axis(float window, float scale, std::int32_t origin) {
  const std::int64_t at = quarl::saturate<std::int32_t>(quarl::round_half_away(window * scale));
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(at + origin, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> WindowState::screen_point(
    std::array<float, 2> p) const {
  if (!screen_origin) return std::nullopt;
  return std::pair(screen_axis(p[0], scale, (*screen_origin)[0]),
                   screen_axis(p[1], scale, (*screen_origin)[1]));
}

void WindowState::press_bookkeeping(float x, float y) {
  pointer = std::array<float, 2>{x, y};
  if (!hold_released && layout_in_motion()) hold_released = true;
  hover_hold = false;
  focus_ring = false;
  suppress_tip();
}

void WindowState::suppress_tip() {
  if (help.kind == help::Kind::None && !help.shown) return;
  help.dismissed = true;
  help.shown.reset();
}

void WindowState::give_region(playground_host::Region region) {
  if (!browser) return;
  browser->see_focus(focus);
  if (std::exchange(browser->region, region) != region) dirty = true;
}

void WindowState::capture(std::uint32_t i, float x, float y, std::uint32_t clicks) {
  Pressed c;
  c.key = nodes[i].path;
  c.position = {x, y};
  c.time = now;
  c.screen = screen_point({x, y});
  c.local = c.start = to_local(i, {x, y});
  const Rect box = i < drawn_boxes.size() ? drawn_boxes[i] : nodes[i].rect;
  c.size = {box.w, box.h};
  c.clicks = clicks;
  pressed = std::move(c);
  press_flags.over = true;
}

std::optional<std::uint32_t> WindowState::focus_owner(std::uint32_t t) const {
  const types::Node& n = nodes[t];
  if ((n.focus && n.focus->focusable) || selectable_text(t) || !n.parent) return std::nullopt;
  for (std::optional<std::uint32_t> at = n.parent; at && !input_blocked(*at);
       at = nodes[*at].parent) {
    const types::Node& a = nodes[*at];
    const bool takes =
        a.focus && a.focus->on_key && (a.focus->focusable || (a.input && a.input->on_edit));
    if (takes && reachable(*at)) return at;
  }
  return std::nullopt;
}

bool WindowState::keeps_on_press(std::uint32_t t, bool selection_only) const {
  for (std::optional<std::uint32_t> at = t; at && !input_blocked(*at); at = nodes[*at].parent) {
    const Rc<el::focus::FocusSpec>& f = nodes[*at].focus;
    if (f && (f->keeps_selection || (!selection_only && f->keeps_focus))) return true;
  }
  return false;
}

void WindowState::pointer_down(float x, float y) {
  if (pressed && pressed->button != Button::Primary) {
    pointer = std::array<float, 2>{x, y};
    return;
  }
  if (drag_out)
    actions.push(action::kind::DragEnd{std::exchange(drag_out, std::nullopt)->start.key,
                                       drag_out::DragOutcome::Cancelled});
  titlebar.press_outcome.reset();
  press_bookkeeping(x, y);
  std::erase_if(hover_delays, [](const auto& d) { return std::get<1>(d); });
  press_flags.just_pressed = true;
  const std::optional<std::uint32_t> t = primary_target(x, y);
  const std::optional<std::uint32_t> j = t ? textbox_input(*t) : std::nullopt;
  if (!t || (!nodes[*t].input && !j)) input_click.clear();

  if (modal_index && (!t || input_blocked(*t))) {
    const types::Node& root = nodes[*modal_index];
    if (root.handlers->dismiss_mode == 1) actions.push(action::kind::Dismiss{root.path});
    return;
  }

  if (browser && browser->open()) {
    const auto [sidebar, side] = playground::widths::clamp_pair(
        browser->widths().first, browser->widths().second, viewport[0]);
    using playground_host::Region;
    give_region(x < sidebar + 1           ? Region::List
                : x >= viewport[0] - side ? Region::Side
                                          : Region::Stage);
  }

  // Text selection by the pointer.
  if (!t || !keeps_on_press(*t, true)) {
    const std::optional<std::uint32_t> s = top_target(x, y);
    const std::optional<std::uint32_t> index =
        s && selectable_text(*s) && !link_at(*s, x, y) ? text_index_at(*s, x, y) : std::nullopt;
    if (index) {
      select_from_press(*s, *index, x, y);
    } else {
      selectable::clear_held(held);
      selectable::sync_selection_pins(*this);
      held.last_press.reset();
    }
  }

  if (!t) {
    titlebar.press_empty(now, x, y, double_click_interval);
    if (focus) actions.push(action::kind::Blur{});
    return;
  }
  const types::Node& n = nodes[*t];
  const el::handler_set::Handlers& h = *n.handlers;
  const bool drags_out = drag_out_source(*t);
  if (h.on_drag || drags_out) held.selecting = false;
  const std::optional<std::uint64_t> link = link_at(*t, x, y);
  pressed_link.reset();
  if (link) pressed_link.emplace(n.path, *link);
  const std::optional<press::LastPress> taken = std::exchange(last_press, std::nullopt);

  if (n.titlebar_region && !h.on_press && !h.on_double_press && !h.on_drag && !drags_out && !j) {
    titlebar.press_region(now, x, y, double_click_interval);
    if (focus) actions.push(action::kind::Blur{});
    return;
  }

  press_flags.point = {x, y};
  const std::uint32_t count = press_clicks.press(n.path, now, x, y, double_click_interval);
  press_flags.double_press =
      h.on_double_press && taken && taken->key == n.path &&
      press::near(taken->time, taken->point, now, {x, y}, double_click_interval);
  press_flags.time = now;
  press_flags.moved = false;
  press_flags.scrolled_away = false;

  if (j) {
    press_input(*j, x, y);
    return;
  }

  if (!link) {
    bool queued = false;
    if (!keeps_on_press(*t, true)) {
      if (n.focus && n.focus->focusable && !selectable_text(*t)) {
        actions.push(action::kind::Focus{n.path});
        queued = true;
      } else if (const std::optional<std::uint32_t> owner = focus_owner(*t)) {
        actions.push(action::kind::Focus{nodes[*owner].path});
        queued = true;
      }
    }
    bool in_input = false;
    for (std::optional<std::uint32_t> at = n.parent; at && !in_input; at = nodes[*at].parent)
      in_input = textbox_input(*at).has_value();
    if (!queued && !keeps_on_press(*t, false) && !in_input && focus)
      actions.push(action::kind::Blur{});
  }

  press_flags.drag_out_armed = drag_out_gate && drags_out;
  drag_threshold = h.drag_threshold.value_or(press::kDragThreshold);
  capture(*t, x, y, count);
  if (h.on_drag && !press_flags.drag_out_armed)
    actions.push(action::kind::Drag{n.path, drag_of(*this, *pressed, *t, {x, y}, el::Phase::Down)});
}

void WindowState::press_input(std::uint32_t j, float x, float y) {
  const types::Node& n = nodes[j];
  const bool shift = held.shift;
  std::uint8_t count = 1;
  if (shift) {
    input_click.last.reset();
  } else {
    const std::optional<input_click::Click>& last = input_click.last;
    if (last && last->key == n.path &&
        press::near(last->time, last->position, now, {x, y}, double_click_interval))
      count = static_cast<std::uint8_t>(std::min(last->count + 1, 3));
    input_click.last = input_click::Click{n.path, now, {x, y}, count};
  }
  input_click.pressed = true;
  using Kind = input_click::Step::Kind;
  input_click.pending.emplace_back(
      n.path, input_click::Step{shift ? Kind::ExtendingPress : Kind::Press, count});
  const std::array<float, 2> local = to_local(j, {x, y});
  actions.push(
      action::kind::InputClick{n.path, local[0] - n.padding.left, local[1] - n.padding.top});
  press_flags.drag_out_armed = false;
  capture(j, x, y, count);
}

void WindowState::pointer_up(float x, float y) {
  if (pressed && pressed->button != Button::Primary) {
    pointer = std::array<float, 2>{x, y};
    return;
  }
  release_capture(x, y);
}

void WindowState::release_capture(float x, float y) {
  const bool left = press_flags.left_while_pressed;
  press_flags.drag_out_armed = false;
  move_pointer(x, y, !pointer || (*pointer)[0] != x || (*pointer)[1] != y);
  bool made_selection = false;
  if (held.selecting && press_flags.moved) made_selection = !selection_ranges().empty();
  held.selecting = false;
  const bool input_drag = input_click.end_press();
  press_repeat.reset();
  std::optional<Pressed> c = std::exchange(pressed, std::nullopt);
  if (c) {
    refresh_hover_within();
    const bool double_press = std::exchange(press_flags.double_press, false);
    if (press_flags.moved) press_clicks.clear();
    std::optional<std::uint32_t> at;
    if (!input_drag) {
      for (std::uint32_t i = 0; i < nodes.size() && !at; ++i)
        if (nodes[i].path == c->key && !subtree_exiting(i)) at = i;
    }
    if (at) {
      const el::handler_set::Handlers& h = *nodes[*at].handlers;
      if (h.on_drag && !(drag_out_gate && drag_out_source(*at))) {
        el::Drag d = drag_of(*this, *c, *at, {x, y}, el::Phase::Up);
        d.cancelled = false;
        actions.push(action::kind::Drag{c->key, d, 0, c->button, c->code});
      }
      const bool over = press_flags.over;
      if (const auto link = std::exchange(pressed_link, std::nullopt);
          link && link->first == c->key && over && link_at(*at, x, y) == link->second)
        actions.push(action::kind::Link{c->key, link->second});
      if (h.on_press && over && !made_selection)
        actions.push(action::kind::Press{c->key, c->button, c->code});
      if (!press_flags.moved && h.on_double_press && c->button == Button::Primary &&
          now - press_flags.time <= double_click_interval && over) {
        if (double_press) {
          actions.push(action::kind::DoublePress{c->key});
        } else {
          last_press = press::LastPress{c->key, press_flags.time, press_flags.point};
        }
      }
    }
    press_flags.over = false;
  }
  press_flags.left_while_pressed = left;
  if (!secondary_pressed) {
    const bool was_left = std::exchange(press_flags.left_while_pressed, false);
    if (was_left || (pointer && outside_window(*pointer, viewport))) pointer_leave();
  }
}

void WindowState::cancel_pointer() {
  cancel_drag();
  if (drag_out) {
    actions.push(action::kind::DragEnd{std::exchange(drag_out, std::nullopt)->start.key,
                                       drag_out::DragOutcome::Cancelled});
  }
  press_flags.drag_out_armed = false;
  held.selecting = false;
  input_click.clear();
  input_click.pressed = false;
  press_repeat.reset();
  pressed.reset();
  secondary_pressed.reset();
  press_flags.over = false;
  pointer_leave();
  // A file drag over the window leaves; its leave clears the hovered drop target.
  drag_files_leave();
}

void WindowState::arm_press_repeat(std::string key, const el::tx::Duration& delay) {
  if (!pressed || pressed->key != key) return;
  const double due =
      now + static_cast<double>(delay.seconds) + static_cast<double>(delay.nanos) / 1e9;
  press_repeat.emplace(std::move(key), due);
  pending_wakes.schedule_from({delay}, now);
}

void WindowState::fire_press_repeat() {
  if (!press_repeat || !(now + 1e-6 >= press_repeat->second)) return;
  std::string key = std::exchange(press_repeat, std::nullopt)->first;
  if (!pressed || pressed->key != key) return;
  std::optional<std::uint32_t> at;
  for (std::uint32_t i = 0; i < nodes.size() && !at; ++i)
    if (nodes[i].path == key && !subtree_exiting(i)) at = i;
  if (!at) return;
  const std::array<float, 2> p = pointer.value_or(pressed->position);
  actions.push(action::kind::PressRepeat{std::move(key),
                                         drag_of(*this, *pressed, *at, p, el::Phase::Move), 0,
                                         pressed->button, pressed->code});
}

// ---- Hooks of the parts that build on the press ----

bool WindowState::drag_out_source(std::uint32_t i) const {
  return static_cast<bool>(nodes[i].handlers->drag_out);
}

}  // namespace quarl::runtime
