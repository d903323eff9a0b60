/*
 * Answers focus questions by walking the parent links of the laid-out nodes: whether a node may
 * take focus, the order Tab visits, and where a ring shows. refresh_modal_index works out the
 * modal scope and leaves it in InputState; reachable, and through it tab_order, just read that
 * result, so it has to be refreshed after the nodes or their phases change. Exit state comes from
 * leaving, which prefers marks cached in LayoutState to asking the motion record.
 */
#include "runtime/state/focus_order.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "el/visual.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/state/action.h"
#include "runtime/state/input.h"
#include "runtime/state/input_click.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"

namespace quarl::runtime::focus_order {

bool leaving(const LayoutState& layout, const MotionState& motion, std::uint32_t i) {
  const LayoutState::ExitingCache& marks = layout.exiting_cache;
  // The marks are indexed by node position, so they are used only when both generation and count
  // match the current list. Otherwise position i could describe another node, and the motion
  // record is asked instead.
  const bool marks_current =
      marks.generation == layout.node_generation && marks.bytes.size() == layout.nodes.size();
  return marks_current ? marks.bytes[i] != 0 : motion.subtree_exiting(layout.nodes, i);
}

bool disabled(const LayoutState& layout, std::uint32_t i) {
  for (std::optional<std::uint32_t> at = i; at; at = layout.nodes[*at].parent) {
    if (layout.nodes[*at].cold->a11y.disabled) return true;
  }
  return false;
}

bool reachable(const InputState& input, const LayoutState& layout, const MotionState& motion,
               std::uint32_t i) {
  const std::vector<types::Node>& nodes = layout.nodes;
  if (i >= nodes.size()) return false;
  const types::Node& n = nodes[i];
  // The negated comparisons also turn away a NaN opacity or size, which a plain <= 0 test would
  // let through.
  if (n.hidden || !(n.paint.opacity > 0) || !(n.rect.w > 0) || !(n.rect.h > 0)) return false;
  if (input.modal_index && i < input.modal_blocked.size() && input.modal_blocked[i]) return false;
  if (n.cold->a11y.disabled) return false;
  for (std::optional<std::uint32_t> at = n.parent; at; at = nodes[*at].parent) {
    if (!(nodes[*at].paint.opacity > 0) || nodes[*at].cold->a11y.disabled) return false;
  }
  return !leaving(layout, motion, i);
}

bool focus_ring_visible(const InputState& input, const LayoutState& layout,
                        const MotionState& motion, std::uint32_t i) {
  if (!input.focus_ring || !input.focus) return false;
  const std::vector<types::Node>& nodes = layout.nodes;
  if (i >= nodes.size()) return false;
  const std::optional<std::uint32_t> focused = routing::node(layout, motion, *input.focus);
  if (!focused) return false;
  // The focused node is tested before the focusable check, because it may be focusable itself and
  // would otherwise end the walk. A label inside the focused button shows the ring; a second
  // focusable button nested there stops at itself and does not.
  for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent) {
    if (*at == *focused) return true;
    const types::Node& n = nodes[*at];
    if (n.focus && n.focus->focusable) return false;
  }
  return false;
}

bool own_ring_visible(const InputState& input, const LayoutState& layout, const MotionState& motion,
                      std::uint32_t i) {
  const std::vector<types::Node>& nodes = layout.nodes;
  if (i >= nodes.size() || !nodes[i].focus) return false;
  const std::uint32_t ask = nodes[i].focus->focus_ring;
  if ((ask & kRingOnFocus) && focus_ring_visible(input, layout, motion, i)) return true;
  // Unlike the on-focus bit, this one ignores input.focus_ring, so the ring can show while the
  // keyboard ring mode is off.
  if (!(ask & kRingWithin) || !input.focus) return false;
  const std::optional<std::uint32_t> f = routing::node(layout, motion, *input.focus);
  if (!f) return false;
  const std::string& path = nodes[*f].path;
  const std::string& top = nodes[i].path;
  // The slash check keeps keys with a shared prefix apart: focus at a/b/c is within a/b, focus at
  // a/bc is not. The equal-length test comes first, so the character is read only when path is
  // longer.
  return path.starts_with(top) && (path.size() == top.size() || path[top.size()] == '/');
}

std::vector<std::uint32_t> tab_order(const InputState& input, const LayoutState& layout,
                                     const MotionState& motion) {
  const std::vector<types::Node>& nodes = layout.nodes;
  constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();
  struct Candidate {
    std::uint32_t index;
    std::uint32_t group;
  };
  std::vector<Candidate> candidates;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const types::Node& n = nodes[i];
    const el::focus::FocusSpec* spec = n.focus.get();
    const bool bound_input = n.input && n.input->on_edit;
    if (!((spec && spec->focusable) || bound_input)) continue;
    if (spec && spec->tab_index < 0) continue;
    if (!reachable(input, layout, motion, i)) continue;
    std::uint32_t group = kNoGroup;
    // The search starts at the parent, so the nearest enclosing group wins and a group node is
    // itself a member of the group around it.
    for (std::optional<std::uint32_t> at = n.parent; at; at = nodes[*at].parent) {
      if (nodes[*at].focus && nodes[*at].focus->row_group) {
        group = *at;
        break;
      }
    }
    candidates.push_back({i, group});
  }
  // A group's single stop: its focused member, else its first current member, else its first.
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, int>> stops;
  for (const Candidate& c : candidates) {
    if (c.group == kNoGroup) continue;
    const types::Node& n = nodes[c.index];
    // Lower ranks win and ties keep the earlier node. With members 5, 6 and 7 where only 6 is a
    // row member, 5 enters at rank 2, 6 replaces it at rank 1 and 7 changes nothing; once 7 has
    // focus, its rank 0 wins.
    const int rank =
        input.focus && n.path == *input.focus ? 0 : (n.focus && n.focus->row_member ? 1 : 2);
    const auto [at, fresh] = stops.try_emplace(c.group, c.index, rank);
    if (!fresh && rank < at->second.second) at->second = {c.index, rank};
  }
  std::vector<std::uint32_t> order;
  order.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    if (c.group == kNoGroup || stops.at(c.group).first == c.index) order.push_back(c.index);
  }
  // Zero and missing tab indexes sort last as the largest integer, and the stable sort keeps node
  // order among equals: indexes 0, 2, 1, 2 on A, B, C, D give C, B, D, A.
  const auto rank = [&](std::uint32_t i) {
    const std::int32_t tab = nodes[i].focus ? nodes[i].focus->tab_index : 0;
    return tab > 0 ? tab : std::numeric_limits<std::int32_t>::max();
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
  return order;
}

void refresh_modal_index(InputState& input, const LayoutState& layout, const MotionState& motion) {
  const std::vector<types::Node>& nodes = layout.nodes;
  std::optional<std::uint32_t>& modal_index = input.modal_index;
  std::vector<std::uint8_t>& modal_blocked = input.modal_blocked;
  const auto mounted = [&](std::uint32_t i) {
    for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent) {
      const auto phase = motion.scene.phase(nodes[*at].id);
      if (!phase || phase->is_exiting()) return false;
    }
    return true;
  };
  modal_index.reset();
  for (std::uint32_t i = static_cast<std::uint32_t>(nodes.size()); i-- > 0;) {
    if (nodes[i].handlers->dismiss_mode != 2 && mounted(i)) {
      modal_index = i;
      break;
    }
  }
  modal_blocked.clear();
  if (!modal_index) return;
  modal_blocked.assign(nodes.size(), 0);
  for (std::uint32_t i = 0; i < *modal_index; ++i) {
    // The window caption keeps working above a modal.
    const auto& parent = nodes[i].parent;
    const bool caption =
        nodes[i].key == "quarl-caption" && parent && nodes[*parent].key == "quarl-frame";
    modal_blocked[i] = caption ? 0 : 1;
  }
  // Outside nodes join through their anchor, or their parent, once that is inside.
  const auto inside_key = [&](const std::string& key) {
    for (std::uint32_t j = 0; j < nodes.size(); ++j) {
      if (!modal_blocked[j] && nodes[j].key == key) return true;
    }
    return false;
  };
  // Repeats until a pass opens nothing, since opening a late node can admit an earlier one
  // anchored to it. With the modal at 5, node 2 anchored to it and node 1 anchored to node 2, the
  // first pass opens 2 and the second opens 1.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::uint32_t i = 0; i < *modal_index; ++i) {
      if (!modal_blocked[i] || leaving(layout, motion, i)) continue;
      const auto& cold = nodes[i].cold;
      const bool anchored = cold.is_some() && cold->anchor && inside_key(cold->anchor->key);
      const auto& parent = nodes[i].parent;
      if (anchored || (parent && !modal_blocked[*parent])) {
        modal_blocked[i] = 0;
        grew = true;
      }
    }
  }
}

}  // namespace quarl::runtime::focus_order

namespace quarl::runtime {

bool subtree_exiting(const MotionState& motion, const LayoutState& layout, std::uint32_t i) {
  // leaving reads the cached marks without a bounds check, so the index is checked here first.
  if (i >= layout.nodes.size()) quarl_motion::value::index_out_of_bounds(i, layout.nodes.size());
  return focus_order::leaving(layout, motion, i);
}

}  // namespace quarl::runtime
