// The window's trace lines, bounded: at 512 lines the oldest half goes before the next is added;
// and the latest value of each measurement channel handlers sampled.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quarl::runtime::event_log {

inline constexpr std::size_t kCap = 512;

void push(std::vector<std::string>& log, std::string line);

// A channel's latest sample.
struct Channel {
  std::string unit;
  float value = 0;
  friend bool operator==(const Channel&, const Channel&) = default;
};
// Channels by name.
using Channels = std::map<std::string, Channel, std::less<>>;

}  // namespace quarl::runtime::event_log
