// What the story list and the side column make of a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/keys.h"
#include "playground/tree.h"
#include "runtime/state/playground_host.h"

namespace quarl::playground::nav {

// What the keys read of the model.
struct View {
  bool open = false;
  std::vector<tree::Row> rows;
  std::optional<std::string_view> header;
  std::size_t current = 0;
  std::optional<std::string_view> current_group;  // none for no valid entry
  bool filter_blank = true;
  const std::vector<std::string>* folded = nullptr;
  std::vector<char> trigger_keys;  // the current story's, its replay first
  std::size_t variants = 0;
};

// The key as a character: one character without Command, an ASCII capital as its lower case.
std::optional<char32_t> character(const edit::keys::KeyEvent& event);

// The answer to a key in `region`: 0 the list (and any other value), 1 the stage, 2 the side
// column.
runtime::playground_host::Nav answer(const edit::keys::KeyEvent& event, std::uint8_t region,
                                     const View& view);

}  // namespace quarl::playground::nav
