// The standard commands every application's menu bar offers (Edit's Undo to Select All, Window's
// Minimize and Close), the default menu bar that carries them, and how a chosen command reaches
// the window: as the key press of its shortcut, with Close and Minimize falling back to the window
// itself when nothing in it takes the key. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "native_menu/native_menu.h"
#include "platform/appkit/menu.h"

namespace quarl::native_menu::standard {

struct Row {
  std::uint8_t index = 0;
  std::string_view top;  // the top-level menu's title
  std::string_view title;
  std::string_view action;  // the selector's name
  char key = 0;
  std::uint16_t key_code = 0;  // the kit's virtual key code
  bool shift = false;
  bool separator_before = false;
};

inline constexpr std::array<Row, 8> kRows{{
    {0, "Edit", "Undo", "undo:", 'z', 6, false, false},
    {1, "Edit", "Redo", "redo:", 'z', 6, true, false},
    {2, "Edit", "Cut", "cut:", 'x', 7, false, true},
    {3, "Edit", "Copy", "copy:", 'c', 8, false, false},
    {4, "Edit", "Paste", "paste:", 'v', 9, false, false},
    {5, "Edit", "Select All", "selectAll:", 'a', 0, false, false},
    {6, "Window", "Minimize", "performMiniaturize:", 'm', 46, false, false},
    {7, "Window", "Close", "performClose:", 'w', 13, false, false},
}};

// The tag of every item the framework adds for a row.
inline constexpr std::int64_t kFrameworkTag = 0x51524c53;

// A key equivalent as a comparable value: the key lower-cased and the four modifiers.
struct Equivalent {
  std::string key;
  bool command = false, shift = false, option = false, control = false;
  friend bool operator==(const Equivalent&, const Equivalent&) = default;
};
struct EquivalentHash {
  std::size_t operator()(const Equivalent& e) const;
};
using Equivalents = std::unordered_set<Equivalent, EquivalentHash>;

const Row* by_action(std::string_view selector);
// Where a new top-level menu goes among the existing titles: File, Edit, the others, Window, Help,
// after those of its own rank.
std::size_t top_index(std::string_view title, const std::vector<std::string>& titles);

// A key press as the kit reports it: its characters ignoring modifiers and the four flags.
struct KeyPress {
  std::string text;
  bool command = false, shift = false, option = false, control = false;
};
// Whether the key is the row's own shortcut, and whether the row's window command applies.
std::pair<bool, bool> route(const Row& row, bool window_available,
                            const std::optional<KeyPress>& key);

}  // namespace quarl::native_menu::standard

namespace quarl::native_menu::default_macos {

using platform::appkit::Application;
using platform::appkit::Menu;
using platform::appkit::MenuItem;

std::shared_ptr<Menu> empty_root(Application& app);
std::shared_ptr<Menu> ensure(Application& app);
void promote(Application& app);
void add_app_items(Application& app, Menu& menu);
void add_standard(Application& app);
std::pair<std::shared_ptr<MenuItem>, std::shared_ptr<Menu>> add_top(Menu& main, std::string title);
std::shared_ptr<MenuItem> item(std::string title, std::optional<std::string> action,
                               std::string key);
// The key equivalents of every item the framework did not add, submenus included.
void claims(const Menu& menu, standard::Equivalents& set);
// Each standard item shows its shortcut unless an application item claims it.
void sync_standard(Application& app);
// Places application items (`add`) while no standard item holds a shortcut.
void adding(Application& app, const std::function<void()>& add);
// The main menu is the one-menu default of the window layer: About to Quit.
bool is_layer_default(const Application& app);

// What the process keeps between calls; one per process on the main thread.
struct Installed {
  bool installed = false;
  bool checked = false;
  std::shared_ptr<Menu> pending;  // an application menu made empty, waiting for its items
};
Installed& installed();
// The process's application as the menus know it, titled with the executable's name. No window
// layer here gives it a menu bar of its own.
Application& application();

}  // namespace quarl::native_menu::default_macos

namespace quarl::native_menu::standard_macos {

// The window's content view as the standard actions reach it: its key handling, an input-method
// composition it may show, and whether its window offers the command's own button.
struct View {
  std::function<void(const standard::KeyPress&, std::uint16_t key_code)> key_down;
  std::function<void(const standard::KeyPress&, std::uint16_t key_code)> key_up;
  bool marked_text = false;
  bool has_window = true;
  bool panel = false;
  bool close_enabled = true;
  bool minimize_enabled = true;
};

// Once per process: the standard items go into a default menu bar, or into any with `force`.
void install(default_macos::Application& app, bool force);
// A standard command chosen on the view: the key press of its shortcut, the real one when the
// user pressed it (`current`), else synthesised; Close and Minimize wait as the key's fallback.
// A fatal error in the window's key handling stops here with its line.
void action(View& view, std::string_view selector,
            const std::optional<standard::KeyPress>& current);
// Drops the view's input-method composition so that it does not swallow a command.
void commit_composition(View& view);
// Offers the current key press to the view first; `callback` runs once, as the unhandled key's
// fallback or here. False (the caller runs it) without a view or a current key press.
bool defer_key(View* view, const std::optional<standard::KeyPress>& current,
               std::function<void()> callback);

}  // namespace quarl::native_menu::standard_macos
