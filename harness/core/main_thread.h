// The rule that user-interface work runs on the app's main thread: the platform's main thread and
// main dispatch queue, which the app's main run loop serves.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace Oculet {

bool isMainThread();
// Queues `work` on the main queue and returns at once, even when called on the main thread.
void asyncOnMain(std::function<void()> work);

namespace detail {
// Runs `work` on the main queue and waits for it; rethrows what it threw.
void runOnMainAndWait(const std::function<void()>& work);
}  // namespace detail

// Runs `f` on the main thread and returns its result: at once when already there, else through the
// main queue with the caller waiting. `f` must not wait for the calling thread.
template <typename F>
std::invoke_result_t<F&> onMain(F&& f) {
  using R = std::invoke_result_t<F&>;
  if (isMainThread()) return f();
  if constexpr (std::is_void_v<R>) {
    detail::runOnMainAndWait([&] { f(); });
  } else {
    std::optional<R> result;
    detail::runOnMainAndWait([&] { result.emplace(f()); });
    return std::move(*result);
  }
}

}  // namespace Oculet
