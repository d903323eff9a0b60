/*
 * Builds the default application menu and the standard items, and turns a chosen standard item
 * back into a key press for the window. install adds the rows of kRows once per process, tagging
 * each item so that later passes can tell it from the application's own. sync_standard then
 * withdraws a standard key equivalent wherever an untagged item claims the same chord. When a
 * standard item is chosen, action finds its row by selector and sends the key to the view, leaving
 * a close or minimize fallback in the thread's waiting slot. The menu, its pending part and the
 * install flags are process-wide state.
 */
#include "native_menu/standard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "platform/ready_signal.h"
#include "quarl_base/fatal.h"

namespace quarl::native_menu::standard {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative char values,
// which UTF-8 bytes can be.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Titles not named here rank 3, which puts an application's own menus between Edit and Window.
int rank(std::string_view title) {
  if (title == "File") return 1;
  if (title == "Edit") return 2;
  if (title == "Window") return 4;
  if (title == "Help") return 5;
  return 3;
}

}  // namespace

// The flags are shifted to different bits so that chords on one key spread out. Collisions do no
// harm, as the set still compares for equality.
std::size_t EquivalentHash::operator()(const Equivalent& e) const {
  return std::hash<std::string>{}(e.key) ^ (std::size_t(e.command) << 1) ^
         (std::size_t(e.shift) << 2) ^ (std::size_t(e.option) << 3) ^ (std::size_t(e.control) << 4);
}

const Row* by_action(std::string_view selector) {
  for (const Row& row : kRows)
    if (row.action == selector) return &row;
  return nullptr;
}

// Index 0 is the application menu and is never displaced. With titles "", "File" and "Window",
// "View" has rank 3 and lands at 2, before Window. Equal ranks don't stop the search, so menus of
// the same rank keep the order they were added in.
std::size_t top_index(std::string_view title, const std::vector<std::string>& titles) {
  if (titles.size() < 2) return titles.size();
  for (std::size_t i = 1; i < titles.size(); ++i)
    if (rank(titles[i]) > rank(title)) return i;
  return titles.size();
}

std::pair<bool, bool> route(const Row& row, bool window_available,
                            const std::optional<KeyPress>& key) {
  // The text is lowered because Shift may deliver a capital: "Z" with Command and Shift matches a
  // row with key z and shift set.
  const bool own = key && lowered(key->text) == std::string(1, row.key) && key->command &&
                   key->shift == row.shift && !key->option && !key->control;
  // Rows 6 and 7 are the window commands, minimize and close in perform; only they get a fallback.
  return {own, (row.index == 6 || row.index == 7) && window_available};
}

}  // namespace quarl::native_menu::standard

namespace quarl::native_menu::default_macos {

namespace {

using platform::appkit::kMenuCommand;
using platform::appkit::kMenuControl;
using platform::appkit::kMenuOption;
using platform::appkit::kMenuShift;

// An empty key counts as having a lower form, as there is no capital in it.
bool has_lower_form(std::string_view key) {
  return std::none_of(key.begin(), key.end(),
                      [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

// Each tagged standard item of the first level of submenus with its row.
template <class F>
void each_standard(Application& app, F f) {
  // Both the tag and a known action are required, so an application item that reuses a standard
  // action is passed over. The callback may edit an item but must not add or remove any, since the
  // lists are being iterated.
  if (!app.main_menu) return;
  for (const auto& top : app.main_menu->items) {
    if (!top->submenu) continue;
    for (const auto& it : top->submenu->items) {
      if (it->tag != standard::kFrameworkTag || !it->action) continue;
      if (const standard::Row* row = standard::by_action(*it->action)) f(*it, *row);
    }
  }
}

}  // namespace

Installed& installed() {
  static Installed state;
  return state;
}

Application& application() {
  static Application app = [] {
    Application made;
    made.process_name = platform::ready_signal::bundle_id();
    return made;
  }();
  return app;
}

// Replaces the main menu with one untitled top item. Its submenu is shared with the pending slot,
// so filling the pending menu later fills the one already in the tree.
std::shared_ptr<Menu> empty_root(Application& app) {
  auto main = std::make_shared<Menu>();
  auto top = MenuItem::make("", std::nullopt, "");
  top->submenu = std::make_shared<Menu>();
  main->items.push_back(top);
  app.main_menu = main;
  installed().pending = top->submenu;
  return main;
}

// An existing menu is returned as it is, even when its application submenu is still pending;
// promote fills that one.
std::shared_ptr<Menu> ensure(Application& app) {
  if (app.main_menu) return app.main_menu;
  std::shared_ptr<Menu> main = empty_root(app);
  // Taking the pending menu out keeps promote from adding the same items a second time.
  std::shared_ptr<Menu> menu = std::exchange(installed().pending, nullptr);
  if (!menu) throw std::logic_error("empty_root leaves its app menu");
  add_app_items(app, *menu);
  return main;
}

void promote(Application& app) {
  ensure(app);
  if (std::shared_ptr<Menu> menu = std::exchange(installed().pending, nullptr))
    add_app_items(app, *menu);
}

// The About item must stay first and Quit last: is_layer_default recognises the menu by those two
// actions.
void add_app_items(Application& app, Menu& menu) {
  const std::string& name = app.process_name;
  menu.items.push_back(item("About " + name, "orderFrontStandardAboutPanel:", ""));
  menu.items.push_back(MenuItem::separator_item());
  auto services = item("Services", std::nullopt, "");
  services->submenu = std::make_shared<Menu>();
  services->submenu->title = "Services";
  app.services_menu = services->submenu;
  menu.items.push_back(services);
  menu.items.push_back(item("Hide " + name, "hide:", "h"));
  auto others = item("Hide Others", "hideOtherApplications:", "h");
  // Hide uses the same key, so Option is what tells the two chords apart.
  others->mask = kMenuCommand | kMenuOption;
  menu.items.push_back(others);
  menu.items.push_back(item("Show All", "unhideAllApplications:", ""));
  menu.items.push_back(MenuItem::separator_item());
  menu.items.push_back(item("Quit " + name, "terminate:", "q"));
}

std::pair<std::shared_ptr<MenuItem>, std::shared_ptr<Menu>> add_top(Menu& main, std::string title) {
  std::vector<std::string> titles;
  for (const auto& it : main.items) titles.push_back(it->title);
  auto top = item(title, std::nullopt, "");
  top->submenu = std::make_shared<Menu>();
  top->submenu->title = std::move(title);
  // Reads the title from the new item because the parameter has been moved from by now.
  const std::size_t at = standard::top_index(top->title, titles);
  main.items.insert(main.items.begin() + static_cast<std::ptrdiff_t>(at), top);
  return {top, top->submenu};
}

std::shared_ptr<MenuItem> item(std::string title, std::optional<std::string> action,
                               std::string key) {
  return MenuItem::make(std::move(title), std::move(action), std::move(key));
}

// Can run on a menu that already has some of the rows: top-level menus are found by title, and a
// row whose action is already in its menu is skipped.
void add_standard(Application& app) {
  if (!app.main_menu) empty_root(app);
  Menu& main = *app.main_menu;
  for (const standard::Row& row : standard::kRows) {
    std::shared_ptr<Menu> sub;
    for (const auto& top : main.items) {
      if (top->title == row.top) {
        sub = top->submenu;
        break;
      }
    }
    if (!sub) sub = add_top(main, std::string(row.top)).second;
    if (std::any_of(sub->items.begin(), sub->items.end(),
                    [&](const auto& it) { return it->action == row.action; }))
      continue;
    // A menu never starts with a separator from here, even when its first row asks for one.
    if (row.separator_before && !sub->items.empty())
      sub->items.push_back(MenuItem::separator_item());
    auto it = item(std::string(row.title), std::string(row.action), std::string(1, row.key));
    if (row.shift) it->mask = kMenuCommand | kMenuShift;
    // The tag keeps claims from counting this item's own key and lets sync_standard find it.
    it->tag = standard::kFrameworkTag;
    sub->items.push_back(it);
  }
  sync_standard(app);
}

void claims(const Menu& menu, standard::Equivalents& set) {
  for (const auto& it : menu.items) {
    if (it->tag != standard::kFrameworkTag && !it->key_equivalent.empty()) {
      std::string key = it->key_equivalent;
      // A capital key implies Shift even when the mask lacks it: "Z" with Command is recorded as z
      // with Command and Shift. This must be read before the key is lowered.
      const bool upper = !has_lower_form(key);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      set.insert({key, (it->mask & kMenuCommand) != 0, (it->mask & kMenuShift) != 0 || upper,
                  (it->mask & kMenuOption) != 0, (it->mask & kMenuControl) != 0});
    }
    if (it->submenu) claims(*it->submenu, set);
  }
}

void sync_standard(Application& app) {
  if (!app.main_menu) return;
  standard::Equivalents set;
  claims(*app.main_menu, set);
  each_standard(app, [&](MenuItem& it, const standard::Row& row) {
    const standard::Equivalent own{std::string(1, row.key), true, row.shift, false, false};
    // If an application item holds Command+W, a standard row with key w and no shift loses its key
    // but stays in the menu. Once that item is gone, the next sync gives the key back.
    it.key_equivalent = set.contains(own) ? "" : std::string(1, row.key);
  });
}

// The standard keys are blank while add runs, so new items don't meet them; the sync afterwards
// restores those still unclaimed.
void adding(Application& app, const std::function<void()>& add) {
  each_standard(app, [](MenuItem& it, const standard::Row&) { it.key_equivalent.clear(); });
  add();
  sync_standard(app);
}

// Only the first and last actions of a single top-level menu are compared, so items added between
// them go unnoticed.
bool is_layer_default(const Application& app) {
  if (!app.main_menu || app.main_menu->items.size() != 1) return false;
  const std::shared_ptr<Menu>& sub = app.main_menu->items[0]->submenu;
  if (!sub || sub->items.empty()) return false;
  return sub->items.front()->action == "orderFrontStandardAboutPanel:" &&
         sub->items.back()->action == "terminate:";
}

}  // namespace quarl::native_menu::default_macos

namespace quarl::native_menu::standard_macos {

void install(default_macos::Application& app, bool force) {
  default_macos::Installed& state = default_macos::installed();
  if (state.installed) return;
  bool decided = force;
  // The menu is examined on the first call only. If it isn't the default then, later calls without
  // force do nothing, while a forced one still installs.
  if (!state.checked) {
    state.checked = true;
    decided = force || default_macos::is_layer_default(app);
  }
  if (!decided) return;
  state.installed = true;
  default_macos::add_standard(app);
}

void commit_composition(View& view) { view.marked_text = false; }

namespace {

void perform(View& view, const standard::Row* row,
             const std::optional<standard::KeyPress>& current) {
  const bool window_command = row->index == 6 || row->index == 7;
  const bool button = row->index == 7 ? view.close_enabled : view.minimize_enabled;
  const bool available = view.has_window && !view.panel && window_command && button;
  const auto [own, fallback] = standard::route(*row, available, current);
  (void)take_waiting();
  // Left before key_down, so the code handling the press can take it on this thread.
  if (fallback) {
    leave_unhandled(Unhandled(std::string(1, row->key), row->index == 7
                                                            ? Unhandled::Fallback::CloseWindow
                                                            : Unhandled::Fallback::MinimizeWindow));
  }
  commit_composition(view);
  // When the current press is the row's own chord it is passed on unchanged. Otherwise, as after a
  // mouse pick, a press and a release are made up from the row.
  if (current && own) {
    if (view.key_down) view.key_down(*current, row->key_code);
  } else {
    standard::KeyPress press;
    const bool letter = std::isalpha(static_cast<unsigned char>(row->key)) != 0;
    // A shifted letter is sent as a capital, z becoming "Z"; other keys keep their character and
    // only set the Shift flag.
    press.text =
        std::string(1, row->shift && letter
                           ? static_cast<char>(std::toupper(static_cast<unsigned char>(row->key)))
                           : row->key);
    press.command = true;
    press.shift = row->shift;
    if (view.key_down) view.key_down(press, row->key_code);
    press.command = press.shift = false;  // the modifiers held now: none here
    if (view.key_up) view.key_up(press, row->key_code);
  }
}

}  // namespace

void action(View& view, std::string_view selector,
            const std::optional<standard::KeyPress>& current) {
  const standard::Row* row = standard::by_action(selector);
  if (!row) return;
  // A panic ends here, and the slot is emptied on either outcome so that an unused fallback can't
  // meet a later key press.
  try {
    perform(view, row, current);
  } catch (const Panic&) {
    std::fputs("quarl: standard menu action panicked\n", stderr);
  }
  (void)take_waiting();
}

// Returns false, with the callback not run, when there is no press or no ordinary window to offer
// it to.
bool defer_key(View* view, const std::optional<standard::KeyPress>& current,
               std::function<void()> callback) {
  if (!view || !current || !view->has_window || view->panel) return false;
  leave_unhandled(Unhandled({}, Unhandled::Fallback::Deferred, callback));
  commit_composition(*view);
  if (view->key_down) view->key_down(*current, 0);
  // The callback runs only if it is still in the slot after key_down; a view without key_down
  // therefore runs it at once.
  if (std::optional<Unhandled> left = take_waiting(); left && left->deferred) left->deferred();
  return true;
}

}  // namespace quarl::native_menu::standard_macos
