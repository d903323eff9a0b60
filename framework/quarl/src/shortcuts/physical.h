// Physical key codes: the ordinals of the key positions in the order of the UI Events "code"
// values (Escape 114, Fn 115). The window layer maps the platform's keys onto them; the shortcut
// key-name table names a subset.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarl::shortcuts::physical {

using Code = std::uint8_t;

// The number of known codes: every code below it has a debug name.
inline constexpr Code kCount = 194;
inline constexpr Code kEscape = 114;
inline constexpr Code kFn = 115;

// The key's debug name ("KeyA", "Digit7", "Numpad1", "F5"); none past the table.
std::optional<std::string_view> debug_name(Code code);
// The code of a debug name.
std::optional<Code> code_of(std::string_view debug_name);

// The code of a Linux evdev key (an X keycode less 8); none for keys without a position of their
// own here. No two evdev keys share a code.
std::optional<Code> from_evdev(std::uint32_t evdev);
// Evdev keys are below this.
inline constexpr std::uint32_t kEvdevCount = 248;

}  // namespace quarl::shortcuts::physical
