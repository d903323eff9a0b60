// The runtime's early routing answers: finding nodes by key, local points and hover reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/state/fwd.h"
#include "runtime/state/window.h"

namespace quarl::clipboard {
enum class Forms : std::uint8_t;
}  // namespace quarl::clipboard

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

// The focused key when the focused input is bound to the state: what a clipboard read is for.
std::optional<std::string> paste_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout);

// Where the application's paste handler is read: the active modal's node, else the root of the
// application a playground shows (its story's, or the application's own), else `app_root`.
std::optional<std::uint32_t> paste_root(const InputState& input, const LayoutState& layout,
                                        const PlaygroundState& playground);

// The forms a paste into the target may read: every form when the target (or without one the
// application) has a paste handler of its own, the text forms for a rich, non-secure input, else
// the plain text.
clipboard::Forms paste_forms(const InputState& input, const MotionState& motion,
                             const LayoutState& layout, const PlaygroundState& playground,
                             const std::optional<std::string>& target);

// The application's root node: node 1 inside the window frame ("quarl-frame"), else node 0.
std::optional<std::uint32_t> app_root(const LayoutState& layout);

std::optional<AppPaste> app_paste_handler(const InputState& input, const LayoutState& layout,
                                          const PlaygroundState& playground);

}  // namespace quarl::runtime
