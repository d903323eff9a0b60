// Opening a GPU and a renderer on a thread of its own while the application starts, for the first
// window to take. The slot lives here, with the event loop that starts and discards it; the GPU
// side (render/prewarm/prewarm.h) sets what the thread runs and takes the result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quarl::render::prewarm {

// A GPU and a renderer made for it; complete in render/prewarm/prewarm.h.
struct Prewarmed;

// What the thread runs: its result, or nothing when it opened no GPU.
using Body = std::function<std::shared_ptr<Prewarmed>()>;

class Slot {
 public:
  enum class State : std::uint8_t { not_started, running, taken };

  constexpr Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  // A thread still running at exit is waited for.
  ~Slot();

  // When not started: spawns "quarl-gpu-prewarm" running `body` (taken when it cannot be
  // spawned). Otherwise nothing, so the body runs at most once.
  void start(Body body);
  // The result, waiting for the thread; nothing when it was not running, made nothing or threw.
  std::shared_ptr<Prewarmed> take();
  // Gives the thread up without waiting: its result is dropped when it ends, and the thread is
  // joined at process exit.
  void discard();
  State state() const;

  // Starts the process's slot with the body the GPU side set; without one the slot is taken.
  static void start();

  // What the slot and its thread share.
  struct Run;

 private:
  struct Emptied {
    std::optional<std::thread> thread;
    std::shared_ptr<Run> run;
  };
  // Marks the slot taken and hands out what it held.
  Emptied empty();

  mutable std::mutex mutex_;
  State state_ = State::not_started;
  std::optional<std::thread> thread_;
  std::shared_ptr<Run> run_;
};

// The process's slot.
extern Slot GLOBAL;

// Set by the GPU side when it is linked in.
void set_body(Body body);
void discard();
// Whether the process's slot holds a running thread.
bool held();

}  // namespace quarl::render::prewarm
