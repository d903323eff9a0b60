// Growth rows as the paint build places them, and the growth-row key map it keeps.
#include "growth/group.h"
#include "growth/track.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace quarl::runtime {

void Runtime::place_growth_rows(NodeId list, std::vector<std::pair<float, float>>& placed) {
  const auto g = growth_groups.find(list.value);
  if (g == growth_groups.end()) return;
  float y = g->second.padding_before;
  for (const NodeId row : g->second.rows) {
    const auto t = growths.find(row.value);
    if (t == growths.end()) continue;
    placed.emplace_back(y, t->second.height);
    y += t->second.height + g->second.gap;
    if (const auto i = index_of(row); i && nodes[*i].key) {
      growth_row_keys[row.value] = *nodes[*i].key;
    }
  }
}

}  // namespace quarl::runtime
