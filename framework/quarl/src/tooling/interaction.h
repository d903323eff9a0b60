// Interaction timing: per-thread phase times while a tracker records.
#pragma once

#include <array>
#include <cstddef>

namespace quarl::tooling::interaction {

inline constexpr std::size_t kPhases = 6;

// True on this thread while interaction timing records.
extern thread_local bool ACTIVE;

// Adds to a phase of the current interaction when ACTIVE.
void add(double milliseconds, std::size_t phase);
std::array<double, kPhases>& times();

}  // namespace quarl::tooling::interaction
