#include "render/prewarm.h"

#include <pthread.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quarl::render::prewarm {

namespace {
struct State {
  std::mutex mutex;
  bool filled = false;
  std::optional<std::thread> thread;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

void Slot::start() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.filled) return;
  s.filled = true;
  s.thread.emplace([] {
    // Linux keeps 15 bytes of a thread's name.
    (void)pthread_setname_np(pthread_self(),
                             std::string("quarl-gpu-prewarm").substr(0, 15).c_str());
  });
}

void discard() {
  std::optional<std::thread> thread;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    thread = std::move(s.thread);
    s.thread.reset();
  }
  if (thread && thread->joinable()) thread->join();
}

bool held() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.thread.has_value();
}

}  // namespace quarl::render::prewarm
