/*
 * Stacks the rows of a growth group by their current animated heights and notes the key of each
 * placed row that is laid out and has one.
 */
#include "runtime/motion/growth_rows.h"

#include "growth/group.h"
#include "growth/track.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/types.h"

namespace quarl::runtime::growth_rows {

void place_growth_rows(MotionState& motion, const LayoutState& layout, types::NodeId list,
                       std::vector<std::pair<float, float>>& placed) {
  const auto g = motion.growth_groups.find(list.value);
  if (g == motion.growth_groups.end()) return;
  float y = g->second.padding_before;
  for (const types::NodeId row : g->second.rows) {
    const auto t = motion.growths.find(row.value);
    if (t == motion.growths.end()) continue;
    placed.emplace_back(y, t->second.height);
    // With padding 8, gap 4 and heights 20 and 30, the rows land at 8 and 32. A row without a
    // track takes no space or gap.
    y += t->second.height + g->second.gap;
    if (const auto i = layout.index_of(row); i && layout.nodes[*i].key) {
      motion.growth_row_keys[row.value] = *layout.nodes[*i].key;
    }
  }
}

}  // namespace quarl::runtime::growth_rows
