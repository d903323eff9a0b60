/*
 * Carries a window focus change into the runtime: the focus callback runs at once, while the
 * actions that follow from the change are queued. Losing focus also drops held keys, modifiers,
 * hover and the pointer press. Repeated calls with the same value skip all that, but each call
 * with false still clears the click state and the wheel lock.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "el/handler_set.h"
#include "el/tx.h"
#include "runtime/action.h"
#include "runtime/input_click.h"
#include "runtime/physical_dispatch.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace quarl::runtime {

void Runtime::window_focus(bool focused) {
  if (focused) blur_handled = false;
  if (window_focused != focused) {
    if (focused && window_focused == false) pointer_marks = false;
    window_focused = focused;
    if (focus_fn) {
      // The callback gets its own transaction; its requests are latched before the merge moves it
      // away.
      el::tx::Tx handler_tx = transaction();
      (*focus_fn)(state, focused, handler_tx);
      latch_requests(handler_tx);
      action::merge(tx, std::move(handler_tx));
      dirty = true;
    }
    if (!focused) {
      cancel_pointer();
      key_down_target.reset();
    }
    const std::optional<std::uint32_t> target = window_focus_root();
    const bool has_handler = target && nodes[*target].handlers.is_some() &&
                             static_cast<bool>(nodes[*target].handlers->on_window_focus);
    if (commit_count == 0 || dirty || has_handler) actions.push(action::kind::WindowFocus{focused});
    // blur_handled stops a second release and hover end for the same loss; gaining focus arms it
    // again.
    if (!focused && !blur_handled) {
      blur_handled = true;
      input_click.pressed = false;
      modifiers = {};
      if (held_key) {
        held_key->released = true;
        held_key->key.reset();
      }
      physical_dispatch::Observation all_released;
      all_released.bytes[0] = 3;
      actions.push(action::kind::Physical{std::nullopt, all_released});
      hover_delays.clear();
      pointer_marks = true;
      if (hovered)
        actions.push(action::kind::HoverChange{std::exchange(hovered, std::nullopt)->key, false});
    }
  }
  if (!focused) {
    input_click.clear();
    const bool wheel_queued = std::any_of(
        actions.entries().begin(), actions.entries().end(),
        [](const auto& q) { return std::holds_alternative<action::kind::Wheel>(q.action); });
    // Taken before the lock may be reset, so newest keeps rising on both paths: 7 becomes 8.
    const std::uint64_t next = wheel_lock.newest + 1;
    if (wheel_queued) {
      wheel_lock.latched.reset();
      wheel_lock.axis.reset();
    } else {
      wheel_lock = {};
    }
    wheel_lock.newest = next;
  }
}

}  // namespace quarl::runtime
