// The window's accessibility tree from the last frame: which nodes are exposed and how they nest,
// their ids and signatures, and the bridge nodes with their text runs.
#pragma once

#include <memory>

#include "runtime/state/window.h"

namespace quarl::a11y::bridge {
enum class Role : std::uint8_t;
struct Node;
struct TreeInfo;
struct TreeUpdate;
}  // namespace quarl::a11y::bridge
namespace quarl::runtime::a11y_tree {
struct Found;
}  // namespace quarl::runtime::a11y_tree

namespace quarl::runtime {

// The exposed nodes in arena order after the window's, with their nesting and signatures.
a11y_tree::Found a11y_walk(const WindowState& w);
// A hash of everything the element's node and its text runs are built from.
std::uint64_t a11y_signature(const WindowState& w, std::uint32_t i, a11y::bridge::Role role,
                             std::array<float, 2> offset, bool in_scroller,
                             std::uint64_t subtree_words);
// The dirty slots' nodes, their text runs and the window's when it is dirty, each with the
// signature of the slot it comes from.
struct A11yBuilt {
  std::vector<std::pair<std::uint64_t, a11y::bridge::Node>> nodes;
  std::vector<std::uint64_t> signatures;
  void add(std::uint64_t id, a11y::bridge::Node&& node, std::uint64_t signature);
};
// `window_first` puts the window's node first, where the others keep their order and it is last.
A11yBuilt a11y_build(const WindowState& w, const a11y_tree::Found& found,
                     const std::vector<bool>& marked_dirty, std::string_view window_label,
                     bool window_first = false);
// The element's row index in the virtual list its parent holds, when it has a key there.
std::optional<std::size_t> a11y_index_in_list(const ScrollingState& scrolling,
                                              const LayoutState& layout, std::uint32_t i);
// The tree information: the window's id and the toolkit's name and version.
a11y::bridge::TreeInfo a11y_info();
// The whole tree in one update, for the tooling's dump.
a11y::bridge::TreeUpdate accessibility_tree(const WindowState& w);
// The same, reused from the last request while nothing it shows can have changed.
std::shared_ptr<const a11y::bridge::TreeUpdate> kept_accessibility_tree(WindowState& w);

}  // namespace quarl::runtime
