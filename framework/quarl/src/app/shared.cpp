#include "app/shared.h"

#include "runtime/state/app_state.h"

namespace quarl::app {

void Shared::queue_update(Update update) { requests.lock()->updates.push_back(std::move(update)); }

void Shared::post_menu_work(native_menu::Work work) {
  queue_update(Update([work = std::move(work)](runtime::AppState& s, el::tx::Tx& tx) {
    states::States states = s.states();
    work(states, tx);
    return true;
  }));
  wake();
}

std::vector<Update> Shared::take_updates() { return std::exchange(requests.lock()->updates, {}); }

Requests Shared::take_rest() {
  auto locked = requests.lock();
  Requests r;
  r.window = std::exchange(locked->window, std::nullopt);
  r.place = std::exchange(locked->place, std::nullopt);
  r.position = std::exchange(locked->position, std::nullopt);
  r.focus = std::exchange(locked->focus, false);
  r.minimize = std::exchange(locked->minimize, false);
  r.quit = std::exchange(locked->quit, false);
  r.wake_only = std::exchange(locked->wake_only, false);
  r.dock_icon = std::exchange(locked->dock_icon, std::nullopt);
  return r;
}

Requests Shared::take() { return std::exchange(*requests.lock(), Requests{}); }

std::optional<windows::PlaceRequest> Shared::take_place() {
  return std::exchange(requests.lock()->place, std::nullopt);
}

bool Shared::window_pending() {
  auto r = requests.lock();
  return r->window || r->focus || r->minimize || r->position || r->place || !r->updates.empty();
}

void Shared::wake() {
  const Waker clone = *waker.lock();
  // Called unlocked: a waker that reaches this state again, or a second waking thread, cannot
  // deadlock.
  if (clone && *clone) (*clone)();
}

void Shared::connect(std::function<void()> callback) {
  *waker.lock() = std::make_shared<const std::function<void()>>(std::move(callback));
  wake();
}

}  // namespace quarl::app
