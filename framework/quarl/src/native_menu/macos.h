// The application's items in the desktop kit's menus: the items this application put into the
// menu bar, the application menu and the Dock menu, and the targets their actions reach. Main
// thread only. One application per process shows items; where no menu bar shows the
// application's menus (X11), none is made and the platform answers that native menus are
// unsupported.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native_menu/native_menu.h"
#include "native_menu/standard.h"
#include "platform/appkit/menu.h"

namespace quarl::native_menu::macos {

// Called with a chosen item's id; queues its handler on the application's loop.
using Action = std::function<void(const std::string& id)>;

// The receiver of one item's action.
class MenuTarget final : public platform::appkit::MenuTarget {
 public:
  MenuTarget(std::string id, std::shared_ptr<const Action> action, bool enabled, bool key_first)
      : id_(std::move(id)), action_(std::move(action)), enabled_(enabled), key_first_(key_first) {}
  bool validate() const override { return enabled_; }
  // quarlMenuAction: with the window view that has the keyboard and the key press being
  // handled, when there are. A key-first item offers the press to the window first.
  void perform(standard_macos::View* view, const std::optional<standard::KeyPress>& current) const;
  const std::string& id() const { return id_; }

 private:
  std::string id_;
  std::shared_ptr<const Action> action_;
  bool enabled_ = true;
  bool key_first_ = false;
};

class Native {
 public:
  // The platform's native menus for the application; one at a time per process.
  static std::expected<Native, MenuError> make();
  Native(Native&& other) noexcept;
  Native& operator=(Native&&) = delete;
  ~Native();

  // Replaces what this application shows with the described items.
  std::expected<void, MenuError> set(const std::vector<Description>& items, Action action);
  // Takes out what `set` put in, and the top-level menus it made that are empty now.
  void clear();

  struct Added {
    std::shared_ptr<platform::appkit::Menu> menu;
    std::shared_ptr<platform::appkit::MenuItem> item;
  };
  const std::vector<Added>& added() const { return added_; }
  const std::vector<std::shared_ptr<MenuTarget>>& targets() const { return targets_; }

 private:
  Native() = default;
  bool live_ = false;
  std::vector<Added> added_;
  std::vector<Added> tops_;  // the parent menu and the top-level item made
  std::vector<std::shared_ptr<MenuTarget>> targets_;
};

// applicationDockMenu: the application's Dock items; none while there are none.
std::shared_ptr<platform::appkit::Menu> dock_menu();

// Forgets which delegate class has the Dock method (tests).
void reset_dock_hook();

}  // namespace quarl::native_menu::macos
