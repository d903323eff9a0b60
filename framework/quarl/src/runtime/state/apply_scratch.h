// Working sets apply takes out of the runtime and puts back, so their storage is reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/types.h"

namespace quarl::runtime::apply_scratch {

// The scene slot of `id`: `hint` when that slot still holds the node, else looked up.
inline std::optional<std::uint32_t> hinted_slot(const quarl_motion::scene::Scene& scene,
                                                std::uint32_t hint, types::NodeId id) {
  if (hint < scene.slot_count()) {
    const quarl_motion::scene::Node& at = scene.node(hint);
    if (at.live && at.id == id) return hint;
  }
  return scene.slot(id);
}

struct ApplyScratch {
  std::vector<std::uint32_t> old_to_new;  // also kept by the motion step's pruning
  std::vector<std::uint32_t> removed;
  // The previous list's ids in order, for the cursor-first lookup of old counterparts.
  std::vector<types::NodeId> old_ids;
  std::unordered_map<std::uint64_t, std::uint32_t, FxHash> old_lookup;
  // Ids of old nodes whose secure text was shown in clear; marks of new nodes hidden again.
  std::unordered_set<std::uint64_t, FxHash> shown_secure;
  std::vector<std::uint8_t> hidden_marks;
  // The commit's clean spans, sorted by new start, adjacent ones merged.
  std::vector<memo_reuse::CleanSpan> clean;
  // Per new node: 1 inside a clean span (skipped whole by the per-node pass).
  std::vector<std::uint8_t> in_clean;
  std::vector<float> scales;  // effective time scales, for the propagation over the new list
  std::vector<std::uint32_t> children;                      // a stack's direct children
  std::vector<std::uint64_t> row_ids;                       // a stack's rows in their new order
  std::vector<std::uint64_t> present_ids;                   // its present rows' ids, sorted
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // the old list's release
  std::vector<types::NodeId> entered;
  // New node id to its index in the new list; becomes the runtime's index at installation. Left
  // empty when the new list has the old one's ids in the same order: the runtime's index serves.
  std::unordered_map<std::uint64_t, std::uint32_t, FxHash> new_index;
  // Per node of the installed list, and of the list being applied: its motion-scene slot, or
  // 0xFFFFFFFF. Only a hint: the scene checks it before it answers.
  std::vector<std::uint32_t> slots;
  std::vector<std::uint32_t> fresh_slots;
};

}  // namespace quarl::runtime::apply_scratch
