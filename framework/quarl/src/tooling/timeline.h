// The timeline of a headless run: the frame rate, the frames dumped or encoded, the frame of the
// snapshot and the last frame stepped, from the command line and the script's times and marks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "tooling/args/args.h"

namespace quarl::tooling::headless {

// One script event as the timeline reads it: its time, and its name when it is a mark.
struct ScriptTime {
  double t = 0;
  std::optional<std::string> mark;
};

struct Timeline {
  double fps = 60;
  double dt = 1.0 / 60;
  std::uint64_t start = 0;   // first frame of the output range
  std::uint64_t frames = 0;  // frames in the output range
  std::uint64_t at = 0;      // the snapshot's frame
  std::uint64_t end = 0;     // the last frame stepped

  // The error is a mark reference that does not resolve.
  static std::expected<Timeline, std::string> of(const args::Args& args,
                                                 std::span<const ScriptTime> events);
  // round(seconds * fps), halves away from zero, saturated (negative and NaN give 0).
  static std::uint64_t frame_of(double seconds, double fps);
  // Whether frame i lies in the output range.
  bool dumps(std::uint64_t i) const { return i >= start && i - start < frames; }
};

// The most frames a run may ask for: more would never end.
inline constexpr std::uint64_t kMostFrames = 10'000'000;
// An event is due in the frame at `frame_t` up to this much after it.
inline constexpr double kDueSlack = 1e-9;
inline bool due(double event_t, double frame_t) { return event_t <= frame_t + kDueSlack; }
// Whether the run steps once before frame 0: its first event that is not a mark is at time 0.
bool warms_up(std::span<const ScriptTime> events);

// The time a mark reference names: "NAME", "NAME+SECONDS" or "NAME-SECONDS".
std::expected<double, std::string> resolve_mark(std::string_view reference,
                                                std::span<const ScriptTime> events);

}  // namespace quarl::tooling::headless
