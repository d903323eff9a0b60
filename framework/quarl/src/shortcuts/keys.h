// The key-name table that ties physical keys to shortcut key names, and the labels that show keys
// as caps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shortcuts/physical.h"

namespace quarl::shortcuts::keys {

struct Row {
  physical::Code key;
  std::string_view name;
};

// The 86 rows: letters, digits, f1 to f24, the named keys, then the punctuation keys.
std::span<const Row> table();
// Exact, case-sensitive lookup of an already resolved name.
std::optional<physical::Code> key_of(std::string_view name);
std::optional<std::string_view> name_of(physical::Code key);

// A physical key observation's modifier state.
struct ModifierState {
  bool shift = false;
  bool command = false;
  bool alt = false;
  bool control = false;
  bool command_again = false;
};

// The glyph or word of a named key ("↑", "Space", "F12"); none for letters, digits, punctuation.
std::optional<std::string> named_label(std::string_view name);
// The character a punctuation key gives on a US layout; any other name unchanged.
std::string us_label(std::string_view name);
// One character with a one-character upper case that lowers back to it: that upper case.
std::string capital(std::string_view text);
// "⌃", "⌥", "⇧", "⌘" for the flags set, in that order.
std::vector<std::string> modifier_keycaps(const ModifierState& state);

// Full Unicode case mappings of the root locale.
std::string unicode_upper(std::string_view text);
std::string unicode_lower(std::string_view text);
// The first character of a text, in bytes; 0 for an empty text.
std::size_t first_character_size(std::string_view text);

}  // namespace quarl::shortcuts::keys
