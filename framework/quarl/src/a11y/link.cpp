// The bridge's side of a window's link: its handlers only fill the inbox and wake the loop.
#include "a11y/link.h"

#include <iostream>
#include <string>
#include <utility>

#include "a11y/mirror.h"

namespace quarl::a11y {

namespace {

void wake(const Shared& shared) {
  // Calling an empty std::function throws, so a link without a waker just leaves the request in
  // the inbox.
  if (shared.waker) shared.waker();
}

}  // namespace

void Actions::do_action(bridge::ActionRequest request) const {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->inbox.actions.push_back(std::move(request));
  }
  // The lock is released first, so a waker that takes the inbox at once doesn't block on it.
  wake(*shared_);
}

std::optional<bridge::TreeUpdate> Activation::request_initial_tree() const {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->inbox.activated = true;
  }
  wake(*shared_);
  return std::nullopt;
}

Inbox AccessibilityLink::take() {
  Inbox out;
  const std::lock_guard lock(shared->mutex);
  // Swapping with an empty inbox keeps the lock short, and a request arriving afterwards lands in
  // the fresh inbox for the next take.
  std::swap(out, shared->inbox);
  return out;
}

std::optional<Adapter> Adapter::create(mirror::View& view, Waker waker) {
  if (view.runtime_class != view.reported_class) {
    std::cerr << "quarl: accessibility unavailable for a window: its view is already observed ("
              << view.runtime_class << ")\n";
    return std::nullopt;
  }
  // Both handlers and the link own this state, so a late request from the bridge still finds a
  // live mutex and inbox.
  auto shared = std::make_shared<Shared>();
  shared->waker = std::move(waker);
  view.bridge = std::make_shared<mirror::Mirror>(std::make_shared<Activation>(shared),
                                                 std::make_shared<Actions>(shared));
  return Adapter(view.bridge, AccessibilityLink{std::move(shared), false});
}

void Adapter::send(const bridge::TreeUpdate& update) { bridge_->update(update); }

void Adapter::focus(bool focused) { bridge_->focus(focused); }

}  // namespace quarl::a11y
