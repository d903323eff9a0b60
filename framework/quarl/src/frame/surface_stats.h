// Present-time statistics of a window's surface, filled by the window host.
#pragma once

#include <cstdint>
#include <mutex>

namespace quarl::frame::surface_stats {

struct SurfaceStats {
  std::uint64_t presented = 0;
  std::uint64_t late = 0;
  double last_interval_ms = 0;
};

// The shared, mutex-guarded sink a runtime may hold.
struct Shared {
  std::mutex mutex;
  SurfaceStats stats;
};

}  // namespace quarl::frame::surface_stats
