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

#include "platform/present_log.h"

namespace quarl::frame::present_time {

using platform::present_log::Instant;
using platform::present_log::Source;
using platform::present_log::Taken;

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

// The kit's drawables report their presents to the platform's log.
namespace quarl::frame::present_time::metal {
using platform::present_log::instant_at;
using platform::present_log::Log;
using platform::present_log::media_seconds;
}  // namespace quarl::frame::present_time::metal
