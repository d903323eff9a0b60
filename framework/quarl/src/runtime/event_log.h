// The window's trace lines, bounded: at 512 lines the oldest half goes before the next is added.
#pragma once

#include <string>
#include <vector>

namespace quarl::runtime::event_log {

inline constexpr std::size_t kCap = 512;

void push(std::vector<std::string>& log, std::string line);

}  // namespace quarl::runtime::event_log
