/*
 * Runs named threads and joins them within a time limit. A thread whose body has returned adds its
 * id to `done`; start and join_for take such threads out under the lock and join them after
 * releasing it. Threads still running when a Joiner ends move to a process-wide list, where
 * join_kept_for can wait for them. Each thread co-owns the shared state, so it can still report
 * after its Joiner is gone.
 */
#include "joiner.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace oculet {

struct Joiner::Shared {
  std::mutex mutex;
  std::condition_variable finished;
  std::list<std::thread> threads;
  // The threads whose body has returned, until they are joined.
  std::vector<std::thread::id> done;

  // Takes out the threads that are done, for joining outside the lock; under `mutex`.
  std::vector<std::thread> take_done_locked() {
    std::vector<std::thread> out;
    for (auto it = threads.begin(); it != threads.end();) {
      auto id = std::ranges::find(done, it->get_id());
      if (id == done.end()) {
        ++it;
        continue;
      }
      // Removed along with its thread, because the system may give the same id to a later thread.
      done.erase(id);
      out.push_back(std::move(*it));
      it = threads.erase(it);
    }
    return out;
  }
};

namespace {

void join_all(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
}

// Stuck threads of joiners that have ended, each with what it marks itself done in. Never
// destroyed: a joinable thread's handle may not be, and the process's end stops the thread.
struct Kept {
  std::mutex mutex;
  std::list<std::pair<std::thread, std::shared_ptr<Joiner::Shared>>> threads;
};
Kept& kept() {
  static auto* const list = new Kept;
  return *list;
}

}  // namespace

Joiner::Joiner(std::chrono::milliseconds wait) : wait_(wait), shared_(std::make_shared<Shared>()) {}

Joiner::~Joiner() {
  join_for(wait_);
  std::list<std::pair<std::thread, std::shared_ptr<Shared>>> stuck;
  {
    std::lock_guard lock(shared_->mutex);
    // Destroying a joinable std::thread ends the process, so the handles must move out before the
    // list is cleared.
    for (std::thread& t : shared_->threads) stuck.emplace_back(std::move(t), shared_);
    shared_->threads.clear();
  }
  if (stuck.empty()) return;
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  k.threads.splice(k.threads.end(), stuck);
}

bool Joiner::join_kept_for(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  Kept& k = kept();
  std::list<std::pair<std::thread, std::shared_ptr<Shared>>> all;
  {
    std::lock_guard lock(k.mutex);
    // Emptied into a local list so that the lock is free during the waits and another ending
    // Joiner can add its threads.
    all.swap(k.threads);
  }
  std::list<std::pair<std::thread, std::shared_ptr<Shared>>> left;
  for (auto& entry : all) {
    const std::thread::id id = entry.first.get_id();
    Shared& shared = *entry.second;
    bool done;
    {
      std::unique_lock lock(shared.mutex);
      // One deadline covers all the threads. Once it has passed, the condition is still tested, so
      // threads already done are joined.
      done = shared.finished.wait_until(
          lock, deadline, [&] { return std::ranges::find(shared.done, id) != shared.done.end(); });
      if (done) std::erase(shared.done, id);
    }
    if (done) {
      entry.first.join();
    } else {
      left.push_back(std::move(entry));
    }
  }
  const bool none = left.empty();
  std::lock_guard lock(k.mutex);
  k.threads.splice(k.threads.end(), left);
  // Another Joiner may have added threads during the waits, so the shared list counts too.
  return none && k.threads.empty();
}

bool Joiner::start(std::string name, std::move_only_function<void()> body) {
  std::vector<std::thread> finished;
  bool started = true;
  {
    // Held while the thread is created: a body that returns at once needs this mutex to mark
    // itself done, so its handle is in the list before its id is in `done`.
    std::lock_guard lock(shared_->mutex);
    finished = shared_->take_done_locked();
    try {
      shared_->threads.emplace_back(
          [shared = shared_, name = std::move(name), body = std::move(body)]() mutable {
            ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
            body();
            // Destroys what the body captured before the thread counts as done, so joining it does
            // not wait on those destructors.
            body = nullptr;
            std::lock_guard done(shared->mutex);
            shared->done.push_back(std::this_thread::get_id());
            shared->finished.notify_all();
          });
    } catch (const std::system_error&) {
      started = false;
    }
  }
  join_all(finished);
  return started;
}

bool Joiner::join_for(std::chrono::milliseconds wait) {
  std::vector<std::thread> finished;
  bool left;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->finished.wait_for(lock, wait,
                               [&] { return shared_->done.size() >= shared_->threads.size(); });
    finished = shared_->take_done_locked();
    left = !shared_->threads.empty();
  }
  join_all(finished);
  return !left;
}

std::size_t Joiner::running() const {
  std::lock_guard lock(shared_->mutex);
  // Includes threads that have returned but that start or join_for has not yet taken out.
  return shared_->threads.size();
}

}  // namespace oculet
