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

// What the framework asks of the shared application: its menus, and the process name the
// application menu is titled with.
struct Application {
  std::shared_ptr<Menu> main_menu;
  std::shared_ptr<Menu> services_menu;
  std::string process_name;
};

}  // namespace quarl::platform::appkit
