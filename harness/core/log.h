// The harness's own lines on standard error.
#pragma once

#include <string_view>

namespace Oculet {

// Writes "[Oculet] " + message + "\n" to standard error in one piece, without a lock or a buffer of
// its own, so it is safe from any thread and lines never interleave within themselves.
void log(std::string_view message);

}  // namespace Oculet
