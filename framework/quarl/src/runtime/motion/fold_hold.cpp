// Fold holds: the sticky holds that a container's end takes over when rows fold are dropped.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "growth/track.h"
#include "runtime/runtime.h"
#include "runtime/scroll_state.h"
#include "runtime/selectable/selection.h"
#include "runtime/sticky.h"
#include "runtime/types.h"

namespace quarl::runtime {

void Runtime::ride_from_end(std::string_view container, std::optional<std::uint32_t> before) {
  std::erase_if(keeps, [&](const sticky::Keep& keep) {
    if (keep.container != container) return false;
    if (!before) return true;
    const auto hold = std::ranges::find(nodes, keep.path, &types::Node::path);
    return hold != nodes.end() && static_cast<std::uint32_t>(hold - nodes.begin()) < *before;
  });
}

void Runtime::end_takes_over() {
  std::unordered_set<std::string> folding;
  for (const auto& [row, key] : growth_row_keys) {
    const auto t = growths.find(row);
    if (t == growths.end() || !t->second.fold_share) continue;
    const float share = *t->second.fold_share;
    if ((1 - share) * (t->second.height - t->second.target) > 0.5f) folding.insert(key);
  }
  if (folding.empty()) return;
  auto stuck = [&](const std::string& container) {
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].key != container) continue;
      const auto st = scrolls.find(nodes[i].id.value);
      return st != scrolls.end() && st->second.stuck;
    }
    return false;
  };
  for (std::size_t k = keeps.size(); k-- > 0;) {
    const sticky::Keep& keep = keeps[k];
    if (keep.row && folding.contains(*keep.row) && stuck(keep.container)) {
      keeps.erase(keeps.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

}  // namespace quarl::runtime
