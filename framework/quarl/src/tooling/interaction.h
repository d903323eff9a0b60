// Interaction timing: per-thread phase times while a tracker records.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tooling/commit_why.h"

namespace quarl::tooling::interaction {

inline constexpr std::size_t kPhases = 6;

// True on this thread while interaction timing records.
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

// One timed interaction the tracker finished.
struct Timed {
  std::optional<std::chrono::steady_clock::time_point> input_at;
  std::chrono::steady_clock::time_point started_at{};
  std::optional<std::chrono::steady_clock::time_point> built_at;
  std::chrono::steady_clock::time_point presented_at{};
  std::chrono::steady_clock::time_point end_at{};
  std::array<double, kPhases> times{};
  Note note;
  double handler_ms = 0;
  bool committed = false;   // it led to a commit
  std::uint8_t kind = 255;  // unset
};

// A finished interaction as it is exported: the record and what only the runtime knows.
struct Span {
  Timed timed;
  std::uint64_t nodes = 0;         // in the window's node list
  std::uint64_t reused_nodes = 0;  // taken over from memoised subtrees by the last commit
  // Up to three keyed elements and how many of their nodes were rebuilt, largest first.
  std::vector<std::pair<std::shared_ptr<const std::string>, std::uint64_t>> rebuilt;
  std::uint8_t kind = 3;
};

namespace names {

// Appends the normalised form of a '/'-separated path: at most its last `keep` segments that are
// neither empty nor positional ("#..."), identifiers with digits masked and each segment cut to
// 32 bytes.
void normalize(std::string_view text, std::size_t keep, std::string& out);

// Interns the names of interactions, so that records share their texts.
class Names {
 public:
  // A control from its key path.
  std::shared_ptr<const std::string> control(std::string_view path);

 private:
  std::shared_ptr<const std::string> intern();
  std::string scratch_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::string>> table_;
};

}  // namespace names

// Interaction timing of one window, as the runtime reaches it: the runtime holds one only when
// the tooling installed it (timing off otherwise) and calls it only then.
class Tracker {
 public:
  virtual ~Tracker() = default;
  // A frame starts; whether actions are queued. Finishes an interaction still pending.
  virtual std::optional<Timed> frame_begins(bool queued_actions) = 0;
  virtual void committed(tooling::commit_why::CommitWhy reasons) = 0;
  // Layouts built during the frame.
  virtual void built(std::uint32_t layouts) = 0;
  // Hands the note back when the interaction is to be timed.
  virtual std::optional<Note> breached(Note note) = 0;
  // A handled interaction: its note, input time, start and elapsed milliseconds.
  virtual void noted(Note note, std::optional<std::chrono::steady_clock::time_point> input,
                     std::chrono::steady_clock::time_point start, double elapsed_ms) = 0;
  // A finished frame's record; a tracker that times no frames ignores it.
  virtual void frame_sent(const FrameRecord&) {}
  // The frame was presented (at `completed` on screen, when known): the pending interaction, if
  // it was built, finished.
  virtual std::optional<Timed> finish(
      std::chrono::steady_clock::time_point presented,
      std::optional<std::chrono::steady_clock::time_point> completed) {
    (void)presented;
    (void)completed;
    return std::nullopt;
  }
  // Exports the rolled-up statistics when forced or their window is 60 seconds old.
  virtual void roll(bool force) { (void)force; }
  // A finished span; a tracker that exports none ignores it.
  virtual void span_sent(const Span&) {}

  names::Names names;
};

// Sends the record of a finished frame to the tracker.
void send_frame(Tracker& tracker, const FrameRecord& frame);
// Exports one finished interaction span.
void send(Tracker& tracker, Span span);

}  // namespace quarl::tooling::interaction

namespace quarl::tooling::interaction::gate {
// Decides once whether interaction spans are exported; later calls keep the first decision.
bool decide(bool on);
// The decision, when made.
std::optional<bool> decided();
// The decision, made now (off) when nobody made it yet.
bool open();
}  // namespace quarl::tooling::interaction::gate

namespace quarl::tooling::interaction::exports {
// With export on, asks the export thread to flush and waits up to `timeout` for it.
void flush(std::chrono::milliseconds timeout);
}  // namespace quarl::tooling::interaction::exports
