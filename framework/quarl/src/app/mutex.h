// A mutex around a value that remembers a holder that stopped by an error while holding it: any
// later lock stops the process, as the value may be half changed.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "quarl_base/fatal.h"

namespace quarl::app {

template <class T>
class Mutex {
 public:
  Mutex() = default;
  explicit Mutex(T value) : value_(std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  class [[nodiscard]] Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      // Unwinding through the guard: the holder stopped with the value possibly half changed.
      if (std::uncaught_exceptions() > unwinding_) owner_.broken_.store(true);
      owner_.mutex_.unlock();
    }
    T& operator*() const { return owner_.value_; }
    T* operator->() const { return &owner_.value_; }

   private:
    friend class Mutex;
    explicit Guard(Mutex& owner) : owner_(owner), unwinding_(std::uncaught_exceptions()) {}
    Mutex& owner_;
    int unwinding_;
  };

  Guard lock() {
    mutex_.lock();
    if (broken_.load()) {
      mutex_.unlock();
      fatal("quarl: a lock is broken: a thread stopped by an error while holding it");
    }
    return Guard(*this);
  }
  bool broken() const { return broken_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_{};
};

}  // namespace quarl::app
