/*
 * Wraps the platform's main queue for work that must run on the main thread.
 */
#include "core/main_thread.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"

namespace Oculet {

bool isMainThread() { return platform::foundation::isMainThread(); }

void asyncOnMain(std::function<void()> work) {
  platform::dispatch::Queue::main().async(std::move(work));
}

namespace detail {

void runOnMainAndWait(const std::function<void()>& work) {
  std::exception_ptr error;
  platform::dispatch::Queue::main().sync([&] {
    try {
      work();
    } catch (...) {
      // The exception is caught inside the queued block and carried out, so it unwinds the waiting
      // caller's stack instead of the queue's.
      error = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);
}

}  // namespace detail

}  // namespace Oculet
