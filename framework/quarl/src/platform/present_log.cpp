/*
 * Collects drawables' present times from the threads reporting them and hands them to a reader as
 * steady-clock instants. Reports queue under the mutex only while a trace records and the log is
 * open; the highest presented serial and the wake-up work either way, through atomics.
 */
#include "platform/present_log.h"

#include <cmath>

namespace quarl::platform::present_log {

std::uint64_t Log::drawable() {
  const std::uint64_t serial = next.fetch_add(1) + 1;
  last_acquired.store(serial);
  return serial;
}

std::optional<std::uint64_t> Log::acquired() {
  const std::uint64_t serial = last_acquired.exchange(0);
  if (serial == 0) return std::nullopt;
  return serial;
}

void Log::presented(std::uint64_t serial, double seconds) {
  if (!closed.load() && recording_.load()) {
    std::lock_guard lock(mutex_);
    presents_.emplace_back(serial, seconds);
  }
  if (!(seconds > 0)) return;
  std::uint64_t seen = latest.load();
  // A failed exchange reloads `seen`, so the maximum never falls: serial 7 arriving after 9 leaves
  // 9.
  while (seen < serial && !latest.compare_exchange_weak(seen, serial)) {
  }
  if (wake.load() && wake_main) wake_main();
}

void Log::take(Taken& out) {
  std::vector<std::pair<std::uint64_t, double>> reports;
  {
    std::lock_guard lock(mutex_);
    if (presents_.empty()) return;
    // The swap empties the queue under the lock; the conversion runs outside it, so reporting
    // threads wait little.
    reports.swap(presents_);
  }
  const Instant now = std::chrono::steady_clock::now();
  const double media_now = media_seconds(now);
  for (const auto& [serial, seconds] : reports) {
    out.emplace_back(
        serial, seconds > 0 ? std::optional(instant_at(now, media_now, seconds)) : std::nullopt);
  }
}

std::size_t Log::queued() {
  std::lock_guard lock(mutex_);
  return presents_.size();
}

Instant instant_at(Instant now, double media_now, double presented) {
  const auto d = std::chrono::round<std::chrono::nanoseconds>(
      std::chrono::duration<double>(std::abs(presented - media_now)));
  if (presented >= media_now) return now + d;
  // A time further back than the clock's epoch would fall before zero, so `now` stands in for it.
  if (now - Instant{} < d) return now;
  return now - d;
}

double media_seconds(Instant now) {
  return std::chrono::duration<double>(now.time_since_epoch()).count();
}

}  // namespace quarl::platform::present_log
