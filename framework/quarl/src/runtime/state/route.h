// The runtime's early routing answers: finding nodes by key, local points and hover reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/state/fwd.h"
#include "runtime/state/window.h"

namespace quarl::runtime::routing {

// The first node in tree order named by `key` that is not in an exiting subtree and whose
// ancestors up to the root are all in the scene.
std::optional<std::uint32_t> node(const LayoutState& layout, const MotionState& motion,
                                  std::string_view key);
// A window point in the node's own frame (its drawn box when built, else its laid-out one).
std::array<float, 2> to_local(const PaintState& paint, const LayoutState& layout, std::uint32_t i,
                              std::array<float, 2> point);
// Records a hover change and queues its hover action.
void report_hover(InputState& input, RequestState& requests, std::string key, bool hovered);

}  // namespace quarl::runtime::routing

namespace quarl::runtime {

std::optional<FocusedInput> focused_input(const InputState& input, const MotionState& motion,
                                          const LayoutState& layout);

}  // namespace quarl::runtime
