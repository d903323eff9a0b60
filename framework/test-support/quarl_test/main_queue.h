// The main queue as a test drains it on its own thread: what is posted waits until the test runs
// it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/dock.h"

namespace quarl_test {

class MainQueue {
 public:
  MainQueue() {
    quarl::platform::main_queue::set_poster([this](quarl::platform::main_queue::Work w) {
      {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(w));
      }
      posted_.notify_all();
    });
  }
  ~MainQueue() { quarl::platform::main_queue::set_poster({}); }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return work_.size();
  }
  void wait(std::size_t n) {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return work_.size() >= n; });
  }
  // Runs what was posted, and what that posts.
  void drain() {
    for (;;) {
      quarl::platform::main_queue::Work w;
      {
        std::lock_guard lock(mutex_);
        if (work_.empty()) return;
        w = std::move(work_.front());
        work_.pop_front();
      }
      w();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<quarl::platform::main_queue::Work> work_;
};

}  // namespace quarl_test
