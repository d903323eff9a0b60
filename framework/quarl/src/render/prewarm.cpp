/*
 * Runs a body at most once on a background thread and hands its result to one taker, or drops it.
 * A slot moves from not started to running to taken and does not go back. The slot's mutex guards
 * its state and handles, while the shared Run has its own mutex for the result, so a discarded
 * thread can finish without the slot.
 */
#include "render/prewarm.h"

#include <pthread.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quarl::render::prewarm {

struct Slot::Run {
  std::mutex mutex;
  bool abandoned = false;
  std::shared_ptr<Prewarmed> result;
};

namespace {

// Owns the threads given up by discard and joins them at exit.
class Reaper {
 public:
  ~Reaper() {
    for (std::thread& t : threads_) t.join();
  }
  void keep(std::thread thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(thread));
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

Reaper& reaper() {
  static Reaper kept;
  return kept;
}

// Function statics: the GPU side sets the body from its own static initialisation.
struct Installed {
  std::mutex mutex;
  Body body;
};
Installed& installed() {
  static Installed kept;
  return kept;
}

void work(const std::shared_ptr<Slot::Run>& run, const Body& body);

}  // namespace

// Constant initialised through its constexpr constructor, so other static initialisers find it
// ready.
Slot GLOBAL;

Slot::~Slot() {
  if (thread_) thread_->join();
}

void Slot::start(Body body) {
  std::lock_guard lock(mutex_);
  if (state_ != State::not_started) return;
  auto run = std::make_shared<Run>();
  try {
    thread_.emplace([run, body = std::move(body)] {
      // Linux keeps 15 bytes of a thread's name.
      (void)pthread_setname_np(pthread_self(),
                               std::string("quarl-gpu-prewarm").substr(0, 15).c_str());
      work(run, body);
    });
  } catch (const std::system_error&) {
    state_ = State::taken;
    return;
  }
  // The thread may already be working, but take and discard wait on the slot's mutex until run and
  // state are stored.
  run_ = std::move(run);
  state_ = State::running;
}

Slot::Emptied Slot::empty() {
  std::lock_guard lock(mutex_);
  state_ = State::taken;
  Emptied out{std::move(thread_), std::move(run_)};
  // A moved-from optional still holds a thread object, and the destructor would try to join it;
  // the reset prevents that.
  thread_.reset();
  return out;
}

std::shared_ptr<Prewarmed> Slot::take() {
  auto [thread, run] = empty();
  if (!thread) return nullptr;
  // Joined without the slot's mutex, so state() does not block for as long as the body runs.
  thread->join();
  std::lock_guard lock(run->mutex);
  return std::move(run->result);
}

void Slot::discard() {
  auto [thread, run] = empty();
  if (!thread) return;
  std::shared_ptr<Prewarmed> finished;
  {
    std::lock_guard lock(run->mutex);
    // Under the run's mutex, work has either stored its result, which is removed here, or will see
    // the flag and store nothing.
    run->abandoned = true;
    finished = std::move(run->result);
  }
  finished.reset();
  reaper().keep(std::move(*thread));
}

Slot::State Slot::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Slot::start() {
  Body body;
  {
    std::lock_guard lock(installed().mutex);
    body = installed().body;
  }
  if (body) {
    GLOBAL.start(std::move(body));
  } else {
    GLOBAL.discard();
  }
}

namespace {

void work(const std::shared_ptr<Slot::Run>& run, const Body& body) {
  std::shared_ptr<Prewarmed> made;
  try {
    made = body();
  } catch (...) {
    made.reset();
  }
  std::lock_guard lock(run->mutex);
  // Given up: what it made is released on the way out, after the lock.
  if (!run->abandoned) run->result = std::move(made);
}

}  // namespace

void set_body(Body body) {
  std::lock_guard lock(installed().mutex);
  installed().body = std::move(body);
}

void discard() { GLOBAL.discard(); }

// Stays true after the body has finished, until the result is taken or discarded.
bool held() { return GLOBAL.state() == Slot::State::running; }

}  // namespace quarl::render::prewarm
