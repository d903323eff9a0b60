// Bounded waits on a test's own X connection. For files that include Xlib (its macros stay in
// them).
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <optional>

namespace quarl_test {

// Waits at most `bound` for an event of the type, on the window unless it is 0, leaving other
// events queued. A signal (a command ending) only wakes the wait.
inline std::optional<XEvent> x11_wait_for(
    ::Display* d, int type, ::Window w = 0,
    std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    XEvent e;
    if (w ? XCheckTypedWindowEvent(d, w, type, &e) : XCheckTypedEvent(d, type, &e)) return e;
    XFlush(d);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, int(left.count()));
    XEventsQueued(d, QueuedAfterReading);
  }
}

}  // namespace quarl_test
