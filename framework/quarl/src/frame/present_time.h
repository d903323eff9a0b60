// The present times a traced window records: filled from the presentation callbacks, read by
// the trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace quarl::frame::present_time::metal {

struct Log {
  std::mutex mutex;
  // (frame number, when it reached the screen)
  std::vector<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> presents;
};

}  // namespace quarl::frame::present_time::metal
