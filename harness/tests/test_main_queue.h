// A main thread for tests: one thread that runs queued work in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/main_thread.h"

namespace Oculet::testing {

// Runs the work handed to async on one thread it owns, in order of arrival. Callers append under
// the mutex and wake the thread, which takes one item at a time and runs it with the mutex
// released, so work may itself call async. The destructor sets the stop flag, but the thread
// returns only once the queue is empty too.
class TestMainQueue : public MainQueue {
 public:
  TestMainQueue() : thread_([this] { run(); }) {}
  ~TestMainQueue() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

  bool isMainThread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  void async(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      ++queued_;
    }
    ready_.notify_one();
  }
  int queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
  }

  // Installed once for the whole test program; the thread lives until exit.
  static TestMainQueue& install() {
    static std::shared_ptr<TestMainQueue> queue = [] {
      auto q = std::make_shared<TestMainQueue>();
      installMainQueue(q);
      return q;
    }();
    return *queue;
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  // Counts async calls and never goes down: after three items have run it is still 3.
  int queued_ = 0;
  bool stopping_ = false;
  // Declared last so that the members run uses exist before the thread starts.
  std::thread thread_;
};

}  // namespace Oculet::testing
