// The live accessibility tree: activation, and the smallest update that brings the bridge up to
// date after each turn of the loop.
#pragma once

#include "runtime/state/window.h"

namespace quarl::a11y::bridge {
struct TreeUpdate;
}  // namespace quarl::a11y::bridge
namespace quarl::runtime::a11y_tree {
struct ChangeKey;
}  // namespace quarl::runtime::a11y_tree

namespace quarl::runtime {

// ---- Live accessibility (runtime/a11y/update.cpp, runtime/a11y/action.cpp) ----
// Starts or restarts the live tree: the next update carries every node and the tree info.
void a11y_activate(ToolingState& tooling, std::string_view window_label);
// What decides whether anything the live tree shows may have changed since the key was taken.
a11y_tree::ChangeKey a11y_change_key(const WindowState& w);
// What changed since the last update; none while inactive or when nothing did.
std::optional<a11y::bridge::TreeUpdate> a11y_update(WindowState& w);

}  // namespace quarl::runtime
