// The macOS virtual key codes (ANSI keyboard) of the key-name table's keys: data only here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarl::shortcuts::macos {

// None for "f21" to "f24" and names outside the table.
std::optional<std::uint16_t> keycode(std::string_view name);

}  // namespace quarl::shortcuts::macos
