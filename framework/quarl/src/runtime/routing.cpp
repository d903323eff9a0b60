// The runtime's early routing answers: finding nodes by key, local points and focus.
#include "quarl_motion/scene/scene.h"
#include "runtime/action.h"
#include "runtime/motion/state.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace quarl::runtime {

// Duplicate keys are passed over until one is found that is not exiting and whose whole chain of
// parents is in the scene.
std::optional<std::uint32_t> Runtime::node(std::string_view key) const {
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].named(key) || subtree_exiting(i)) continue;
    bool mounted = true;
    for (std::optional<std::uint32_t> at = i; at && mounted; at = nodes[*at].parent) {
      mounted = scene.contains(nodes[*at].id);
    }
    if (mounted) return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Runtime::index_of(std::string_view key) const {
  const auto id = index_of_key.find(key);
  if (id == index_of_key.end()) return std::nullopt;
  return index_of(id->second);
}

// Prefers the drawn box, falls back to the laid-out one, and returns the point unchanged for an
// index past both.
std::array<float, 2> Runtime::to_local(std::uint32_t i, std::array<float, 2> point) const {
  if (i < drawn.size() && i < nodes.size())
    return {point[0] - drawn[i].drawn.x, point[1] - drawn[i].drawn.y};
  if (i < nodes.size()) return {point[0] - nodes[i].rect[0], point[1] - nodes[i].rect[1]};
  return point;
}

bool Runtime::set_focus(std::optional<std::string> key, bool ring) {
  const bool changed = focus != key;
  // The focused link belongs to the old focus, so it goes only when the key changes; the ring is
  // updated even for the same key.
  if (changed) focused_link.reset();
  focus = std::move(key);
  focus_ring = focus.has_value() && ring;
  return changed;
}

void Runtime::report_hover(std::string key, bool hovered_now) {
  if (hovered_now) {
    // Leaving clears the hover only if this key still holds it, so a late leave cannot wipe out a
    // newer element's hover.
    hovered = Hovered{key, pointer.value_or(std::array<float, 2>{0, 0})};
  } else if (hovered && hovered->key == key) {
    hovered.reset();
  }
  actions.push(action::kind::HoverChange{std::move(key), hovered_now});
}

}  // namespace quarl::runtime
