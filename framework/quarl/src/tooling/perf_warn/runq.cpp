/*
 * Compares the load average with the number of usable processors and caches the verdict for five
 * seconds. One mutex guards both the cached answer and the replaceable seams.
 */
#include "tooling/perf_warn/runq.h"

#include <sched.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace quarl::tooling::perf_warn::runq {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<double> system_load() {
  double one = 0;
  if (::getloadavg(&one, 1) != 1) return std::nullopt;
  return one;
}

unsigned system_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

struct Cache {
  std::mutex mutex;
  std::optional<std::pair<Clock::time_point, bool>> answer;
  Seams seams;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

bool overloaded() {
  Cache& c = cache();
  // Held while the seams run, so a seam must not call overloaded() or set_seams(): the mutex is
  // not recursive.
  const std::lock_guard lock(c.mutex);
  const Clock::time_point now = c.seams.now ? c.seams.now() : Clock::now();
  if (c.answer && now - c.answer->first < std::chrono::seconds(5)) return c.answer->second;
  const std::optional<double> load = c.seams.load ? c.seams.load() : system_load();
  unsigned cpus = c.seams.cpus ? c.seams.cpus() : system_cpus();
  if (cpus == 0) cpus = 1;
  // An unknown load counts as not overloaded; a load of 4.0 on 4 processors is overloaded.
  const bool over = load && *load >= double(cpus);
  c.answer = {now, over};
  return over;
}

void set_seams(Seams seams) {
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  c.seams = std::move(seams);
  // Otherwise an answer from the former seams could be served until it expired.
  c.answer.reset();
}

}  // namespace quarl::tooling::perf_warn::runq
