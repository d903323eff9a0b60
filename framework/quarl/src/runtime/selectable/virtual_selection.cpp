/*
 * Builds the key path of an end inside a virtual row; the row capture adds nothing to its outputs.
 */
#include "runtime/selectable/virtual_selection.h"

namespace quarl::runtime::selectable::virtual_selection {

std::string VirtualEnd::full_path() const {
  // List "a", row "7", path "b" give "a/7/b".
  std::string out = list + "/" + row_key;
  if (!path.empty()) out += "/" + path;
  return out;
}

void collect_virtual_row_selection(const el::El&, std::string_view, std::string_view, std::size_t,
                                   std::optional<std::string_view>, bool, std::vector<std::string>&,
                                   std::vector<std::string>&) {}

}  // namespace quarl::runtime::selectable::virtual_selection
