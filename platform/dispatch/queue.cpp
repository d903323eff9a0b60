#include "platform/dispatch/queue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "common/joiner.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"

namespace platform::dispatch {

using Clock = std::chrono::steady_clock;

struct Queue::State {
  explicit State(std::string name, bool main) : label(std::move(name)), isMain(main) {}
  const std::string label;
  const bool isMain;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Block> ready;
  // Equal times keep the order they were queued in.
  std::multimap<Clock::time_point, Block> delayed;
  bool released = false;
  // Set at exit: the block in hand is the last.
  bool stopping = false;

  // Moves the delayed blocks that are due into the ready list; under `mutex`.
  void promoteLocked(Clock::time_point now) {
    while (!delayed.empty() && delayed.begin()->first <= now) {
      ready.push_back(std::move(delayed.begin()->second));
      delayed.erase(delayed.begin());
    }
  }
};

namespace {

const char* ownedByCurrentThread =
    "BUG IN CLIENT OF LIBDISPATCH: dispatch_sync called on queue already owned by current thread";

thread_local Queue::State* servingQueue = nullptr;
bool drainingMain = false;

Queue::State& mainState() {
  static auto* state = new Queue::State("com.apple.main-thread", true);
  return *state;
}

// The serial queues' threads, joined as their queues drain. At exit the queues still held stop
// after the block in hand (the process's end would cut them off anyway), and their threads get a
// moment to finish.
struct Serials {
  std::mutex mutex;
  std::vector<std::weak_ptr<Queue::State>> states;
  oculet::Joiner threads{std::chrono::milliseconds(500)};

  ~Serials() {
    std::vector<std::weak_ptr<Queue::State>> held;
    {
      std::lock_guard lock(mutex);
      held.swap(states);
    }
    for (const auto& weak : held) {
      if (auto state = weak.lock()) {
        {
          std::lock_guard lock(state->mutex);
          state->stopping = true;
        }
        state->changed.notify_all();
      }
    }
  }
};

Serials& serials() {
  static Serials owner;
  return owner;
}

void serve(const std::shared_ptr<Queue::State>& state) {
  servingQueue = state.get();
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (state->stopping) return;
    state->promoteLocked(Clock::now());
    if (!state->ready.empty()) {
      Block block = std::move(state->ready.front());
      state->ready.pop_front();
      lock.unlock();
      block();
      block = nullptr;
      lock.lock();
      continue;
    }
    if (state->delayed.empty()) {
      if (state->released) return;
      state->changed.wait(lock);
    } else {
      state->changed.wait_until(lock, state->delayed.begin()->first);
    }
  }
}

void enqueue(Queue::State& state, Clock::time_point at, Block block, bool delayed) {
  {
    std::lock_guard lock(state.mutex);
    if (delayed) {
      state.delayed.emplace(at, std::move(block));
    } else {
      state.ready.push_back(std::move(block));
    }
  }
  if (state.isMain) {
    foundation::RunLoop::main().wakeUp();
  } else {
    state.changed.notify_all();
  }
}

}  // namespace

Queue::Queue(std::shared_ptr<State> state) : state_(std::move(state)) {}

Queue::~Queue() {
  if (state_->isMain) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
}

Queue& Queue::main() {
  static auto* queue = new Queue(std::shared_ptr<State>(&mainState(), [](State*) {}));
  return *queue;
}

std::shared_ptr<Queue> Queue::makeSerial(std::string label) {
  auto state = std::make_shared<State>(std::move(label), false);
  Serials& owner = serials();
  {
    std::lock_guard lock(owner.mutex);
    std::erase_if(owner.states, [](const auto& weak) { return weak.expired(); });
    owner.states.push_back(state);
  }
  if (!owner.threads.start(state->label, [state] { serve(state); })) {
    foundation::crash("dispatch: cannot start the thread of a serial queue");
  }
  return std::make_shared<Queue>(state);
}

const std::string& Queue::label() const { return state_->label; }

std::string_view Queue::className() const {
  return state_->isMain ? "OS_dispatch_queue_main" : "OS_dispatch_queue_serial";
}

void Queue::async(Block block) { enqueue(*state_, {}, std::move(block), false); }

void Queue::asyncAfter(foundation::TimeInterval delay, Block block) {
  enqueue(*state_, foundation::steadyDeadline(delay), std::move(block), true);
}

void Queue::sync(Block block) {
  if (state_->isMain ? foundation::isMainThread() : servingQueue == state_.get()) {
    foundation::crash(ownedByCurrentThread);
  }
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  async([&] {
    block();
    // Notified under the lock: once the waiter sees `finished` it returns and the condition
    // variable, on its stack, is gone.
    std::lock_guard lock(mutex);
    finished = true;
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
}

namespace detail {

bool mainQueueReady() {
  auto& state = mainState();
  std::lock_guard lock(state.mutex);
  state.promoteLocked(Clock::now());
  return !state.ready.empty();
}

std::optional<Clock::time_point> mainQueueNextDelayed() {
  auto& state = mainState();
  std::lock_guard lock(state.mutex);
  if (state.delayed.empty()) return std::nullopt;
  return state.delayed.begin()->first;
}

void drainMainQueue() {
  auto& state = mainState();
  std::size_t count;
  {
    std::lock_guard lock(state.mutex);
    count = state.ready.size();
  }
  drainingMain = true;
  for (std::size_t i = 0; i < count; ++i) {
    Block block;
    {
      std::lock_guard lock(state.mutex);
      if (state.ready.empty()) break;
      block = std::move(state.ready.front());
      state.ready.pop_front();
    }
    block();
  }
  drainingMain = false;
}

bool mainQueueDraining() { return foundation::isMainThread() && drainingMain; }

void resetMainQueueForTesting() {
  auto& state = mainState();
  std::deque<Block> ready;
  std::multimap<Clock::time_point, Block> delayed;
  {
    std::lock_guard lock(state.mutex);
    ready.swap(state.ready);
    delayed.swap(state.delayed);
  }
}

}  // namespace detail
}  // namespace platform::dispatch
