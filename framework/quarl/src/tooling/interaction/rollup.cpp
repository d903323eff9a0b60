/*
 * Groups interactions by a hash of route, control and action, and keeps counts, the maximum and a
 * logarithmic histogram for each group. Rollup::add files each time through bucket(), and
 * percentile() turns a bucket index back into a time, so both must use the same constants.
 */
#include "tooling/interaction/rollup.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace quarl::tooling::interaction::rollup {

namespace {
constexpr double kLowest = 0.1;
constexpr double kStep = 1.15;
// The natural logarithm of kStep; the two must change together.
constexpr double kLnStep = 0.13976194237515863;
}  // namespace

std::uint64_t signature(const Interned& route, const Interned& control, std::string_view action) {
  // The different rotations keep equal route and control hashes from simply cancelling out.
  return route.hash ^ std::rotl(control.hash, 21) ^ std::rotl(name_hash(action), 4);
}

std::size_t bucket(double ms) {
  if (!(ms > kLowest)) return 0;
  // For 1 ms, ln(10) / kLnStep is about 16.5, so bucket 17, whose upper bound is about 1.08 ms.
  const double at = std::ceil(std::log(ms / kLowest) / kLnStep);
  return static_cast<std::size_t>(std::clamp(at, 0.0, double(kBuckets - 1)));
}

double percentile(const Roll& roll, double p) {
  std::uint64_t target = 1;
  if (roll.count > 0)
    target = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(p * roll.count)), 1,
                                       roll.count);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    sum += roll.buckets[i];
    if (sum >= target) return std::min(roll.max_ms, kLowest * std::pow(kStep, double(i)));
  }
  return roll.max_ms;
}

void Rollup::add(const Interned& route, const Interned& control, std::string_view action, bool slow,
                 double ms, bool scheduler_wait) {
  auto [at, fresh] = rolls_.try_emplace(signature(route, control, action));
  Roll& roll = at->second;
  if (fresh) {
    roll.route = route;
    roll.control = control;
    // Only the view is kept, so the action's characters must outlive the roll.
    roll.action = action;
  }
  ++roll.count;
  if (slow) ++roll.slow;
  if (scheduler_wait) ++roll.scheduler_wait;
  if (ms > roll.max_ms) roll.max_ms = ms;
  ++roll.buckets[bucket(ms)];
}

std::unordered_map<std::uint64_t, Roll> Rollup::take() { return std::exchange(rolls_, {}); }

}  // namespace quarl::tooling::interaction::rollup
