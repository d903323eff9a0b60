/*
 * Counts a surface's redraws, presents, failures and loop turns and turns them into rates about
 * once a second. Each counting call raises counters_ and ends in tick(), which publishes totals
 * under the shared mutex and, after a full second, rates measured against copy_. read() takes a
 * snapshot under the same mutex. The meter's own counters change outside that lock, so calls on
 * one meter must not overlap.
 */
#include "frame/surface_stats.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace quarl::frame::surface_stats {

namespace {

constexpr std::uint64_t spin_rate = 400;

std::uint64_t rate(std::uint64_t now, std::uint64_t before, double seconds) {
  // Subtracting as doubles lets a count that fell go negative and end as 0 instead of wrapping.
  // 450 more over 1.5 s gives 300.
  const double r = std::round((static_cast<double>(now) - static_cast<double>(before)) / seconds);
  if (!(r > 0)) return 0;
  // This is 2 to the 64th; casting a double that large to the integer type would be undefined.
  if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

}  // namespace

std::string status_line(const SurfaceStats& s) {
  const Counters& r = s.rates;
  const Counters& t = s.totals;
  return fmt::format(
      "{}: {} redraws/s ({} unpaced), {} presents/s, {} failed acquires/s (occluded {}, timeout "
      "{}, outdated {}), {} skipped/s, {} loop turns/s ({} wakes); totals {} presents, {} failed, "
      "{} skipped; pacing: {}",
      s.label, r[redraws], r[unpaced_redraws], r[presents],
      r[occluded] + r[timed_out] + r[outdated], r[occluded], r[timed_out], r[outdated],
      r[skipped_frames], r[loop_turns], r[wakes], t[presents],
      t[occluded] + t[timed_out] + t[outdated], t[skipped_frames], s.pacing.text());
}

SurfaceStats read(Shared& shared, Instant now) {
  SurfaceStats copy;
  {
    std::lock_guard lock(shared.mutex);
    copy = shared.stats;
  }
  // Ticks come only with counted events, so an idle surface would go on showing its last rates;
  // after 2 s without one they read as zero.
  if (!copy.tick || now - *copy.tick > std::chrono::seconds(2)) copy.rates = {};
  return copy;
}

SurfaceMeter::SurfaceMeter(std::string_view label, std::shared_ptr<Shared> stats,
                           std::function<Instant()> now)
    : stats_(std::move(stats)), now_(std::move(now)) {
  last_tick_ = now_();
  std::lock_guard lock(stats_->mutex);
  stats_->stats.label = std::string(label);
}

void SurfaceMeter::count(Counter counter) {
  ++counters_[counter];
  tick(now_());
}

void SurfaceMeter::turn(bool woken, bool timed_wait_ended) {
  ++counters_[loop_turns];
  if (woken) ++counters_[wakes];
  if (timed_wait_ended) timer_woken_ = true;
  tick(now_());
}

void SurfaceMeter::redraw(bool paced) {
  ++counters_[redraws];
  // A timed wait that ended excuses the next redraw from counting as unpaced, and only that one,
  // as the flag is cleared below.
  if (!paced && !timer_woken_) ++counters_[unpaced_redraws];
  timer_woken_ = false;
  tick(now_());
}

void SurfaceMeter::skipped() { count(skipped_frames); }
void SurfaceMeter::presented() { count(presents); }
void SurfaceMeter::failed(Counter counter) { count(counter); }

void SurfaceMeter::set_pacing(Pacing pacing) {
  pacing_ = pacing;
  std::lock_guard lock(stats_->mutex);
  stats_->stats.pacing = pacing;
}

std::optional<std::string> SurfaceMeter::tick(Instant now) {
  std::string line;
  {
    std::lock_guard lock(stats_->mutex);
    SurfaceStats& s = stats_->stats;
    s.totals = counters_;
    // Totals are fresh on every call, while rates wait for a full second to pass.
    if (now - last_tick_ < std::chrono::seconds(1)) return std::nullopt;
    const double seconds = std::chrono::duration<double>(now - last_tick_).count();
    for (std::size_t i = 0; i < counter_count; ++i) {
      s.rates[i] = rate(counters_[i], copy_[i], seconds);
    }
    s.tick = now;
    const bool spun = s.rates[unpaced_redraws] > spin_rate ||
                      s.rates[occluded] + s.rates[timed_out] + s.rates[outdated] > spin_rate;
    // One calm tick starts the count again, so a short burst never reaches the two ticks needed to
    // warn.
    streak_ = spun ? streak_ + 1 : 0;
    line = status_line(s);
  }
  // The new baseline is taken only after the rates were computed from the old one.
  copy_ = counters_;
  last_tick_ = now;
  // warned_ is not reset here, so a meter warns at most once.
  if (streak_ < 2 || warned_) return std::nullopt;
  warned_ = true;
  std::string warning =
      fmt::format("quarl: surface has spun for {} s, a bug in Quarl: {}", streak_, line);
  std::fprintf(stderr, "%s\n", warning.c_str());
  return warning;
}

}  // namespace quarl::frame::surface_stats
