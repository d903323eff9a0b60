// Menus and the main menu. A menu offered a key-down as a key equivalent looks through its items
// and their submenus in order; an enabled item whose key equivalent matches performs its action
// and the menu answers yes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/foundation/object.h"

namespace platform::appkit {

class Menu;

class MenuItem : public foundation::Object {
 public:
  using Action = std::function<void(MenuItem& sender)>;
  static std::shared_ptr<MenuItem> make(std::string title, std::string keyEquivalent = "",
                                        Action action = {});
  static std::shared_ptr<MenuItem> separatorItem();

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  // Command by default, as for items made with a key equivalent.
  std::uint64_t keyEquivalentModifierMask() const { return mask_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask) { mask_ = mask; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isSeparatorItem() const { return separator_; }
  void setAction(Action action) { action_ = std::move(action); }
  std::shared_ptr<Menu> submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> menu);
  std::shared_ptr<Menu> menu() const { return menu_.lock(); }
  // Performs the action as choosing the item does.
  void performAction();
  std::string_view className() const override { return "NSMenuItem"; }

  MenuItem(std::string title, std::string keyEquivalent, Action action);

 private:
  friend class Menu;
  std::string title_;
  std::string keyEquivalent_;
  std::uint64_t mask_;
  bool enabled_ = true;
  bool separator_ = false;
  Action action_;
  std::shared_ptr<Menu> submenu_;
  std::weak_ptr<Menu> menu_;
};

class Menu : public foundation::Object {
 public:
  static std::shared_ptr<Menu> make(std::string title) {
    return std::make_shared<Menu>(std::move(title));
  }
  explicit Menu(std::string title) : title_(std::move(title)) {}
  const std::string& title() const { return title_; }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  void addItem(std::shared_ptr<MenuItem> item);
  std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;
  bool performKeyEquivalent(const Event& event);
  std::string_view className() const override { return "NSMenu"; }

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

}  // namespace platform::appkit
