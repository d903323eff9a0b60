// Interactions rolled up by what they were: counts and a histogram of input-to-present times.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "tooling/interaction/names.h"

namespace quarl::tooling::interaction::rollup {

inline constexpr std::size_t kBuckets = 64;

struct Roll {
  Interned route, control;
  std::string_view action;
  double max_ms = 0;
  std::array<std::uint32_t, kBuckets> buckets{};
  std::uint32_t count = 0;
  std::uint32_t slow = 0;  // slow and not scheduler waits
  std::uint32_t scheduler_wait = 0;
};

std::uint64_t signature(const Interned& route, const Interned& control, std::string_view action);

// The histogram bucket of a time: 0 up to 0.1 ms, then one per factor 1.15, the last open.
std::size_t bucket(double ms);
// The `p` quantile read back from a roll's histogram, capped by its maximum.
double percentile(const Roll& roll, double p);

class Rollup {
 public:
  void add(const Interned& route, const Interned& control, std::string_view action, bool slow,
           double ms, bool scheduler_wait);
  bool empty() const { return rolls_.empty(); }
  const std::unordered_map<std::uint64_t, Roll>& rolls() const { return rolls_; }
  // Every roll, leaving the rollup empty.
  std::unordered_map<std::uint64_t, Roll> take();

 private:
  std::unordered_map<std::uint64_t, Roll> rolls_;
};

}  // namespace quarl::tooling::interaction::rollup
