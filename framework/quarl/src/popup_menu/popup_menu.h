// Pop-up menus that handlers ask for.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "erased_state/states.h"
#include "quarl_base/geometry.h"
#include "quarl_base/rc.h"
#include "shortcuts/parse.h"

namespace oculet::json {
class Value;
}  // namespace oculet::json

// The elements' request sink, which sits above this module: only references to it pass here.
namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx
// What a text field's menu remembers for its answer; the runtime above this module defines it.
namespace quarl::runtime::field_menu {
struct FieldMenu;
}  // namespace quarl::runtime::field_menu

namespace quarl::popup_menu {

struct PopupItem {
  std::string id;
  std::string title;
  std::optional<std::string> symbol;  // a system symbol's name
  // Shown at the item's right; nothing registers it.
  std::optional<shortcuts::parse::Shortcut> key_equivalent;
  bool enabled = true;
  bool checked = false;

  PopupItem(std::string item_id, std::string item_title)
      : id(std::move(item_id)), title(std::move(item_title)) {}
};

struct PopupMenu;

struct Separator {};
struct Submenu {
  std::string title;
  Rc<PopupMenu> menu;
  bool enabled = true;
};
using Entry = std::variant<PopupItem, Separator, Submenu>;

struct PopupMenu {
  std::vector<Entry> entries;
  std::optional<std::string> selected;

  PopupMenu&& item(PopupItem it) && {
    entries.emplace_back(std::move(it));
    return std::move(*this);
  }
  PopupMenu&& separator() && {
    entries.emplace_back(Separator{});
    return std::move(*this);
  }
  PopupMenu&& submenu_enabled(std::string title, PopupMenu menu, bool enabled) && {
    entries.emplace_back(Submenu{std::move(title), make_rc<PopupMenu>(std::move(menu)), enabled});
    return std::move(*this);
  }
  // One enabled item per (id, title), checked when its id is `selected`, which the menu shows as
  // current.
  static PopupMenu picker(std::string selected,
                          const std::vector<std::pair<std::string, std::string>>& choices);

  // The item with `id`, depth-first in entry order, submenus where they stand.
  const PopupItem* find(std::string_view id) const;
  // Ids are not empty and unique across every level; `seen` holds the ids met so far.
  std::expected<void, std::string> validate(std::set<std::string, std::less<>>& seen) const;
  // The form a headless run's tree shows, keys in order.
  oculet::json::Value to_json() const;
};

// `id` in double quotes, a backslash before each '"' and '\\' in it.
std::string quote_id(std::string_view id);

struct PopupMenuError {
  enum class Kind : std::uint8_t { NoneOpen, NoItem, Disabled };
  Kind kind = Kind::NoneOpen;
  std::string id;

  // "no pop-up menu is open", "the pop-up menu has no item \"x\"",
  // "pop-up menu item \"x\" is disabled".
  std::string display() const;
};

// The key of the element a menu hangs from.
struct PopupAnchor {
  std::string key;
  PopupAnchor(std::string_view k) : key(k) {}
};

using Point = quarl::Point;

// In window points.
using Rect = quarl::Rect;

// A request ready to be shown: where it opens and which item sits over the anchor.
struct Show {
  PopupMenu menu;
  std::optional<std::string> selected;  // a top-level item's id
  Point location;
  bool anchored = false;
  Rect rect;
  float min_width = 0;

  // `rect` is the anchor element's rectangle, or the point (with no size) the menu hangs from.
  Show(PopupMenu popup, const std::optional<PopupAnchor>& anchor, Rect at);
};

// Taking a request that cannot open: its message was printed and the caller cancels it.
struct Refused {};

using Choice =
    std::move_only_function<void(states::States&, std::optional<std::string>, el::tx::Tx&)>;

struct Request {
  PopupMenu menu;
  std::variant<PopupAnchor, Point> anchor;
  std::unique_ptr<Choice> choice;  // called once with the chosen id or none
  // A text field's menu: what its commands act on.
  std::shared_ptr<runtime::field_menu::FieldMenu> field;

  // Why the menu cannot open, when it cannot.
  std::optional<std::string> validate() const;
};

// The shared cell a request waits in until the runtime takes it.
class Call {
 public:
  // Templates so that they are compiled where the callback's request sink is complete.
  template <class R>
    requires std::same_as<R, Request>
  explicit Call(R request) : cell_(make_rc<std::optional<R>>(std::move(request))) {}
  // The request, once; none when already taken.
  template <class R = Request>
  std::optional<R> take() const {
    std::optional<R>& cell = *cell_;
    return std::exchange(cell, std::nullopt);
  }
  // The request while it waits.
  const Request* peek() const { return *cell_ ? &**cell_ : nullptr; }

 private:
  Rc<std::optional<Request>> cell_;
};

}  // namespace quarl::popup_menu
