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
#include "runtime/focus/hover.h"
#include "runtime/focus/targets.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/press.h"
#include "runtime/input/routing.h"
#include "runtime/links/links.h"
#include "runtime/paint/regions.h"
#include "runtime/scroll/x.h"
#include "runtime/selection/drag.h"
#include "runtime/selection/model.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/hit.h"
#include "runtime/state/inherit.h"
#include "runtime/state/input_click.h"
#include "runtime/state/route.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace pointer {

// The topmost hit-list entry containing the point, whatever its node takes.
std::optional<std::uint32_t> hit_node(const WindowState& rt, float x, float y) {
  // With no turned content a plain box comparison is enough; otherwise the test goes through the
  // turn-aware helper.
  const bool turned = !rt.paint.turns.empty();
  // Entries are stored lowest first, so the walk runs from the back and the first match is the
  // topmost. Testing `k-- > 0` keeps the unsigned index from wrapping on an empty list.
  for (std::size_t k = rt.paint.hit_list.size(); k-- > 0;) {
    const paint::HitEntry& e = rt.paint.hit_list[k];
    const quarl::Edges r{e.min[0], e.min[1], e.max[0], e.max[1]};
    // Boxes are half-open: with neighbours at 0..10 and 10..20, x = 10 belongs to the second
    // alone.
    const bool in = turned ? hit_contains_turned(rt.layout, rt.paint, e.id, r, x, y)
                           : r.left <= x && x < r.right && r.top <= y && y < r.bottom;
    if (!in) continue;
    const auto found = rt.layout.index_of_id.find(e.id.value);
    // A topmost entry whose node is no longer in the layout ends the search with nothing; the
    // entry beneath it is not tried.
    if (found == rt.layout.index_of_id.end() || found->second >= rt.layout.nodes.size())
      return std::nullopt;
    return found->second;
  }
  return std::nullopt;
}

}  // namespace pointer

namespace {

bool entry_holds(const WindowState& rt, const paint::HitEntry& e, float x, float y) {
  return hit_contains_turned(rt.layout, rt.paint, e.id, {e.min[0], e.min[1], e.max[0], e.max[1]}, x,
                             y);
}

}  // namespace

// Updates hover and, during a primary press, advances that press. `deliver` false still updates
// the flags and the selection but queues no drag step; `release_capture` passes it when the
// release is where the pointer already was.
void move_pointer(WindowState& w, float x, float y, bool deliver) {
  // A first position counts as a move. A repeat of the same point does not, so it leaves the hover
  // hold and the `over` flag as they were.
  const bool moved = !w.input.pointer || (*w.input.pointer)[0] != x || (*w.input.pointer)[1] != y;
  if (moved) {
    w.input.press_flags.just_pressed = false;
    if (!w.input.hold_released && layout_in_motion(w.motion, w.layout))
      w.input.hold_released = true;
    w.input.hover_hold = false;
  }
  w.input.pointer = std::array<float, 2>{x, y};
  // Being back inside the viewport cancels a leave noted during the press. `release_capture` saves
  // the flag before calling here for that reason.
  if (x >= 0 && x < w.layout.viewport[0] && y >= 0 && y < w.layout.viewport[1])
    w.input.press_flags.left_while_pressed = false;

  // Every element under the point that watches motion hears it, the lowest first.
  for (const paint::HitEntry& e : w.paint.hit_list) {
    if (!entry_holds(w, e, x, y)) continue;
    const auto found = w.layout.index_of_id.find(e.id.value);
    if (found == w.layout.index_of_id.end() || found->second >= w.layout.nodes.size()) continue;
    const types::Node& n = w.layout.nodes[found->second];
    if (!n.handlers->on_pointer_move_local) continue;
    // The handler gets the point in the element's own space and in window space.
    const std::array<float, 2> local = to_local(w.layout, w.paint, found->second, {x, y});
    w.requests.actions.push(action::kind::PointerMoveLocal{n.path, {local[0], local[1], x, y}});
  }
  // This comes before the early returns below, so hover is refreshed whether or not a button is
  // held.
  refresh_hover(w, x, y);

  if (!w.input.pressed || w.input.pressed->button != Button::Primary) return;
  const float dx = x - w.input.press_flags.point[0], dy = y - w.input.press_flags.point[1];
  // Squared lengths are compared, so no root is needed: with a threshold of 4, an offset of (3, 3)
  // gives 18 > 16 and starts the drag. Disarming first means the source is asked at most once per
  // press. On success the press is gone, so the function must return before anything below reads
  // it.
  if (w.input.press_flags.drag_out_armed &&
      dx * dx + dy * dy > w.input.drag_threshold * w.input.drag_threshold) {
    w.input.press_flags.drag_out_armed = false;
    if (start_drag_out(w)) return;
  }
  // Each axis is tested by itself, and the flag sticks: returning to the press point does not make
  // the press a still one again.
  if (std::abs(dx) > press::kSlop || std::abs(dy) > press::kSlop) w.input.press_flags.moved = true;
  if (w.input.held.selecting) selectable::drag_selection(w, x, y);

  // `press_input` sets this flag for a press in a text input; other captures take this branch.
  if (!w.input.input_click.pressed) {
    const std::optional<std::uint32_t> at = routing::node(w.layout, w.motion, w.input.pressed->key);
    if (!at) return;
    const el::handler_set::Handlers& h = *w.layout.nodes[*at].handlers;
    // While the drag-out gate is on, an element with a drag-out source gets no ordinary drag
    // steps. `pointer_down` and `release_capture` apply the same rule, so its handler never sees a
    // move without a start.
    const bool phases = h.on_drag && !(w.input.drag_out_gate && drag_out_source(w.layout, *at));
    if (moved) {
      // Once the content has scrolled away from under the press, further movement cannot bring
      // `over` back, so the release makes no click.
      if (w.input.press_flags.scrolled_away) {
        w.input.press_flags.over = false;
      } else {
        // One element may have several hit entries, and being inside one of them is enough. An
        // element with no entry falls back to its node's own bounds.
        bool any = false, over = false;
        for (const paint::HitEntry& e : w.paint.hit_list) {
          if (e.id.value != w.layout.nodes[*at].id.value) continue;
          any = true;
          over = over || entry_holds(w, e, x, y);
        }
        w.input.press_flags.over = any ? over : node_contains(w.layout, w.paint, *at, x, y);
      }
    }
    if (phases && deliver)
      w.requests.actions.push(action::kind::Drag{
          w.input.pressed->key, pointer::drag_of(w, *w.input.pressed, *at, {x, y}, el::Phase::Move),
          0, w.input.pressed->button, w.input.pressed->code});
    return;
  }

  // A text input's drag.
  if (!deliver) return;
  if (std::abs(dx) > press::kSlop || std::abs(dy) > press::kSlop) w.input.input_click.clear_last();
  std::optional<std::uint32_t> field;
  // The field is looked up again by path, since the layout may have changed since the press. A
  // node in an exiting subtree is passed over.
  for (std::uint32_t i = 0; i < w.layout.nodes.size() && !field; ++i)
    if (w.layout.nodes[i].path == w.input.pressed->key && !subtree_exiting(w.motion, w.layout, i) &&
        w.layout.nodes[i].input)
      field = i;
  if (!field) {
    w.input.input_click.drop_drag();
    return;
  }
  const types::Node& n = w.layout.nodes[*field];
  // The step is queued together with the click action below, which carries the position but not
  // whether it is a press or a drag.
  w.input.input_click.pending.emplace_back(n.path,
                                           input_click::Step{input_click::Step::Kind::Drag, 1});
  // Padding is taken off so the position counts from the content's corner: a local x of 30 with a
  // left padding of 8 gives 22.
  const std::array<float, 2> local = to_local(w.layout, w.paint, *field, {x, y});
  w.requests.actions.push(
      action::kind::InputClick{n.path, local[0] - n.padding.left, local[1] - n.padding.top});
}

// Needs a captured press, which it reads unchecked. Returning false leaves that press untouched,
// so the caller carries on with it.
bool start_drag_out(WindowState& w) {
  const std::optional<std::uint32_t> at = routing::node(w.layout, w.motion, w.input.pressed->key);
  if (!at || !w.layout.nodes[*at].handlers->drag_out) return false;
  const el::handler_set::Handlers::DragOutSource source = w.layout.nodes[*at].handlers->drag_out;
  states::States st = handler_states(w);
  std::optional<drag_out::DragItem> item = source(st);
  // Nothing to carry: the press goes on as an ordinary one.
  if (!item || !item->draggable()) return false;
  const types::Node& n = w.layout.nodes[*at];
  drag_out::Pending pending;
  pending.start.key = n.path;
  pending.start.item = std::move(*item);
  pending.start.rect = {n.rect.x, n.rect.y, n.rect.w, n.rect.h};
  pending.start.pointer = w.input.press_flags.point;
  // The inherited clips are indexed by node, so they are used just when their count matches the
  // layout; otherwise the element counts as unclipped.
  const quarl::Edges clip =
      w.paint.inherited.size() == w.layout.nodes.size()
          ? turn::screen_clip_of(std::optional<std::size_t>(*at), w.paint.inherited, w.paint.turns)
          : render::kUnclipped;
  // The clip is divided by the scale to match the node's rect. At scale 2, a clip starting at 100
  // becomes 50, so a node at x = 40 with width 30 is visible from 50 to 70, a width of 20. A scale
  // of zero or less counts as 1.
  const float k = w.layout.scale > 0 ? w.layout.scale : 1;
  const float x0 = std::fmax(n.rect.x, clip.left / k), y0 = std::fmax(n.rect.y, clip.top / k);
  const float x1 = std::fmin(n.rect.x + n.rect.w, clip.right / k);
  const float y1 = std::fmin(n.rect.y + n.rect.h, clip.bottom / k);
  // An element wholly outside its clip would give a negative size, which becomes 0.
  pending.start.visible_rect = {x0, y0, std::fmax(0.0f, x1 - x0), std::fmax(0.0f, y1 - y0)};
  log_input_line(w.tooling, "drag-out " + n.path);
  // One the host never took ends before the new one starts.
  if (w.requests.drag_out)
    w.requests.actions.push(
        action::kind::DragEnd{std::exchange(w.requests.drag_out, std::nullopt)->start.key,
                              drag_out::DragOutcome::Cancelled});
  w.requests.actions.push(action::kind::DragStart{n.path});
  w.requests.drag_out = std::move(pending);
  // The platform owns the drag now: the press makes no click and no further drag phases.
  w.input.pressed.reset();
  w.input.press_flags.over = false;
  // The press must be cleared before this call, because `pointer_leave` merely notes the leave
  // while a button is held.
  pointer_leave(w);
  return true;
}

// With a button held the pointer's position is kept, so a drag can go on outside the window;
// `release_capture` completes the leave afterwards.
void pointer_leave(WindowState& w) {
  wheel_lost(w);
  if (w.input.pressed || w.input.secondary_pressed) {
    w.input.press_flags.left_while_pressed = true;
    return;
  }
  w.input.pointer.reset();
  w.input.hovered.reset();
  w.input.press_flags.left_while_pressed = false;
  refresh_hover_within(w);
}

cursor::Cursor cursor(const WindowState& w) {
  using cursor::CursorKind;
  if (!w.input.pointer) return CursorKind::Default;
  const auto [x, y] = *w.input.pointer;
  // Written as a negated inside test so that a NaN coordinate also gives the default shape.
  if (!(x >= 0 && x < w.layout.viewport[0] && y >= 0 && y < w.layout.viewport[1]))
    return CursorKind::Default;
  std::optional<std::uint32_t> target;
  if (!w.input.pressed) {
    // During a hover hold the element already hovered keeps deciding the shape, as long as it is
    // still live, even if another now lies under the point.
    if (w.input.hover_hold && !w.input.secondary_pressed && w.input.hovered) {
      if (const auto [live, at] = hover_live(w.input, w.motion, w.layout, w.input.hovered->key);
          live)
        target = at;
    }
    if (!target) {
      const std::optional<std::uint32_t> top =
          top_target(w.input, w.motion, w.layout, w.paint, x, y);
      // Selectable text on top is preferred to the element that would take the press, so its own
      // cursor is the one looked up.
      target = top && selectable::selectable(w.layout.nodes[*top])
                   ? top
                   : primary_target(w.input, w.motion, w.layout, w.paint, x, y);
    }
  } else if (w.input.held.selecting) {
    // While text is being selected the shape comes from the selection's anchor, not from whatever
    // the pointer crosses.
    if (const auto anchor = selectable::selection_holder_end(selectable::parts_of(w));
        anchor && !anchor->offscreen())
      target = anchor->node;
  } else if (const std::optional<std::uint32_t> at =
                 routing::node(w.layout, w.motion, w.input.pressed->key);
             at && !input_blocked(w.input, w.layout, *at)) {
    target = at;
  }
  if (!target) return CursorKind::Default;
  const types::Node& t = w.layout.nodes[*target];
  // A text input shows the text shape unless it sets a cursor itself. A cursor set on an ancestor
  // does not override this.
  if (!t.handlers->cursor && (t.input || t.role == "textbox")) return CursorKind::Text;
  if (!t.input && selectable::selectable(w.layout.nodes[*target]) && !w.input.held.selecting &&
      link_at(w.layout, w.paint, *target, x, y))
    return CursorKind::Pointer;
  // The nearest node upwards with a cursor of its own wins, so a container's cursor covers
  // children that set none.
  for (std::optional<std::uint32_t> at = target; at; at = w.layout.nodes[*at].parent) {
    if (const std::optional<cursor::Cursor>& own = w.layout.nodes[*at].handlers->cursor)
      return *own;
  }
  return CursorKind::Default;
}

}  // namespace quarl::runtime
