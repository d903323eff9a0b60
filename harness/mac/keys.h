// Key presses: what a named key or one typed character becomes as a key event (its characters,
// virtual key code and modifier flags), and delivering it to a window: key equivalents first when
// a shortcut is meant, else to the window's first responder.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/params.h"

namespace platform::appkit {
class Window;
}

namespace Oculet {

struct KeyStroke {
  std::string characters;
  std::string charactersIgnoringModifiers;
  std::uint16_t keyCode = 0;
  std::uint64_t modifierFlags = 0;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// The stroke of `key` (a key name, or exactly one user-perceived character) with `modifiers`;
// invalid "unknown key ..." for anything else.
std::expected<KeyStroke, HarnessError> keyStroke(std::string_view key, Modifiers modifiers);
// The ANSI layout's virtual key code of a lower-case letter, digit or punctuation key.
std::optional<std::uint16_t> letterCode(std::string_view character);

// Main thread. Sends the key down and up to `window`, offering shortcuts to the window's and the
// main menu's key equivalents first; says where the key went.
std::expected<std::string, HarnessError> sendKey(std::string_view key, Modifiers modifiers,
                                                 platform::appkit::Window& window);

}  // namespace Oculet
