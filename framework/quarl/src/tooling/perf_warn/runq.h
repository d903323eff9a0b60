// Whether the machine is overloaded: a one-minute load average at or above the processors this
// process may run on.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quarl::tooling::perf_warn::runq {

// The answer, computed at most once every 5 seconds.
bool overloaded();

// What the probe reads, replaceable by tests; an empty function restores the system's.
struct Seams {
  std::function<std::optional<double>()> load;  // the one-minute load average
  std::function<unsigned()> cpus;               // processors available, 0 when unknown
  std::function<std::chrono::steady_clock::time_point()> now;
};
// Replaces the seams and forgets the cached answer.
void set_seams(Seams seams);

}  // namespace quarl::tooling::perf_warn::runq
