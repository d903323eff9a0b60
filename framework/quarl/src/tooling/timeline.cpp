/*
 * Turns the command line and the script's event times into whole frame numbers for a headless run.
 * Timeline::of works in order: the frame rate, the start, the requested snapshot time, the length
 * of the output range, then the snapshot and last frame, each step relying on those before it.
 * Mark references go through resolve_mark and seconds through frame_of, and the first failure is
 * returned as a message.
 */
#include "tooling/timeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/json.h"

namespace quarl::tooling::headless {
namespace {

std::string quoted(std::string_view text) {
  std::string out;
  oculet::json::dump_string(out, text);
  return out;
}

std::string mark_names(std::span<const ScriptTime> events) {
  std::string out;
  for (const ScriptTime& e : events) {
    if (!e.mark) continue;
    if (!out.empty()) out += ", ";
    out += *e.mark;
  }
  return out.empty() ? "none" : out;
}

std::optional<double> mark_time(std::string_view name, std::span<const ScriptTime> events) {
  // Events are searched in the order given, so the first of several marks with one name wins.
  for (const ScriptTime& e : events)
    if (e.mark && *e.mark == name) return e.t;
  return std::nullopt;
}

// a + b, the largest count when it overflows.
std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

bool warms_up(std::span<const ScriptTime> events) {
  for (const ScriptTime& e : events)
    if (!e.mark) return due(e.t, 0);
  return false;
}

std::uint64_t Timeline::frame_of(double seconds, double fps) {
  const double n = std::round(seconds * fps);
  if (!(n > 0)) return 0;
  // As a double this literal is 2^64. Converting a value that large to a 64-bit integer would be
  // undefined, so it is caught first.
  if (n >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(n);
}

std::expected<double, std::string> resolve_mark(std::string_view reference,
                                                std::span<const ScriptTime> events) {
  // The whole text is tried first, so a mark whose own name holds a sign, such as "fade-in", is
  // still found.
  if (std::optional<double> t = mark_time(reference, events)) return *t;
  const auto missing = [&](std::string_view name) {
    return std::unexpected(
        fmt::format("no mark {} in the script (marks: {})", quoted(name), mark_names(events)));
  };
  // Splits at the first sign after which the rest is wholly a number. In "fade-in-0.25" the first
  // '-' is followed by "in-0.25" and is passed over; the second gives fade-in minus 0.25 s, so
  // 0.75 when that mark is at 1.
  for (std::size_t i = 0; i < reference.size(); ++i) {
    if (reference[i] != '+' && reference[i] != '-') continue;
    // from_chars takes no leading '+'.
    const std::string_view rest = reference.substr(reference[i] == '+' ? i + 1 : i);
    double seconds = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
    if (error != std::errc{} || end != rest.data() + rest.size() || !std::isfinite(seconds) ||
        (reference[i] == '+' && (rest.empty() || rest[0] == '-' || rest[0] == '+')))
      continue;
    const std::string_view name = reference.substr(0, i);
    if (std::optional<double> t = mark_time(name, events)) return std::max(*t + seconds, 0.0);
    return missing(name);
  }
  if (reference.find_first_of("+-") == std::string_view::npos) return missing(reference);
  return std::unexpected(fmt::format(
      "invalid mark time {}: expected an exact mark name or NAME+SECONDS/NAME-SECONDS (marks: {})",
      quoted(reference), mark_names(events)));
}

std::expected<Timeline, std::string> Timeline::of(const args::Args& args,
                                                  std::span<const ScriptTime> events) {
  Timeline t;
  t.fps = args.fps >= 1 ? args.fps : 1;
  t.dt = 1 / t.fps;
  double start_s = args.start;
  if (args.start_mark) {
    auto resolved = resolve_mark(*args.start_mark, events);
    if (!resolved) return std::unexpected(resolved.error());
    start_s = *resolved;
  }
  t.start = frame_of(start_s, t.fps);
  std::optional<double> at_s = args.at;
  if (args.at_mark) {
    auto resolved = resolve_mark(*args.at_mark, events);
    if (!resolved) return std::unexpected(resolved.error());
    if (*resolved > args::kLatestAt)
      return std::unexpected(args::at_out_of_range(fmt::format("mark:{}", *args.at_mark)));
    at_s = *resolved;
  }
  std::optional<double> last;
  // The latest time is searched for, so events need not be sorted; marks count too.
  for (const ScriptTime& e : events) last = last ? std::max(*last, e.t) : e.t;
  const double end_s = mark_time("end", events).value_or(last ? *last + 1 : 1);
  // Also null when the duration holds something other than a number of seconds; unless --frames
  // decides, the range then runs to the script's end.
  const auto* seconds = args.duration ? std::get_if<double>(&*args.duration) : nullptr;
  if (args.frames) {
    if (*args.frames > kMostFrames) return std::unexpected(std::string("--frames is too large"));
    t.frames = *args.frames;
    // Refused before ffmpeg starts, so no empty file is left.
    if (t.frames == 0 && args.video)
      return std::unexpected(
          fmt::format("--video {}: a video needs at least one frame", *args.video));
  } else if (seconds) {
    t.frames = std::max<std::uint64_t>(frame_of(*seconds, t.fps), 1);
  } else if (args.duration || args.video || args.out) {
    const std::uint64_t end_frame = frame_of(end_s, t.fps);
    // Both ends are included: at 60 fps, from frame 0 to an end at 2 s, this gives 120 - 0 + 1 =
    // 121 frames. An end before the start still gives one.
    t.frames = add_saturated(end_frame > t.start ? end_frame - t.start : 0, 1);
  }
  // Without a requested time the snapshot is the last frame of the range, 120 for those 121
  // frames, or without a range one second after the last event.
  if (!at_s) {
    if (t.frames > 0)
      at_s = static_cast<double>(add_saturated(t.start, t.frames - 1)) * t.dt;
    else
      at_s = last ? *last + 1 : 0;
  }
  t.at = frame_of(*at_s, t.fps);
  // The run must reach both the snapshot and the last output frame, so the later one ends it.
  t.end = std::max(t.at, t.frames > 0 ? add_saturated(t.start, t.frames - 1) : t.start);
  return t;
}

}  // namespace quarl::tooling::headless
