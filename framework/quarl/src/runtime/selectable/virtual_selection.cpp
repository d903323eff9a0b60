#include "runtime/selectable/virtual_selection.h"

namespace quarl::runtime::selectable::virtual_selection {

std::vector<RowCall>& row_calls() {
  thread_local std::vector<RowCall> calls;
  return calls;
}

void collect_virtual_row_selection(const el::El&, std::string_view list_path,
                                   std::string_view row_key, std::size_t index,
                                   std::optional<std::string_view> group_path, bool row_flag,
                                   std::vector<std::string>&, std::vector<std::string>&) {
  std::optional<std::string> group;
  if (group_path) group.emplace(*group_path);
  row_calls().push_back(
      RowCall{std::string(list_path), std::string(row_key), index, std::move(group), row_flag});
}

}  // namespace quarl::runtime::selectable::virtual_selection
