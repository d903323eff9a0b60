// The text selection the input record holds: its ends, the press that made it and what
// selection-change handlers last heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "runtime/state/selection_snapshot.h"

namespace quarl::runtime::selectable::virtual_selection {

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

}  // namespace quarl::runtime::selectable::virtual_selection

namespace quarl::runtime::selectable {

// The last press on selectable text, for counting its clicks (the count stops at 3).
struct LastPress {
  std::string path;
  double time = 0;
  float x = 0, y = 0;
  std::uint8_t count = 0;
};

// The selection being made or kept. Ends are key paths with byte indices, resolved again in
// every node list; `anchor` absent means no selection.
struct Held {
  std::string anchor_text;  // the anchor element's text when the selection began
  std::optional<std::string> anchor;
  // Key path and text of the focus element; absent while the focus lies in the anchor element.
  std::optional<std::pair<std::string, std::string>> focus;
  std::optional<virtual_selection::VirtualEnd> anchor_row;
  std::optional<virtual_selection::VirtualEnd> focus_row;
  std::optional<LastPress> last_press;
  // The group (or, without one, the end element) of the last selection made.
  std::optional<std::string> picked;
  std::unordered_map<std::string, std::uint64_t, FxHash> row_hashes;
  std::uint32_t anchor_index = 0;
  std::uint32_t focus_index = 0;
  std::uint64_t between_hash = 0;  // fingerprint of the content between the ends
  // The unit the last press selected in the anchor element; the anchor index for a plain press.
  std::uint32_t unit_start = 0;
  std::uint32_t unit_end = 0;
  bool selecting = false;  // a pointer drag extends the selection
  bool shift = false;      // the pointer's shift flag, kept by the modifier observation
  std::uint8_t unit = 0;   // 0 character, 1 word, 2 line
};

// What selection-change handlers last heard: the stamp last examined, and by watcher (in the
// order they were told) the value each was given.
struct Heard {
  std::optional<Stamp> stamp;
  std::vector<std::pair<std::string, std::shared_ptr<const text_selection::TextSelection>>> told;
};

}  // namespace quarl::runtime::selectable
