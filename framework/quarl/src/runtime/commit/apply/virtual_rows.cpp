#include "runtime/commit/apply/virtual_rows.h"

#include <algorithm>
#include <string_view>

#include "el/virtual_list.h"
#include "runtime/state/motion.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/types.h"

namespace quarl::runtime::apply_virtual {

void refresh_mounted_rows(ScrollingState& lists) {
  for (auto& [path, list] : lists.virtual_lists) {
    list.mounted.clear();
    const std::size_t end = std::min(list.end, list.count());
    for (std::size_t i = list.start; i < end; ++i) list.mounted.insert(list.keys()[i]);
  }
}

bool rows_replaced(const ScrollingState& lists, const types::Node& list) {
  const auto found = lists.virtual_lists.find(list.path);
  return found != lists.virtual_lists.end() && found->second.keys_changed &&
         !found->second.continuity;
}

// A row's frame here is its window position, spacer included, in the old list as in the new, so
// the two compare as they are; taking the space above out of the new frame alone would fail every
// row of a window that does not start at the first row.
std::optional<float> space_above(const ScrollingState&, const types::Node&) { return std::nullopt; }

bool readmit_row(const MotionState& motion, ScrollingState& lists, const types::Node& list,
                 const types::Node& node) {
  if (!motion.landing_holds.holds(node.id)) return false;
  const auto found = lists.virtual_lists.find(list.path);
  if (found == lists.virtual_lists.end()) return false;
  const std::string_view path = node.path;
  if (path.size() <= list.path.size() + 1 || !path.starts_with(list.path) ||
      path[list.path.size()] != '/') {
    return false;
  }
  const std::string_view key = path.substr(list.path.size() + 1);
  if (!found->second.has(key)) return false;
  found->second.mounted.emplace(key);
  return true;
}

}  // namespace quarl::runtime::apply_virtual
