// Global shortcuts on X11: passive key grabs on the root window of a private connection, read by a
// thread the backend owns.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "shortcuts/backend.h"

namespace quarl::shortcuts::x11 {

// Connects to the display DISPLAY names; Unsupported without one.
std::expected<std::unique_ptr<Backend>, ShortcutError> open(Fire fire);
// The keysym of a key-name table name.
std::optional<unsigned long> keysym(std::string_view name);
// The X modifier mask of shortcut bits, as the window layer maps keys: super (Command) is
// Control, ctrl is Mod4, alt Mod1, shift Shift.
unsigned int modifier_mask(std::uint8_t modifiers);

}  // namespace quarl::shortcuts::x11
