// Interaction timing: from the input to the frame that shows its effect on screen, phase by
// phase; slow interactions and rollups leave through the exporter.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tooling/commit_why.h"
#include "tooling/interaction/gate.h"
#include "tooling/interaction/names.h"
#include "tooling/interaction/rollup.h"
#include "tooling/perf_warn.h"

namespace quarl::tooling::interaction {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

inline constexpr std::size_t kPhases = 6;

// True on this thread while an interaction is in flight and not yet built.
extern thread_local bool ACTIVE;

// Adds to a phase of the current interaction when ACTIVE.
void add(double milliseconds, std::size_t phase);
std::array<double, kPhases>& times();

// How strongly an action names the interaction it belongs to: a higher priority names it.
enum class Priority : std::uint8_t {
  PointerMotion = 1,  // hover or pointer motion
  Continuous = 2,     // drag, wheel or gesture
  Discrete = 3,       // press, key or any other
};

// What one timed interaction is: where it happened and what it was.
struct Note {
  std::optional<std::string> route;  // the key of the route node, if any
  std::optional<std::string> modal;  // the open modal scope's key
  std::string control;               // the element's key, or a fixed name ("window")
  std::string_view name;             // "on_press", "key", ...
  Priority priority = Priority::Discrete;
  friend bool operator==(const Note&, const Note&) = default;
};

// What a finished frame reports: the layouts it built, why it committed, whether it animates.
struct FrameRecord {
  std::uint32_t layouts = 0;
  tooling::commit_why::CommitWhy reasons;
  bool animating = false;
};

// Why a slow interaction was slow.
enum class Cause : std::uint8_t { Cpu = 0, Blocked = 1, SchedulerWait = 2, Queued = 3 };
inline constexpr std::uint8_t kNotSlow = 255;
// "cpu", "blocked", "scheduler_wait", "queued"; empty for kNotSlow.
std::string_view cause_text(std::uint8_t cause);

// One timed interaction: in flight inside the tracker, then finished.
struct Timed {
  bool cpu_at_start_known = false;
  double cpu_at_start = 0;  // ms of thread CPU time
  bool cpu_known = false;
  double cpu_ms = 0;
  std::optional<Instant> input_at;
  Instant started_at{};
  std::optional<Instant> built_at;
  Instant presented_at{};
  Instant end_at{};
  std::array<double, kPhases> times{};
  std::uint32_t shaped = 0;
  Note note;
  Interned route, control;
  double handler_ms = 0;
  std::uint32_t commits = 0;
  std::uint16_t commit_why = 0;
  bool sampled = false;  // a slow record is to be exported
  std::uint8_t cause = kNotSlow;
  bool committed = false;   // it led to a commit
  std::uint8_t kind = 255;  // unset
};

// A sampled slow interaction as it is exported: the record and what only the runtime knows.
struct Slow {
  Timed timed;
  std::uint64_t nodes = 0;         // in the window's node list
  std::uint64_t reused_nodes = 0;  // taken over from memoised subtrees by the last commit
  // Up to three keyed elements and how many of their nodes were rebuilt, largest first.
  std::vector<std::pair<std::shared_ptr<const std::string>, std::uint64_t>> rebuilt;
  std::uint8_t kind = 3;
};

namespace slow_ms {
// A threshold as QUARL_PERF_SLOW_MS gives it, read as the commit budget is.
using perf_warn::budget::parse;
// The slow threshold in milliseconds, decided once: the variable, else one frame at 60 Hz.
double threshold();
}  // namespace slow_ms

// What a tracker reads of the system, replaceable by tests.
struct Clocks {
  std::function<Instant()> now = [] { return Clock::now(); };
  // This thread's CPU time in milliseconds.
  std::function<double()> cpu_ms;
};

// Interaction timing of one window runtime, which calls it frame by frame while the gate is on.
// The methods are virtual so that tests can stand in for it.
class Tracker {
 public:
  Tracker();
  explicit Tracker(Clocks clocks);
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;
  // Rolls forced.
  virtual ~Tracker();

  // A frame starts; whether actions are queued. Finishes an interaction built and not presented.
  virtual std::optional<Timed> frame_begins(bool queued_actions);
  virtual void committed(tooling::commit_why::CommitWhy reasons);
  // The frame's draw list is built; the text shapings it counted.
  virtual void built(std::uint32_t shaped);
  // Hands the note back when the interaction is to be timed.
  virtual std::optional<Note> breached(Note note);
  // A handled action: its note, the input's own time, the handler's start and duration.
  virtual void noted(Note note, std::optional<Instant> queued_at, Instant ran_at,
                     double handler_ms);
  // A finished frame's record; a tracker that times no frames ignores it.
  virtual void frame_sent(const FrameRecord&) {}
  // The frame was presented (at `completed` on screen, when known): the interaction in flight,
  // if it was built, finished.
  virtual std::optional<Timed> finish(Instant presented, std::optional<Instant> completed);
  // Exports the rollup when forced or its window is 60 seconds old.
  virtual void roll(bool force);
  // A sampled slow interaction, to the exporter.
  virtual void span_sent(const Slow& slow);

  names::Names names;
  // What the next roll sends.
  const rollup::Rollup& rolled_up() const { return rollup_; }

 private:
  Clocks clocks_;
  std::optional<Timed> timed_;
  Instant frame_start_{};
  bool frame_cpu_known_ = false;
  double frame_cpu_ms_ = 0;
  std::optional<Instant> first_input_;
  rollup::Rollup rollup_;
  std::optional<Instant> rollup_since_;
  std::optional<Instant> sample_window_;
  std::uint32_t sample_count_ = 0;
};

// Sends the record of a finished frame to the tracker.
void send_frame(Tracker& tracker, const FrameRecord& frame);
// Exports one sampled slow interaction.
void send(Tracker& tracker, const Slow& slow);
// With the gate on, sends everything queued and waits up to a second for it.
void flush();

}  // namespace quarl::tooling::interaction

namespace quarl::tooling::interaction::exports {
// With export on, asks the export thread to send what it holds and waits up to `timeout`.
void flush(std::chrono::milliseconds timeout);
}  // namespace quarl::tooling::interaction::exports
