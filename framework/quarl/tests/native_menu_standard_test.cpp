// The standard commands and the default menu bar over the kit's menu stand-in: where new menus
// go, which items the standard rows add, how application shortcuts take a standard item's key
// equivalent away, and a chosen command arriving as a key press with Close and Minimize as its
// fallback.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "native_menu/native_menu.h"
#include "native_menu/standard.h"
#include "platform/appkit/menu.h"
#include "quarl_base/fatal.h"
#include "quarl_test/menu_outline.h"

namespace native_menu_standard_test {
namespace {

namespace nm = quarl::native_menu;
namespace dm = quarl::native_menu::default_macos;
namespace sm = quarl::native_menu::standard_macos;
using quarl::platform::appkit::Application;
using quarl::platform::appkit::Menu;
using quarl::platform::appkit::MenuItem;

using quarl_test::menu_outline;

struct FreshProcess {
  FreshProcess() { dm::installed() = {}; }
  ~FreshProcess() { dm::installed() = {}; }
};

TEST(StandardMenus, TopIndexKeepsFileEditOthersWindowHelp) {
  const std::vector<std::string> bar{"App", "File", "Edit", "View", "Window", "Help"};
  struct Case {
    std::string title;
    std::vector<std::string> titles;
    std::size_t at;
  };
  const Case cases[] = {
      {"Help", {"App", "Edit", "Window"}, 3},
      {"View", {"App", "Edit", "Window"}, 2},
      {"File", {"App", "Edit", "Window"}, 1},
      {"Edit", bar, 3},
      {"Tools", bar, 4},
      {"Window", bar, 5},
      {"Help", bar, 6},
      {"File", {"App"}, 1},
      {"File", {}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nm::standard::top_index(c.title, c.titles), c.at) << c.title;
}

// The window layer's default bar (one application menu, About to Quit) gets Edit and Window at
// the first start; a second add_standard adds nothing.
TEST(StandardMenus, TheDefaultBarGetsEditAndWindow) {
  FreshProcess fresh;
  Application app;
  app.process_name = "Demo";
  dm::ensure(app);
  ASSERT_TRUE(dm::is_layer_default(app));
  sm::install(app, false);
  const std::vector<std::string> expected{
      ": About Demo[] - Services[] Hide Demo[h] Hide Others[h] Show All[] - Quit Demo[q]",
      "Edit: Undo[z] Redo[z] - Cut[x] Copy[c] Paste[v] Select All[a]",
      "Window: Minimize[m] Close[w]"};
  EXPECT_EQ(menu_outline(app), expected);
  EXPECT_TRUE(app.services_menu);
  const auto& edit = app.main_menu->items[1]->submenu->items;
  EXPECT_EQ(edit[1]->mask,
            quarl::platform::appkit::kMenuCommand | quarl::platform::appkit::kMenuShift);
  EXPECT_EQ(edit[0]->tag, nm::standard::kFrameworkTag);
  EXPECT_EQ(app.main_menu->items[0]->submenu->items[4]->mask,
            quarl::platform::appkit::kMenuCommand | quarl::platform::appkit::kMenuOption);
  dm::add_standard(app);
  EXPECT_EQ(menu_outline(app), expected);
}

// An application that brought its own richer bar gets no standard items unless forced.
TEST(StandardMenus, AnOwnBarOnlyWhenForced) {
  for (const bool force : {false, true}) {
    FreshProcess fresh;
    Application app;
    app.process_name = "Demo";
    dm::ensure(app);
    dm::add_top(*app.main_menu, "View");
    sm::install(app, force);
    EXPECT_EQ(menu_outline(app).size(), force ? 4u : 2u) << force;
  }
}

// sync_standard over a bar with the application's own Edit menu: the rows join that menu, and an
// application item's shortcut takes the standard item's away until it goes.
TEST(StandardMenus, ApplicationShortcutsWinOverStandardOnes) {
  FreshProcess fresh;
  Application app;
  app.process_name = "Demo";
  dm::ensure(app);
  auto [top, edit] = dm::add_top(*app.main_menu, "Edit");
  auto special = dm::item("Copy Special", "copySpecial:", "c");
  auto redo_like = dm::item("Again", "again:", "Z");  // upper case: Shift-Command-Z
  edit->items.push_back(special);
  edit->items.push_back(redo_like);
  dm::add_standard(app);
  EXPECT_EQ(menu_outline(app)[1],
            "Edit: Copy Special[c] Again[Z] Undo[z] Redo[] - Cut[x] Copy[] Paste[v] Select All[a]");
  nm::standard::Equivalents set;
  dm::claims(*app.main_menu, set);
  EXPECT_TRUE(set.contains({"c", true, false, false, false}));
  EXPECT_TRUE(set.contains({"z", true, true, false, false}));
  EXPECT_TRUE(set.contains({"h", true, false, true, false}));
  EXPECT_FALSE(set.contains({"x", true, false, false, false})) << "the framework's own";
  // The application's items go away: Copy and Redo show theirs again; while items are placed no
  // standard item holds one.
  dm::adding(app, [&] {
    EXPECT_EQ(menu_outline(app)[1],
              "Edit: Copy Special[c] Again[Z] Undo[] Redo[] - Cut[] Copy[] "
              "Paste[] Select All[]");
    edit->items.erase(edit->items.begin(), edit->items.begin() + 2);
  });
  EXPECT_EQ(menu_outline(app)[1], "Edit: Undo[z] Redo[z] - Cut[x] Copy[c] Paste[v] Select All[a]");
}

quarl::edit::keys::KeyEvent command_event(char c, bool alt = false) {
  quarl::edit::keys::KeyEvent e;
  e.key = quarl::edit::keys::Key::command(c);
  e.cmd = true;
  e.alt = alt;
  return e;
}

// A chosen command reaches the view as its key press; the window layer delivers it at once and
// the host takes the fallback then: Close and Minimize only with their button there.
TEST(StandardMenus, ChosenCommandsArriveAsKeyPressesWithTheirFallback) {
  struct Case {
    const char* name;
    std::string selector;
    bool button;
    bool option;  // the key press the host sees has Option held
    std::string sent;
    std::optional<nm::Unhandled::Fallback> fallback;
  };
  using F = nm::Unhandled::Fallback;
  const Case cases[] = {
      {"Close", "performClose:", true, false, "w 13", F::CloseWindow},
      {"Minimize", "performMiniaturize:", true, false, "m 46", F::MinimizeWindow},
      {"Close without its button", "performClose:", false, false, "w 13", std::nullopt},
      {"Close seen with Option", "performClose:", true, true, "w 13", std::nullopt},
      {"Copy", "copy:", true, false, "c 8", std::nullopt},
      {"Redo", "redo:", true, false, "Z 6", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sent;
    std::optional<nm::Unhandled> taken;
    sm::View view;
    view.close_enabled = view.minimize_enabled = c.button;
    view.marked_text = true;
    view.key_down = [&](const nm::standard::KeyPress& k, std::uint16_t code) {
      sent.push_back(k.text + " " + std::to_string(code));
      const auto event = command_event(static_cast<char>(std::tolower(k.text[0])), c.option);
      taken = nm::take_unhandled(&event);
    };
    sm::action(view, c.selector, std::nullopt);
    EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    EXPECT_FALSE(view.marked_text);
    EXPECT_EQ(taken ? std::optional(taken->fallback) : std::nullopt, c.fallback);
    const auto later = command_event('w');
    EXPECT_FALSE(nm::take_unhandled(&later)) << "nothing is left once the command is done";
  }
  // The user's own Command-C is sent again as it came.
  std::vector<std::string> sent;
  sm::View view;
  view.key_down = [&](const nm::standard::KeyPress& k, std::uint16_t) {
    sent.push_back(k.text + (k.command ? " cmd" : ""));
  };
  sm::action(view, "copy:", nm::standard::KeyPress{"c", true, false, false, false});
  EXPECT_EQ(sent, std::vector<std::string>{"c cmd"});
}

// The window's key handling runs inside the key press the command sends: a fatal error there
// stops at the action with its line, and the fallback it left goes with it.
TEST(StandardMenus, AFatalErrorInTheWindowsKeyHandlingStopsAtTheAction) {
  sm::View view;
  view.key_down = [](const nm::standard::KeyPress&, std::uint16_t) {
    throw quarl::Panic("index out of range");
  };
  testing::internal::CaptureStderr();
  sm::action(view, "performClose:", std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: standard menu action panicked\n");
  const auto later = command_event('w');
  EXPECT_FALSE(nm::take_unhandled(&later));
}

// A deferred item's action runs once: as the fallback of its unhandled key, or right after.
TEST(StandardMenus, DeferredKeysRunTheirActionOnce) {
  for (const bool window_takes : {false, true}) {
    SCOPED_TRACE(window_takes);
    int runs = 0;
    sm::View view;
    view.key_down = [&](const nm::standard::KeyPress&, std::uint16_t) {
      const auto event = command_event('k');
      std::optional<nm::Unhandled> left = nm::take_unhandled(&event);
      ASSERT_TRUE(left);
      if (!window_takes) left->deferred();
    };
    EXPECT_TRUE(sm::defer_key(&view, nm::standard::KeyPress{"k", true}, [&] { ++runs; }));
    EXPECT_EQ(runs, window_takes ? 0 : 1);
  }
  EXPECT_FALSE(sm::defer_key(nullptr, nm::standard::KeyPress{"k", true}, [] {}));
  sm::View view;
  EXPECT_FALSE(sm::defer_key(&view, std::nullopt, [] {}));
}

}  // namespace
}  // namespace native_menu_standard_test
