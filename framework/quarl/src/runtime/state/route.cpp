/*
 * Turns keys into node indices, window points into node units, and the current focus into the
 * input and clipboard forms a paste may use. Answers are worked out afresh from the state records
 * passed in, and only the hover report writes to them. Paste questions build on one another: the
 * root is chosen first, then its handler is read, then the forms follow. Node results are indices
 * into the current node list, so they must not be kept across a rebuild of it.
 */
#include "runtime/state/route.h"

#include <cmath>

#include "quarl_motion/scene/scene.h"
#include "runtime/state/action.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/requests.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

// Goes from key to id to index, then checks that the node found there still has this path; a stale
// or out-of-range entry gives nullopt instead of another node.
std::optional<std::uint32_t> LayoutState::index_of(std::string_view key) const {
  const auto id = index_of_key.find(key);
  if (id == index_of_key.end()) return std::nullopt;
  const std::optional<std::uint32_t> at = index_of(id->second);
  if (!at || *at >= nodes.size() || nodes[*at].path != key) return std::nullopt;
  return at;
}

}  // namespace quarl::runtime

namespace quarl::runtime::routing {

std::optional<std::uint32_t> node(const LayoutState& layout, const MotionState& motion,
                                  std::string_view key) {
  const std::vector<types::Node>& nodes = layout.nodes;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].named(key) || motion.subtree_exiting(nodes, i)) continue;
    bool mounted = true;
    // The walk starts at the node itself, so it too must be in the scene. One missing ancestor
    // rejects this candidate only, and the search goes on to later nodes of the same name.
    for (std::optional<std::uint32_t> at = i; at && mounted; at = nodes[*at].parent) {
      mounted = motion.scene.contains(nodes[*at].id);
    }
    if (mounted) return i;
  }
  return std::nullopt;
}

std::array<float, 2> to_local(const PaintState& paint, const LayoutState& layout, std::uint32_t i,
                              std::array<float, 2> point) {
  const std::vector<types::Node>& nodes = layout.nodes;
  const std::vector<PaintRecord>& drawn = paint.drawn;
  if (i >= nodes.size()) return point;
  // The drawn records can be fewer than the nodes; a node without one is measured from its
  // laid-out corner, unscaled.
  if (i >= drawn.size()) return {point[0] - nodes[i].rect.x, point[1] - nodes[i].rect.y};
  // In the node's own units, at the scale the last frame showed it (never below 0.0001).
  const float k = std::fmax(drawn[i].scale, 0.0001f);
  // With the box drawn at x 100 and scale 0.5, window x 110 becomes (110 - 100) / 0.5 = 20. The
  // lower bound on the scale keeps a node shrunk to nothing from dividing by zero.
  return {(point[0] - drawn[i].drawn.x) / k, (point[1] - drawn[i].drawn.y) / k};
}

void report_hover(InputState& input, RequestState& requests, std::string key, bool hovered) {
  // Erasing first keeps a key in the list at most once, even when the same hover is reported
  // twice. The action is queued on every call, changed or not.
  std::erase(input.within_reported, key);
  if (hovered) input.within_reported.push_back(key);
  requests.actions.push(action::kind::HoverChange{std::move(key), hovered});
}

}  // namespace quarl::runtime::routing

namespace quarl::runtime {

// A laid-out node wins over a registered input of the same key. The fallback has no node index, so
// callers must test it before use. The input pointer is borrowed from the node or the registration
// and is never null in a returned value.
std::optional<FocusedInput> focused_input(const InputState& input, const MotionState& motion,
                                          const LayoutState& layout) {
  if (!input.focus) return std::nullopt;
  const auto i = routing::node(layout, motion, *input.focus);
  if (i && layout.nodes[*i].input) return FocusedInput{*i, layout.nodes[*i].input.get()};
  if (const auto registered = input.inputs.find(*input.focus);
      registered != input.inputs.end() && registered->second) {
    return FocusedInput{std::nullopt, registered->second.get()};
  }
  return std::nullopt;
}

std::optional<std::string> paste_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout) {
  const std::optional<FocusedInput> focused = focused_input(input, motion, layout);
  if (focused && focused->input->on_edit) return input.focus;
  return std::nullopt;
}

std::optional<std::uint32_t> paste_root(const InputState& input, const LayoutState& layout,
                                        const PlaygroundState& playground) {
  // A modal whose index is out of range gives no root at all: falling through would hand the paste
  // to the application behind it.
  if (input.modal_index) {
    if (*input.modal_index < layout.nodes.size()) return input.modal_index;
    return std::nullopt;
  }
  // An app_root of 0 counts as unset here and leads on to the general rule.
  if (playground.browser && playground.browser->app_root != 0) {
    if (playground.browser->app_root < layout.nodes.size()) return playground.browser->app_root;
    return std::nullopt;
  }
  return app_root(layout);
}

clipboard::Forms paste_forms(const InputState& input, const MotionState& motion,
                             const LayoutState& layout, const PlaygroundState& playground,
                             const std::optional<std::string>& target) {
  using clipboard::Forms;
  // The application's handler matters only without a target; a target whose input cannot be found
  // gets plain text and does not fall back to it.
  if (!target) {
    const std::optional<AppPaste> app = app_paste_handler(input, layout, playground);
    return app && app->every_form ? Forms::Every : Forms::Plain;
  }
  const el::InputSpec* spec = nullptr;
  if (const std::optional<std::uint32_t> i = routing::node(layout, motion, *target);
      i && layout.nodes[*i].input) {
    spec = layout.nodes[*i].input.get();
  } else if (const auto registered = input.inputs.find(*target); registered != input.inputs.end()) {
    spec = registered->second.get();
  }
  if (!spec) return Forms::Plain;
  if (spec->on_paste) return Forms::Every;
  // A paste handler has already won above, even for a secure input. Without one, secure overrides
  // rich, so an input that is both reads plain text only.
  return spec->edit.rich && !spec->edit.secure ? Forms::Text : Forms::Plain;
}

std::optional<std::uint32_t> app_root(const LayoutState& layout) {
  if (layout.nodes.empty()) return std::nullopt;
  // When the frame is the only node, root is 1 and the size is 1, so the check below returns
  // nullopt.
  const std::uint32_t root = layout.nodes[0].key && *layout.nodes[0].key == "quarl-frame" ? 1 : 0;
  if (root >= layout.nodes.size()) return std::nullopt;
  return root;
}

std::optional<AppPaste> app_paste_handler(const InputState& input, const LayoutState& layout,
                                          const PlaygroundState& playground) {
  // paste_root returns only indices inside the node list, so the index needs no second check here.
  const std::optional<std::uint32_t> root = paste_root(input, layout, playground);
  if (!root || !layout.nodes[*root].handlers->on_paste) return std::nullopt;
  return AppPaste{layout.nodes[*root].handlers->on_paste,
                  layout.nodes[*root].handlers->paste_every_form};
}

}  // namespace quarl::runtime
