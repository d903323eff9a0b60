/*
 * Turns the text and JSON members of a script key event into key values. key_named tries the fixed
 * table, then function keys, then a single character. script_key_base works from the same name
 * plus the held modifiers, and both rely on one_character to tell a character from a longer name.
 */
#include "script/key_names.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace quarl::tooling::key_names {

namespace {

using edit::keys::Key;
using edit::keys::Named;

constexpr std::array<std::pair<std::string_view, Named>, 18> kNamed{{
    {"Enter", Named::Enter},
    {"Backspace", Named::Backspace},
    {"Delete", Named::Delete},
    {"Left", Named::Left},
    {"Right", Named::Right},
    {"Up", Named::Up},
    {"Down", Named::Down},
    {"Home", Named::Home},
    {"End", Named::End},
    {"PageUp", Named::PageUp},
    {"PageDown", Named::PageDown},
    {"Insert", Named::Insert},
    {"PrintScreen", Named::PrintScreen},
    {"ScrollLock", Named::ScrollLock},
    {"Pause", Named::Pause},
    {"Escape", Named::Escape},
    {"Tab", Named::Tab},
    {"ContextMenu", Named::ContextMenu},
}};

bool flag(const oculet::json::Value& event, std::string_view name) {
  const oculet::json::Value* v = event.find(name);
  return v && v->as_bool().value_or(false);
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool one_character(std::string_view text) {
  if (text.empty()) return false;
  bool valid = true;
  // next_char takes one character off the front of this local view, so an empty rest means there
  // was just one, even if it spans several bytes.
  oculet::text::next_char(text, &valid);
  return valid && text.empty();
}

Mods script_mods(const oculet::json::Value& event) {
  Mods m;
  m.shift = flag(event, "shift");
  m.cmd = flag(event, "cmd");
  m.alt = flag(event, "alt");
  m.ctrl = flag(event, "ctrl");
  m.logo = flag(event, "logo") || m.cmd;
  return m;
}

std::optional<Key> key_named(std::string_view name) {
  for (const auto& [text, key] : kNamed)
    if (text == name) return Key::named(key);
  // The size test leaves a plain "F" to the one-character case below. "F5" gives function key 5,
  // while "F25" fails the range and ends as none.
  if (name.size() > 1 && name[0] == 'F') {
    // An optional "+" and leading zeros are part of a decimal number.
    if (const auto n = oculet::text::parse_u64(name.substr(1)); n && *n >= 1 && *n <= 24)
      return Key::function(int(*n));
  }
  if (one_character(name)) return Key::typed(name);
  return std::nullopt;
}

std::optional<std::string> script_key_base(const oculet::json::Value& event, std::string_view name,
                                           const Mods& mods) {
  // A string "base" decides the result even with shift or alt held: if it isn't one character the
  // answer is none, with no fall back to the name. A "base" of another type is ignored.
  if (const oculet::json::Value* base = event.find("base"); base && base->is_string()) {
    if (one_character(*base->as_string())) return *base->as_string();
    return std::nullopt;
  }
  if (!one_character(name) || mods.shift || mods.alt) return std::nullopt;
  std::string out(name);
  // Only single-byte names are lowered, and only A to Z: "A" becomes "a", a multi-byte capital
  // stays as it is.
  if (out.size() == 1) out[0] = lowered(out[0]);
  return out;
}

}  // namespace quarl::tooling::key_names
