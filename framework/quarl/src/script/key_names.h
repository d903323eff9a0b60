// A script key event's name, modifier flags and base character as the framework's key values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "edit/keys.h"
#include "script/parts.h"

namespace quarl::tooling::key_names {

// The boolean members "shift", "cmd", "alt", "ctrl" and "logo"; "cmd" sets logo too.
Mods script_mods(const oculet::json::Value& event);

// A named key, a function key F1 to F24, or the key of one character; none for anything else.
std::optional<edit::keys::Key> key_named(std::string_view name);

// The character a coded key types without modifiers: "base" when the event gives it, else a
// one-character name lowered when neither shift nor alt is held.
std::optional<std::string> script_key_base(const oculet::json::Value& event, std::string_view name,
                                           const Mods& mods);

// Whether the text is exactly one character.
bool one_character(std::string_view text);

}  // namespace quarl::tooling::key_names
