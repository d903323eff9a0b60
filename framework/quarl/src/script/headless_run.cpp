#include "script/headless_run.h"

#include <deque>
#include <utility>

namespace quarl::tooling::headless_run {

std::atomic<const HeadlessRun*> RUN{nullptr};

void publish(HeadlessRun run) {
  // Every record is kept for the process's life: a reader may still hold the one replaced.
  static std::deque<HeadlessRun> kept;
  RUN.store(&kept.emplace_back(std::move(run)));
}

}  // namespace quarl::tooling::headless_run
