// The selection as handlers see it; apart from the selection records so that the request sink can
// carry it without the element model.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarl::el::selection {

namespace text_selection {

// One selected text.
struct SelectedText {
  // The full key path, or the path relative to the element the pieces were made for (empty for
  // that element itself).
  std::string path;
  std::string text;  // the copied text of the range; empty for concealed text
  std::optional<std::string> key;
  std::uint32_t start = 0, end = 0;
  std::uint32_t len = 0;  // of the element's text
  bool whole = false;     // not empty and covering the whole copyable part
  friend bool operator==(const SelectedText&, const SelectedText&) = default;
};

// The selection a handler reads: its texts in document order and what a copy joins them into.
struct TextSelection {
  std::vector<SelectedText> pieces;
  std::string text;
  bool backward = false;  // the focus lies before the anchor
};

// What a selection-change handler hears: the selection inside its element (none once it left),
// whether it had heard one before, and whether a drag still extends it.
struct SelectionChange {
  std::optional<std::shared_ptr<const TextSelection>> selection;
  bool had_previous = false;
  bool selecting = false;
};

}  // namespace text_selection

// What the selection was made of when its value was last computed.
struct Stamp {
  std::uint64_t generation = 0;
  std::optional<std::string> anchor;
  std::uint32_t anchor_index = 0;
  std::uint32_t focus_index = 0;
  std::optional<std::string> focus;
  bool selecting = false;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The shared selection value, cached per stamp.
struct Snapshot {
  Stamp stamp;
  std::optional<std::shared_ptr<const text_selection::TextSelection>> value;
};

}  // namespace quarl::el::selection
