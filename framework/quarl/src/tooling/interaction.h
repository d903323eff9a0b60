// Interaction timing: per-thread phase times while a tracker records.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Interaction timing of one window, as the runtime reaches it: the runtime holds one only when
// the tooling installed it (timing off otherwise) and calls it only then.
class Tracker {
 public:
  virtual ~Tracker() = default;
  // A frame starts; whether actions are queued.
  virtual void frame_begins(bool queued_actions) = 0;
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
};

// Sends the record of a finished frame to the tracker.
void send_frame(Tracker& tracker, const FrameRecord& frame);

}  // namespace quarl::tooling::interaction

namespace quarl::tooling::interaction::gate {
// Decides once whether interaction spans are exported; later calls keep the first decision.
bool decide(bool on);
// The decision, when made.
std::optional<bool> decided();
}  // namespace quarl::tooling::interaction::gate

namespace quarl::tooling::interaction::exports {
// With export on, asks the export thread to flush and waits up to `timeout` for it.
void flush(std::chrono::milliseconds timeout);
}  // namespace quarl::tooling::interaction::exports
