/*
 * Removes sticky holds from the scrolling state where a container's end is to set the position
 * instead. ride_from_end picks them by container and tree position, while end_takes_over picks
 * them by rows that are still folding in a scroller marked as stuck.
 */
#include "runtime/motion/fold_hold.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "growth/track.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/selection.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"

namespace quarl::runtime::fold_hold {

void ride_from_end(ScrollingState& scrolling, const LayoutState& layout, std::string_view container,
                   std::optional<std::uint32_t> before) {
  const std::vector<types::Node>& nodes = layout.nodes;
  std::erase_if(scrolling.keeps, [&](const sticky::Keep& keep) {
    if (keep.scroller_key != container) return false;
    if (!before) return true;
    const auto hold = std::ranges::find(nodes, keep.node_key, &types::Node::path);
    // With a limit given, a hold whose node is no longer laid out is kept.
    return hold != nodes.end() && static_cast<std::uint32_t>(hold - nodes.begin()) < *before;
  });
}

void end_takes_over(ScrollingState& scrolling, const MotionState& motion,
                    const LayoutState& layout) {
  std::unordered_set<std::string> folding;
  for (const auto& [row, key] : motion.growth_row_keys) {
    const auto t = motion.growths.find(row);
    if (t == motion.growths.end() || !t->second.fold_share) continue;
    const float share = *t->second.fold_share;
    // Only the part beyond the fold share counts: a height of 40 folding to 0 with share 0.9
    // leaves 4 and qualifies, with 0.99 only 0.4. A growing row gives a negative value.
    if ((1 - share) * (t->second.height - t->second.target) > 0.5f) folding.insert(key);
  }
  if (folding.empty()) return;
  const std::vector<types::Node>& nodes = layout.nodes;
  const auto& scrolls = scrolling.scrolls;
  std::vector<sticky::Keep>& keeps = scrolling.keeps;
  auto stuck = [&](const std::string& container) {
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      // The first node with the key decides, even if it has no scroll state.
      if (nodes[i].key != container) continue;
      const auto st = scrolls.find(nodes[i].id.value);
      return st != scrolls.end() && st->second.stuck;
    }
    return false;
  };
  for (std::size_t k = keeps.size(); k-- > 0;) {
    const sticky::Keep& keep = keeps[k];
    if (keep.growth_row && folding.contains(*keep.growth_row) && stuck(keep.scroller_key)) {
      keeps.erase(keeps.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

}  // namespace quarl::runtime::fold_hold
