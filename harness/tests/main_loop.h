// Tests run on the process's first thread, which the platform treats as the app's main thread.
// `offMain` runs work on another thread, as the harness's queues do, while this thread serves the
// main run loop.
#pragma once

#include <atomic>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/switches.h"

namespace Oculet::testing {

template <typename F>
std::invoke_result_t<F&> offMain(F&& f) {
  using R = std::invoke_result_t<F&>;
  std::atomic<bool> done = false;
  if constexpr (std::is_void_v<R>) {
    std::thread worker([&] {
      f();
      done = true;
    });
    platform::switches::spinUntil([&] { return done.load(); }, 120);
    worker.join();
  } else {
    std::optional<R> result;
    std::thread worker([&] {
      result.emplace(f());
      done = true;
    });
    platform::switches::spinUntil([&] { return done.load(); }, 120);
    worker.join();
    return std::move(*result);
  }
}

}  // namespace Oculet::testing
