// What the watcher's tests share: a clock the test moves, and the events a watcher handed over.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "watch/watch.h"

namespace gui_test {

using namespace std::chrono_literals;
namespace watch = oculet_mcp_gui::watch;

// Stands still until the test moves it; every wait on it returns once it has passed the deadline.
class ManualClock final : public watch::Clock {
 public:
  ManualClock() : moved_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ManualClock() override { ::close(moved_); }

  watch::Instant now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  bool wait_until(watch::Instant deadline, int stop_fd) override {
    {
      const std::lock_guard lock(mutex_);
      deadlines_.push_back(deadline);
    }
    for (;;) {
      if (now() >= deadline) return true;
      pollfd fds[2] = {{stop_fd, POLLIN, 0}, {moved_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents != 0) return false;
      std::uint64_t count = 0;
      (void)!::read(moved_, &count, sizeof count);
    }
  }

  void advance(std::chrono::nanoseconds by) {
    {
      const std::lock_guard lock(mutex_);
      now_ += by;
    }
    const std::uint64_t one = 1;
    (void)!::write(moved_, &one, sizeof one);
  }
  // The deadlines waited for so far, as offsets from the start.
  std::vector<std::chrono::nanoseconds> deadlines() {
    const std::lock_guard lock(mutex_);
    std::vector<std::chrono::nanoseconds> out;
    for (watch::Instant d : deadlines_) out.push_back(d - watch::Instant{});
    return out;
  }

 private:
  std::mutex mutex_;
  watch::Instant now_{};
  std::vector<watch::Instant> deadlines_;
  int moved_;
};

// The events a watcher hands to its callback, in order.
class Events {
 public:
  watch::Callback callback() {
    return [this](watch::Event e) {
      {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(e));
      }
      arrived_.notify_all();
    };
  }
  // The next event, or none after `limit`.
  std::optional<watch::Event> next(std::chrono::milliseconds limit = 15s) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [&] { return !queue_.empty(); })) return std::nullopt;
    watch::Event e = std::move(queue_.front());
    queue_.pop_front();
    return e;
  }
  // The next status, skipping nothing: a failure when the next event is another kind.
  std::optional<watch::HubStatus> status(std::chrono::milliseconds limit = 15s) {
    auto e = next(limit);
    if (!e) return std::nullopt;
    if (auto* s = std::get_if<watch::event::Status>(&*e)) return s->status;
    ADD_FAILURE() << "expected a status, got event " << e->index();
    return std::nullopt;
  }
  std::size_t waiting() {
    const std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<watch::Event> queue_;
};

}  // namespace gui_test
