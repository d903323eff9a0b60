// The live accessibility tree: activation, and the smallest update that brings the bridge up to
// date after each turn of the loop.
#include "runtime/a11y/update.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/bridge.h"
#include "quarl_base/fx.h"
#include "runtime/a11y/build.h"
#include "runtime/a11y/node.h"
#include "runtime/a11y/walk.h"
#include "runtime/commit/apply.h"
#include "runtime/state/a11y_tree.h"
#include "runtime/state/help.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace {

using a11y_tree::ChangeKey;

// Both keys are copies, so overwriting one sum leaves the callers' keys alone and compares the
// other fields.
bool same_except_scroll(ChangeKey a, ChangeKey b) {
  a.scroll_sum = b.scroll_sum;
  return a == b;
}

}  // namespace

ChangeKey a11y_change_key(const WindowState& rt) {
  ChangeKey k;
  k.commits = rt.layout.commit_count;
  for (const auto& [id, s] : rt.scrolling.scrolls) {
    const std::uint64_t x = std::bit_cast<std::uint32_t>(static_cast<float>(s.offset_x));
    const std::uint64_t y = std::bit_cast<std::uint32_t>(static_cast<float>(s.offset_y));
    // A wrapping sum gives the same result in whatever order the map yields its entries. Mixing in
    // the id makes two scrollers that swap offsets change the sum.
    k.scroll_sum += (x | y << 32) ^ (id * 0x9E3779B97F4A7C15ull);
  }
  // A running animation moves drawn boxes without a commit.
  k.frame = rt.motion.animating ? 1 : 0;
  if (rt.input.focus) {
    k.focus = a11y_tree::hash_str(*rt.input.focus);
    // Adding 1 keeps a focus on link 0 distinct from a focus on the element itself.
    if (rt.input.focused_link) k.focus ^= (*rt.input.focused_link + 1) << 48;
  }
  if (rt.requests.title.title) k.title = a11y_tree::hash_str(*rt.requests.title.title);
  if (const auto& tip = rt.input.help.shown) {
    Fx fx;
    fx.write_str(tip->text);
    for (std::size_t side = 0; side < 4; ++side)
      fx.write(std::bit_cast<std::uint32_t>(tip->anchor[side]));
    k.tooltip = fx.finish();
  }
  k.width = std::bit_cast<std::uint32_t>(rt.layout.viewport[0]);
  k.height = std::bit_cast<std::uint32_t>(rt.layout.viewport[1]);
  k.scale = rt.layout.scale;
  return k;
}

// The nodes sent so far stay in place. The full flag makes the next a11y_update build all slots
// regardless, and its generation sweep then drops the entries that no longer belong.
void a11y_activate(ToolingState& tooling, std::string_view window_label) {
  if (!tooling.a11y_tree) tooling.a11y_tree = std::make_unique<a11y_tree::A11yTree>();
  tooling.a11y_tree->full = true;
  tooling.a11y_tree->key = {};
  tooling.a11y_tree->window_label = std::string(window_label);
}

// Three outcomes, cheapest first: an equal key gives nothing, a key that differs only in scrolling
// rebuilds just the scrollers' own nodes, and anything else walks the window and builds the slots
// whose signature changed.
std::optional<a11y::bridge::TreeUpdate> a11y_update(WindowState& w) {
  using a11y::bridge::Node;
  if (!w.tooling.a11y_tree) return std::nullopt;
  a11y_tree::A11yTree& live = *w.tooling.a11y_tree;
  const ChangeKey key = a11y_change_key(w);
  const bool keyed = !live.full && live.key.frame != 2;
  // An animating frame goes on to the walk even with an equal key, since boxes move without
  // changing it.
  if (keyed && key == live.key && key.frame != 1) return std::nullopt;
  // Placement that follows the scroll position beyond a plain offset needs the whole walk.
  const bool scroll_places =
      (w.layout.summary_flags & (commit::summary::kSticky | commit::summary::kAnchor)) != 0;
  // The first turn after an animation ends differs in `frame` (1 to 0), so it fails this test and
  // the walk picks up the resting positions.
  if (keyed && !scroll_places && key.frame != 1 && same_except_scroll(key, live.key)) {
    a11y::bridge::TreeUpdate update;
    // The node indices come from the last walk. They still hold because an equal key means an
    // equal commit count.
    for (const a11y_tree::Scroller& s : live.scrollers) {
      if (s.node >= w.layout.nodes.size()) continue;
      const auto role = a11y_role(w, s.node);
      if (!role) continue;
      const std::uint64_t id = a11y_tree::element_id(w.layout.nodes[s.node].id.value);
      const auto sent = live.sent.find(id);
      if (sent == live.sent.end()) continue;
      Node node = build_a11y_node(w, s.node, *role, s.offset, s.in_scroller);
      if (!node.position_in_set)
        node.position_in_set = a11y_index_in_list(w.scrolling, w.layout, s.node);
      // build_a11y_node does not fill in what a11y_build adds around it, so the child ids and set
      // size are taken from the sent node. Without them the comparison below would see a change
      // and the update would drop the children.
      node.children = sent->second.node.children;
      node.size_of_set = sent->second.node.size_of_set;
      if (!(node == sent->second.node)) {
        sent->second.node = node;
        update.nodes.emplace_back(id, std::move(node));
      }
      // The stored signature belongs to the old offset. Scrolling 0 to 40 and back to 0 would make
      // a later walk compute that same signature while the sent node may show 40; the bump forces
      // a rebuild then.
      ++sent->second.signature;
    }
    live.key = key;
    live.structure_changed = false;
    live.geometry_changed = !update.nodes.empty();
    // The first node on the focused path, as the walk finds it.
    const auto focused =
        w.input.focus ? std::find_if(w.layout.nodes.begin(), w.layout.nodes.end(),
                                     [&](const types::Node& n) { return n.path == *w.input.focus; })
                      : w.layout.nodes.end();
    if (focused != w.layout.nodes.end()) {
      const types::Node& n = *focused;
      std::uint64_t id = a11y_tree::element_id(n.id.value);
      if (w.input.focused_link && n.text && *w.input.focused_link < (**n.text).links.size())
        id = a11y_tree::link_id(n.id.value, *w.input.focused_link);
      // Focus is only named when its node has already been sent.
      if (live.sent.contains(id)) update.focus = id;
    }
    return update;
  }

  const a11y_tree::Found found = a11y_walk(w);
  std::vector<bool> to_build(found.slots.size());
  for (std::size_t s = 0; s < found.slots.size(); ++s) {
    const auto sent = live.sent.find(found.slots[s].id);
    to_build[s] =
        live.full || sent == live.sent.end() || sent->second.signature != found.slots[s].signature;
  }
  auto built = a11y_build(w, found, to_build, live.window_label);
  const bool was_full = std::exchange(live.full, false);
  live.key = key;
  const std::uint32_t gen = ++live.generation;
  const std::size_t count_before = live.sent.size();
  // Found slots are stamped with this turn's generation whether or not they were built; entries
  // left unstamped are erased below.
  for (const a11y_tree::Slot& slot : found.slots) {
    if (auto sent = live.sent.find(slot.id); sent != live.sent.end()) sent->second.generation = gen;
  }
  bool children_changed = false, added = false, moved = false;
  a11y::bridge::TreeUpdate update;
  for (std::size_t k = 0; k < built.nodes.size(); ++k) {
    const auto& [id, node] = built.nodes[k];
    const std::uint64_t signature = built.signatures[k];
    if (auto sent = live.sent.find(id); sent != live.sent.end()) {
      // `was` refers into the entry overwritten below, so both comparisons must come before the
      // assignment.
      const Node& was = sent->second.node;
      children_changed |= was.children != node.children;
      moved |= was.bounds != node.bounds || was.transform != node.transform;
      sent->second = {node, signature, gen};
    } else {
      live.sent.emplace(id, a11y_tree::Sent{node, signature, gen});
      added = true;
    }
  }
  // Moved only now, because the loop above copies the nodes into `sent`.
  update.nodes = std::move(built.nodes);
  for (std::size_t s = 0; s < found.slots.size(); ++s) {
    if (to_build[s]) continue;
    const auto sent = live.sent.find(found.slots[s].id);
    if (sent == live.sent.end()) continue;
    // Runs and links have no slot of their own, so those of an element that was not rebuilt must
    // be stamped through its child list or the sweep would erase them. Children with zero low 16
    // bits are elements, stamped through their slots.
    for (std::uint64_t child : sent->second.node.children) {
      if ((child & 0xFFFF) == 0) continue;
      if (auto sub = live.sent.find(child); sub != live.sent.end()) sub->second.generation = gen;
    }
  }
  std::erase_if(live.sent, [&](const auto& e) { return e.second.generation != gen; });
  // The count catches pure removals. One node removed and one added leaves the count equal, but
  // then `added` is set.
  live.structure_changed = children_changed || added || live.sent.size() != count_before;
  live.geometry_changed = moved;
  live.scrollers = found.scrollers;
  if (was_full) update.tree = a11y_info();
  update.focus = found.focus;
  return update;
}

}  // namespace quarl::runtime
