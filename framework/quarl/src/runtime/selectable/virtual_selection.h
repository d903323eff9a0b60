// What the text selection keeps of a virtual list's rows that are not mounted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "el/virtual_selection.h"

namespace quarl::el {
class El;
}  // namespace quarl::el

namespace quarl::runtime::selectable::virtual_selection {

using el::virtual_selection::PinnedSelection;

// An end inside a row of a virtual list, relative to the row.
struct VirtualEnd {
  std::string list;  // key path of the list element
  std::string row_key;
  std::string path;  // of the end element below the row root; empty for the root itself
  std::size_t row_index = 0;
  std::uint32_t text_index = 0;
  friend bool operator==(const VirtualEnd&, const VirtualEnd&) = default;

  std::string full_path() const;
};

// Records the selectable texts and selection watchers of a row that is not mounted. Until text
// selection lands it finds none.
void collect_virtual_row_selection(const el::El& row, std::string_view list_path,
                                   std::string_view row_key, std::size_t index,
                                   std::optional<std::string_view> group_path, bool row_flag,
                                   std::vector<std::string>& offscreen_texts,
                                   std::vector<std::string>& watchers);

}  // namespace quarl::runtime::selectable::virtual_selection
