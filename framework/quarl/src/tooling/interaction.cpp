#include "tooling/interaction.h"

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

void send_frame(Tracker& tracker, const FrameRecord& frame) { tracker.frame_sent(frame); }

}  // namespace quarl::tooling::interaction
