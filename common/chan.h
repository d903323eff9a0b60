// A channel with sender counting: the receiver learns when every sender is gone, a sender learns
// when the receiver is gone. A receiver that waits in poll() beside other descriptors asks for the
// channel's event descriptor, readable exactly while there is something to take. A bounded
// channel makes a sender wait while it is full.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace oculet::chan {

enum class RecvError { timeout, closed };

namespace detail {
template <typename T>
struct State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (event >= 0) ::close(event);
  }

  // The event descriptor follows the queue: signalled once a value arrives or the last sender
  // leaves, cleared once the queue is found empty while senders remain. Called under the mutex.
  void signal() {
    if (event < 0 || signalled) return;
    std::uint64_t one = 1;
    signalled = ::write(event, &one, sizeof one) == sizeof one;
  }
  void clear() {
    if (event < 0 || !signalled || senders == 0) return;
    std::uint64_t count;
    (void)!::read(event, &count, sizeof count);
    signalled = false;
  }

  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable space;  // a bounded queue has room again, or the receiver left
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: unbounded
  int senders = 0;
  bool receiver = true;
  int event = -1;
  bool signalled = false;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) { attach(); }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { close(); }

  // False when the receiver is gone (the value is dropped) or this sender was closed. On a full
  // bounded channel it waits for room.
  bool send(T value) const {
    if (!state_) return false;
    {
      std::unique_lock lock(state_->mutex);
      state_->space.wait(lock, [&] {
        return !state_->receiver || state_->capacity == 0 ||
               state_->queue.size() < state_->capacity;
      });
      if (!state_->receiver) return false;
      state_->queue.push_back(std::move(value));
      state_->signal();
    }
    state_->ready.notify_one();
    return true;
  }
  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver;
  }
  // Drops this sender early; the receiver sees the channel closed once every sender is gone.
  void close() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
      if (last) state_->signal();
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  std::shared_ptr<detail::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for the next value; empty once the queue is drained and every sender is gone.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }
  std::expected<T, RecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (auto v = take(lock)) return std::move(*v);
    return std::unexpected(state_->senders == 0 ? RecvError::closed : RecvError::timeout);
  }
  template <typename Rep, typename Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout,
                           [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (auto v = take(lock)) return std::move(*v);
    return std::unexpected(state_->senders == 0 ? RecvError::closed : RecvError::timeout);
  }
  // A descriptor (owned by the channel) that poll() finds readable while a value waits or every
  // sender is gone; -1 when the system has none to give.
  int event_fd() {
    std::lock_guard lock(state_->mutex);
    if (state_->event < 0) {
      state_->event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (!state_->queue.empty() || state_->senders == 0) state_->signal();
    }
    return state_->event;
  }
  // Drops the receiving end: later sends fail and queued values are freed.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver = false;
      dropped.swap(state_->queue);
    }
    state_->space.notify_all();
    state_.reset();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) {
      state_->clear();
      return std::nullopt;
    }
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    if (state_->capacity != 0) state_->space.notify_one();
    return value;
  }
  std::shared_ptr<detail::State<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that holds at most `capacity` values (at least 1).
template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::State<T>>();
  state->capacity = capacity == 0 ? 1 : capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace oculet::chan
