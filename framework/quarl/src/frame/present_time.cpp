/*
 * Holds each trace line back until its frame's present time is known, then completes and writes
 * it; a finished trace can be read back into statistics. push() queues a line, lets poll() match
 * the source's results to waiting lines by serial, and has write_ready() pop finished ones from
 * the front, so output keeps push order. finish() adds the time and the interval since the
 * previous one, the same fields Summary::of_trace() later collects.
 */
#include "frame/present_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/json.h"
#include "common/text.h"

namespace quarl::frame::present_time {

namespace {

constexpr std::uint32_t give_up_pushes = 32;
constexpr double bunched_ms = 2;

// Adding 0.0 turns a rounded negative zero into plain zero.
double round3(double ms) { return std::round(ms * 1000) / 1000 + 0.0; }

std::string spread_text(const std::optional<Spread>& s) {
  if (!s) return "none";
  return fmt::format("p50 {:.2f} p95 {:.2f} max {:.2f} ms", s->p50, s->p95, s->max);
}

}  // namespace

double ms_since(Instant origin, Instant t) {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin).count();
  // Division truncates toward zero and the remainder keeps the sign, so each direction needs its
  // own test: 1234567 ns is 1234 rest 567, giving 1.235 ms, and -1500 ns is -1 rest -500, giving
  // -0.002 ms.
  std::int64_t us = ns / 1000;
  const std::int64_t rest = ns % 1000;
  if (rest >= 500) ++us;
  if (rest <= -500) --us;
  return static_cast<double>(us) / 1000 + 0.0;
}

Presents::Presents(std::unique_ptr<Source> source, Instant origin)
    : source_(std::move(source)), origin_(origin) {
  source_->attached(true);
}

Presents::~Presents() { source_->attached(false); }

void Presents::push(std::string line, std::optional<std::uint64_t> serial, bool continuous,
                    std::ostream& out) {
  // Only the older lines age, before the new one joins at 0, so a line gives up on the 32nd push
  // after its own.
  for (Pending& p : pending_) ++p.polls;
  pending_.push_back(Pending{serial, Pending::State::waiting, 0, std::move(line), 0, continuous});
  poll();
  write_ready(out, false);
}

void Presents::poll() {
  taken_.clear();
  source_->take(taken_);
  for (const auto& [serial, at] : taken_) {
    for (Pending& p : pending_) {
      if (p.serial != serial || p.state != Pending::State::waiting) continue;
      if (at) {
        p.state = Pending::State::presented;
        p.present_ms = ms_since(origin_, *at);
      } else {
        p.state = Pending::State::lost;
      }
      // One result settles one line, the oldest still waiting with that serial; a result that
      // matches none is dropped.
      break;
    }
  }
}

void Presents::write_ready(std::ostream& out, bool all) {
  while (!pending_.empty()) {
    const Pending& p = pending_.front();
    // A line without a serial has nothing to wait for, yet it still queues behind earlier
    // unfinished ones.
    const bool done = !p.serial || p.state != Pending::State::waiting || p.polls >= give_up_pushes;
    if (!all && !done) break;
    out << finish(p) << '\n';
    pending_.pop_front();
  }
}

std::string Presents::finish(const Pending& pending) {
  // An interval across a pause would mean nothing, so the earlier time is forgotten. This depends
  // on lines being finished in frame order.
  if (!pending.continuous) last_present_ms_.reset();
  std::string line = pending.line;
  if (!pending.serial || pending.state == Pending::State::waiting) {
    last_present_ms_.reset();
  } else if (pending.state == Pending::State::presented) {
    line += ",\"present_ms\":";
    line += oculet::text::decimal_text(pending.present_ms);
    if (last_present_ms_) {
      line += ",\"present_dt_ms\":";
      line += oculet::text::decimal_text(round3(pending.present_ms - *last_present_ms_));
    }
    last_present_ms_ = pending.present_ms;
  } else {
    line += ",\"present_ms\":null";
    last_present_ms_.reset();
  }
  line += '}';
  return line;
}

std::optional<Spread> Spread::of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const auto n = static_cast<double>(values.size());
  // Nearest rank, counted from 1: of 10 values, p50 takes the 5th and p95 rounds 9.5 up to the
  // 10th.
  const auto at = [&](double rank) {
    const auto i = static_cast<std::size_t>(std::min(std::ceil(rank), n));
    return values[i == 0 ? 0 : i - 1];
  };
  return Spread{at(0.5 * n), at(0.95 * n), values.back()};
}

std::optional<Summary> Summary::of_trace(std::string_view trace) {
  std::optional<Summary> summary;
  std::vector<double> intervals;
  std::vector<double> lags;
  while (!trace.empty()) {
    const std::size_t end = trace.find('\n');
    std::string_view line = trace.substr(0, end);
    trace.remove_prefix(end == std::string_view::npos ? trace.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto value = oculet::json::parse(line);
    if (!value) continue;
    // The first line that parses serves as the header: it can set hz and is not counted as a
    // frame.
    if (!summary) {
      summary.emplace();
      const std::optional<double> hz = (*value)["hz"].as_number();
      if (hz && *hz > 0) summary->hz = *hz;
      continue;
    }
    if (!value->contains("t")) continue;
    ++summary->frames;
    const oculet::json::Value* present = value->find("present_ms");
    if (!present) continue;
    const std::optional<double> ms = present->as_number();
    // A present_ms that is no number, such as the null written for a lost frame, counts as
    // skipped; a line lacking the field adds to frames alone.
    if (!ms) {
      ++summary->skipped;
      continue;
    }
    ++summary->presented;
    if (auto dt = (*value)["present_dt_ms"].as_number()) intervals.push_back(*dt);
    if (auto target = (*value)["target_ms"].as_number()) lags.push_back(*ms - *target);
  }
  if (!summary) return std::nullopt;
  // One and a half refresh intervals, 25 ms at 60 Hz. hz is above zero here, since only a positive
  // header value replaces the default.
  const double missed_ms = 1500 / summary->hz;
  for (double dt : intervals) {
    if (dt < bunched_ms) ++summary->bunched;
    if (dt > missed_ms) ++summary->missed;
  }
  summary->interval = Spread::of(std::move(intervals));
  summary->lag = Spread::of(std::move(lags));
  return summary;
}

std::string Summary::display() const {
  return fmt::format(
      "present: {} frames, {} presented, {} skipped at {:.0f} Hz; interval {}; {} bunched (<{} "
      "ms), {} missed (>{:.2f} ms); lag {}",
      frames, presented, skipped, hz, spread_text(interval), bunched, bunched_ms, missed, 1500 / hz,
      spread_text(lag));
}

}  // namespace quarl::frame::present_time
