// Dispatch queues: the main queue, served by the main thread's run loop in its common modes, and
// serial queues, each served by a thread of its own named after the queue's label.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/date.h"
#include "platform/foundation/object.h"

namespace platform::dispatch {

using Block = std::move_only_function<void()>;

class Queue : public foundation::Object {
 public:
  // The main queue: its blocks run one at a time on the main thread, when its run loop runs in
  // a common mode and is not already inside a main-queue block.
  static Queue& main();
  // A serial queue; blocks queued before it is released still run.
  static std::shared_ptr<Queue> makeSerial(std::string label);

  const std::string& label() const;
  void async(Block block);
  // Queues `block` once `delay` seconds have passed.
  void asyncAfter(foundation::TimeInterval delay, Block block);
  // Runs `block` on the queue and waits for it. Called from the queue's own thread (for the main
  // queue: from the main thread) it crashes, as the platform does, instead of deadlocking.
  void sync(Block block);
  std::string_view className() const override;

  struct State;
  explicit Queue(std::shared_ptr<State> state);
  ~Queue() override;

 private:
  std::shared_ptr<State> state_;
};

namespace detail {
// Used by the main run loop.
bool mainQueueReady();
std::optional<std::chrono::steady_clock::time_point> mainQueueNextDelayed();
// Runs the blocks that were ready when the drain began.
void drainMainQueue();
bool mainQueueDraining();
void resetMainQueueForTesting();
}  // namespace detail

}  // namespace platform::dispatch
