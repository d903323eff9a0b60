// Rows sit where the layout put them: the space above a window is not taken out of a row's frame.
#include "runtime/commit/apply/virtual_rows.h"

#include <algorithm>

#include "runtime/runtime.h"

namespace quarl::runtime::apply_virtual {

void refresh_mounted_rows(Runtime& rt) {
  for (auto& [path, list] : rt.virtual_lists) {
    list.mounted.clear();
    const std::size_t end = std::min(list.end, list.count());
    for (std::size_t i = list.start; i < end; ++i) list.mounted.insert(list.keys()[i]);
  }
}

bool rows_replaced(const Runtime& rt, const types::Node& list) {
  const auto found = rt.virtual_lists.find(list.path);
  return found != rt.virtual_lists.end() && found->second.keys_changed && !found->second.continuity;
}

std::optional<float> space_above(const Runtime&, const types::Node&) { return std::nullopt; }

bool readmit_row(Runtime&, const types::Node&, const types::Node&) { return false; }

}  // namespace quarl::runtime::apply_virtual
