// How long the process has run, from the kernel's record of its start.
#pragma once

#include <chrono>
#include <optional>

namespace quarl::platform::process_age {

// None when the record cannot be read or the start lies after now.
std::optional<std::chrono::nanoseconds> since_start();

}  // namespace quarl::platform::process_age
