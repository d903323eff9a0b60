// What the text selection keeps of a virtual list's rows that are not mounted.
#pragma once

#include <cstddef>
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

// One call of `collect_virtual_row_selection`, as the thread's record keeps it.
struct RowCall {
  std::string list_path;
  std::string row_key;
  std::size_t index = 0;
  std::optional<std::string> group_path;
  bool row_flag = false;
  friend bool operator==(const RowCall&, const RowCall&) = default;
};

// Records the selectable texts and selection watchers of a row that is not mounted. Until text
// selection lands it finds none: each call is only recorded on the thread.
void collect_virtual_row_selection(const el::El& row, std::string_view list_path,
                                   std::string_view row_key, std::size_t index,
                                   std::optional<std::string_view> group_path, bool row_flag,
                                   std::vector<std::string>& offscreen_texts,
                                   std::vector<std::string>& watchers);
// The thread's calls so far; a test empties it.
std::vector<RowCall>& row_calls();

}  // namespace quarl::runtime::selectable::virtual_selection
