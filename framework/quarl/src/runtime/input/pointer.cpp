// The pointer between a press and its release and while no button is held: motion watchers,
// drags of elements, selections and text inputs, the pointer leaving, cancelling a drag, and the
// cursor shape for where the pointer is.
#include "runtime/input/pointer.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "cursor/cursor.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "runtime/input/action.h"
#include "runtime/input/click.h"
#include "runtime/paint/inherit.h"
#include "runtime/paint/regions.h"
#include "runtime/paint/turn.h"
#include "runtime/selection/drag.h"
#include "runtime/selection/model.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"

namespace quarl::runtime {
namespace pointer {

// The topmost hit-list entry containing the point, whatever its node takes.
std::optional<std::uint32_t> hit_node(const WindowState& rt, float x, float y) {
  const bool turned = !rt.turns.empty();
  for (std::size_t k = rt.hit_list.size(); k-- > 0;) {
    const paint::HitEntry& e = rt.hit_list[k];
    const quarl::Edges r{e.min[0], e.min[1], e.max[0], e.max[1]};
    const bool in = turned ? rt.hit_contains_turned(e.id, r, x, y)
                           : r.left <= x && x < r.right && r.top <= y && y < r.bottom;
    if (!in) continue;
    const auto found = rt.index_of_id.find(e.id.value);
    if (found == rt.index_of_id.end() || found->second >= rt.nodes.size()) return std::nullopt;
    return found->second;
  }
  return std::nullopt;
}

el::Drag drag_of(const WindowState& rt, const InputState::Pressed& c, std::uint32_t i,
                 std::array<float, 2> p, el::Phase phase) {
  const std::array<float, 2> local = rt.to_local(i, p);
  el::Drag d;
  d.screen = rt.screen_point(p);
  d.local = {local[0], local[1]};
  d.size = {c.size[0], c.size[1]};
  d.start = {c.start[0], c.start[1]};
  d.delta = {p[0] - c.position[0], p[1] - c.position[1]};
  d.value = c.value;
  d.clicks = c.clicks;
  d.window = {p[0], p[1]};
  d.cancelled = c.cancelled;
  d.phase = phase;
  return d;
}

}  // namespace pointer

namespace {

bool entry_holds(const WindowState& rt, const paint::HitEntry& e, float x, float y) {
  return rt.hit_contains_turned(e.id, {e.min[0], e.min[1], e.max[0], e.max[1]}, x, y);
}

}  // namespace

void WindowState::move_pointer(float x, float y, bool deliver) {
  const bool moved = !pointer || (*pointer)[0] != x || (*pointer)[1] != y;
  if (moved) {
    press_flags.just_pressed = false;
    if (!hold_released && layout_in_motion()) hold_released = true;
    hover_hold = false;
  }
  pointer = std::array<float, 2>{x, y};
  if (x >= 0 && x < viewport[0] && y >= 0 && y < viewport[1])
    press_flags.left_while_pressed = false;

  // Every element under the point that watches motion hears it, the lowest first.
  for (const paint::HitEntry& e : hit_list) {
    if (!entry_holds(*this, e, x, y)) continue;
    const auto found = index_of_id.find(e.id.value);
    if (found == index_of_id.end() || found->second >= nodes.size()) continue;
    const types::Node& n = nodes[found->second];
    if (!n.handlers->on_pointer_move_local) continue;
    const std::array<float, 2> local = to_local(found->second, {x, y});
    actions.push(action::kind::PointerMoveLocal{n.path, {local[0], local[1], x, y}});
  }
  refresh_hover(x, y);

  if (!pressed || pressed->button != Button::Primary) return;
  const float dx = x - press_flags.point[0], dy = y - press_flags.point[1];
  if (press_flags.drag_out_armed && dx * dx + dy * dy > drag_threshold * drag_threshold) {
    press_flags.drag_out_armed = false;
    if (start_drag_out()) return;
  }
  if (std::abs(dx) > press::kSlop || std::abs(dy) > press::kSlop) press_flags.moved = true;
  if (held.selecting) selectable::drag_selection(*this, x, y);

  if (!input_click.pressed) {
    const std::optional<std::uint32_t> at = node(pressed->key);
    if (!at) return;
    const el::handler_set::Handlers& h = *nodes[*at].handlers;
    const bool phases = h.on_drag && !(drag_out_gate && drag_out_source(*at));
    if (moved) {
      if (press_flags.scrolled_away) {
        press_flags.over = false;
      } else {
        bool any = false, over = false;
        for (const paint::HitEntry& e : hit_list) {
          if (e.id.value != nodes[*at].id.value) continue;
          any = true;
          over = over || entry_holds(*this, e, x, y);
        }
        press_flags.over = any ? over : node_contains(*at, x, y);
      }
    }
    if (phases && deliver)
      actions.push(action::kind::Drag{
          pressed->key, pointer::drag_of(*this, *pressed, *at, {x, y}, el::Phase::Move), 0,
          pressed->button, pressed->code});
    return;
  }

  // A text input's drag.
  if (!deliver) return;
  if (std::abs(dx) > press::kSlop || std::abs(dy) > press::kSlop) input_click.clear_last();
  std::optional<std::uint32_t> input;
  for (std::uint32_t i = 0; i < nodes.size() && !input; ++i)
    if (nodes[i].path == pressed->key && !subtree_exiting(i) && nodes[i].input) input = i;
  if (!input) {
    input_click.drop_drag();
    return;
  }
  const types::Node& n = nodes[*input];
  input_click.pending.emplace_back(n.path, input_click::Step{input_click::Step::Kind::Drag, 1});
  const std::array<float, 2> local = to_local(*input, {x, y});
  actions.push(
      action::kind::InputClick{n.path, local[0] - n.padding.left, local[1] - n.padding.top});
}

bool WindowState::start_drag_out() {
  const std::optional<std::uint32_t> at = node(pressed->key);
  if (!at || !nodes[*at].handlers->drag_out) return false;
  const el::handler_set::Handlers::DragOutSource source = nodes[*at].handlers->drag_out;
  states::States st = handler_states();
  std::optional<drag_out::DragItem> item = source(st);
  // Nothing to carry: the press goes on as an ordinary one.
  if (!item || !item->draggable()) return false;
  const types::Node& n = nodes[*at];
  drag_out::Pending pending;
  pending.start.key = n.path;
  pending.start.item = std::move(*item);
  pending.start.rect = {n.rect.x, n.rect.y, n.rect.w, n.rect.h};
  pending.start.pointer = press_flags.point;
  const quarl::Edges clip =
      inherited.size() == nodes.size()
          ? turn::screen_clip_of(std::optional<std::size_t>(*at), inherited, turns)
          : render::kUnclipped;
  const float k = scale > 0 ? scale : 1;
  const float x0 = std::fmax(n.rect.x, clip.left / k), y0 = std::fmax(n.rect.y, clip.top / k);
  const float x1 = std::fmin(n.rect.x + n.rect.w, clip.right / k);
  const float y1 = std::fmin(n.rect.y + n.rect.h, clip.bottom / k);
  pending.start.visible_rect = {x0, y0, std::fmax(0.0f, x1 - x0), std::fmax(0.0f, y1 - y0)};
  log_input_line("drag-out " + n.path);
  // One the host never took ends before the new one starts.
  if (drag_out)
    actions.push(action::kind::DragEnd{std::exchange(drag_out, std::nullopt)->start.key,
                                       drag_out::DragOutcome::Cancelled});
  actions.push(action::kind::DragStart{n.path});
  drag_out = std::move(pending);
  // The platform owns the drag now: the press makes no click and no further drag phases.
  pressed.reset();
  press_flags.over = false;
  pointer_leave();
  return true;
}

void WindowState::pointer_leave() {
  wheel_lost();
  if (pressed || secondary_pressed) {
    press_flags.left_while_pressed = true;
    return;
  }
  pointer.reset();
  hovered.reset();
  press_flags.left_while_pressed = false;
  refresh_hover_within();
}

bool WindowState::cancel_drag() {
  if (!pressed || input_click.pressed) return false;
  const std::optional<std::uint32_t> at = node(pressed->key);
  if (!at || !nodes[*at].handlers->on_drag || (drag_out_gate && drag_out_source(*at))) return false;
  Pressed c = *std::exchange(pressed, std::nullopt);
  c.cancelled = true;
  actions.push(action::kind::Drag{
      c.key, pointer::drag_of(*this, c, *at, pointer.value_or(c.position), el::Phase::Up), 0,
      c.button, c.code});
  press_repeat.reset();
  press_flags.over = press_flags.double_press = press_flags.drag_out_armed = false;
  held.selecting = false;
  return true;
}

cursor::Cursor WindowState::cursor() const {
  using cursor::CursorKind;
  if (!pointer) return CursorKind::Default;
  const auto [x, y] = *pointer;
  if (!(x >= 0 && x < viewport[0] && y >= 0 && y < viewport[1])) return CursorKind::Default;
  std::optional<std::uint32_t> target;
  if (!pressed) {
    if (hover_hold && !secondary_pressed && hovered) {
      if (const auto [live, at] = hover_live(hovered->key); live) target = at;
    }
    if (!target) {
      const std::optional<std::uint32_t> top = top_target(x, y);
      target = top && selectable_text(*top) ? top : primary_target(x, y);
    }
  } else if (held.selecting) {
    if (const auto anchor = selectable::selection_holder_end(selectable::parts_of(*this));
        anchor && !anchor->offscreen())
      target = anchor->node;
  } else if (const std::optional<std::uint32_t> at = node(pressed->key);
             at && !input_blocked(*at)) {
    target = at;
  }
  if (!target) return CursorKind::Default;
  const types::Node& t = nodes[*target];
  if (!t.handlers->cursor && (t.input || t.role == "textbox")) return CursorKind::Text;
  if (!t.input && selectable_text(*target) && !held.selecting && link_at(*target, x, y))
    return CursorKind::Pointer;
  for (std::optional<std::uint32_t> at = target; at; at = nodes[*at].parent) {
    if (const std::optional<cursor::Cursor>& own = nodes[*at].handlers->cursor) return *own;
  }
  return CursorKind::Default;
}

}  // namespace quarl::runtime
