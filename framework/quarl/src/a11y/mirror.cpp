// The bridge's copy of the tree: nodes replaced by id, nodes no children list reaches dropped.
#include "a11y/mirror.h"

#include <set>
#include <string>
#include <utility>

#include "a11y/link.h"

namespace quarl::a11y::mirror {

Mirror::Mirror(std::shared_ptr<Activation> activation, std::shared_ptr<Actions> actions)
    : activation_(std::move(activation)), actions_(std::move(actions)) {}

// The result is dropped because the handler returns no tree; the call matters for setting the
// activation flag and waking the loop.
void Mirror::request_tree() const { (void)activation_->request_initial_tree(); }

void Mirror::perform(bridge::ActionRequest request) const {
  actions_->do_action(std::move(request));
}

// Problems in the tree are recorded as texts rather than thrown, each with the number of its
// update. Rejected updates count too, so the numbers match the calls.
void Mirror::update(const bridge::TreeUpdate& update) {
  const std::lock_guard lock(mutex_);
  ++updates_;
  if (update.tree) {
    info_ = update.tree;
  } else if (!info_) {
    faults_.push_back("update " + std::to_string(updates_) + ": no initial tree");
    return;
  }
  // A node is replaced whole, not merged, so an update must give all of its fields. Nodes it
  // doesn't mention stay as they were.
  for (const auto& [id, node] : update.nodes) nodes_.insert_or_assign(id, node);
  focus_ = update.focus;

  const auto fault = [&](const std::string& what) {
    faults_.push_back("update " + std::to_string(updates_) + ": " + what);
  };
  const bridge::NodeId root = info_->root;
  // Returning here also skips the pruning, which would otherwise drop everything.
  if (!nodes_.contains(root)) return fault("no root " + std::to_string(root));
  // Reachable from the root, each node once.
  std::set<bridge::NodeId> reached{root};
  std::vector<bridge::NodeId> stack{root};
  while (!stack.empty()) {
    const bridge::NodeId id = stack.back();
    stack.pop_back();
    const auto at = nodes_.find(id);
    for (bridge::NodeId child : at->second.children) {
      if (!nodes_.contains(child)) {
        fault("child " + std::to_string(child) + " of " + std::to_string(id) + " missing");
        continue;
      }
      // The bits above the low 16 name the element. Child 196610 (element 3, sub-node 2) fits
      // under 196608 (element 3) but is a fault under 262144 (element 4).
      if ((child & 0xFFFF) != 0 && (child >> 16) != (id >> 16))
        fault("sub-node " + std::to_string(child) + " outside its element " + std::to_string(id));
      // Inserting before the push visits each node once and ends cycles. A child listed twice by
      // the same parent is reported here as well.
      if (!reached.insert(child).second) {
        fault("node " + std::to_string(child) + " has two parents");
        continue;
      }
      stack.push_back(child);
    }
  }
  std::erase_if(nodes_, [&](const auto& e) { return !reached.contains(e.first); });
  // Checked after the pruning, so a focus on a node that just became unreachable counts as
  // missing.
  if (!nodes_.contains(focus_)) fault("focus " + std::to_string(focus_) + " missing");
}

void Mirror::focus(bool focused) {
  const std::lock_guard lock(mutex_);
  focus_calls_.push_back(focused);
}

// Returns a full copy with the root first, or none before the first tree information; later
// updates don't change it.
std::optional<bridge::TreeUpdate> Mirror::tree() const {
  const std::lock_guard lock(mutex_);
  if (!info_) return std::nullopt;
  bridge::TreeUpdate out;
  out.tree = info_;
  out.focus = focus_;
  if (const auto root = nodes_.find(info_->root); root != nodes_.end())
    out.nodes.emplace_back(root->first, root->second);
  for (const auto& [id, node] : nodes_) {
    if (id != info_->root) out.nodes.emplace_back(id, node);
  }
  return out;
}

std::vector<std::string> Mirror::faults() const {
  const std::lock_guard lock(mutex_);
  return faults_;
}

std::vector<bool> Mirror::focus_calls() const {
  const std::lock_guard lock(mutex_);
  return focus_calls_;
}

std::size_t Mirror::updates() const {
  const std::lock_guard lock(mutex_);
  return updates_;
}

}  // namespace quarl::a11y::mirror
