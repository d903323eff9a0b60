/*
 * Fills one record per frame outcome and passes it straight to the subscriber's sink, within the
 * caller's own call. Everything hangs on enabled_, which the constructor sets: without a sink the
 * reporting calls return early. drawn(), unchanged() and skipped() all end in report(), which
 * numbers the records from 0 in one sequence whatever their outcome.
 */
#include "frame/encoded.h"

#include <algorithm>

namespace quarl::frame::encoded {

FrameReports::FrameReports(std::optional<Sink> sink, std::string_view window,
                           std::function<Instant()> now)
    : now_(std::move(now)) {
  if (sink)
    enabled_.emplace(
        Enabled{std::nullopt, std::move(*sink), std::make_shared<const std::string>(window), 0});
}

void FrameReports::set_hz(std::optional<double> hz) {
  if (enabled_) enabled_->hz = hz;
}

std::optional<double> FrameReports::hz() const { return enabled_ ? enabled_->hz : std::nullopt; }

void FrameReports::report(std::uint8_t outcome, Instant at, std::optional<Instant> vsync,
                          std::optional<Timing> timing) {
  if (!enabled_) return;
  FrameEncoded e;
  e.outcome = outcome;
  e.at = at;
  e.vsync = vsync;
  if (timing) {
    e.started = timing->started;
    e.prepare_ms = timing->prepare_ms;
    e.encode_ms = timing->encode_ms;
  }
  e.hz = enabled_->hz;
  e.window = enabled_->window;
  e.index = enabled_->index++;
  enabled_->sink(e);
}

void FrameReports::drawn(std::optional<Instant> submitted, std::optional<Instant> vsync,
                         Instant started, double prepare_ms) {
  if (!enabled_ || !submitted) return;
  // Encoding is taken as what preparing leaves of the whole: 9 ms in total with 3 ms of preparing
  // gives 6 ms. The floor below stops a longer prepare time from making it negative.
  const double total = std::chrono::duration<double, std::milli>(*submitted - started).count();
  report(Outcome::drawn, *submitted, vsync,
         Timing{started, prepare_ms, std::max(0.0, total - prepare_ms)});
}

void FrameReports::unchanged(std::optional<Instant> vsync) {
  if (enabled_) report(Outcome::unchanged, now_(), vsync, std::nullopt);
}

void FrameReports::skipped() {
  if (enabled_) report(Outcome::skipped, now_(), std::nullopt, std::nullopt);
}

}  // namespace quarl::frame::encoded
