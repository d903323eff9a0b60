// Present times: the moment each frame reached the screen, recorded per drawable by the window's
// present log, matched to the trace's frame lines, and summarised when the trace closes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarl::frame::present_time {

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

// Signed milliseconds from origin to t, rounded to 3 decimals (half away from zero).
double ms_since(Instant origin, Instant t);

struct Pending {
  enum class State : std::uint8_t { waiting, presented, lost };
  std::optional<std::uint64_t> serial;
  State state = State::waiting;
  double present_ms = 0;
  std::string line;  // the frame's JSON object without its closing brace
  std::uint32_t polls = 0;
  bool continuous = false;
};

// The trace's present-time tracker: frame lines wait for their drawable's present time and are
// written in order once it came, was lost, or did not come within 32 pushes.
class Presents {
 public:
  Presents(std::unique_ptr<Source> source, Instant origin);
  ~Presents();
  Presents(const Presents&) = delete;
  Presents& operator=(const Presents&) = delete;

  void push(std::string line, std::optional<std::uint64_t> serial, bool continuous,
            std::ostream& out);
  void poll();
  // With `all`, every pending line whatever its state.
  void write_ready(std::ostream& out, bool all);
  std::string finish(const Pending& pending);

  std::size_t pending() const { return pending_.size(); }

 private:
  std::optional<double> last_present_ms_;
  std::deque<Pending> pending_;
  std::unique_ptr<Source> source_;
  Taken taken_;
  Instant origin_;
};

struct Spread {
  double p50 = 0;
  double p95 = 0;
  double max = 0;
  // None for an empty list.
  static std::optional<Spread> of(std::vector<double> values);
  bool operator==(const Spread&) const = default;
};

struct Summary {
  std::optional<Spread> interval;
  std::optional<Spread> lag;
  double hz = 60;
  std::uint64_t frames = 0;
  std::uint64_t presented = 0;
  std::uint64_t skipped = 0;
  std::uint64_t bunched = 0;
  std::uint64_t missed = 0;

  // None when no line of the trace parses.
  static std::optional<Summary> of_trace(std::string_view trace);
  std::string display() const;
};

}  // namespace quarl::frame::present_time

namespace quarl::frame::present_time::metal {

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

}  // namespace quarl::frame::present_time::metal
