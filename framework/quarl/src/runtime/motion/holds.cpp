// Landing holds keep an element's contents in place while its width lands; fold holds drop the
// sticky holds that a container's end takes over when rows fold.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "quarl_motion/value.h"
#include "runtime/runtime.h"

namespace quarl::runtime {

namespace landing_hold {

// Relies on the nodes being in depth-first order, where a subtree is one unbroken run. With
// parents none, 0, 1, 1, 0 and i = 1, the walk stops at 4, whose parent lies before i.
std::uint32_t subtree_end(std::span<const types::Node> nodes, std::uint32_t count, std::uint32_t i) {
  count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(nodes.size()));
  if (i >= count) quarl_motion::value::index_out_of_bounds(i, count);
  std::uint32_t j = i + 1;
  while (j < count && nodes[j].parent && *nodes[j].parent >= i) ++j;
  return j;
}

}  // namespace landing_hold

// Compares the width the scene is heading for with the newly laid one, so it has to run while the
// scene still holds the earlier frame targets.
void Runtime::hold_landing(bool animate) {
  if (reduced_motion || !animate) return;
  using quarl_motion::scene::kFrame;
  const auto count = static_cast<std::uint32_t>(nodes.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!motion[i].hold) continue;
    const NodeId id = nodes[i].id;
    const auto current = scene.get<Rect>(id, kFrame);
    if (!current) continue;
    const auto target = scene.store().target<Rect>(id, kFrame);
    const float width = target ? target->w : current->w;
    if (std::abs(width - nodes[i].rect[2]) < 0.5f) continue;

    const std::uint32_t end = landing_hold::subtree_end(nodes, count, i);
    std::vector<std::uint32_t> children;
    for (std::uint32_t j = i + 1; j < end; ++j) {
      if (nodes[j].parent == i && present(nodes[j].id)) children.push_back(j);
    }
    // The reference is the first present child with something painted in its subtree; failing
    // that, the first present child.
    std::optional<std::uint32_t> reference;
    for (const std::uint32_t c : children) {
      const std::uint32_t c_end = landing_hold::subtree_end(nodes, count, c);
      for (std::uint32_t j = c; j < c_end && !reference; ++j) {
        if (painted(nodes[j].id)) reference = c;
      }
      if (reference) break;
    }
    if (!reference && !children.empty()) reference = children.front();
    // Current left minus laid left, both in the scene's parent-relative space.
    auto drift = [&](NodeId node) {
      const auto now = scene.get<Rect>(node, kFrame);
      if (!now) return 0.0f;
      const auto laid = scene.store().target<Rect>(node, kFrame);
      return now->x - (laid ? laid->x : now->x);
    };
    // An element now at 30 and heading for 50 drifts by -20; a reference child drifting by 5 makes
    // the held offset -15.
    float offset = drift(id);
    if (reference) offset += drift(nodes[*reference].id);
    // The whole subtree is marked as held, but only its root gets an offset entry.
    for (std::uint32_t j = i; j < end; ++j) landing_holds.insert(nodes[j].id);
    held_offsets.emplace_back(i, offset);
  }
}

void Runtime::ride_from_end(std::string_view container, std::optional<std::uint32_t> before) {
  std::erase_if(sticky_keeps, [&](const sticky::Keep& keep) {
    if (keep.container != container) return false;
    if (!before) return true;
    const auto held = std::ranges::find(nodes, keep.path, &types::Node::path);
    // A path that is no longer among the nodes has no position to compare, so its hold stays when
    // a limit is given.
    return held != nodes.end() && static_cast<std::uint32_t>(held - nodes.begin()) < *before;
  });
}

void Runtime::end_takes_over() {
  std::unordered_set<std::string> folding;
  // Keys can outlive their growth tracks, so a row without a track or fold share is passed over.
  for (const auto& [row, key] : growth_row_keys) {
    const auto t = growth_tracks.find(row);
    if (t == growth_tracks.end() || !t->second.fold_share) continue;
    const float share = *t->second.fold_share;
    if ((1 - share) * (t->second.height - t->second.target) > 0.5f) folding.insert(key);
  }
  if (folding.empty()) return;
  auto stuck = [&](const std::string& container) {
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].key != container) continue;
      const auto st = scroll_states.find(nodes[i].id.value);
      return st != scroll_states.end() && st->second.stuck;
    }
    return false;
  };
  // Walking backwards keeps the indices still to be visited valid after an erase.
  for (std::size_t k = sticky_keeps.size(); k-- > 0;) {
    const sticky::Keep& keep = sticky_keeps[k];
    if (keep.row && folding.contains(*keep.row) && stuck(keep.container)) {
      sticky_keeps.erase(sticky_keeps.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

}  // namespace quarl::runtime
