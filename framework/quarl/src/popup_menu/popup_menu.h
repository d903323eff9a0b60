// Pop-up menus that handlers ask for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarl_base/rc.h"
#include "states/states.h"

// The elements' request sink, which sits above this module: only references to it pass here.
namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx

namespace quarl::popup_menu {

struct PopupItem {
  std::string id;
  std::string title;
  std::optional<std::string> symbol;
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
};

// The key of the element a menu hangs from.
struct PopupAnchor {
  std::string key;
  PopupAnchor(std::string_view k) : key(k) {}
};

struct Point {
  float x = 0;
  float y = 0;
};

using Choice =
    std::move_only_function<void(states::States&, std::optional<std::string>, el::tx::Tx&)>;

struct Request {
  PopupMenu menu;
  std::variant<PopupAnchor, Point> anchor;
  std::unique_ptr<Choice> choice;  // called once with the chosen id or none
  std::uint64_t further = 0;
};

// The shared cell a request waits in until the pop-up machinery takes it.
using Call = Rc<std::optional<Request>>;

}  // namespace quarl::popup_menu
