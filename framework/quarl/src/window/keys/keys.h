// The layer's key events as the framework's key events, and the physical observations the
// runtime sees of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "edit/keys.h"
#include "window/layer/layer.h"

namespace quarl::window::keys {

// The five modifier flags: shift, command, option, control, primary (command here).
struct Mods {
  bool shift = false;
  bool command = false;
  bool option = false;
  bool control = false;
  bool primary = false;
  friend bool operator==(const Mods&, const Mods&) = default;
};

Mods map_mods(std::uint32_t bits);
// The base key's one character; U+0020 for the space bar; none otherwise.
std::optional<char32_t> key_base(const layer::KeyInput& event);
// None for keys that give no key event (dead keys, modifier keys, F25 and up, ...).
std::optional<edit::keys::KeyEvent> map_key_event(const layer::KeyInput& event, std::uint32_t bits);

// The runtime's eight-byte record of a physical key.
using Observation = std::array<std::uint8_t, 8>;
// The modifiers form's first byte, which no flag takes.
inline constexpr std::uint8_t kModifiersMarker = 2;
// Bytes 0-4 the flags, 5 pressed, 6 repeat, 7 the code.
Observation key_observation(const Mods& mods, bool pressed, bool repeat, std::uint8_t code);
// Byte 0 the marker, bytes 1-5 the flags.
Observation modifiers_observation(const Mods& mods);

}  // namespace quarl::window::keys
