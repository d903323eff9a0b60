/*
 * Queues a window's wake events until the handle is bound to a loop, then posts later ones
 * straight to it. Copies of a handle share one NativeWindow, so binding one copy binds them all.
 */
#include "window/handle.h"

#include <limits>

namespace quarl::window::handle {

WindowHandle::WindowHandle(std::string key)
    : native_(std::make_shared<NativeWindow>()),
      key_(std::make_shared<const std::string>(std::move(key))) {}

void WindowHandle::bind(layer::LoopProxy proxy, std::size_t index) {
  // Held until the binding is stored: a send on another thread waits, so its event can neither
  // overtake the older ones nor land in the queue after it was emptied.
  auto wake = native_->wake.lock();
  std::vector<EventMaker> pending = std::exchange(wake->pending, {});
  // A gone loop drops the event.
  for (EventMaker& make : pending) (void)proxy->send(make(index));
  wake->binding = Binding{std::move(proxy), index};
}

void WindowHandle::send(WakeEvent::Kind kind) {
  auto wake = native_->wake.lock();
  if (wake->binding) {
    (void)wake->binding->proxy->send(WakeEvent{kind, wake->binding->index});
  } else {
    wake->pending.emplace_back([kind](std::size_t index) { return WakeEvent{kind, index}; });
  }
}

bool WindowHandle::headless_pending() const { return !native_->wake.lock()->pending.empty(); }

std::vector<WakeEvent> WindowHandle::take_headless() const {
  std::vector<EventMaker> pending = std::exchange(native_->wake.lock()->pending, {});
  std::vector<WakeEvent> events;
  events.reserve(pending.size());
  for (EventMaker& make : pending) events.push_back(make(0));
  return events;
}

std::optional<std::uint32_t> native_window_number(const layer::Window& window) {
  const std::optional<std::int64_t> n = window.number();
  // Tested before the cast, which would otherwise wrap: 4294967297 would become 1.
  if (!n || *n <= 0 || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

}  // namespace quarl::window::handle
