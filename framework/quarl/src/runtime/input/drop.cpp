// Files dragged over the window: the host's reports queued as file events, the target search
// against the last build's hit list and drop zones, and the events delivered to the handlers.
#include "runtime/input/drop.h"

#include "runtime/state/drop.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "el/handler_set.h"
#include "el/tx.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/paste.h"
#include "runtime/paint/regions.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/hit.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

using drop_dispatch::Aim;
using drop_dispatch::FileEvent;
using drop_dispatch::FilePhase;
using drop_dispatch::Point;

bool in_zone(const std::array<float, 2>& min, const std::array<float, 2>& max, Point p) {
  return p[0] >= min[0] && p[1] >= min[1] && p[0] < max[0] && p[1] < max[1];
}

void queue_file_event(WindowState& rt, FileEvent event) {
  rt.requests.actions.push(action::kind::FileDrag{std::move(event)});
}

const el::drop::DropSpec* drop_spec_of(const WindowState& rt, std::uint32_t i) {
  const el::handler_set::Handlers& h = *rt.layout.nodes[i].handlers;
  return h.drop ? &*h.drop : nullptr;
}

}  // namespace

// ---- Host side ----

void drag_files(WindowState& w, std::vector<std::string> paths, std::optional<Point> point) {
  w.input.file_drag.active = true;
  w.input.file_drag.pointer = point;
  w.input.file_drag.move_pending = false;
  w.input.file_drag.aim = drop_aim(w, paths, point);
  w.input.file_drag.paths = paths;
  queue_file_event(w, {std::move(paths), point, FilePhase::Hover});
}

bool drag_files_to(WindowState& w, std::optional<Point> point) {
  drop_dispatch::FileDrag& d = w.input.file_drag;
  if (!d.active) return false;
  const bool moved = !(d.pointer && point && *d.pointer == *point);
  d.pointer = point;
  std::optional<Aim> aim = drop_aim(w, d.paths, point);
  if (!aim && !d.aim) return false;
  if (aim && d.aim && *aim == *d.aim) {
    if (!aim->accepts || !moved || d.move_pending) return false;
    const std::optional<std::uint32_t> i = routing::node(w.layout, w.motion, aim->key);
    const el::drop::DropSpec* spec = i ? drop_spec_of(w, *i) : nullptr;
    if (!spec || !spec->on_move) return false;
    d.move_pending = true;
    queue_file_event(w, {{}, std::nullopt, FilePhase::Move});
    return true;
  }
  d.aim = std::move(aim);
  queue_file_event(w, {d.paths, point, FilePhase::Hover});
  return true;
}

void drop_files(WindowState& w, std::vector<std::string> paths, std::optional<Point> point) {
  w.input.file_drag.active = false;
  w.input.file_drag.paths.clear();
  w.input.file_drag.aim.reset();
  w.input.file_drag.pointer.reset();
  queue_file_event(w, {std::move(paths), point, FilePhase::Drop});
}

void drag_files_leave(WindowState& w) {
  if (!w.input.file_drag.active) return;
  w.input.file_drag.active = false;
  w.input.file_drag.paths.clear();
  w.input.file_drag.aim.reset();
  w.input.file_drag.pointer.reset();
  queue_file_event(w, {{}, std::nullopt, FilePhase::Leave});
}

// ---- Target search ----

std::optional<drop_dispatch::Target> drop_target(const WindowState& w,
                                                 const std::vector<std::string>& paths,
                                                 std::optional<Point> point) {
  const auto live = [&](std::uint32_t i) {
    return !subtree_exiting(w.motion, w.layout, i) && !input_blocked(w.input, w.layout, i);
  };
  // The live node of a recorded region under the point.
  const auto open = [&](quarl_motion::props::NodeId id, const std::array<float, 2>& min,
                        const std::array<float, 2>& max, Point p) -> std::optional<std::uint32_t> {
    const bool turned = !w.paint.turns.empty();
    if (turned ? !hit_contains_turned(w.layout, w.paint, id, {min[0], min[1], max[0], max[1]}, p[0],
                                      p[1])
               : !in_zone(min, max, p))
      return std::nullopt;
    const auto found = w.layout.index_of_id.find(id.value);
    if (found == w.layout.index_of_id.end() || found->second >= w.layout.nodes.size() ||
        !live(found->second))
      return std::nullopt;
    return found->second;
  };
  std::optional<std::uint32_t> start;
  if (point) {
    const Point p = *point;
    if (!(p[0] >= 0 && p[1] >= 0 && p[0] < w.layout.viewport[0] && p[1] < w.layout.viewport[1]))
      return std::nullopt;
    std::optional<std::pair<std::uint32_t, std::size_t>> hit, zone;
    for (std::size_t k = w.paint.hit_list.size(); k-- > 0 && !hit;)
      if (const auto i =
              open(w.paint.hit_list[k].id, w.paint.hit_list[k].min, w.paint.hit_list[k].max, p))
        hit = {{*i, k}};
    for (std::size_t k = w.paint.drop_targets.size(); k-- > 0 && !zone;) {
      const paint::DropRegion& z = w.paint.drop_targets[k];
      if (const auto i = open(z.id, z.min, z.max, p)) zone = {{*i, z.hit_position}};
    }
    // A zone painted above the hit entry wins; on equal positions the entry does.
    if (zone && (!hit || hit->second < zone->second)) {
      start = zone->first;
    } else if (hit) {
      start = hit->first;
    } else if (w.input.modal_index) {
      return std::nullopt;
    }
  }
  // The modal's root, the staged application's or the application's own.
  const std::optional<std::uint32_t> fallback = paste_root(w.input, w.layout, w.playground);
  std::vector<std::uint32_t> candidates;
  for (std::optional<std::uint32_t> at = start; at; at = w.layout.nodes[*at].parent)
    candidates.push_back(*at);
  if (fallback && *fallback < w.layout.nodes.size()) candidates.push_back(*fallback);
  for (const std::uint32_t i : candidates) {
    const el::drop::DropSpec* spec = drop_spec_of(w, i);
    if (!spec || !live(i)) continue;
    auto [accepted, rejected] = spec->split(paths);
    const bool takes =
        !accepted.empty() || (!rejected.empty() && (spec->on_reject || spec->on_reject_hover));
    if (takes) return drop_dispatch::Target{std::move(accepted), std::move(rejected), i};
  }
  return std::nullopt;
}

std::optional<Aim> drop_aim(const WindowState& w, const std::vector<std::string>& paths,
                            std::optional<Point> point) {
  const std::optional<drop_dispatch::Target> t = drop_target(w, paths, point);
  if (!t) return std::nullopt;
  return Aim{w.layout.nodes[t->index].path, !t->accepted.empty()};
}

// ---- Dispatch side ----

std::optional<Point> set_drop_point(const MotionState& motion, const LayoutState& layout,
                                    const PaintState& paint, const std::string& key,
                                    std::optional<Point> point, el::tx::Tx& sink) {
  sink.drop_position.reset();
  if (!point) return std::nullopt;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    if (layout.nodes[i].named(key) && !subtree_exiting(motion, layout, i)) {
      sink.drop_position.emplace(to_local(layout, paint, i, *point), *point);
      return sink.drop_position->first;
    }
  }
  return std::nullopt;
}

bool set_drop_hover(WindowState& w, std::optional<Aim> hover, std::optional<Point> point,
                    el::tx::Tx& sink) {
  drop_dispatch::FileDrag& d = w.input.file_drag;
  if (d.hover == hover) return false;
  // The callback on the node for that flag now, else the one the hover was told through.
  const auto callback_for = [&](const Aim& at) -> el::drop::HoverFn {
    const std::optional<std::uint32_t> i = routing::node(w.layout, w.motion, at.key);
    const el::drop::DropSpec* spec = i ? drop_spec_of(w, *i) : nullptr;
    if (!spec) return {};
    return at.accepts ? spec->on_hover : spec->on_reject_hover;
  };
  std::optional<Aim> old = std::exchange(d.hover, std::nullopt);
  el::drop::HoverFn old_stored = std::exchange(d.hover_callback, {});
  if (hover) {
    d.hover = hover;
    d.hover_callback = callback_for(*hover);
  }
  const auto tell = [&](const Aim& at, const el::drop::HoverFn& stored, bool entered) {
    el::drop::HoverFn fn = callback_for(at);
    if (!fn) fn = stored;
    if (!fn || !w.state.has_value()) return;
    trace_event(w.motion, w.tooling,
                std::string(at.accepts ? "drop-hover" : "drop-rejected-hover") + ":" +
                    (entered ? "true" : "false") + ":" + at.key);
    if (entered) set_drop_point(w.motion, w.layout, w.paint, at.key, point, sink);
    states::States st = handler_states(w);
    fn(st, entered, sink);
    sink.drop_position.reset();
  };
  if (old) tell(*old, old_stored, false);
  if (d.hover) tell(*d.hover, d.hover_callback, true);
  return true;
}

bool hover_files(WindowState& w, const std::vector<std::string>& paths, std::optional<Point> point,
                 el::tx::Tx& sink) {
  std::optional<Aim> aim = drop_aim(w, paths, point);
  if (w.input.file_drag.active) w.input.file_drag.aim = aim;
  bool changed = set_drop_hover(w, aim, point, sink);
  if (!aim || !aim->accepts || !point) return changed;
  const std::optional<std::uint32_t> i = routing::node(w.layout, w.motion, aim->key);
  const el::drop::DropSpec* spec = i ? drop_spec_of(w, *i) : nullptr;
  if (!spec || !spec->on_move || !w.state.has_value()) return changed;
  const el::drop::MoveFn on_move = spec->on_move;
  const Point window = *point;
  trace_event(w.motion, w.tooling, "drop-move:" + aim->key);
  const Point local =
      set_drop_point(w.motion, w.layout, w.paint, aim->key, point, sink).value_or(window);
  states::States st = handler_states(w);
  on_move(st, local[0], local[1], window[0], window[1], sink);
  sink.drop_position.reset();
  return true;
}

bool file_event(WindowState& w, FileEvent& e, el::tx::Tx& sink) {
  switch (e.phase) {
    case FilePhase::Hover:
      return hover_files(w, e.files, e.position, sink);
    case FilePhase::Move: {
      w.input.file_drag.move_pending = false;
      if (!w.input.file_drag.active) return false;
      const std::vector<std::string> paths = w.input.file_drag.paths;
      return hover_files(w, paths, w.input.file_drag.pointer, sink);
    }
    case FilePhase::Leave:
      return set_drop_hover(w, std::nullopt, std::nullopt, sink);
    case FilePhase::Drop:
      break;
  }
  std::optional<drop_dispatch::Target> target = drop_target(w, e.files, e.position);
  const bool cleared = set_drop_hover(w, std::nullopt, std::nullopt, sink);
  if (!target || !w.state.has_value()) return cleared;
  const el::drop::DropSpec* spec = drop_spec_of(w, target->index);
  if (!spec) return cleared;
  const std::string key = w.layout.nodes[target->index].path;
  const el::drop::PathsFn on_drop = spec->on_drop;
  const el::drop::PathsFn on_reject = spec->on_reject;
  set_drop_point(w.motion, w.layout, w.paint, key, e.position, sink);
  bool called = false;
  if (!target->accepted.empty() && on_drop) {
    trace_event(w.motion, w.tooling,
                "drop-files:" + std::to_string(target->accepted.size()) + ":" + key);
    states::States st = handler_states(w);
    on_drop(st, target->accepted, sink);
    called = true;
  }
  if (!target->rejected.empty() && on_reject) {
    trace_event(w.motion, w.tooling,
                "drop-rejected:" + std::to_string(target->rejected.size()) + ":" + key);
    states::States st = handler_states(w);
    on_reject(st, target->rejected, sink);
    called = true;
  }
  sink.drop_position.reset();
  return called || cleared;
}

// ---- The frame's hold ----

void hold_files(RequestState& requests, std::vector<action::Queued>& queue, bool commit_due) {
  const bool no_hold = std::exchange(requests.deferred_actions.last_frame, false);
  const auto held_kind = [](const action::Queued& q) {
    const auto* d = std::get_if<action::kind::FileDrag>(&q.action);
    return d && d->event.phase != FilePhase::Leave;
  };
  if (!commit_due || no_hold || std::none_of(queue.begin(), queue.end(), held_kind)) return;
  std::vector<action::Queued> rest;
  for (action::Queued& q : queue) {
    if (std::holds_alternative<action::kind::FileDrag>(q.action)) {
      requests.deferred_actions.actions.push_back(std::move(q));
    } else {
      rest.push_back(std::move(q));
    }
  }
  queue = std::move(rest);
}

void put_back_files(RequestState& requests) {
  if (requests.deferred_actions.actions.empty()) return;
  requests.deferred_actions.last_frame = true;
  requests.actions.prepend(std::exchange(requests.deferred_actions.actions, {}));
}

}  // namespace quarl::runtime
