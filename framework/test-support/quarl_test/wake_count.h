// Counts the calls of a wake callback handed to code under test, from any thread, and lets the
// test wait for the next one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quarl_test {

class WakeCount {
 public:
  // A callback that counts into this object, which must outlive every caller of it.
  std::function<void()> wake() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++wakes_;
      ready_.notify_all();
    };
  }
  int count() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }
  // False when `n` wakes have not happened within 30 s.
  bool wait_for(int n) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, std::chrono::seconds(30), [&] { return wakes_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  int wakes_ = 0;
};

}  // namespace quarl_test
