// Misuse of the framework stops the program with a fixed message.
#pragma once

#include <stdexcept>
#include <string_view>

namespace quarl {

// Writes `message` on one line to standard error, then aborts.
[[noreturn]] void fatal(std::string_view message);

// A fatal error raised inside a callback. The callback's boundary stops it with a line of its own
// and goes on; anywhere else it ends the program.
struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace quarl
