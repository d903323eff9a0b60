// What the text selection keeps of a virtual list's rows that are not mounted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "copy_on_write/cold.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/text_spec.h"
#include "quarl_base/fx.h"
#include "quarl_base/rc.h"

namespace quarl::el::virtual_rows {
struct RowSource;
}  // namespace quarl::el::virtual_rows

namespace quarl::el::virtual_selection {

// One selectable text of a row, captured from the row's element without mounting it.
struct OffscreenText {
  cold::SharedBox<text_spec::TextSpec> spec;  // its case applied: the text as displayed
  std::string list;                           // key path of the list element
  std::string row_key;
  std::string path;      // below the row root; empty for the root itself
  std::string key_path;  // as flattening would give it
  std::optional<std::string> key;
  std::optional<std::string> group;  // the nearest selection group, else the list's
  std::size_t row_index = 0;
  std::uint32_t order = 0;  // among the row's captured texts
  bool same_line = false;   // beside the previous text of its row in a horizontal container

  std::string_view text() const { return spec->content.view(); }
};

struct PinnedSelection {
  std::vector<OffscreenText> texts;
  std::vector<std::pair<std::string, handler_set::CopyFn>> copy_handlers;
  std::optional<std::string> group;
  // The rows given to a list without a row source, left out of its window (by row index).
  std::unordered_map<std::size_t, El, FxHash> rows;
  Rc<virtual_rows::RowSource> source;
  bool hidden = false;
};

}  // namespace quarl::el::virtual_selection
