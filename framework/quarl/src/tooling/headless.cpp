/*
 * Keeps one process-wide runner behind a mutex and hands configured windows to it.
 */
#include "tooling/headless.h"

#include <mutex>
#include <utility>

namespace quarl::tooling::headless {
namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}
Runner& runner() {
  static Runner r;
  return r;
}

}  // namespace

void set_runner(Runner r) {
  const std::lock_guard held(lock());
  runner() = std::move(r);
}

void headless_configured(Configured window) {
  Runner run;
  {
    const std::lock_guard held(lock());
    // Copied under the lock and called outside it, so a runner may call set_runner.
    run = runner();
  }
  if (run) run(std::move(window));
}

}  // namespace quarl::tooling::headless
