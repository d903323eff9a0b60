// What the text selection keeps of a virtual list's rows that are not mounted.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_base/rc.h"

namespace quarl::el::virtual_rows {
struct RowSource;
}  // namespace quarl::el::virtual_rows

namespace quarl::el::virtual_selection {

struct PinnedSelection {
  std::vector<std::string> offscreen_texts;
  std::vector<std::string> watchers;
  std::string stack_path;
  std::unordered_map<std::size_t, std::string, FxHash> by_row;
  Rc<el::virtual_rows::RowSource> rows;
  bool flag = false;
};

}  // namespace quarl::el::virtual_selection
