// The window's side of its accessibility link: the bridge's requests into the runtime, and the
// runtime's updates out to the bridge, on the event-loop thread.
#include <chrono>
#include <iostream>
#include <optional>

#include "a11y/bridge.h"
#include "a11y/link.h"
#include "runtime/a11y/action.h"
#include "runtime/a11y/update.h"
#include "runtime/state/a11y_tree.h"
#include "runtime/state/window.h"

namespace quarl::a11y {

// The stored tree is dropped on the first call only. Both receive and sync come through here, so
// whichever runs first does the reset before it touches the runtime.
void AccessibilityLink::start(runtime::WindowState& runtime) {
  if (!std::exchange(started, true)) runtime.tooling.a11y_tree.reset();
}

bool AccessibilityLink::receive(runtime::WindowState& runtime, std::string_view window_label) {
  start(runtime);
  Inbox inbox = take();
  // Activation is handled before the actions that arrived in the same batch.
  if (inbox.activated) {
    a11y_activate(runtime.tooling, window_label);
    if (log()) std::cerr << activated_line(window_label) << '\n';
  }
  bool queued = false;
  for (const bridge::ActionRequest& request : inbox.actions) {
    const bool ok = a11y_action(runtime, request);
    if (log()) std::cerr << action_line(window_label, request, ok) << '\n';
    // A refused request does not stop the ones after it; the result is true if at least one was
    // queued.
    queued |= ok;
  }
  return queued;
}

void Adapter::sync(runtime::WindowState& runtime) {
  link_.start(runtime);
  const bool timed = log();
  // The clock is read only when logging is on; the empty time point is never used otherwise.
  const auto t0 =
      timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const std::optional<bridge::TreeUpdate> update = a11y_update(runtime);
  // Without an update nothing is logged or sent.
  if (!update) return;
  if (timed) {
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - t0;
    std::cerr << update_line(update->nodes.size(), took.count()) << '\n';
  }
  send(*update);
}

}  // namespace quarl::a11y
