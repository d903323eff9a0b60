/*
 * Times an interaction from its input to the frame that shows it. frame_begins reads the clocks,
 * noted opens a record or joins the running one, committed and built add to it, and finish closes
 * it, judges it against the slow threshold and counts it in the rollup, which roll hands to the
 * exporter. The phase times and ACTIVE belong to the thread, so noted, the timing scopes and built
 * must run on the same thread for one interaction. The naming functions at the end shorten keys
 * and fold their digits, so that similar keys share a name.
 */
#include "tooling/interaction.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "quarl_base/fatal.h"
#include "quarl_base/fx.h"
#include "tooling/interaction/exports.h"
#include "tooling/perf_warn/runq.h"

namespace quarl::tooling::interaction {

// Per thread: timing scopes read these while one interaction of the thread is timed.
thread_local bool ACTIVE = false;

std::array<double, kPhases>& times() {
  thread_local std::array<double, kPhases> per_phase{};
  return per_phase;
}

void add(double milliseconds, std::size_t phase) {
  if (ACTIVE && phase < kPhases) times()[phase] += milliseconds;
}

std::uint64_t name_hash(std::string_view text) { return FxHash{}(text); }

// A default Interned holds no text; it reads as a static empty string, so the returned reference
// stays valid.
const std::string& Interned::operator*() const {
  static const std::string kNone;
  return text ? *text : kNone;
}

std::string_view cause_text(std::uint8_t cause) {
  static constexpr std::string_view kTexts[] = {"cpu", "blocked", "scheduler_wait", "queued"};
  return cause < std::size(kTexts) ? kTexts[cause] : std::string_view();
}

namespace slow_ms {

double threshold() {
  static const double MS = parse(std::getenv("QUARL_PERF_SLOW_MS")).value_or(1000.0 / 60.0);
  return MS;
}

}  // namespace slow_ms

namespace {

double thread_cpu_ms() {
  timespec t{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) fatal("thread CPU clock unavailable");
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ms_between(Instant from, Instant to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

Clocks with_defaults(Clocks clocks) {
  if (!clocks.now) clocks.now = [] { return Clock::now(); };
  if (!clocks.cpu_ms) clocks.cpu_ms = thread_cpu_ms;
  return clocks;
}

// Only the wait was long: queued; else by the share of the work the thread spent on the CPU.
std::uint8_t cause_of(const Timed& t, double work, double slow) {
  // With slow at 16 ms, 10 ms of work is queued. 40 ms of work with 25 ms of CPU (0.625) is cpu;
  // with 10 ms (0.25) it is blocked, or scheduler_wait when the run queue is overloaded. Without a
  // CPU reading, blocked is not claimed.
  if (work <= slow) return std::uint8_t(Cause::Queued);
  const auto waited = [] {
    return perf_warn::runq::overloaded() ? Cause::SchedulerWait : Cause::Blocked;
  };
  if (t.cpu_known) return std::uint8_t(t.cpu_ms / work >= 0.5 ? Cause::Cpu : waited());
  return std::uint8_t(perf_warn::runq::overloaded() ? Cause::SchedulerWait : Cause::Cpu);
}

}  // namespace

Tracker::Tracker() : Tracker(Clocks{}) {}
Tracker::Tracker(Clocks clocks) : clocks_(with_defaults(std::move(clocks))) {}
Tracker::~Tracker() { Tracker::roll(true); }

std::optional<Timed> Tracker::frame_begins(bool queued_actions) {
  std::optional<Timed> left;
  // Built but not presented: the build time stands in for the presentation. An interaction not
  // built yet stays in flight.
  if (timed_ && timed_->built_at) left = finish(*timed_->built_at, std::nullopt);
  const Instant now = clocks_.now();
  if (queued_actions) {
    // Queued input is worked on from the frame's start, so time and CPU are read together here and
    // noted starts the interaction from this pair.
    first_input_ = now;
    frame_cpu_ms_ = clocks_.cpu_ms();
    frame_cpu_known_ = true;
  } else {
    first_input_.reset();
    frame_cpu_known_ = false;
  }
  frame_start_ = now;
  return left;
}

std::optional<Note> Tracker::breached(Note note) { return note; }

void Tracker::noted(Note note, std::optional<Instant> queued_at, Instant ran_at,
                    double handler_ms) {
  if (!first_input_) first_input_ = ran_at;
  // The input may have waited before the frame: queued at 100 ms with the frame starting at 108 ms
  // gives input_at 100 and started_at 108.
  const Instant input = queued_at ? std::min(*first_input_, *queued_at) : *first_input_;
  if (!timed_ || timed_->built_at) {
    Timed& t = timed_.emplace();
    t.input_at = input;
    t.started_at = *first_input_;
    t.cpu_at_start_known = frame_cpu_known_;
    t.cpu_at_start = frame_cpu_ms_;
    // Both names are read from the note, so they come before its move. Without a route the control
    // is a fixed name and is kept as it is.
    t.route = names.route(note.route, note.modal);
    t.control = note.route ? names.control(note.control) : names.fixed(note.control);
    t.note = std::move(note);
    t.handler_ms = handler_ms;
    times().fill(0);
    ACTIVE = true;
    return;
  }
  Timed& t = *timed_;
  // Further actions before the build join this interaction. The earliest input counts, handler
  // times add up, and only a strictly higher priority renames it: a press (3) takes over from a
  // drag (2), a second press does not.
  t.input_at = std::min(t.input_at.value_or(input), input);
  t.handler_ms += handler_ms;
  if (note.priority > t.note.priority) {
    t.route = names.route(note.route, note.modal);
    t.control = note.route ? names.control(note.control) : names.fixed(note.control);
    t.note = std::move(note);
  }
}

void Tracker::committed(tooling::commit_why::CommitWhy reasons) {
  if (!timed_ || timed_->built_at) return;
  timed_->commit_why |= reasons.bits;
  ++timed_->commits;
  timed_->committed = true;
}

void Tracker::built(std::uint32_t shaped) {
  first_input_.reset();
  // The frame's CPU reading is used: an interaction noted after this build has none.
  frame_cpu_known_ = false;
  if (!timed_ || timed_->built_at) return;
  Timed& t = *timed_;
  t.built_at = clocks_.now();
  t.times = std::exchange(times(), {});
  t.shaped = shaped;
  // Means nothing unless cpu_known is set, since the start reading may be missing.
  t.cpu_ms = clocks_.cpu_ms() - t.cpu_at_start;
  t.cpu_known = t.cpu_at_start_known;
  ACTIVE = false;
}

std::optional<Timed> Tracker::finish(Instant presented, std::optional<Instant> completed) {
  if (!timed_ || !timed_->built_at) return std::nullopt;
  Timed t = *std::exchange(timed_, std::nullopt);
  // The two max calls keep the order built, presented, end, even when a reported time lies
  // earlier.
  t.presented_at = std::max(*t.built_at, presented);
  t.end_at = completed ? std::max(t.presented_at, *completed) : t.presented_at;
  const Instant input_at = t.input_at.value_or(t.started_at);
  const double input_to_present = ms_between(input_at, t.end_at);
  const double work = ms_between(t.started_at, t.presented_at);
  const double slow = slow_ms::threshold();
  const bool is_slow = input_to_present > slow || work > slow;
  t.cause = is_slow ? cause_of(t, work, slow) : kNotSlow;
  const bool waited = t.cause == std::uint8_t(Cause::SchedulerWait);
  // A wait for the scheduler is counted apart, not as slow.
  rollup_.add(t.route, t.control, t.note.name, is_slow && !waited, input_to_present, waited);
  if (is_slow) {
    // The first slow interaction opens a one-second window and is sampled; the counter then lets
    // nine more through, ten in all. The first one after that second opens a new window.
    if (!sample_window_ || t.end_at - *sample_window_ >= std::chrono::seconds(1)) {
      sample_window_ = t.end_at;
      sample_count_ = 1;
      t.sampled = true;
    } else {
      t.sampled = sample_count_++ < 10;
    }
  }
  if (!rollup_since_) rollup_since_ = input_at;
  return t;
}

void Tracker::roll(bool force) {
  // The window starts at the input of the first interaction finished since the last roll, and
  // stays unset until there is one.
  if (!rollup_since_ || rollup_.empty()) return;
  const Instant now = clocks_.now();
  if (!force && now - *rollup_since_ < std::chrono::seconds(60)) return;
  std::vector<rollup::Roll> rolls;
  for (auto& [signature, roll] : rollup_.take()) rolls.push_back(std::move(roll));
  exports::send(exports::Rolled{std::move(rolls), *rollup_since_, now});
  rollup_since_.reset();
}

void Tracker::span_sent(const Slow& slow) { exports::send(std::make_unique<Slow>(slow)); }

void send_frame(Tracker& tracker, const FrameRecord& frame) { tracker.frame_sent(frame); }

void send(Tracker& tracker, const Slow& slow) { tracker.span_sent(slow); }

void flush() {
  if (gate::decided().value_or(false)) exports::flush(std::chrono::seconds(1));
}

}  // namespace quarl::tooling::interaction

namespace quarl::tooling::interaction::names {

namespace {

bool name_digit(char c) { return c >= '0' && c <= '9'; }
bool name_alnum(char c) {
  return name_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool name_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One segment, cut once it passes 31 bytes.
void name_segment(std::string_view seg, std::string& out) {
  const std::size_t begin = out.size();
  // Neighbouring digits share one star: "row-12" becomes "row-*".
  const auto star = [&] {
    if (out.empty() || out.back() != '*') out += '*';
  };
  if (std::any_of(seg.begin(), seg.end(), name_space)) {
    out += '~';
    return;
  }
  const auto cut = [&] {
    if (out.size() - begin <= 31) return false;
    out.resize(begin + 32);
    return true;
  };
  for (std::size_t i = 0; i < seg.size();) {
    if (name_alnum(seg[i])) {
      std::size_t j = i;
      bool digits = false;
      for (; j < seg.size() && name_alnum(seg[j]); ++j) digits = digits || name_digit(seg[j]);
      const std::string_view run = seg.substr(i, j - i);
      // A run of 8 or more letters and digits with a digit among them becomes a single star:
      // "a1b2c3d4" gives "*", while the shorter "h2" gives "h*".
      if (digits && run.size() >= 8) {
        star();
      } else {
        for (const char c : run) {
          if (name_digit(c)) {
            star();
          } else {
            out += c;
          }
        }
      }
      i = j;
    } else {
      const char c = seg[i++];
      // Other bytes become "_", a "*" in the input too, so a star in the result stands for
      // replaced digits or runs.
      out += (c == '-' || c == '.' || c == ':' || c == '_') ? c : '_';
    }
    if (cut()) return;
  }
}

}  // namespace

void normalize(std::string_view text, std::size_t keep, std::string& out) {
  std::vector<std::string_view> counted;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view seg = text.substr(at, end - at);
    if (!seg.empty() && seg.front() != '#') counted.push_back(seg);
    at = end + 1;
  }
  // The last segments are kept: "a/#x/b/c/d" with keep 3 drops "#x", then "a", and gives "b/c/d".
  const std::size_t skip = counted.size() > keep ? counted.size() - keep : 0;
  bool first = true;
  for (std::size_t k = skip; k < counted.size(); ++k) {
    if (!first) out += '/';
    first = false;
    name_segment(counted[k], out);
  }
}

Interned Names::fixed(std::string_view text) {
  scratch_.assign(text);
  return intern();
}

Interned Names::route(std::optional<std::string_view> route,
                      std::optional<std::string_view> modal) {
  scratch_.clear();
  if (route) normalize(*route, 3, scratch_);
  if (scratch_.empty()) scratch_ = "root";
  if (modal) {
    scratch_ += "+modal:";
    const std::size_t before = scratch_.size();
    normalize(*modal, 1, scratch_);
    if (scratch_.size() == before) scratch_ += '*';
  }
  return intern();
}

Interned Names::control(std::string_view path) {
  scratch_.clear();
  normalize(path, 4, scratch_);
  return intern();
}

// Equal hashes are one name: the first text interned under a hash is kept.
Interned Names::intern() {
  const std::uint64_t hash = name_hash(scratch_);
  auto [at, fresh] = table_.try_emplace(hash);
  if (fresh) at->second = std::make_shared<const std::string>(scratch_);
  return {at->second, hash};
}

}  // namespace quarl::tooling::interaction::names
