// A finger drives the window like a mouse that also scrolls: it presses where it lands, a short
// touch clicks, one that travels past the threshold drags the pressed element or scrolls the
// container under it with a rubber band at the edges, and lifting it hands a fling on.
#include "runtime/input/touch.h"

#include "runtime/state/touch.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "el/handler_set.h"
#include "runtime/focus/targets.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/hit.h"
#include "runtime/state/input_click.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace touch_input {

double rubber_band(double raw, double max) {
  // Offsets from 0 to max come back unchanged, and a negative max counts as 0. Beyond an edge the
  // overshoot grows at first by kBand per unit and ever more slowly after that, staying below
  // kBandReach however far the finger goes.
  const double clamped = std::clamp(raw, 0.0, std::max(max, 0.0));
  const double over = raw - clamped;
  return clamped + kBand * over / (1 + kBand * std::abs(over) / kBandReach);
}

}  // namespace touch_input

namespace {

using touch_input::Mode;
using touch_input::Phase;

// The topmost container of the axis under the point that input can reach.
std::optional<std::uint32_t> container_at(const WindowState& rt, bool horizontal, float x,
                                          float y) {
  // Later nodes lie on top, so the walk runs from the end and the first match is the topmost.
  for (std::size_t k = rt.layout.nodes.size(); k-- > 0;) {
    const auto i = static_cast<std::uint32_t>(k);
    // The motion list can be shorter than the node list; a node without an entry there is passed
    // over.
    if (i >= rt.motion.per_node.size() || rt.motion.per_node[i].scroll == ScrollKind::kNone)
      continue;
    const ScrollAxes axes = rt.motion.per_node[i].axes;
    // A container that scrolls both ways passes for either axis.
    if (horizontal ? axes == ScrollAxes::kVertical : axes == ScrollAxes::kHorizontal) continue;
    if (rt.layout.nodes[i].hidden || subtree_exiting(rt.motion, rt.layout, i)) continue;
    if (!rt.input.modal_blocked.empty() && i < rt.input.modal_blocked.size() &&
        rt.input.modal_blocked[i])
      continue;
    if (node_contains(rt.layout, rt.paint, i, x, y)) return i;
  }
  return std::nullopt;
}

types::ScrollState* scroll_of(WindowState& rt, types::NodeId id) {
  const auto it = rt.scrolling.scrolls.find(id.value);
  return it == rt.scrolling.scrolls.end() ? nullptr : &it->second;
}

double offset_on(const types::ScrollState& s, bool horizontal) {
  return horizontal ? s.offset_x : s.offset_y;
}

// The captured element, when it is still in the tree.
std::optional<std::uint32_t> captured(const WindowState& rt) {
  if (!rt.input.pressed) return std::nullopt;
  const std::optional<std::uint32_t> i = rt.layout.index_of(rt.input.pressed->key);
  if (!i || subtree_exiting(rt.motion, rt.layout, *i)) return std::nullopt;
  return i;
}

bool drags(const WindowState& rt, std::uint32_t i) {
  return rt.layout.nodes[i].handlers.is_some() &&
         static_cast<bool>(rt.layout.nodes[i].handlers->on_drag);
}

// There is a single hold for the window, so the last call wins. Without a scroll state `base`
// keeps its old value.
void hold(WindowState& rt, types::NodeId id, bool horizontal, double& base) {
  rt.scrolling.touch_hold.node = id;
  rt.scrolling.touch_hold.axis = horizontal ? scroll_x::Axis::Horizontal : scroll_x::Axis::Vertical;
  rt.scrolling.touch_hold.finger_down = true;
  if (const types::ScrollState* s = scroll_of(rt, id)) base = offset_on(*s, horizontal);
}

}  // namespace

void touch(WindowState& w, std::uint64_t id, Phase phase, float x, float y, double t) {
  if (phase == Phase::Started) {
    // One finger is followed at a time; another that lands meanwhile is ignored, and its later
    // events fail the id check below.
    if (w.input.touch_state) return;
    touch_input::Touch record;
    bool reheld = false;
    if (const auto h = container_at(w, true, x, y)) {
      const types::NodeId node = w.layout.nodes[*h].id;
      if (types::ScrollState* s = scroll_of(w, node)) {
        s->velocity_x = 0;  // a fling under the finger stops
        // The container is still held sideways from an earlier touch, so the hold continues from
        // its present offset and the vertical container does not take it over.
        if (w.scrolling.touch_hold.axis == scroll_x::Axis::Horizontal &&
            w.scrolling.touch_hold.node == node) {
          hold(w, node, true, record.base_offset);
          reheld = true;
        }
      }
    }
    if (const auto v = container_at(w, false, x, y)) {
      const types::NodeId node = w.layout.nodes[*v].id;
      if (types::ScrollState* s = scroll_of(w, node)) {
        s->velocity_y = 0;
        s->glide_y.reset();
        // The vertical container is noted as target even when the sideways hold stays, so the
        // first real movement can still switch to it.
        record.target = node;
        if (!reheld) hold(w, node, false, record.base_offset);
      }
    }
    // The pointer is moved to the finger before the press, so the press starts from where the
    // finger is and not from the last known position.
    move_pointer(w, x, y, true);
    pointer_down(w, x, y);
    record.id = id;
    record.start = {x, y};
    record.last_time = t;
    w.input.touch_state = record;
    return;
  }
  if (!w.input.touch_state || w.input.touch_state->id != id) return;
  touch_input::Touch& tr = *w.input.touch_state;

  if (phase == Phase::Moved) {
    const float dx = x - tr.start[0], dy = y - tr.start[1];
    // The mode is chosen once, when the finger first passes the threshold, and then stays until
    // the touch ends.
    if (tr.mode == Mode::Pending && std::hypot(dx, dy) > touch_input::kThreshold) {
      const std::optional<std::uint32_t> held_press = captured(w);
      // The container is looked up where the finger landed, not where it is now. A tie such as 12
      // by 12 counts as vertical.
      const std::optional<std::uint32_t> across =
          std::abs(dx) > std::abs(dy) ? container_at(w, true, tr.start[0], tr.start[1])
                                      : std::nullopt;
      // An element that handles drags wins over any scrolling around it.
      if (held_press && drags(w, *held_press)) {
        tr.mode = Mode::Pointer;
        tr.target.reset();
      } else if (across && scroll_of(w, w.layout.nodes[*across].id)) {
        hold(w, w.layout.nodes[*across].id, true, tr.base_offset);
        tr.target = w.layout.nodes[*across].id;
        tr.horizontal = true;
        tr.mode = Mode::Scroll;
      } else {
        // The movement did not confirm the sideways hold, so it is let go and the vertical target
        // takes over from its current offset.
        if (w.scrolling.touch_hold.axis == scroll_x::Axis::Horizontal) {
          w.scrolling.touch_hold.finger_down = false;
          if (tr.target && scroll_of(w, *tr.target)) hold(w, *tr.target, false, tr.base_offset);
        }
        tr.mode = tr.target ? Mode::Scroll : Mode::Pointer;
      }
    }
    const float d = tr.horizontal ? dx : dy;
    // Events with the same time are skipped, which avoids a division by zero. Going from 30 to 46
    // within 0.02 seconds gives a velocity of 800.
    if (t - tr.last_time > 0) {
      tr.velocity = float((d - tr.last_distance) / (t - tr.last_time));
      tr.last_distance = d;
      tr.last_time = t;
    }
    if (tr.mode == Mode::Pointer) {
      move_pointer(w, x, y, true);
    } else if (tr.mode == Mode::Scroll && tr.target && w.scrolling.touch_hold.node == *tr.target &&
               w.scrolling.touch_hold.axis) {
      types::ScrollState* s = scroll_of(w, *tr.target);
      if (!s) return;
      const bool horizontal = *w.scrolling.touch_hold.axis == scroll_x::Axis::Horizontal;
      // The offset is worked out anew from the one at the hold and the whole distance, not added
      // up step by step: base 200 and a finger 50 further down give 150. The band thus gives way
      // evenly when the finger turns back.
      const double offset =
          touch_input::rubber_band(tr.base_offset - d, horizontal ? s->max_x : s->max_y);
      if (horizontal) {
        s->offset_x = offset;
      } else {
        s->offset_y = offset;
        // A drag always unsticks the container, even at its lower end, where a wheel step may
        // leave it stuck.
        s->stuck = false;
      }
      s->wheel_moved = true;
      // A press inside the scrolled container gives way, as under a wheel.
      if (const std::optional<std::uint32_t> p = captured(w); p && !drags(w, *p)) {
        // The walk starts at the parent, so a press on the scroller itself is kept and one on
        // anything inside it is given up.
        for (std::optional<std::uint32_t> at = w.layout.nodes[*p].parent; at;
             at = w.layout.nodes[*at].parent) {
          if (w.layout.nodes[*at].id != *tr.target) continue;
          w.input.press_flags.scrolled_away = true;
          w.input.press_flags.moved = true;
          w.input.input_click.pressed = false;
          break;
        }
      }
    }
    return;
  }

  // Ended or cancelled.
  const touch_input::Touch ended = *std::exchange(w.input.touch_state, std::nullopt);
  if (w.scrolling.touch_hold.axis) {
    // Node and axis stay in the hold, which is how the next touch can recognise the container and
    // go on with it.
    w.scrolling.touch_hold.finger_down = false;
    if (ended.target && w.scrolling.touch_hold.node == *ended.target) {
      if (types::ScrollState* s = scroll_of(w, *ended.target)) {
        float v = std::clamp(ended.velocity, -touch_input::kMaxFling, touch_input::kMaxFling);
        // A finger that rested before lifting leaves an old velocity behind, which must not start
        // a fling.
        if (t - ended.last_time >= touch_input::kFlingStale) v = 0;
        // The finger's direction is opposite to the offset's: moving down at 600 flings at -600. A
        // cancelled touch, or one that did not scroll, writes 0.
        const float fling = phase == Phase::Ended && ended.mode == Mode::Scroll ? -v : 0.0f;
        (*w.scrolling.touch_hold.axis == scroll_x::Axis::Horizontal ? s->velocity_x
                                                                    : s->velocity_y) = fling;
      }
    }
  }
  if (phase == Phase::Cancelled) {
    cancel_pointer(w);
    return;
  }
  if (ended.mode == Mode::Pointer) move_pointer(w, x, y, true);
  // After scrolling, the release is given the point where the finger landed, so the distance
  // scrolled does not look like pointer movement.
  const std::array<float, 2> at = ended.mode == Mode::Scroll ? ended.start : std::array{x, y};
  // The capture belongs to another mouse button, whose own release has to end it; the touch only
  // updates the position.
  if (w.input.pressed && w.input.pressed->button != Button::Primary) {
    w.input.pointer = at;
  } else {
    release_capture(w, at[0], at[1]);
  }
  // A lifted finger points at nothing, so no hover may remain behind.
  pointer_leave(w);
}

}  // namespace quarl::runtime
