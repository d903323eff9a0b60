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
#include "runtime/input/pointer.h"
#include "runtime/selection/drag.h"
#include "runtime/selection/model.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/input_click.h"
#include "runtime/state/playground_host.h"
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
  if (!input.screen_origin) return std::nullopt;
  return std::pair(screen_axis(p[0], layout.scale, (*input.screen_origin)[0]),
                   screen_axis(p[1], layout.scale, (*input.screen_origin)[1]));
}

void WindowState::press_bookkeeping(float x, float y) {
  input.pointer = std::array<float, 2>{x, y};
  if (!input.hold_released && layout_in_motion()) input.hold_released = true;
  input.hover_hold = false;
  input.focus_ring = false;
  suppress_tip();
}

void WindowState::suppress_tip() {
  if (input.help.kind == help::Kind::None && !input.help.shown) return;
  input.help.dismissed = true;
  input.help.shown.reset();
}

void WindowState::give_region(playground_host::Region region) {
  if (!playground.browser) return;
  playground.browser->see_focus(input.focus);
  if (std::exchange(playground.browser->region, region) != region) dirty = true;
}

void WindowState::capture(std::uint32_t i, float x, float y, std::uint32_t clicks) {
  InputState::Pressed c;
  c.key = layout.nodes[i].path;
  c.position = {x, y};
  c.time = motion.now;
  c.screen = screen_point({x, y});
  c.local = c.start = to_local(i, {x, y});
  const Rect box = i < paint.drawn_boxes.size() ? paint.drawn_boxes[i] : layout.nodes[i].rect;
  c.size = {box.w, box.h};
  c.clicks = clicks;
  input.pressed = std::move(c);
  input.press_flags.over = true;
}

std::optional<std::uint32_t> WindowState::focus_owner(std::uint32_t t) const {
  const types::Node& n = layout.nodes[t];
  if ((n.focus && n.focus->focusable) || selectable_text(t) || !n.parent) return std::nullopt;
  for (std::optional<std::uint32_t> at = n.parent; at && !input_blocked(*at);
       at = layout.nodes[*at].parent) {
    const types::Node& a = layout.nodes[*at];
    const bool takes =
        a.focus && a.focus->on_key && (a.focus->focusable || (a.input && a.input->on_edit));
    if (takes && reachable(*at)) return at;
  }
  return std::nullopt;
}

bool WindowState::keeps_on_press(std::uint32_t t, bool selection_only) const {
  for (std::optional<std::uint32_t> at = t; at && !input_blocked(*at);
       at = layout.nodes[*at].parent) {
    const Rc<el::focus::FocusSpec>& f = layout.nodes[*at].focus;
    if (f && (f->keeps_selection || (!selection_only && f->keeps_focus))) return true;
  }
  return false;
}

void WindowState::pointer_down(float x, float y) {
  if (input.pressed && input.pressed->button != Button::Primary) {
    input.pointer = std::array<float, 2>{x, y};
    return;
  }
  if (requests.drag_out)
    requests.actions.push(
        action::kind::DragEnd{std::exchange(requests.drag_out, std::nullopt)->start.key,
                              drag_out::DragOutcome::Cancelled});
  requests.titlebar.press_outcome.reset();
  press_bookkeeping(x, y);
  std::erase_if(input.hover_delays, [](const auto& d) { return std::get<1>(d); });
  input.press_flags.just_pressed = true;
  const std::optional<std::uint32_t> t = primary_target(x, y);
  const std::optional<std::uint32_t> j = t ? textbox_input(*t) : std::nullopt;
  if (!t || (!layout.nodes[*t].input && !j)) input.input_click.clear();

  if (input.modal_index && (!t || input_blocked(*t))) {
    const types::Node& root = layout.nodes[*input.modal_index];
    if (root.handlers->dismiss_mode == 1) requests.actions.push(action::kind::Dismiss{root.path});
    return;
  }

  if (playground.browser && playground.browser->open()) {
    const auto [sidebar, side] =
        playground::widths::clamp_pair(playground.browser->widths().first,
                                       playground.browser->widths().second, layout.viewport[0]);
    using playground_host::Region;
    give_region(x < sidebar + 1                  ? Region::List
                : x >= layout.viewport[0] - side ? Region::Side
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
      selectable::clear_held(input.held);
      selectable::sync_selection_pins(*this);
      input.held.last_press.reset();
    }
  }

  if (!t) {
    requests.titlebar.press_empty(motion.now, x, y, input.double_click_interval);
    if (input.focus) requests.actions.push(action::kind::Blur{});
    return;
  }
  const types::Node& n = layout.nodes[*t];
  const el::handler_set::Handlers& h = *n.handlers;
  const bool drags_out = drag_out_source(*t);
  if (h.on_drag || drags_out) input.held.selecting = false;
  const std::optional<std::uint64_t> link = link_at(*t, x, y);
  input.pressed_link.reset();
  if (link) input.pressed_link.emplace(n.path, *link);
  const std::optional<press::LastPress> taken = std::exchange(input.last_press, std::nullopt);

  if (n.titlebar_region && !h.on_press && !h.on_double_press && !h.on_drag && !drags_out && !j) {
    requests.titlebar.press_region(motion.now, x, y, input.double_click_interval);
    if (input.focus) requests.actions.push(action::kind::Blur{});
    return;
  }

  input.press_flags.point = {x, y};
  const std::uint32_t count =
      input.press_clicks.press(n.path, motion.now, x, y, input.double_click_interval);
  input.press_flags.double_press =
      h.on_double_press && taken && taken->key == n.path &&
      press::near(taken->time, taken->point, motion.now, {x, y}, input.double_click_interval);
  input.press_flags.time = motion.now;
  input.press_flags.moved = false;
  input.press_flags.scrolled_away = false;

  if (j) {
    press_input(*j, x, y);
    return;
  }

  if (!link) {
    bool queued = false;
    if (!keeps_on_press(*t, true)) {
      if (n.focus && n.focus->focusable && !selectable_text(*t)) {
        requests.actions.push(action::kind::Focus{n.path});
        queued = true;
      } else if (const std::optional<std::uint32_t> owner = focus_owner(*t)) {
        requests.actions.push(action::kind::Focus{layout.nodes[*owner].path});
        queued = true;
      }
    }
    bool in_input = false;
    for (std::optional<std::uint32_t> at = n.parent; at && !in_input; at = layout.nodes[*at].parent)
      in_input = textbox_input(*at).has_value();
    if (!queued && !keeps_on_press(*t, false) && !in_input && input.focus)
      requests.actions.push(action::kind::Blur{});
  }

  input.press_flags.drag_out_armed = input.drag_out_gate && drags_out;
  input.drag_threshold = h.drag_threshold.value_or(press::kDragThreshold);
  capture(*t, x, y, count);
  if (h.on_drag && !input.press_flags.drag_out_armed)
    requests.actions.push(
        action::kind::Drag{n.path, drag_of(*this, *input.pressed, *t, {x, y}, el::Phase::Down)});
}

void WindowState::press_input(std::uint32_t j, float x, float y) {
  const types::Node& n = layout.nodes[j];
  const bool shift = input.held.shift;
  std::uint8_t count = 1;
  if (shift) {
    input.input_click.last.reset();
  } else {
    const std::optional<input_click::Click>& last = input.input_click.last;
    if (last && last->key == n.path &&
        press::near(last->time, last->position, motion.now, {x, y}, input.double_click_interval))
      count = static_cast<std::uint8_t>(std::min(last->count + 1, 3));
    input.input_click.last = input_click::Click{n.path, motion.now, {x, y}, count};
  }
  input.input_click.pressed = true;
  using Kind = input_click::Step::Kind;
  input.input_click.pending.emplace_back(
      n.path, input_click::Step{shift ? Kind::ExtendingPress : Kind::Press, count});
  const std::array<float, 2> local = to_local(j, {x, y});
  requests.actions.push(
      action::kind::InputClick{n.path, local[0] - n.padding.left, local[1] - n.padding.top});
  input.press_flags.drag_out_armed = false;
  capture(j, x, y, count);
}

void WindowState::pointer_up(float x, float y) {
  if (input.pressed && input.pressed->button != Button::Primary) {
    input.pointer = std::array<float, 2>{x, y};
    return;
  }
  release_capture(x, y);
}

void WindowState::release_capture(float x, float y) {
  const bool left = input.press_flags.left_while_pressed;
  input.press_flags.drag_out_armed = false;
  move_pointer(x, y, !input.pointer || (*input.pointer)[0] != x || (*input.pointer)[1] != y);
  bool made_selection = false;
  if (input.held.selecting && input.press_flags.moved) made_selection = !selection_ranges().empty();
  input.held.selecting = false;
  const bool input_drag = input.input_click.end_press();
  input.press_repeat.reset();
  std::optional<InputState::Pressed> c = std::exchange(input.pressed, std::nullopt);
  if (c) {
    refresh_hover_within();
    const bool double_press = std::exchange(input.press_flags.double_press, false);
    if (input.press_flags.moved) input.press_clicks.clear();
    std::optional<std::uint32_t> at;
    if (!input_drag) {
      for (std::uint32_t i = 0; i < layout.nodes.size() && !at; ++i)
        if (layout.nodes[i].path == c->key && !subtree_exiting(i)) at = i;
    }
    if (at) {
      const el::handler_set::Handlers& h = *layout.nodes[*at].handlers;
      if (h.on_drag && !(input.drag_out_gate && drag_out_source(*at))) {
        el::Drag d = drag_of(*this, *c, *at, {x, y}, el::Phase::Up);
        d.cancelled = false;
        requests.actions.push(action::kind::Drag{c->key, d, 0, c->button, c->code});
      }
      const bool over = input.press_flags.over;
      if (const auto link = std::exchange(input.pressed_link, std::nullopt);
          link && link->first == c->key && over && link_at(*at, x, y) == link->second)
        requests.actions.push(action::kind::Link{c->key, link->second});
      if (h.on_press && over && !made_selection)
        requests.actions.push(action::kind::Press{c->key, c->button, c->code});
      if (!input.press_flags.moved && h.on_double_press && c->button == Button::Primary &&
          motion.now - input.press_flags.time <= input.double_click_interval && over) {
        if (double_press) {
          requests.actions.push(action::kind::DoublePress{c->key});
        } else {
          input.last_press =
              press::LastPress{c->key, input.press_flags.time, input.press_flags.point};
        }
      }
    }
    input.press_flags.over = false;
  }
  input.press_flags.left_while_pressed = left;
  if (!input.secondary_pressed) {
    const bool was_left = std::exchange(input.press_flags.left_while_pressed, false);
    if (was_left || (input.pointer && outside_window(*input.pointer, layout.viewport)))
      pointer_leave();
  }
}

void WindowState::cancel_pointer() {
  cancel_drag();
  if (requests.drag_out) {
    requests.actions.push(
        action::kind::DragEnd{std::exchange(requests.drag_out, std::nullopt)->start.key,
                              drag_out::DragOutcome::Cancelled});
  }
  input.press_flags.drag_out_armed = false;
  input.held.selecting = false;
  input.input_click.clear();
  input.input_click.pressed = false;
  input.press_repeat.reset();
  input.pressed.reset();
  input.secondary_pressed.reset();
  input.press_flags.over = false;
  pointer_leave();
  // A file drag over the window leaves; its leave clears the hovered drop target.
  drag_files_leave();
}

void WindowState::arm_press_repeat(std::string key, const el::tx::Duration& delay) {
  if (!input.pressed || input.pressed->key != key) return;
  const double due =
      motion.now + static_cast<double>(delay.seconds) + static_cast<double>(delay.nanos) / 1e9;
  input.press_repeat.emplace(std::move(key), due);
  requests.pending_wakes.schedule_from({delay}, motion.now);
}

void WindowState::fire_press_repeat() {
  if (!input.press_repeat || !(motion.now + 1e-6 >= input.press_repeat->second)) return;
  std::string key = std::exchange(input.press_repeat, std::nullopt)->first;
  if (!input.pressed || input.pressed->key != key) return;
  std::optional<std::uint32_t> at;
  for (std::uint32_t i = 0; i < layout.nodes.size() && !at; ++i)
    if (layout.nodes[i].path == key && !subtree_exiting(i)) at = i;
  if (!at) return;
  const std::array<float, 2> p = input.pointer.value_or(input.pressed->position);
  requests.actions.push(action::kind::PressRepeat{
      std::move(key), drag_of(*this, *input.pressed, *at, p, el::Phase::Move), 0,
      input.pressed->button, input.pressed->code});
}

// ---- Hooks of the parts that build on the press ----

bool WindowState::drag_out_source(std::uint32_t i) const {
  return static_cast<bool>(layout.nodes[i].handlers->drag_out);
}

}  // namespace quarl::runtime
