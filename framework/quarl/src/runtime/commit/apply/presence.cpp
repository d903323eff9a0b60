// Presence decisions, the release of the old list and text-edit carry-over.
#include "runtime/commit/apply/presence.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>

#include "edit/text_edit.h"
#include "el/input.h"
#include "el/virtual_list.h"
#include "growth/track.h"
#include "live/bound.h"
#include "live/source.h"
#include "quarl_base/fatal.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/motion/order.h"
#include "runtime/motion/tracks.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace quarl::runtime::presence {

bool enters_with_effect(const EnterFacts& f) {
  // These three win over everything below, even over an exit that is being taken back.
  if (f.snap_all || f.parent_snap || f.enters_with_parent) return false;
  // An identity effect still passes for a node that is exiting or under reduced motion; the unseen
  // test below then decides.
  if (f.identity && !f.exiting && !f.reduced_motion) return false;
  if (f.unseen && !f.live_source) return false;
  return true;
}

bool is_identity(const quarl_motion::transition::Transition& t) {
  // The comparisons are exact, so a scale of 0.999 or a blur of 0.01 already counts as an effect.
  const auto& e = t.enter;
  const quarl_motion::value::Vec2 none{};
  return !e.edge && e.scale == 1 && e.anchor == quarl_motion::value::Vec2{0.5f, 0.5f} &&
         e.opacity == 1 && e.offset == none && e.relative_offset == none && e.blur == 0 &&
         e.factor == 1;
}

Edges clipped(const Edges& a, const Edges& b) {
  // `fmax` and `fmin` return the other operand when one is not a number, which `std::max` does not
  // promise: a left edge of NaN against 10 gives 10.
  return {std::fmax(a.left, b.left), std::fmax(a.top, b.top), std::fmin(a.right, b.right),
          std::fmin(a.bottom, b.bottom)};
}

// Written as a negated test so that a NaN edge, which fails every comparison, makes the box empty.
// Touching edges are not empty: left = right = 5 still counts as a box, so a node of zero width
// can be seen.
bool is_empty(const Edges& e) { return !(e.left <= e.right && e.top <= e.bottom); }

namespace {

// The window's visible part, widened by the margin.
Edges seen_area(const WindowState& rt) {
  // The span gives top and bottom, the viewport the width. A span of 100 to 700 in a window 400
  // wide gives left -32, top 68, right 432, bottom 732.
  const auto [span_top, span_bottom] = rt.layout.visible_span();
  const float top = static_cast<float>(span_top);
  const float bottom = static_cast<float>(span_bottom);
  return {-kSeenMargin, top - kSeenMargin, rt.layout.viewport[0] + kSeenMargin,
          bottom + kSeenMargin};
}

}  // namespace

Edges screen_clip(const PaintRecord& record, float scale) {
  // The record's clip is in scaled pixels: a right edge of 800 at scale 2 becomes 400 points. A
  // scale of zero or less is read as 1, which avoids dividing by zero.
  const float s = scale > 0 ? scale : 1.0f;
  return {record.clip.left / s, record.clip.top / s, record.clip.right / s, record.clip.bottom / s};
}

// The tests run from strongest to weakest: a surviving node stays, one the scene does not hold
// needs nothing, and the rest start as an exit that later rules can downgrade to an unmount.
Leave decide_leave(const LeaveFacts& f) {
  if (f.in_new_list) return Leave::kStays;
  if (!f.in_scene) return Leave::kNothing;
  Leave leave = Leave::kExit;
  // Under snap-all an exit already running is left to finish unless the update is instant; that
  // result is not touched by the drew-nothing rule below, which changes a plain exit alone.
  if (f.snap_all) {
    leave = f.exiting && !f.instant ? Leave::kKeepExiting : Leave::kUnmount;
  } else if (f.instant || (f.parent_survives && f.parent_enters_with_parent && !f.parent_exiting)) {
    // Also reached without an instant update: a child tied to its parent's entrance has no exit of
    // its own while that parent stays and is not itself exiting.
    leave = Leave::kUnmount;
  }
  // An exit that could not be seen is not run.
  if (leave == Leave::kExit && f.drew_nothing) leave = Leave::kUnmount;
  return leave;
}

void conceal_secure(types::Node& node) {
  if (node.input) {
    // The order matters: the preedit goes first, the edit is concealed next, and the display is
    // read last, so the text copied into the node is the concealed form and not what was typed.
    edit::TextEdit& e = node.input->edit;
    if (e.concealed()) {
      e.clear_preedit();
      e.conceal();
      if (node.text) {
        const edit::Display shown = e.display();
        node.text->make_mut().replace_content(shown.text);
      }
    }
  }
  // Covers secure text by its own flags, whether or not the node has an input.
  if (node.text && (*node.text)->concealed && !(*node.text)->revealed)
    node.text->make_mut().conceal();
}

void carry_text_edit(types::Node& from, types::Node& to) {
  // A bound input's editing state lives in the application: the view's copy of it is the newer.
  if (from.input && to.input && !to.input->on_edit) to.input->edit = std::move(from.input->edit);
  // Runs after the move, on the new record, so an editing state just carried over is concealed
  // too. It runs as well when nothing was carried.
  conceal_secure(to);
}

std::vector<types::Node> clear_old_nodes(std::vector<types::Node> old,
                                         const std::vector<memo_reuse::MovedSpan>& spans,
                                         std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  ranges.clear();
  for (const auto& s : spans) {
    if (!s.moved || s.len == 0) continue;
    // Compares the length with what remains after the start instead of adding the two, which could
    // wrap around. For an old list of 10, a span at 8 of length 3 is fatal, since 3 exceeds the 2
    // left; the start test comes first so the subtraction cannot go below zero.
    if (s.old_start > old.size() || s.len > old.size() - s.old_start) {
      quarl::fatal("moved span " + std::to_string(s.old_start) + "+" + std::to_string(s.len) +
                   " outside an old list of length " + std::to_string(old.size()));
    }
    ranges.emplace_back(s.old_start, s.len);
  }
  std::sort(ranges.begin(), ranges.end());
  // Moved nodes were emptied when memo reuse took them; every record is released once here.
  old.clear();
  // `clear` leaves the vector's capacity alone and the by-value parameter is moved out, so the
  // caller gets the same storage back for reuse.
  return old;
}

void compact_layout(quarl_layout::store::LayoutStore& store, std::vector<types::Node>& list) {
  if (list.empty()) return;
  // The root slot travels through a local, separately from the callback, and is written back to
  // the first node once compaction is done.
  quarl_layout::store::SlotId root = list.front().layout_slot;
  store.compact_with_root(root, [&](std::uint32_t node, quarl_layout::store::SlotId slot) {
    if (node >= list.size()) {
      quarl::fatal("compaction moved node " + std::to_string(node) + " of a list of length " +
                   std::to_string(list.size()));
    }
    list[node].layout_slot = slot;
  });
  list.front().layout_slot = root;
}

float fitted_height(float height, float scale) {
  // The 0.001 pixel tolerance keeps float noise from adding a row. At scale 2, a height of
  // 100.00001 stays at 200 pixels and gives 100 points, while 100.25 is 200.5 pixels and rounds up
  // to 201, giving 100.5.
  return std::max(1.0f, std::ceil(height * scale - 0.001f) / scale);
}

std::optional<quarl_motion::spring::Spring> resize_motion(
    bool snap_all, bool immediate_request, bool reduced_motion,
    std::optional<quarl_motion::spring::Spring> tx_spring, quarl_motion::spring::Spring own) {
  // Any one of the three rules out a spring, even one the transaction supplied; otherwise the
  // transaction's spring is preferred to the window's own.
  if (snap_all || immediate_request || reduced_motion) return std::nullopt;
  return tx_spring.value_or(own);
}

}  // namespace quarl::runtime::presence

namespace quarl::runtime {

void unmount_dropped_rows(ScrollingState& scrolling, MotionState& motion, LayoutState& layout) {
  if (scrolling.virtual_keys.empty()) return;
  std::vector<std::uint8_t> marked(layout.nodes.size(), 0);
  for (std::size_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& n = layout.nodes[i];
    // A parent stands before its children in the list, so its mark is already settled here and one
    // forward pass reaches descendants of any depth.
    const bool under = n.parent && *n.parent < i && marked[*n.parent];
    if (!under && !scrolling.virtual_keys.contains(n.path)) continue;
    marked[i] = 1;
    motion.scene.unmount(n.id);
    motion.growths.erase(n.id.value);
  }
  // The key map can know an id for a dropped key that has no node in the old list, which the pass
  // above would miss.
  for (const std::string& key : scrolling.virtual_keys) {
    const auto it = layout.index_of_key.find(key);
    if (it == layout.index_of_key.end()) continue;
    motion.scene.unmount(it->second);
    motion.growths.erase(it->second.value);
  }
}

bool enter_node(MotionState& motion, PaintState& paint, const std::vector<types::Node>& list,
                std::uint32_t i, bool snap_all, bool instant, bool unseen, bool readmitted) {
  const types::Node& node = list.at(i);
  const auto phase = motion.scene.phase(node.id);
  // Read before `reenter` below, so it describes the node as the commit found it.
  const bool exiting = phase && phase->is_exiting();
  if (phase && !exiting) return false;
  // A virtual row scrolled back in during its exit is taken back as it is, with no new effect.
  if (readmitted) motion.scene.reenter(node.id);
  const types::Node* parent = node.parent ? &list.at(*node.parent) : nullptr;
  const quarl_motion::transition::Transition transition =
      node.cold->transition ? *node.cold->transition : quarl_motion::transition::Transition{};
  presence::EnterFacts f;
  f.snap_all = snap_all;
  f.parent_snap = parent && parent->has(types::node_flag::kSnap);
  f.enters_with_parent = node.has(types::node_flag::kEntersWithParent);
  f.identity = presence::is_identity(transition);
  f.exiting = exiting;
  f.reduced_motion = motion.reduced_motion;
  f.unseen = unseen;
  f.live_source = node.cold->live && !node.cold->live->empty();
  // An exiting node in an instant update is landed where it is in the scene and not inserted
  // again; one the scene does not hold goes on to the insertion below.
  if (instant && phase) {
    motion.scene.land_waiting(node.id);
    return true;
  }
  quarl_motion::scene::Insertion ins;
  ins.frame = {node.rect.x, node.rect.y, node.rect.w, node.rect.h};
  // The scene takes frames relative to the parent, while node rects share one origin: a node at x
  // 130 in a parent at x 100 is inserted at 30. A root keeps its rect as it is.
  if (parent) {
    ins.parent = parent->id;
    ins.frame.x -= parent->rect.x;
    ins.frame.y -= parent->rect.y;
  }
  ins.transition = transition;
  const bool effect = !readmitted && presence::enters_with_effect(f);
  motion.scene.insert_delayed(node.id, ins, effect, 0);
  if (f.unseen && !effect && !readmitted) {
    // Asks the same question with `unseen` cleared. A yes means being unseen was the sole reason
    // for the missing effect, so the node is held; one that snaps or has an identity effect is
    // not.
    presence::EnterFacts seen = f;
    seen.unseen = false;
    if (presence::enters_with_effect(seen)) paint.unseen_held.push_back(node.id);
  }
  return true;
}

bool unseen_before_and_after(WindowState& w, std::span<const types::Node> fresh, std::uint32_t i) {
  using presence::clipped;
  using presence::is_empty;
  // The build's ids, the drawn boxes and the paint records are parallel: an index found by id is
  // used in all three below, so differing sizes make the answer false, meaning the node counts as
  // seen.
  const std::size_t drawn_count = w.paint.last_build.ids().size();
  // Where nodes were drawn is known only from a build that recorded each of them.
  if (drawn_count == 0 || w.paint.drawn_boxes.size() != drawn_count ||
      w.paint.drawn.size() != drawn_count)
    return false;
  if (i >= fresh.size()) {
    quarl::fatal("node " + std::to_string(i) + " outside a list of length " +
                 std::to_string(fresh.size()));
  }
  // An exit being drawn may be anywhere: taking it back keeps its effect.
  if (const auto phase = w.motion.scene.phase(fresh[i].id); phase && phase->is_exiting())
    return false;
  const presence::Edges area = presence::seen_area(w);
  const auto scroller = [&](std::uint32_t at) {
    return fresh[at].cold.is_some() && fresh[at].cold->scroll != types::ScrollViewport::None;
  };

  // After: placed in the window (its scrolling ancestors' offsets taken off), within those
  // scrollers.
  const layout_read::Box when = layout_read::placed(w.layout, w.scrolling, fresh, i, true);
  presence::Edges after = clipped(edges_of(when), area);
  // Climbs through all ancestors but clips at scrollers alone, and stops early once nothing is
  // left, since further clipping cannot bring area back.
  for (std::optional<std::uint32_t> at = fresh[i].parent; at && !is_empty(after);
       at = fresh[*at].parent) {
    if (scroller(*at))
      after =
          clipped(after, edges_of(layout_read::placed(w.layout, w.scrolling, fresh, *at, true)));
  }
  // Being visible at the new place settles it, so the older position is looked up just for nodes
  // now out of sight.
  if (!is_empty(after)) return false;

  // Before: where the last build drew it, within its screen clip.
  if (const std::optional<std::uint32_t> k = w.paint.last_build.find(fresh[i].id)) {
    return is_empty(clipped(clipped(edges_of(w.paint.drawn_boxes[*k]),
                                    presence::screen_clip(w.paint.drawn[*k], w.layout.scale)),
                            area));
  }
  // A node new to the tree would have been drawn where it lies now beside its nearest drawn
  // ancestor, moved with that ancestor.
  for (std::optional<std::uint32_t> at = fresh[i].parent; at; at = fresh[*at].parent) {
    const std::optional<std::uint32_t> k = w.paint.last_build.find(fresh[*at].id);
    if (!k) continue;
    const layout_read::Box ancestor = layout_read::placed(w.layout, w.scrolling, fresh, *at, true);
    const layout_read::Box& was = w.paint.drawn_boxes[*k];
    layout_read::Box box = when;
    // Shifts the new box by the distance the ancestor has moved: a node now at y 500 under an
    // ancestor now at 400 that was drawn at 100 would have been at 200.
    box.x += was.x - ancestor.x;
    box.y += was.y - ancestor.y;
    presence::Edges before = clipped(
        clipped(edges_of(box), presence::screen_clip(w.paint.drawn[*k], w.layout.scale)), area);
    // The ancestor's screen clip is the one around it, so a scroller must also cut its content to
    // its own drawn box.
    if (scroller(*at)) before = clipped(before, edges_of(was));
    return is_empty(before);
  }
  // Nothing of it was drawn.
  return true;
}

void retire_old_nodes(
    WindowState& w, std::vector<types::Node>& fresh,
    const std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash>& fresh_index,
    bool snap_all, bool instant) {
  // The same ids in the same order, none repeated (one index entry per node): a node keeps its
  // index.
  const bool same_order =
      fresh.size() == w.layout.nodes.size() && fresh_index.size() == fresh.size() &&
      std::equal(w.layout.nodes.begin(), w.layout.nodes.end(), fresh.begin(),
                 [](const types::Node& a, const types::Node& b) { return a.id == b.id; });
  // With every node surviving at its own index, passing on the editing state is all there is to
  // do; the index lookups and leave decisions are skipped.
  if (same_order) {
    for (std::size_t i = 0; i < w.layout.nodes.size(); ++i)
      presence::carry_text_edit(w.layout.nodes[i], fresh[i]);
    return;
  }
  // Maps an old node to its successor by id; nothing means the node has left the tree. An index
  // beyond the new list is fatal, since the map must describe that same list.
  const auto new_index = [&](NodeId id) -> std::optional<std::uint32_t> {
    const auto it = fresh_index.find(id.value);
    if (it == fresh_index.end()) return std::nullopt;
    if (it->second >= fresh.size()) {
      quarl::fatal("new index " + std::to_string(it->second) + " outside a list of length " +
                   std::to_string(fresh.size()));
    }
    return it->second;
  };
  const bool all_stay =
      std::all_of(w.layout.nodes.begin(), w.layout.nodes.end(),
                  [&](const types::Node& n) { return new_index(n.id).has_value(); });
  // Survivors keep their editing state and have secure text concealed whether or not some node
  // left.
  std::vector<bool> unseen;
  // Left empty when all nodes stay, so the bounds test where it is read below stands in for false.
  if (!all_stay) unseen = motion_order::drew_nothing(w.layout, w.motion, w.paint);
  for (std::size_t i = 0; i < w.layout.nodes.size(); ++i) {
    types::Node& old = w.layout.nodes[i];
    if (const auto j = new_index(old.id)) {
      presence::carry_text_edit(old, fresh[*j]);
      continue;
    }
    // An element gone from the tree (not one whose key lives on in a new node) owes its
    // hover-within handler a last report.
    if (hover_knows(w.input, old.path) &&
        std::none_of(fresh.begin(), fresh.end(),
                     [&](const types::Node& n) { return n.path == old.path; }))
      hover_pruned(w.input, w.requests, old);
    presence::LeaveFacts f;
    const auto phase = w.motion.scene.phase(old.id);
    f.in_scene = phase.has_value();
    f.exiting = phase && phase->is_exiting();
    f.snap_all = snap_all;
    f.instant = instant;
    f.drew_nothing = i < unseen.size() && unseen[i];
    const types::Node* surviving_parent = nullptr;
    // `parent` is an index into the old list, so it is turned into an id first and then looked up
    // in the new one; the two lists need not share positions.
    if (old.parent) {
      if (*old.parent >= w.layout.nodes.size()) {
        quarl::fatal("old parent index " + std::to_string(*old.parent) +
                     " outside a list of length " + std::to_string(w.layout.nodes.size()));
      }
      const NodeId parent_id = w.layout.nodes[*old.parent].id;
      if (const auto p = new_index(parent_id)) {
        f.parent_survives = true;
        surviving_parent = &fresh[*p];
        f.parent_enters_with_parent = fresh[*p].has(types::node_flag::kEntersWithParent);
        const auto pp = w.motion.scene.phase(parent_id);
        f.parent_exiting = pp && pp->is_exiting();
      }
    }
    switch (presence::decide_leave(f)) {
      case presence::Leave::kUnmount:
        w.motion.scene.unmount(old.id);
        break;
      case presence::Leave::kExit:
        // A parent that stays may say how its children leave.
        if (surviving_parent && surviving_parent->cold.is_some() &&
            surviving_parent->cold->exit_override) {
          // Set before `remove`, so the exit that starts there runs with the parent's override.
          w.motion.scene.set_transition(old.id, *surviving_parent->cold->exit_override);
        }
        w.motion.scene.remove(old.id);
        break;
      // Nodes the scene does not hold and exits left to finish need no call.
      default:
        break;
    }
    // The leaving node's record drops its live source here, however the node leaves, including
    // when its exit still runs in the scene.
    if (old.cold->live) old.cold.make_mut().live.reset();
  }
}

void prune_exited(ScrollingState& scrolling, LayoutState& layout, PaintState& paint) {
  if (layout.nodes.empty()) {
    // No node is left that could bear a list's path, so all states go without a lookup.
    scrolling.virtual_lists.clear();
  } else if (!scrolling.virtual_lists.empty()) {
    // A list is mostly found through the indices; the paths of every node, gathered once at the
    // first list they miss, settle the rest (many lists leaving at once cost one pass).
    std::unordered_set<std::string_view> paths;
    // The set doubles as its own "gathered" flag: this branch has at least one node, so it is not
    // empty after the first fill. Its views point into the nodes' paths, which stay unchanged
    // throughout this function.
    const auto listed = [&](std::string_view path) {
      if (layout.index_of(path)) return true;
      if (paths.empty())
        for (const types::Node& n : layout.nodes) paths.insert(n.path);
      return paths.contains(path);
    };
    erase_if(scrolling.virtual_lists, [&](const auto& entry) { return !listed(entry.first); });
  }
  std::erase_if(paint.travelling,
                [&](const auto& entry) { return !layout.index_of_id.contains(entry.first.value); });
  // Held nodes wait for a build; those gone meanwhile are not kept for it.
  std::erase_if(paint.unseen_held,
                [&](NodeId id) { return !layout.index_of_id.contains(id.value); });
}

void prune_path_ids(ScrollingState& scrolling, MotionState& motion, LayoutState& layout) {
  // One remaining holder keeps the entry, so a scroll or growth state still present holds its path
  // even when the node is gone. `unmount_dropped_rows` finds ids through this map and can no
  // longer do so for an erased path.
  std::erase_if(layout.index_of_key, [&](const auto& entry) {
    const std::uint64_t id = entry.second.value;
    return !layout.index_of_id.contains(id) && !scrolling.scrolls.contains(id) &&
           !scrolling.stacks.contains(id) && !motion.growths.contains(id) &&
           !motion.reveal_states.contains(id);
  });
}

}  // namespace quarl::runtime
