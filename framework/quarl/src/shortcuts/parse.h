// A keyboard shortcut: one physical key of the key-name table and the modifier bits; its text
// form, its menu caps and its match against key events.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shortcuts/error.h"
#include "shortcuts/keys.h"

namespace quarl::edit::keys {
struct KeyEvent;
}  // namespace quarl::edit::keys

namespace quarl::shortcuts::parse {

inline constexpr std::uint8_t kCtrl = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kShift = 4;
inline constexpr std::uint8_t kSuper = 8;

struct Shortcut {
  physical::Code key = 0;
  std::uint8_t modifiers = 0;

  // "mod" and "primary" are ctrl when `primary_is_control`, else super.
  static std::expected<Shortcut, ShortcutError> parse_on(std::string_view text,
                                                         bool primary_is_control);
  static std::expected<Shortcut, ShortcutError> from_str(std::string_view text) {
    return parse_on(text, false);
  }
  static std::expected<Shortcut, ShortcutError> from_physical_key(physical::Code key,
                                                                  const keys::ModifierState& state);

  // The text form: "ctrl+alt+shift+super+" as set, then the key's name.
  std::string text() const;
  // The key's table name.
  std::string_view key_name() const;
  bool matches_key(const edit::keys::KeyEvent& event) const;
  std::vector<std::string> menu_keycaps() const;
  // A function key, or ctrl, alt or super among the modifiers.
  std::expected<void, ShortcutError> require_modifier() const;

  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

}  // namespace quarl::shortcuts::parse
