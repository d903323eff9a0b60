// The desktop kit's menus as this build stands them in: a menu of items, an item's title, action,
// key equivalent and its modifier mask, tag, state and submenu, and the application's main and
// services menus. Nothing is drawn; the records keep what they were asked, for the framework's
// code that builds and keeps the menu bar and for its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarl::platform::appkit {

struct Menu;

// The object a menu item sends its action to; items hold it weakly, as the kit's items do.
class MenuTarget {
 public:
  virtual ~MenuTarget() = default;
  // validateMenuItem:
  virtual bool validate() const = 0;
};

inline constexpr std::uint64_t kMenuShift = 1ull << 17;
inline constexpr std::uint64_t kMenuControl = 1ull << 18;
inline constexpr std::uint64_t kMenuOption = 1ull << 19;
inline constexpr std::uint64_t kMenuCommand = 1ull << 20;

struct MenuItem {
  std::string title;
  std::optional<std::string> action;  // the selector's name
  std::string key_equivalent;
  std::uint64_t mask = kMenuCommand;
  std::int64_t tag = 0;
  bool enabled = true;
  bool on = false;  // shown with a check mark
  bool separator = false;
  std::shared_ptr<Menu> submenu;
  std::weak_ptr<MenuTarget> target;

  // initWithTitle:action:keyEquivalent:
  static std::shared_ptr<MenuItem> make(std::string title, std::optional<std::string> action,
                                        std::string key) {
    auto item = std::make_shared<MenuItem>();
    item->title = std::move(title);
    item->action = std::move(action);
    item->key_equivalent = std::move(key);
    return item;
  }
  static std::shared_ptr<MenuItem> separator_item() {
    auto item = std::make_shared<MenuItem>();
    item->separator = true;
    return item;
  }
};

struct Menu {
  std::string title;
  std::vector<std::shared_ptr<MenuItem>> items;
};

// The application's delegate as the menus meet it: its class, whether it supplies a Dock menu of
// its own, whether its class refuses an added method, and how often it was set again.
struct Delegate {
  std::string class_name;
  bool answers_dock_menu = false;
  bool add_fails = false;
  int sets = 0;
};

// What the framework asks of the shared application: its menus, the process name the
// application menu is titled with, its delegate, and whether a menu bar shows its menus at all
// (none does on X11).
struct Application {
  std::shared_ptr<Menu> main_menu;
  std::shared_ptr<Menu> services_menu;
  std::string process_name;
  std::optional<Delegate> delegate;
  bool menu_bar = false;
};

}  // namespace quarl::platform::appkit
