#include "native_menu/native_menu.h"

#include <utility>

namespace quarl::native_menu {

namespace {
thread_local std::optional<Unhandled> waiting;
}  // namespace

std::optional<Unhandled> take_unhandled(const edit::keys::KeyEvent* key) {
  if (!key) return std::nullopt;
  std::optional<Unhandled> left = std::exchange(waiting, std::nullopt);
  if (!left) return std::nullopt;
  if (left->character.empty()) return left;
  // The window layer delivers a Command chord as a Command key.
  const bool chord = key->key.kind == edit::keys::Key::Kind::Command &&
                     key->key.text.view() == left->character && !key->alt && !key->ctrl;
  if (chord) return left;
  return std::nullopt;
}

void leave_unhandled(Unhandled key) { waiting = std::move(key); }

void Guard::attach(MenuState& state) {
  attached_ = true;
  drain(state);
}

void Guard::drain(MenuState& state) {
  if (!attached_ || !state.pending) return;
  state.applied.push_back(std::move(*state.pending));
  state.pending.reset();
}

}  // namespace quarl::native_menu
