// Frame reports: one record per frame outcome, handed to the subscriber the window's application
// gave, with the frame's timing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::frame::encoded {

using Instant = std::chrono::steady_clock::time_point;

enum Outcome : std::uint8_t { drawn = 0, unchanged = 1, skipped = 2 };

struct FrameEncoded {
  std::uint8_t outcome = drawn;
  // Drawn: when the frame was submitted; otherwise when the report was made.
  Instant at;
  std::optional<Instant> vsync;
  std::optional<Instant> started;
  std::optional<double> prepare_ms;
  std::optional<double> encode_ms;
  std::optional<double> hz;
  std::shared_ptr<const std::string> window;
  std::uint64_t index = 0;
};

using Sink = std::move_only_function<void(const FrameEncoded&)>;
// A copyable function: the move-only form cannot name an incomplete parameter type here.
using PresentHook = std::function<void(runtime::Runtime&)>;

struct Timing {
  Instant started;
  double prepare_ms = 0;
  double encode_ms = 0;
};

class FrameReports {
 public:
  // Enabled exactly when a sink is given.
  FrameReports(
      std::optional<Sink> sink, std::string_view window,
      std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); });

  bool enabled() const { return enabled_.has_value(); }
  // The refresh rate each drawn frame stores; dropped while disabled.
  void set_hz(std::optional<double> hz);
  std::optional<double> hz() const;

  void report(std::uint8_t outcome, Instant at, std::optional<Instant> vsync,
              std::optional<Timing> timing);
  // Nothing without a submission time.
  void drawn(std::optional<Instant> submitted, std::optional<Instant> vsync, Instant started,
             double prepare_ms);
  void unchanged(std::optional<Instant> vsync);
  void skipped();

  // Called after every present, whether or not reports are enabled; empty when none.
  PresentHook on_present;

 private:
  struct Enabled {
    std::optional<double> hz;
    Sink sink;
    std::shared_ptr<const std::string> window;
    std::uint64_t index = 0;
  };
  std::optional<Enabled> enabled_;
  std::function<Instant()> now_;
};

}  // namespace quarl::frame::encoded
