// Stick-to-bottom scrolling as the build draws it: the content's lag behind its laid-out place
// and the offset a stuck scroller is drawn at.
#include "runtime/scroll/bottom.h"

#include "runtime/motion/scroll_bottom.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "growth/group.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/motion/tracks.h"
#include "runtime/scroll/scrollers.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

std::optional<double> stuck_lag(const MotionState& motion, const LayoutState& layout,
                                std::uint32_t scroller, std::uint32_t content,
                                float presented_bottom) {
  const auto shown = motion.scene.presented(layout.nodes[content].id);
  if (!shown) return std::nullopt;
  const Rect& box = layout.nodes[scroller].rect;
  return (static_cast<double>(shown->rect.y) - layout.nodes[content].rect.y) -
         (static_cast<double>(presented_bottom) - (box.y + box.h));
}

std::optional<double> stuck_offset(const ScrollingState& scrolling, const MotionState& motion,
                                   const LayoutState& layout, std::uint32_t scroller,
                                   float presented_bottom) {
  const auto found = scrolling.scrolls.find(layout.nodes[scroller].id.value);
  if (found == scrolling.scrolls.end() || !found->second.stuck ||
      !scrollers::sticks_to_bottom(layout.nodes[scroller]))
    return std::nullopt;
  const types::ScrollState& s = found->second;
  const std::optional<std::uint32_t> content = tracks::scroll_content(layout, motion, scroller);
  const std::optional<double> lag =
      content ? stuck_lag(motion, layout, scroller, *content, presented_bottom) : std::nullopt;
  if (!lag) return std::nullopt;
  const std::vector<std::uint32_t> children = tracks::scroll_children(layout, motion, scroller);
  if (children.empty()) return std::nullopt;
  // The content's bottom without the rows a virtual stack leaves unmounted below its window.
  const std::optional<std::uint32_t> stack = tracks::scroll_stack(layout, motion, scroller);
  float bottom = -std::numeric_limits<float>::infinity();
  for (const std::uint32_t c : children) {
    const Rect& r = layout.nodes[c].rect;
    float below = 0;
    if (stack && *stack == c) {
      const auto g = motion.growth_groups.find(layout.nodes[c].id.value);
      const float recorded = g == motion.growth_groups.end() ? 0 : g->second.padding_after;
      below = std::max(recorded - layout.nodes[c].padding.bottom, 0.0f);
    }
    const float edge = r.y + r.h - below;
    if (!std::isnan(edge)) bottom = std::max(bottom, edge);
  }
  const double cap = s.held_max && s.offset_y <= *s.held_max + 1e-6
                         ? *s.held_max
                         : std::numeric_limits<double>::infinity();
  const Rect& box = layout.nodes[scroller].rect;
  const double short_by = static_cast<double>(box.y + box.h) - bottom;
  const double overflow = tracks::scroll_overflow(layout, motion, scroller);
  const auto capped = [&](double range) { return std::isnan(cap) ? range : std::min(range, cap); };
  if (s.bottom_follow && (short_by <= 0.5 || *lag - short_by >= -0.5))
    return *lag + capped(overflow);
  if (s.max_y > 0) return std::max(*lag + capped(s.max_y), 0.0);
  const double r = *lag + capped(overflow);
  if (r > 0) return r;
  return std::nullopt;
}

}  // namespace quarl::runtime
