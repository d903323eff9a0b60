// The frame trace of --trace: a JSON-lines file with a header and one line per frame, writing
// each element's header, box, flags and scroll offset only when they changed, the runtime's
// events and touched tracks, and, on screen, the frame's target and present times.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/present_time.h"
#include "frame/surface_stats.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::tooling::trace {

// What the window host knows of a frame besides its time.
struct FrameRecord {
  std::optional<double> target_ms;      // the vsync target, trace milliseconds
  std::optional<std::uint64_t> serial;  // the drawable the frame went to
  bool continuous = false;              // the previous frame did not settle
};

// `value` × 10^decimals rounded half away from zero into 64 bits (saturating; not a number is
// 0): the integer a trace compares, written as that integer / 10^decimals.
std::int64_t quantize(double value, int decimals);

class Trace {
 public:
  // A trace in virtual time.
  static Trace open(const std::filesystem::path& path, float width, float height, double hz,
                    float scale);
  // Makes the parents and writes the header to a new file beside `path`, which replaces it when
  // the trace closes (a failed write keeps the old one and says so); an uncreatable file ends
  // the program with the path and the error.
  static Trace open_clock(const std::filesystem::path& path, std::string_view clock, float width,
                          float height, double hz, float scale);
  Trace(Trace&&) noexcept;
  Trace& operator=(Trace&&) noexcept;
  // Prints the surface statistics, puts the file in place and prints the present-time summary
  // it has.
  ~Trace();

  // The element's id, the next one for a path not seen before.
  std::uint32_t id(std::string_view path);
  // Writes one frame line; the runtime's trace events are taken.
  void frame_timed(runtime::Runtime& rt, const FrameRecord& record, double t_ms, double cpu_ms);
  void record_surface(std::shared_ptr<frame::surface_stats::Shared> stats);
  // (Re)starts present tracking: frame lines wait for the log's present times.
  void record_presents(std::shared_ptr<frame::present_time::Source> log,
                       frame::present_time::Instant origin);
  // Waits up to `limit` for the present times still missing, then writes every line.
  void settle_presents(std::chrono::nanoseconds limit);

  void set_all_elements(bool all);
  // One extra summary text printed when the trace closes.
  void set_app_line(std::function<std::string()> line);

 private:
  struct State;
  explicit Trace(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace quarl::tooling::trace
