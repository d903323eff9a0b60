#include "core/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Oculet {

namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<MainQueue> queue;
  std::deque<std::function<void()>> held;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: used from threads that outlive statics
  return *r;
}

std::shared_ptr<MainQueue> installed() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.queue;
}

}  // namespace

void installMainQueue(std::shared_ptr<MainQueue> queue) {
  Registry& r = registry();
  std::deque<std::function<void()>> held;
  {
    std::lock_guard lock(r.mutex);
    r.queue = queue;
    held.swap(r.held);
  }
  if (!queue) return;
  for (auto& work : held) queue->async(std::move(work));
}

bool isMainThread() {
  if (auto queue = installed()) return queue->isMainThread();
  return ::syscall(SYS_gettid) == ::getpid();
}

void asyncOnMain(std::function<void()> work) {
  Registry& r = registry();
  std::shared_ptr<MainQueue> queue;
  {
    std::lock_guard lock(r.mutex);
    if (!r.queue) {
      r.held.push_back(std::move(work));
      return;
    }
    queue = r.queue;
  }
  queue->async(std::move(work));
}

namespace detail {

void runOnMainAndWait(const std::function<void()>& work) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
  };
  auto wait = std::make_shared<Wait>();
  asyncOnMain([wait, &work] {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(wait->mutex);
      wait->error = error;
      wait->done = true;
    }
    wait->cv.notify_one();
  });
  std::unique_lock lock(wait->mutex);
  wait->cv.wait(lock, [&] { return wait->done; });
  if (wait->error) std::rethrow_exception(wait->error);
}

}  // namespace detail

}  // namespace Oculet
