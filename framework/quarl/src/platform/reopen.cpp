/*
 * Chooses the window a reopen brings back and carries the reopen request to the running loop.
 * `post` reaches the loop from any thread through a shared poster; the `mac` half answers the
 * kit's delegate method from a handler kept per thread. `install` makes sure the delegate's class
 * has the method before it stores the handler, and a refusal by the class leaves no handler.
 */
#include "platform/reopen.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/native.h"

namespace quarl::platform::reopen {

std::optional<std::size_t> target(const std::vector<Candidate>& candidates) {
  const auto first = [&](bool Candidate::*flag) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].regular && candidates[i].*flag) return i;
    return std::nullopt;
  };
  if (auto shown = first(&Candidate::shown)) return shown;
  if (auto minimized = first(&Candidate::minimized)) return minimized;
  std::optional<std::size_t> latest;
  // The `>=` lets the later window win a tie: stamps 3, 5, 5 pick index 2.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.regular && c.hidden_stamp &&
        (!latest || *c.hidden_stamp >= *candidates[*latest].hidden_stamp))
      latest = i;
  }
  if (latest) return latest;
  return first(&Candidate::keeps_loop);
}

namespace {
// The loop's way in, called outside the lock: sending takes the loop's own.
std::mutex poster_mutex;
std::shared_ptr<Handler> poster;
}  // namespace

bool post() {
  std::shared_ptr<Handler> handler;
  {
    const std::scoped_lock lock(poster_mutex);
    // The copied pointer keeps the handler alive through the call even if `set_poster` replaces it
    // meanwhile.
    handler = poster;
  }
  return handler && *handler && (*handler)();
}

void set_poster(std::optional<Handler> handler) {
  auto next = handler ? std::make_shared<Handler>(std::move(*handler)) : nullptr;
  const std::scoped_lock lock(poster_mutex);
  // After the swap `next` owns the old handler, which is destroyed after the lock is released
  // because `next` was declared first.
  poster.swap(next);
}

}  // namespace quarl::platform::reopen

namespace quarl::platform::reopen::mac {

namespace {
// Per thread: the handler is the main thread's, the only one the kit calls.
thread_local std::optional<Handler> slot;
thread_local bool changing = false;
// The delegate class the method was last added to (main thread).
std::optional<std::string> added_to;
}  // namespace

void install(Handler handler) {
  native::Native& kit = native::current();
  if (!kit.main_thread()) return;
  const std::optional<std::string> delegate = kit.delegate_class();
  if (!delegate) return;
  // Destroying the old handler may run code that calls back into `reopen`; the flag makes that
  // call answer false.
  changing = true;
  slot.reset();
  changing = false;
  if (added_to != delegate) {
    // The application's own method stays in charge.
    if (kit.delegate_responds(SELECTOR)) return;
    if (!kit.add_delegate_method(SELECTOR, TYPES, should_handle_reopen)) {
      std::fwrite(ADD_FAILED.data(), 1, ADD_FAILED.size(), stderr);
      return;
    }
    added_to = delegate;
    kit.reset_delegate();
  }
  slot = std::move(handler);
}

bool reopen() { return !changing && slot && *slot && (*slot)(); }

bool should_handle_reopen(bool has_visible) { return reopen() ? has_visible : true; }

void unhide() {
  native::Native& kit = native::current();
  if (kit.main_thread() && kit.app_hidden()) kit.unhide();
}

void reset() {
  slot.reset();
  added_to.reset();
}

}  // namespace quarl::platform::reopen::mac
