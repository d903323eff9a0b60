// An application's items in the kit's menus, through the guard of a window on screen: where each
// location puts them, the standard items giving up claimed shortcuts, picks reaching the hub with
// their generation, the Dock menu's hook, one owner per process, and an empty list taking out
// exactly what was put in. Without a menu bar (X11) the platform answers unsupported.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "el/tx.h"
#include "erased_state/states.h"
#include "native_menu/macos.h"
#include "native_menu/native_menu.h"
#include "native_menu/standard.h"
#include "platform/appkit/menu.h"
#include "quarl_test/menu_outline.h"
#include "quarl_test/native.h"
#include "shortcuts/parse.h"

namespace native_menu_kit_test {
namespace {

namespace nm = quarl::native_menu;
namespace dm = quarl::native_menu::default_macos;
using quarl::platform::appkit::Menu;

nm::MenuItem kit_item(std::string id, std::string title, nm::Location at,
                      std::optional<std::string> shortcut = std::nullopt) {
  nm::MenuItem out;
  out.description.id = std::move(id);
  out.description.title = std::move(title);
  out.description.location = std::move(at);
  if (shortcut) out.description.shortcut = *quarl::shortcuts::parse::Shortcut::from_str(*shortcut);
  return out;
}

std::vector<std::string> bar_outline() { return quarl_test::menu_outline(dm::application()); }

// A process whose application shows its menus in a menu bar, with the standard items and the
// application menu in it and a delegate; what the hub's picks queue is kept in `work`.
struct KitMenus : testing::Test {
  quarl_test::NativeScope native;
  std::vector<nm::Work> work;
  std::shared_ptr<nm::Hub> hub =
      std::make_shared<nm::Hub>([this](nm::Work w) { work.push_back(std::move(w)); });

  KitMenus() {
    reset();
    dm::application().menu_bar = true;
    dm::application().process_name = "Demo";
    dm::application().delegate = quarl::platform::appkit::Delegate{"AppDelegate"};
    quarl::native_menu::standard_macos::install(dm::application(), true);
    dm::promote(dm::application());  // a Dock icon shows: the application menu is filled
  }
  ~KitMenus() override { reset(); }
  static void reset() {
    dm::installed() = {};
    dm::application() = {};
    nm::macos::reset_dock_hook();
  }
  // Runs the queued handlers, as the application's loop does.
  void run() {
    int unused = 0;
    quarl::states::States states(unused);
    quarl::el::tx::Tx tx;
    for (nm::Work& w : std::exchange(work, {})) w(states, tx);
  }
  nm::MenuItem logging(std::string id, std::string title, nm::Location at,
                       std::optional<std::string> shortcut = std::nullopt) {
    nm::MenuItem item = kit_item(id, std::move(title), std::move(at), std::move(shortcut));
    item.handler = [this, id](quarl::states::States&, quarl::el::tx::Tx&) { picked.push_back(id); };
    return item;
  }
  std::vector<std::string> picked;
};

TEST_F(KitMenus, ItemsGoWhereTheirLocationSaysAndTakeTheirShortcuts) {
  std::vector<nm::MenuItem> items{
      logging("prefs", "Settings…", nm::Location::app(), "super+comma"),
      logging("about-plugins", "About Plugins", nm::Location::app()),
      logging("special", "Copy Special", nm::Location::menu("Edit"), "super+c"),
      logging("zoom", "Zoom In", nm::Location::menu("View"), "super+shift+equal"),
      logging("new", "New Window", nm::Location::dock()),
  };
  items[1].description.enabled = false;
  items[1].description.checked = true;
  hub->set_items(items);
  nm::Guard guard = nm::Guard::attach(hub, false);
  ASSERT_TRUE(guard.native());
  EXPECT_EQ(bar_outline(),
            (std::vector<std::string>{
                ": Settings…[,] About Plugins[] About Demo[] - Services[] Hide Demo[h] Hide "
                "Others[h] Show All[] - Quit Demo[q]",
                "Edit: Undo[z] Redo[z] - Cut[x] Copy[] Paste[v] Select All[a] Copy Special[c]",
                "View: Zoom In[=]", "Window: Minimize[m] Close[w]"}));
  const auto& app_menu = dm::application().main_menu->items[0]->submenu->items;
  EXPECT_FALSE(app_menu[1]->enabled);
  EXPECT_TRUE(app_menu[1]->on);
  EXPECT_EQ(dm::application().main_menu->items[2]->submenu->items[0]->mask,
            quarl::platform::appkit::kMenuCommand | quarl::platform::appkit::kMenuShift);
  const std::shared_ptr<Menu> dock = nm::macos::dock_menu();
  ASSERT_TRUE(dock);
  ASSERT_EQ(dock->items.size(), 1u);
  EXPECT_EQ(dock->items[0]->title, "New Window");
  EXPECT_EQ(dm::application().delegate->sets, 1);

  // A pick queues the handler with the generation it was shown with; a disabled item's target
  // does nothing.
  for (const auto& target : guard.native()->targets()) target->perform(nullptr, std::nullopt);
  run();
  EXPECT_EQ(picked, (std::vector<std::string>{"prefs", "special", "zoom", "new"}));
  EXPECT_FALSE(guard.native()->targets()[1]->validate());
  const std::shared_ptr<nm::macos::MenuTarget> stale = guard.native()->targets()[0];
  hub->set_items({logging("prefs", "Settings…", nm::Location::app())});
  guard.drain();
  stale->perform(nullptr, std::nullopt);
  run();
  EXPECT_EQ(picked.size(), 4u) << "a pick from the replaced menu does nothing";

  // An empty list takes out exactly what was put in: View goes, Edit stays with its standard
  // items and Copy has its shortcut back; the Dock menu is empty.
  hub->set_items({});
  guard.drain();
  EXPECT_FALSE(guard.native());
  EXPECT_EQ(bar_outline(),
            (std::vector<std::string>{": About Demo[] - Services[] Hide Demo[h] Hide Others[h] "
                                      "Show All[] - Quit Demo[q]",
                                      "Edit: Undo[z] Redo[z] - Cut[x] Copy[c] Paste[v] Select "
                                      "All[a]",
                                      "Window: Minimize[m] Close[w]"}));
  EXPECT_FALSE(nm::macos::dock_menu());
}

TEST_F(KitMenus, AMenuOtherCodeFilledStaysAndOnlyOneAppShowsItems) {
  hub->set_items({logging("a", "Alpha", nm::Location::menu("Tools"))});
  nm::Guard guard = nm::Guard::attach(hub, false);
  auto& tools = *dm::application().main_menu->items[2]->submenu;
  tools.items.push_back(dm::item("Other", "other:", ""));
  // A second application in the process is refused.
  auto other = std::make_shared<nm::Hub>([](nm::Work) {});
  other->set_items({kit_item("b", "Beta", nm::Location::menu("File"))});
  testing::internal::CaptureStderr();
  nm::Guard second = nm::Guard::attach(other, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: another Quarl app owns the native menu\n");
  EXPECT_FALSE(second.native());
  hub->set_items({});
  guard.drain();
  EXPECT_EQ(bar_outline()[2], "Tools: Other[]");
}

TEST_F(KitMenus, DockItemsNeedADelegateWithoutADockMenuOfItsOwn) {
  struct Case {
    const char* name;
    std::optional<quarl::platform::appkit::Delegate> delegate;
    std::string line;
  };
  const Case cases[] = {
      {"no delegate", std::nullopt, "quarl: native menu: missing application delegate\n"},
      {"its own Dock menu", quarl::platform::appkit::Delegate{"Own", true},
       "quarl: native menu: application delegate already supplies a Dock menu\n"},
      {"the method refused", quarl::platform::appkit::Delegate{"Sealed", false, true},
       "quarl: native menu: could not install Dock menu hook\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dm::application().delegate = c.delegate;
    hub->set_items({kit_item("n", "New", nm::Location::dock())});
    testing::internal::CaptureStderr();
    nm::Guard guard = nm::Guard::attach(hub, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_FALSE(nm::macos::dock_menu());
  }
}

TEST_F(KitMenus, WithoutAMenuBarOrOffTheMainThreadNothingIsShown) {
  hub->set_items({kit_item("a", "Alpha", nm::Location::menu("Tools"))});
  dm::application().menu_bar = false;
  testing::internal::CaptureStderr();
  nm::Guard screen = nm::Guard::attach(hub, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: native menus are unsupported on this platform\n");
  dm::application().menu_bar = true;
  native->main = false;
  EXPECT_EQ(nm::macos::Native::make().error().display(),
            "native menu: menus require the main thread");
  // A headless run never touches the kit's menus.
  native->main = true;
  const std::vector<std::string> before = bar_outline();
  nm::Guard headless = nm::Guard::attach(hub, true);
  EXPECT_FALSE(headless.native());
  EXPECT_EQ(bar_outline(), before);
}

// A key-first item chosen by its key equivalent offers the key press to the window first; its
// action runs once either way.
TEST_F(KitMenus, AKeyFirstItemOffersItsKeyToTheWindowFirst) {
  nm::MenuItem item = logging("k", "Keyed", nm::Location::menu("Tools"), "super+k");
  item.description.key_first = true;
  hub->set_items({item});
  nm::Guard guard = nm::Guard::attach(hub, false);
  const std::shared_ptr<nm::macos::MenuTarget> target = guard.native()->targets()[0];
  for (const bool window_takes : {true, false}) {
    SCOPED_TRACE(window_takes);
    picked.clear();
    std::vector<std::string> seen;
    nm::standard_macos::View view;
    view.key_down = [&](const nm::standard::KeyPress& k, std::uint16_t) {
      seen.push_back(k.text);
      quarl::edit::keys::KeyEvent event;
      event.key = quarl::edit::keys::Key::command('k');
      event.cmd = true;
      std::optional<nm::Unhandled> left = nm::take_unhandled(&event);
      ASSERT_TRUE(left);
      if (!window_takes) left->deferred();
    };
    target->perform(&view, nm::standard::KeyPress{"k", true});
    run();
    EXPECT_EQ(seen, std::vector<std::string>{"k"});
    EXPECT_EQ(picked, window_takes ? std::vector<std::string>{} : std::vector<std::string>{"k"});
  }
  // Without a window to offer it to, the action runs at once.
  picked.clear();
  target->perform(nullptr, nm::standard::KeyPress{"k", true});
  run();
  EXPECT_EQ(picked, std::vector<std::string>{"k"});
}

}  // namespace
}  // namespace native_menu_kit_test
