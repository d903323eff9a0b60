/*
 * Holds a menu as a tree of entries in which a submenu owns or refers to another PopupMenu, so
 * find, validate and to_json recurse through it. Request::validate starts the id check with an
 * empty set, and Show works out where a menu goes and how wide it must be at least.
 */
#include "popup_menu/popup_menu.h"

#include <algorithm>
#include <type_traits>

#include "common/json.h"

namespace quarl::popup_menu {

namespace json = oculet::json;

PopupMenu PopupMenu::picker(std::string selected,
                            const std::vector<std::pair<std::string, std::string>>& choices) {
  PopupMenu menu;
  for (const auto& [id, title] : choices) {
    PopupItem item(id, title);
    item.checked = id == selected;
    menu.entries.emplace_back(std::move(item));
  }
  // Moved only after the loop, which compares every id with it. A value that matches no choice
  // ticks nothing but is still stored.
  menu.selected = std::move(selected);
  return menu;
}

// Searches depth first in entry order and returns the first match. The pointer refers into the
// menu's own entries, so it must not outlive them or a change to them.
const PopupItem* PopupMenu::find(std::string_view id) const {
  for (const Entry& entry : entries) {
    if (const auto* item = std::get_if<PopupItem>(&entry); item && item->id == id) return item;
    if (const auto* sub = std::get_if<Submenu>(&entry)) {
      if (const PopupItem* found = sub->menu->find(id)) return found;
    }
  }
  return nullptr;
}

// `seen` is shared by the whole tree, so an id used in a submenu and again in its parent counts as
// a duplicate. The walk stops at the first error.
std::expected<void, std::string> PopupMenu::validate(
    std::set<std::string, std::less<>>& seen) const {
  for (const Entry& entry : entries) {
    if (const auto* item = std::get_if<PopupItem>(&entry)) {
      if (item->id.empty()) return std::unexpected(std::string("an item has an empty id"));
      if (!seen.insert(item->id).second)
        return std::unexpected("duplicate item id " + quote_id(item->id));
    } else if (const auto* sub = std::get_if<Submenu>(&entry)) {
      if (auto nested = sub->menu->validate(seen); !nested) return nested;
    }
  }
  return {};
}

json::Value PopupMenu::to_json() const {
  json::Array items;
  for (const Entry& entry : entries) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, PopupItem>) {
            json::Object item{
                {"checked", e.checked}, {"enabled", e.enabled}, {"id", e.id}, {"title", e.title}};
            if (e.key_equivalent) item["keyEquivalent"] = e.key_equivalent->text();
            if (e.symbol) item["symbol"] = *e.symbol;
            items.emplace_back(std::move(item));
          } else if constexpr (std::is_same_v<E, Separator>) {
            items.emplace_back(json::Object{{"separator", true}});
          } else {
            json::Object sub{{"menu", e.menu->to_json()}, {"submenu", e.title}};
            // Written only when false, unlike an item's "enabled", which is written either way.
            if (!e.enabled) sub["enabled"] = false;
            items.emplace_back(std::move(sub));
          }
        },
        entry);
  }
  json::Object out{{"items", std::move(items)}};
  if (selected) out["selected"] = *selected;
  return out;
}

std::string quote_id(std::string_view id) {
  std::string out;
  out.reserve(id.size() + 2);
  out += '"';
  for (const char c : id) {
    // Only quotes and backslashes are escaped: a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string PopupMenuError::display() const {
  switch (kind) {
    case Kind::NoneOpen:
      return "no pop-up menu is open";
    case Kind::NoItem:
      return "the pop-up menu has no item " + quote_id(id);
    case Kind::Disabled:
      return "pop-up menu item " + quote_id(id) + " is disabled";
  }
  return {};
}

Show::Show(PopupMenu popup, const std::optional<PopupAnchor>& anchor, Rect at)
    : menu(std::move(popup)), anchored(anchor.has_value()), rect(at) {
  // Only top-level items count, so a selected id inside a submenu does not place the menu over the
  // anchor.
  const bool over_anchor = menu.selected && std::ranges::any_of(menu.entries, [&](const Entry& e) {
                             const auto* item = std::get_if<PopupItem>(&e);
                             return item && item->id == *menu.selected;
                           });
  if (over_anchor) {
    selected = menu.selected;
    location = {at.x, at.y};
  } else {
    // With y = 100 and h = 24, an anchored menu opens at 124, below the anchor. A selected
    // top-level item or a missing anchor gives 100.
    location = {at.x, anchored ? at.y + at.h : at.y};
  }
  // A negative anchor width counts as zero.
  min_width = anchored ? std::max(at.w, 0.0f) : 0;
}

std::optional<std::string> Request::validate() const {
  std::set<std::string, std::less<>> seen;
  // The result is turned round here: a string is the first error, and nullopt means the menu is
  // valid.
  if (auto valid = menu.validate(seen); !valid) return valid.error();
  return std::nullopt;
}

}  // namespace quarl::popup_menu
