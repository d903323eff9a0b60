// The owner of threads that end on their own (a serial queue drained, a board let go), whose work
// may outlast the object that started it: each is joined once it has finished, and none is
// detached.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace oculet {

class Joiner {
 public:
  // At its end the joiner gives the threads still running `wait` in all to finish.
  explicit Joiner(std::chrono::milliseconds wait);
  // A thread still running after the wait is kept, unjoined, by a list that lives as long as
  // the process, so that a thread stuck in a call that never returns cannot hold up exit.
  ~Joiner();
  Joiner(const Joiner&) = delete;
  Joiner& operator=(const Joiner&) = delete;

  // Runs `body` on a thread of its own named `name` (Linux keeps 15 bytes of it); false when no
  // thread could be started. Threads that finished before are joined first.
  bool start(std::string name, std::move_only_function<void()> body);
  // Waits up to `wait` for every thread to finish and joins those that did; true when none is
  // left running.
  bool join_for(std::chrono::milliseconds wait);
  // The threads started and not yet joined.
  std::size_t running() const;
  // Joins the threads kept from ended joiners that finish within `wait`; true when none is left.
  static bool join_kept_for(std::chrono::milliseconds wait);

  // What a joiner and its threads share; a stuck thread keeps it past the joiner's end.
  struct Shared;

 private:
  const std::chrono::milliseconds wait_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace oculet
