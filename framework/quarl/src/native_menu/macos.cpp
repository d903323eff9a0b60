/*
 * Builds menu bar and Dock items from descriptions and remembers what it added, so that it can
 * take exactly that out again. `make` hands out one live `Native` at a time, and `set` replaces
 * its whole set of items: it builds the new ones, calls `clear` and then adds them. A chosen item
 * reaches the caller's action through its `MenuTarget`. The Dock menu is state of this module, not
 * of the instance, and `dock_menu` hands it out only when it is complete and not empty.
 */
#include "native_menu/macos.h"

#include <algorithm>
#include <cstdio>

#include "platform/native.h"
#include "quarl_base/fatal.h"

namespace quarl::native_menu::macos {

namespace {

using platform::appkit::Application;
using platform::appkit::Menu;
using platform::appkit::MenuItem;

// Claimed in `make` and released by the destructor of the live instance.
bool owned = false;
std::optional<std::string> hooked;  // the delegate class that has the Dock method
std::shared_ptr<Menu> dock;
// True while `set` fills the menus, so that `dock_menu` does not give out a half-built one.
bool dock_changing = false;

std::unexpected<MenuError> native_error(std::string text) {
  return std::unexpected(MenuError{MenuError::Kind::Native, std::move(text)});
}

std::expected<void, MenuError> install_dock_hook(Application& app) {
  if (!app.delegate) return native_error("missing application delegate");
  // Comes before the conflict test, so calling `set` again with the same delegate class succeeds
  // without installing twice.
  if (hooked && *hooked == app.delegate->class_name) return {};
  if (app.delegate->answers_dock_menu)
    return native_error("application delegate already supplies a Dock menu");
  if (app.delegate->add_fails) return native_error("could not install Dock menu hook");
  hooked = app.delegate->class_name;
  // Set again, so that the kit notices the new method.
  ++app.delegate->sets;
  return {};
}

void remove_item(Menu& menu, const std::shared_ptr<MenuItem>& item) {
  // Matches by identity, not title, and does nothing if the item has already been removed.
  const auto at = std::find(menu.items.begin(), menu.items.end(), item);
  if (at != menu.items.end()) menu.items.erase(at);
}

void insert_at(Menu& menu, std::size_t index, std::shared_ptr<MenuItem> item) {
  // An iterator past the end would be undefined, so a larger index appends.
  index = std::min(index, menu.items.size());
  menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

}  // namespace

void MenuTarget::perform(standard_macos::View* view,
                         const std::optional<standard::KeyPress>& current) const {
  try {
    if (!enabled_) return;
    // Captures copies instead of `this`. The call may be deferred, or the action may itself call
    // `set`, which drops the targets; the shared action stays alive in the closure either way.
    std::function<void()> chosen = [action = action_, id = id_] { (*action)(id); };
    // When the key press is deferred, the action must not also run here.
    if (key_first_ && standard_macos::defer_key(view, current, chosen)) return;
    chosen();
  } catch (const Panic&) {
    // The panic ends here with a message instead of passing on to the caller.
    std::fputs("quarl: native menu callback panicked\n", stderr);
  }
}

std::expected<Native, MenuError> Native::make() {
  if (!default_macos::application().menu_bar)
    return std::unexpected(MenuError{MenuError::Kind::Unsupported, {}});
  if (!platform::native::current().main_thread())
    return native_error("menus require the main thread");
  if (owned) return std::unexpected(MenuError{MenuError::Kind::Owned, {}});
  // Claimed after the checks, so a refused call leaves the menus free for a later one.
  owned = true;
  Native made;
  made.live_ = true;
  return made;
}

Native::Native(Native&& other) noexcept
    : live_(std::exchange(other.live_, false)),
      added_(std::move(other.added_)),
      tops_(std::move(other.tops_)),
      targets_(std::move(other.targets_)) {}

Native::~Native() {
  if (!live_) return;
  clear();
  owned = false;
}

std::expected<void, MenuError> Native::set(const std::vector<Description>& items, Action action) {
  Application& app = default_macos::application();
  // The hook is the one step that can return an error, so it runs before any menu is touched and a
  // failure leaves the previous items in place.
  if (std::any_of(items.begin(), items.end(),
                  [](const Description& d) { return d.location.kind == Location::Kind::Dock; })) {
    if (auto hook = install_dock_hook(app); !hook) return hook;
  }
  const auto shared_action = std::make_shared<const Action>(std::move(action));
  struct Built {
    // Points into `items`, which outlives this list because both are used only within the call.
    const Description* description;
    std::shared_ptr<MenuItem> item;
    std::shared_ptr<MenuTarget> target;
  };
  std::vector<Built> built;
  for (const Description& d : items) {
    if (d.separator) {
      built.push_back({&d, MenuItem::separator_item(), nullptr});
      continue;
    }
    auto target = std::make_shared<MenuTarget>(d.id, shared_action, d.enabled, d.key_first);
    auto item = default_macos::item(d.title, "quarlMenuAction:", "");
    item->target = target;
    item->enabled = d.enabled;
    item->on = d.checked;
    key_equivalent::KeyEquivalent key;
    key_equivalent::set_key_equivalent(key, d.shortcut);
    item->key_equivalent = key.key;
    item->mask = key.mask;
    built.push_back({&d, std::move(item), std::move(target)});
  }

  // The old items go before the new ones are added, so that menus emptied by this are removed and
  // the positions below start from what others put there.
  clear();
  dock_changing = true;
  default_macos::adding(app, [&] {
    // Application menu items go in from the top, in description order and ahead of existing ones:
    // A and B added to a menu holding Quit give A, B, Quit.
    std::size_t in_app_menu = 0;
    for (Built& b : built) {
      const Location& where = b.description->location;
      std::shared_ptr<Menu> menu;
      if (where.kind == Location::Kind::Dock) {
        // `clear` dropped the old Dock menu, so the first Dock item of each `set` starts a new
        // one.
        if (!dock) dock = std::make_shared<Menu>();
        menu = dock;
        menu->items.push_back(b.item);
      } else {
        const std::shared_ptr<Menu> main = default_macos::ensure(app);
        const auto add_top = [&](const std::string& title) {
          auto [top, sub] = default_macos::add_top(*main, title);
          // Recorded so that `clear` can remove the top-level menu once it is empty.
          tops_.push_back({main, top});
          return sub;
        };
        // macOS treats the first top-level menu as the application menu, so one must exist before
        // a named menu could take its place.
        if (main->items.empty()) add_top("Application");
        if (where.kind == Location::Kind::App) {
          menu =
              main->items.front()->submenu ? main->items.front()->submenu : add_top("Application");
          insert_at(*menu, in_app_menu++, b.item);
        } else {
          // Items with the same title share one menu, including one that was there before. A match
          // without a submenu is passed over for a new top-level entry.
          const auto same =
              std::find_if(main->items.begin(), main->items.end(),
                           [&](const auto& top) { return top->title == where.title; });
          menu = same != main->items.end() && (*same)->submenu ? (*same)->submenu
                                                               : add_top(where.title);
          menu->items.push_back(b.item);
        }
      }
      added_.push_back({menu, b.item});
      // Holds the target until the next `clear`. Separators have none.
      if (b.target) targets_.push_back(b.target);
    }
  });
  dock_changing = false;
  return {};
}

void Native::clear() {
  // Items go before top-level menus, because the loop after this one removes a menu only if
  // nothing is left in it.
  for (const Added& a : added_) {
    // Cuts the item off from its target and action, in case something else still holds it.
    a.item->target.reset();
    a.item->action.reset();
    remove_item(*a.menu, a.item);
  }
  // Top-level menus that other code filled stay.
  for (const Added& t : tops_) {
    const std::shared_ptr<Menu>& sub = t.item->submenu;
    if (!sub || sub->items.empty()) remove_item(*t.menu, t.item);
  }
  added_.clear();
  tops_.clear();
  targets_.clear();
  dock.reset();
  default_macos::sync_standard(default_macos::application());
}

std::shared_ptr<Menu> dock_menu() {
  if (dock_changing || !dock || dock->items.empty()) return nullptr;
  return dock;
}

// Forgets the class, so the next `set` with a Dock item goes through the delegate checks and
// installs the hook again.
void reset_dock_hook() { hooked.reset(); }

}  // namespace quarl::native_menu::macos
