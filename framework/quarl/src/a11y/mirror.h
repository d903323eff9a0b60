// The accessibility bridge as this platform has it: no system library takes the window's tree
// here, so the bridge keeps its own copy, applying every update as a platform bridge would and
// checking the tree after each one. Its handlers may be called from any thread, as a platform's.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "a11y/bridge.h"

namespace quarl::a11y {
class Actions;
class Activation;
}  // namespace quarl::a11y

namespace quarl::a11y::mirror {

class Mirror {
 public:
  Mirror(std::shared_ptr<Activation> activation, std::shared_ptr<Actions> actions);

  // The assistive client's side: asks for the tree, or for an action.
  void request_tree() const;
  void perform(bridge::ActionRequest request) const;

  // The adapter's side: applies the update, then checks the tree.
  void update(const bridge::TreeUpdate& update);
  void focus(bool focused);

  // The tree as one whole update, the root first; none before the initial tree.
  std::optional<bridge::TreeUpdate> tree() const;
  // What the checks found wrong, one line each; empty while the tree is sound.
  std::vector<std::string> faults() const;
  std::vector<bool> focus_calls() const;
  std::size_t updates() const;

 private:
  std::shared_ptr<Activation> activation_;
  std::shared_ptr<Actions> actions_;
  mutable std::mutex mutex_;
  std::optional<bridge::TreeInfo> info_;
  std::map<bridge::NodeId, bridge::Node> nodes_;
  bridge::NodeId focus_ = 1;
  std::vector<std::string> faults_;
  std::vector<bool> focus_calls_;
  std::size_t updates_ = 0;
};

// The window's content view the bridge is installed on: the class it reports and the class it
// has at run time (they differ once another component re-classed it).
struct View {
  std::string reported_class = "QuarlView";
  std::string runtime_class = "QuarlView";
  std::shared_ptr<Mirror> bridge;  // once installed
};

}  // namespace quarl::a11y::mirror
