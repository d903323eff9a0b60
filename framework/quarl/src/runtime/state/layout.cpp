/*
 * Builds the layout state around a private block of stores and rebuilds the id-to-index map from
 * the node list.
 */
#include "runtime/state/layout.h"

#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"

#include "quarl_layout/store.h"
#include "runtime/state/apply_scratch.h"
#include "runtime/state/memo.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace quarl::runtime {

struct LayoutState::Parts {
  quarl_layout::store::LayoutStore layout;
  memo::MemoCache memo;
  apply_scratch::ApplyScratch apply_scratch;
};

// The references bind into `*parts_`, so `parts_` must be declared, and thus built, before them.
LayoutState::LayoutState()
    : parts_(std::make_unique<Parts>()),
      store(parts_->layout),
      memo(parts_->memo),
      apply_scratch(parts_->apply_scratch) {}

LayoutState::~LayoutState() = default;

std::optional<std::uint32_t> LayoutState::index_of(types::NodeId id) const {
  const auto it = index_of_id.find(id.value);
  if (it == index_of_id.end()) return std::nullopt;
  return it->second;
}

void reindex(MotionState& motion, LayoutState& layout) {
  // Indexes shift when the list changes, so the map starts afresh; should an id occur twice, the
  // first index stays.
  layout.index_of_id.clear();
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i)
    layout.index_of_id.emplace(layout.nodes[i].id.value, i);
  motion.per_node.resize(layout.nodes.size());
}

}  // namespace quarl::runtime
