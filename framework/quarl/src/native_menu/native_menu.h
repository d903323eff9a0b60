// The application's native menu as the window host and the shared state reach it: a description
// waiting to be applied, the guard that applies it, and left-over key equivalents. No menu bar
// exists here: applying records the description.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edit/keys.h"

namespace quarl::native_menu {

// A menu as the application describes it: top-level titles with their item paths.
struct Item {
  std::vector<std::string> path;
  std::string title;
  friend bool operator==(const Item&, const Item&) = default;
};
struct Description {
  std::vector<Item> items;
  friend bool operator==(const Description&, const Description&) = default;
};

// The application's menu state, guarded by its shared state's lock.
struct MenuState {
  std::optional<Description> pending;  // set by the application, applied by `Guard::drain`
  std::vector<Description> applied;    // what the menu bar was given, in order
};

// Applies an application's menu descriptions to the menu bar, once attached.
class Guard {
 public:
  void attach(MenuState& state);
  // Applies the pending description, if any.
  void drain(MenuState& state);
  bool attached() const { return attached_; }

 private:
  bool attached_ = false;
};

// A key equivalent that no menu item took: its key character, empty for an action deferred
// without one.
struct Unhandled {
  std::string character;
};

// With no key: none, and a waiting value stays. With a key: takes this thread's waiting left-over
// key and returns it when it carries no character or the key is that very character's Command
// chord, neither Option nor Control held; otherwise drops it.
std::optional<Unhandled> take_unhandled(const edit::keys::KeyEvent* key);
// Sets this thread's waiting left-over key equivalent.
void leave_unhandled(Unhandled key);

}  // namespace quarl::native_menu
