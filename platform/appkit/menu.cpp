/*
 * Builds menu trees and turns a key event into an item's action. A menu owns its items and an item
 * owns its submenu, while the link from item back to menu is weak, so the tree forms no ownership
 * cycle. The search goes depth first and stops at the first match.
 */
#include "platform/appkit/menu.h"

#include <fmt/format.h>

#include "platform/foundation/thread.h"

namespace platform::appkit {

MenuItem::MenuItem(std::string title, std::string keyEquivalent, Action action)
    : title_(std::move(title)),
      keyEquivalent_(std::move(keyEquivalent)),
      mask_(eventModifierFlagCommand),
      action_(std::move(action)) {}

std::shared_ptr<MenuItem> MenuItem::make(std::string title, std::string keyEquivalent,
                                         Action action) {
  return std::make_shared<MenuItem>(std::move(title), std::move(keyEquivalent), std::move(action));
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = make("");
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> menu) { submenu_ = std::move(menu); }

void MenuItem::performAction() {
  foundation::record(fmt::format("NSMenuItem performAction: {}", title_));
  if (!enabled_) return;
  // Runs a copy, so an action that calls setAction on its own item does not destroy the function
  // being executed.
  auto action = action_;
  if (action) action(*this);
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
  if (!item) return;
  // Needs the menu to be owned by a shared_ptr already, as Menu::make ensures.
  item->menu_ = std::static_pointer_cast<Menu>(shared_from_this());
  items_.push_back(std::move(item));
}

// Looks at this menu only, not at submenus; the first of several equal titles wins.
std::shared_ptr<MenuItem> Menu::itemWithTitle(std::string_view title) const {
  for (const auto& item : items_) {
    if (item->title() == title) return item;
  }
  return nullptr;
}

bool Menu::performKeyEquivalent(const Event& event) {
  foundation::checkMainThread("-[NSMenu performKeyEquivalent:]");
  // Iterates over a copy, because an action may add items to this menu while the loop is still on
  // the stack.
  auto items = items_;
  for (const auto& item : items) {
    // An item with a submenu stands only for that submenu: its own key equivalent is not tried,
    // and its enabled state does not stop the search below it.
    if (auto submenu = item->submenu()) {
      if (submenu->performKeyEquivalent(event)) return true;
      continue;
    }
    if (item->isSeparatorItem() || !item->isEnabled()) continue;
    if (!matchesKeyEquivalent(event, item->keyEquivalent(), item->keyEquivalentModifierMask())) {
      continue;
    }
    item->performAction();
    return true;
  }
  return false;
}

}  // namespace platform::appkit
