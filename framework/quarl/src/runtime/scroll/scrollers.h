// What wheel routing asks of the nodes under the pointer: which way a node scrolls, whether it
// still takes input, and the press a scroll moves away from.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/state/focus_order.h"
#include "runtime/state/hit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::scrollers {

enum class Kind : std::uint8_t { None, Vertical, Horizontal };

inline Kind kind(const types::Node& n) {
  const std::optional<ScrollAxes> axes = scroll_axes(n);
  if (!axes) return Kind::None;
  return *axes == ScrollAxes::kVertical ? Kind::Vertical : Kind::Horizontal;
}

inline bool sticks_to_bottom(const types::Node& n) {
  return n.cold.is_some() && n.cold->scroll == types::ScrollViewport::SticksToBottom;
}

// Not leaving, not hidden and inside the active modal scope.
inline bool live(const WindowState& rt, std::uint32_t i) {
  return i < rt.layout.nodes.size() && !subtree_exiting(rt.motion, rt.layout, i) &&
         !input_blocked(rt.input, rt.layout, i);
}

// A wheel action is queued: of that gesture, or of any without one.
bool wheel_queued(const WindowState& rt, std::optional<std::uint64_t> gesture);

// The scroller moved under a captured press inside it: unless the pressed element drags, its
// release will not click.
void scroll_press_away(WindowState& rt, std::uint32_t scroller);

}  // namespace quarl::runtime::scrollers
