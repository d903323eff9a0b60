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
  const bool same =
      key->key.kind == edit::keys::Key::Kind::Character && key->key.text.view() == left->character;
  if (left->command && !left->option && !left->control && same) return left;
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
