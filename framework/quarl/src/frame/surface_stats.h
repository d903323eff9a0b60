// Per-window surface statistics: counters of redraws, presents, failed acquisitions, skipped
// frames and loop turns, published as per-second rates once a second, with a one-time warning
// when a surface spins.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pacing.h"

namespace quarl::frame::surface_stats {

using Instant = std::chrono::steady_clock::time_point;

// How the window is paced, as its display link reports it.
using Pacing = platform::Pacing;

// The counters, in this order.
enum Counter : std::size_t {
  redraws,
  unpaced_redraws,
  presents,
  skipped_frames,
  occluded,
  timed_out,
  outdated,
  loop_turns,
  wakes,
  counter_count
};
using Counters = std::array<std::uint64_t, counter_count>;

struct SurfaceStats {
  std::string label;
  Pacing pacing;
  std::optional<Instant> tick;
  Counters totals{};
  Counters rates{};
};

// The statistics behind their mutex, shared by the meter, the runtime and the trace.
struct Shared {
  std::mutex mutex;
  SurfaceStats stats;
};

// The status line of a published tick: rates, totals and pacing.
std::string status_line(const SurfaceStats& stats);

// A copy; the rates read 0 without a published tick or when it is more than 2 s old.
SurfaceStats read(Shared& shared, Instant now = std::chrono::steady_clock::now());

class SurfaceMeter {
 public:
  SurfaceMeter(
      std::string_view label, std::shared_ptr<Shared> stats,
      std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); });

  void turn(bool woken, bool timed_wait_ended);
  void redraw(bool paced);
  void skipped();
  void presented();
  // An acquisition that failed for one of these counters: occluded, timed_out or outdated.
  void failed(Counter counter);
  void set_pacing(Pacing pacing);
  // Publishes rates when a whole second has passed; answers the spin warning the first time a
  // surface spun for two seconds running.
  std::optional<std::string> tick(Instant now);

  const Pacing& pacing() const { return pacing_; }
  const std::shared_ptr<Shared>& stats() const { return stats_; }

 private:
  void count(Counter counter);

  Pacing pacing_;
  Instant last_tick_;
  Counters counters_{};
  Counters copy_{};
  std::uint32_t streak_ = 0;
  bool timer_woken_ = false;
  bool warned_ = false;
  std::shared_ptr<Shared> stats_;
  std::function<Instant()> now_;
};

}  // namespace quarl::frame::surface_stats
