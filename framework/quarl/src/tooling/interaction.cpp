#include "tooling/interaction.h"

#include <atomic>
#include <mutex>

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

namespace quarl::tooling::interaction::gate {
namespace {
std::once_flag once;
std::atomic<int> decision{-1};
}  // namespace
bool decide(bool on) {
  std::call_once(once, [&] { decision.store(on ? 1 : 0); });
  return decision.load() == 1;
}
std::optional<bool> decided() {
  const int d = decision.load();
  if (d < 0) return std::nullopt;
  return d == 1;
}
}  // namespace quarl::tooling::interaction::gate

namespace quarl::tooling::interaction::exports {
// No export thread exists yet: nothing waits.
void flush(std::chrono::milliseconds) {}
}  // namespace quarl::tooling::interaction::exports
