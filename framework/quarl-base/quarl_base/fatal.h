// Misuse of the framework stops the program with a fixed message.
#pragma once

#include <string_view>

namespace quarl {

// Writes `message` on one line to standard error, then aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quarl
