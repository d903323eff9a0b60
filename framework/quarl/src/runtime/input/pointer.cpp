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
#include "runtime/paint/regions.h"
#include "runtime/selection/drag.h"
#include "runtime/selection/model.h"
#include "runtime/state/action.h"
#include "runtime/state/inherit.h"
#include "runtime/state/input_click.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"

namespace quarl::runtime {
namespace pointer {

// The topmost hit-list entry containing the point, whatever its node takes.
std::optional<std::uint32_t> hit_node(const WindowState& rt, float x, float y) {
  const bool turned = !rt.paint.turns.empty();
  for (std::size_t k = rt.paint.hit_list.size(); k-- > 0;) {
    const paint::HitEntry& e = rt.paint.hit_list[k];
    const quarl::Edges r{e.min[0], e.min[1], e.max[0], e.max[1]};
    const bool in = turned ? rt.hit_contains_turned(e.id, r, x, y)
                           : r.left <= x && x < r.right && r.top <= y && y < r.bottom;
    if (!in) continue;
    const auto found = rt.layout.index_of_id.find(e.id.value);
    if (found == rt.layout.index_of_id.end() || found->second >= rt.layout.nodes.size())
      return std::nullopt;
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
  const bool moved = !input.pointer || (*input.pointer)[0] != x || (*input.pointer)[1] != y;
  if (moved) {
    input.press_flags.just_pressed = false;
    if (!input.hold_released && layout_in_motion()) input.hold_released = true;
    input.hover_hold = false;
  }
  input.pointer = std::array<float, 2>{x, y};
  if (x >= 0 && x < layout.viewport[0] && y >= 0 && y < layout.viewport[1])
    input.press_flags.left_while_pressed = false;

  // Every element under the point that watches motion hears it, the lowest first.
  for (const paint::HitEntry& e : paint.hit_list) {
    if (!entry_holds(*this, e, x, y)) continue;
    const auto found = layout.index_of_id.find(e.id.value);
    if (found == layout.index_of_id.end() || found->second >= layout.nodes.size()) continue;
    const types::Node& n = layout.nodes[found->second];
    if (!n.handlers->on_pointer_move_local) continue;
    const std::array<float, 2> local = to_local(found->second, {x, y});
    requests.actions.push(action::kind::PointerMoveLocal{n.path, {local[0], local[1], x, y}});
  }
  refresh_hover(x, y);

  if (!input.pressed || input.pressed->button != Button::Primary) return;
  const float dx = x - input.press_flags.point[0], dy = y - input.press_flags.point[1];
  if (input.press_flags.drag_out_armed &&
      dx * dx + dy * dy > input.drag_threshold * input.drag_threshold) {
    input.press_flags.drag_out_armed = false;
    if (start_drag_out()) return;
  }
  if (std::abs(dx) > press::kSlop || std::abs(dy) > press::kSlop) input.press_flags.moved = true;
  if (input.held.selecting) selectable::drag_selection(*this, x, y);

  if (!input.input_click.pressed) {
    const std::optional<std::uint32_t> at = node(input.pressed->key);
    if (!at) return;
    const el::handler_set::Handlers& h = *layout.nodes[*at].handlers;
    const bool phases = h.on_drag && !(input.drag_out_gate && drag_out_source(*at));
    if (moved) {
      if (input.press_flags.scrolled_away) {
        input.press_flags.over = false;
      } else {
        bool any = false, over = false;
        for (const paint::HitEntry& e : paint.hit_list) {
          if (e.id.value != layout.nodes[*at].id.value) continue;
          any = true;
          over = over || entry_holds(*this, e, x, y);
        }
        input.press_flags.over = any ? over : node_contains(*at, x, y);
      }
    }
    if (phases && deliver)
      requests.actions.push(action::kind::Drag{
          input.pressed->key, pointer::drag_of(*this, *input.pressed, *at, {x, y}, el::Phase::Move),
          0, input.pressed->button, input.pressed->code});
    return;
  }

  // A text input's drag.
  if (!deliver) return;
  if (std::abs(dx) > press::kSlop || std::abs(dy) > press::kSlop) input.input_click.clear_last();
  std::optional<std::uint32_t> field;
  for (std::uint32_t i = 0; i < layout.nodes.size() && !field; ++i)
    if (layout.nodes[i].path == input.pressed->key && !subtree_exiting(i) && layout.nodes[i].input)
      field = i;
  if (!field) {
    input.input_click.drop_drag();
    return;
  }
  const types::Node& n = layout.nodes[*field];
  input.input_click.pending.emplace_back(n.path,
                                         input_click::Step{input_click::Step::Kind::Drag, 1});
  const std::array<float, 2> local = to_local(*field, {x, y});
  requests.actions.push(
      action::kind::InputClick{n.path, local[0] - n.padding.left, local[1] - n.padding.top});
}

bool WindowState::start_drag_out() {
  const std::optional<std::uint32_t> at = node(input.pressed->key);
  if (!at || !layout.nodes[*at].handlers->drag_out) return false;
  const el::handler_set::Handlers::DragOutSource source = layout.nodes[*at].handlers->drag_out;
  states::States st = handler_states();
  std::optional<drag_out::DragItem> item = source(st);
  // Nothing to carry: the press goes on as an ordinary one.
  if (!item || !item->draggable()) return false;
  const types::Node& n = layout.nodes[*at];
  drag_out::Pending pending;
  pending.start.key = n.path;
  pending.start.item = std::move(*item);
  pending.start.rect = {n.rect.x, n.rect.y, n.rect.w, n.rect.h};
  pending.start.pointer = input.press_flags.point;
  const quarl::Edges clip =
      paint.inherited.size() == layout.nodes.size()
          ? turn::screen_clip_of(std::optional<std::size_t>(*at), paint.inherited, paint.turns)
          : render::kUnclipped;
  const float k = layout.scale > 0 ? layout.scale : 1;
  const float x0 = std::fmax(n.rect.x, clip.left / k), y0 = std::fmax(n.rect.y, clip.top / k);
  const float x1 = std::fmin(n.rect.x + n.rect.w, clip.right / k);
  const float y1 = std::fmin(n.rect.y + n.rect.h, clip.bottom / k);
  pending.start.visible_rect = {x0, y0, std::fmax(0.0f, x1 - x0), std::fmax(0.0f, y1 - y0)};
  log_input_line("drag-out " + n.path);
  // One the host never took ends before the new one starts.
  if (requests.drag_out)
    requests.actions.push(
        action::kind::DragEnd{std::exchange(requests.drag_out, std::nullopt)->start.key,
                              drag_out::DragOutcome::Cancelled});
  requests.actions.push(action::kind::DragStart{n.path});
  requests.drag_out = std::move(pending);
  // The platform owns the drag now: the press makes no click and no further drag phases.
  input.pressed.reset();
  input.press_flags.over = false;
  pointer_leave();
  return true;
}

void WindowState::pointer_leave() {
  wheel_lost();
  if (input.pressed || input.secondary_pressed) {
    input.press_flags.left_while_pressed = true;
    return;
  }
  input.pointer.reset();
  input.hovered.reset();
  input.press_flags.left_while_pressed = false;
  refresh_hover_within();
}

bool WindowState::cancel_drag() {
  if (!input.pressed || input.input_click.pressed) return false;
  const std::optional<std::uint32_t> at = node(input.pressed->key);
  if (!at || !layout.nodes[*at].handlers->on_drag || (input.drag_out_gate && drag_out_source(*at)))
    return false;
  InputState::Pressed c = *std::exchange(input.pressed, std::nullopt);
  c.cancelled = true;
  requests.actions.push(action::kind::Drag{
      c.key, pointer::drag_of(*this, c, *at, input.pointer.value_or(c.position), el::Phase::Up), 0,
      c.button, c.code});
  input.press_repeat.reset();
  input.press_flags.over = input.press_flags.double_press = input.press_flags.drag_out_armed =
      false;
  input.held.selecting = false;
  return true;
}

cursor::Cursor WindowState::cursor() const {
  using cursor::CursorKind;
  if (!input.pointer) return CursorKind::Default;
  const auto [x, y] = *input.pointer;
  if (!(x >= 0 && x < layout.viewport[0] && y >= 0 && y < layout.viewport[1]))
    return CursorKind::Default;
  std::optional<std::uint32_t> target;
  if (!input.pressed) {
    if (input.hover_hold && !input.secondary_pressed && input.hovered) {
      if (const auto [live, at] = hover_live(input.hovered->key); live) target = at;
    }
    if (!target) {
      const std::optional<std::uint32_t> top = top_target(x, y);
      target = top && selectable_text(*top) ? top : primary_target(x, y);
    }
  } else if (input.held.selecting) {
    if (const auto anchor = selectable::selection_holder_end(selectable::parts_of(*this));
        anchor && !anchor->offscreen())
      target = anchor->node;
  } else if (const std::optional<std::uint32_t> at = node(input.pressed->key);
             at && !input_blocked(*at)) {
    target = at;
  }
  if (!target) return CursorKind::Default;
  const types::Node& t = layout.nodes[*target];
  if (!t.handlers->cursor && (t.input || t.role == "textbox")) return CursorKind::Text;
  if (!t.input && selectable_text(*target) && !input.held.selecting && link_at(*target, x, y))
    return CursorKind::Pointer;
  for (std::optional<std::uint32_t> at = target; at; at = layout.nodes[*at].parent) {
    if (const std::optional<cursor::Cursor>& own = layout.nodes[*at].handlers->cursor) return *own;
  }
  return CursorKind::Default;
}

}  // namespace quarl::runtime
