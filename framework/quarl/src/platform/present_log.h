// The present times a window's drawables report, from the threads that report them, for the frame
// trace to read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quarl::platform::present_log {

using Instant = std::chrono::steady_clock::time_point;
using Taken = std::vector<std::pair<std::uint64_t, std::optional<Instant>>>;

// Where present times come from.
class Source {
 public:
  virtual ~Source() = default;
  // Appends (serial, when presented; none when lost) pairs in arrival order.
  virtual void take(Taken& out) = 0;
  // A trace's tracker began or stopped reading this source.
  virtual void attached(bool) {}
};

// A window's drawables and their presentations, shared with the threads that report them.
class Log final : public Source {
 public:
  std::atomic<std::uint64_t> next{0};           // serials handed out; the first is 1
  std::atomic<std::uint64_t> last_acquired{0};  // handed out and not yet read; 0 = none
  std::atomic<std::uint64_t> latest{0};         // highest serial presented with a positive time
  std::atomic<bool> wake{false};                // wake the main loop on every presentation
  std::atomic<bool> closed{false};
  // Wakes the main run loop; set before any drawable is handed out.
  std::function<void()> wake_main;

  // Numbers a drawable just handed out.
  std::uint64_t drawable();
  // The serial of the last drawable handed out, once.
  std::optional<std::uint64_t> acquired();
  // A drawable's presented time in seconds of the monotonic clock; 0 when it was not presented.
  // Any thread.
  void presented(std::uint64_t serial, double seconds);

  void take(Taken& out) override;
  void attached(bool on) override { recording_ = on; }
  // Reports waiting to be taken.
  std::size_t queued();

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, double>> presents_;
  // Only a trace drains the reports, so they are kept only while one reads them.
  std::atomic<bool> recording_{false};
};

// A presented time, in seconds of the media clock, as an instant of the process clock.
Instant instant_at(Instant now, double media_now, double presented);

// The media clock's reading at `now`: the monotonic clock in seconds.
double media_seconds(Instant now);

}  // namespace quarl::platform::present_log
