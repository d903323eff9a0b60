// The text-selection records the runtime holds; only the selection code reads or changes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "el/virtual_rows.h"
#include "runtime/selectable/virtual_selection.h"

namespace quarl::runtime::selectable {

// One end of a selection: a key path and a byte offset into its text.
struct End {
  std::string path;
  std::uint32_t offset = 0;
};

// The selection being made or kept.
struct Held {
  std::optional<End> anchor;
  std::optional<End> focus;
  std::optional<virtual_selection::PinnedSelection> pinned;
  bool dragging = false;
};

// What selection-change handlers last heard.
struct Heard {
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> ranges;
};

// The selection as handlers see it.
struct Snapshot {
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> ranges;
  std::string text;
};

namespace text_selection {
// The selection a selection-change handler receives.
using TextSelection = Snapshot;
}  // namespace text_selection

}  // namespace quarl::runtime::selectable
