// The navigation keys over a small window: where Tab, Shift+Tab, the arrows, Home and End, paging
// and type-select move the focus, which members a move presses, Return against the default
// button, and a held Return that the focus moved away from.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "node_tree.h"
#include "quarl_base/rc.h"
#include "quarl_test/drive.h"
#include "runtime/focus/focus.h"
#include "runtime/input/keys.h"
#include "runtime/input/physical.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shortcuts/physical.h"

namespace drive = quarl_test::drive;

namespace navigation_keys_test {

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::edit::keys::Named;
using quarl::el::tx::Tx;
using quarl::runtime::physical_dispatch::Fallback;
using quarl::runtime::physical_dispatch::Observation;
using quarl::states::States;
namespace hs = quarl::el::handler_set;

// The state behind the window under test. Handlers append to calls in the order they run, so
// comparing the whole list also catches a press that ran twice or should not have run.
struct NavApp {
  std::vector<std::string> calls;
  quarl::edit::TextEdit name{""};
};

NavApp& nav_app(States& st) { return quarl::states::downcast<NavApp>(st); }

// A window: "w/name" a multi-line input bound to the state; "w/ok" a plain button; a "list" group
// of rows a, b, c (b carries a focus highlight); a radio group without a role (r1..r3); a
// "tablist" (t1, t2); a "menu" in a 200-point scroller holding 30 rows 20 points high; "w/go" the
// default button. Every member presses "<key>:press".
struct NavWindow {
  // Must come before rt, which is bound to a member of it; members are initialised in the order
  // they are declared. A copied NavWindow would still refer to the first one's state, so tests
  // build each window in place.
  quarl_tests::NodeTree t;
  quarl::runtime::WindowState& rt = t.rt;
  std::uint32_t root = 0;

  NavWindow() {
    drive::app_state(rt, quarl::runtime::AppState::of(NavApp{}));
    root = t.add(std::nullopt, "w", {0, 0, 400, 1000});
    const auto name = t.add(root, "w/name", {0, 0, 100, 20});
    spec(name).focusable = true;
    quarl::el::InputSpec in;
    in.single_line = false;
    // The return type is spelled out because a lambda would otherwise return a copy, and edits
    // have to reach the text in the app state.
    in.on_edit = quarl::el::Closure<quarl::edit::TextEdit&(States&)>::make(
        [](States& st) -> quarl::edit::TextEdit& { return nav_app(st).name; });
    drive::hand_node(rt, name).input.emplace(std::move(in));
    member(root, "w/ok", 30);
    const auto list = group(root, "w/list", "list", 60);
    // All three rows get the same rectangle, so Up and Down in this list can only follow the order
    // of the members, not their positions.
    for (const char* k : {"a", "b", "c"}) member(list, std::string("w/list/") + k, 60);
    // The highlight is what makes the first key after a press, with no ring showing, stay on this
    // row when it is Down; the table covers that case and the one for Up.
    spec(*drive::node(rt, "w/list/b")).highlight = quarl::color::Color{};
    const auto radios = group(root, "w/radios", "group", 90);
    for (const char* k : {"r1", "r2", "r3"}) {
      // The group's own role is just "group", so it is this role on the members that marks them as
      // radios, whose arrows wrap and press.
      drive::hand_node(rt, member(radios, std::string("w/radios/") + k, 90)).role = "radio";
    }
    const auto tabs = group(root, "w/tabs", "tablist", 120);
    for (const char* k : {"t1", "t2"})
      drive::hand_node(rt, member(tabs, std::string("w/tabs/") + k, 120)).role = "tab";
    // The viewport is 200 points high and the rows are 20, so a page holds ten rows. The paging
    // cases depend on these numbers.
    const auto scroller = t.add(root, "w/scroll", {0, 200, 200, 200});
    drive::hand_node(rt, scroller).cold.make_mut().scroll =
        quarl::runtime::types::ScrollViewport::Free;
    const auto menu = group(scroller, "w/scroll/menu", "menu", 200);
    // Thirty rows of 20 points make 600; group() gave the menu only 20.
    drive::hand_node(rt, menu).rect.h = 600;
    // Three labels start with "b", so one letter can cycle through them, and only "Brick" starts
    // with "br". The remaining rows are called "Row" and a number, which keeps them out of those
    // searches.
    const char* labels[] = {"Apple", "Banana", "Berry", "Brick"};
    for (int i = 0; i < 30; ++i) {
      const auto row = member(menu, "w/scroll/menu/m" + std::to_string(i), 200.0f + 20 * i);
      drive::hand_node(rt, row).rect.h = 20;
      drive::hand_node(rt, row).cold.make_mut().label =
          i < 4 ? labels[i] : "Row " + std::to_string(i);
    }
    const auto go = member(root, "w/go", 900);
    spec(go).default_button = true;
    // Has to follow member(), which makes every element focusable. With this off, Tab never lands
    // on the button, and Return still reaches it as the default.
    spec(go).focusable = false;
  }
  NavApp& state() { return drive::app<NavApp>(rt); }
  // Creates the focus spec on first use and keeps an existing one, so separate calls can each set
  // a field without losing what the others set.
  quarl::el::focus::FocusSpec& spec(std::uint32_t i) {
    if (!drive::nodes(rt)[i].focus)
      drive::hand_node(rt, i).focus = quarl::make_rc<quarl::el::focus::FocusSpec>();
    return *drive::hand_node(rt, i).focus;
  }
  // Marks the node as a row group, which lets the arrows move among its members. Its role then
  // decides the details: paging moves the focus in the menu but not in the list.
  std::uint32_t group(std::uint32_t parent, std::string path, std::string_view role, float y) {
    const auto g = t.add(parent, std::move(path), {0, y, 300, 20});
    spec(g).row_group = true;
    drive::hand_node(rt, g).role = role;
    return g;
  }
  std::uint32_t member(std::uint32_t parent, std::string path, float y) {
    const auto i = t.add(parent, path, {0, y, 50, 20});
    spec(i).focusable = true;
    // Logs the part after the last slash, so "w/list/a" gives "a:press". The path is copied into
    // the tree above because it is still needed here. Keys must be unique across the groups for
    // the log to be clear.
    drive::hand_node(rt, i).handlers.make_mut().on_press =
        hs::Press::make([k = path.substr(path.rfind('/') + 1)](States& st, Tx&) {
          nav_app(st).calls.push_back(k + ":press");
        });
    return i;
  }
};

KeyEvent nav_key(Named n, bool shift = false) {
  KeyEvent e;
  e.key = Key::named(n);
  e.shift = shift;
  return e;
}
// Sets only the text, with no modifier, even for a capital letter.
KeyEvent nav_typed(std::string_view text) {
  KeyEvent e;
  e.key = Key::typed(text);
  return e;
}

TEST(NavigationKeys, Table) {
  // One key sent to a fresh window. An empty from means nothing has the focus, taken is the value
  // route_key must return, and calls lists the presses expected from that key alone.
  struct Row {
    const char* name;
    bool full_access;
    std::optional<std::string> from;
    bool ring;  // the focus ring showed when the key arrived
    KeyEvent key;
    bool repeat;
    bool taken;
    std::optional<std::string> to;
    std::vector<std::string> calls;
  };
  const std::string a = "w/list/a", b = "w/list/b", c = "w/list/c";
  // Without full keyboard access the Tab stops are the text field and the list: Tab from the list
  // wraps to the field, past radios, tabs and menu. With it, buttons and the other groups count
  // too. PageDown from m0, whose top is at 200, reaches m9, whose bottom is at 400, one page of
  // 200 points. PageUp from m15, with its bottom at 520, reaches m6, whose top is at 320. Return
  // on a plain button goes to the default button, but a list row takes it itself.
  const Row rows[] = {
      {"Tab from nothing: the first kept stop",
       false,
       {},
       true,
       nav_key(Named::Tab),
       false,
       true,
       "w/name",
       {}},
      {"Tab passes over plain buttons to the list's stop",
       false,
       "w/name",
       true,
       nav_key(Named::Tab),
       false,
       true,
       a,
       {}},
      {"Tab wraps", false, a, true, nav_key(Named::Tab), false, true, "w/name", {}},
      {"Shift+Tab from nothing: the last kept stop",
       false,
       {},
       true,
       nav_key(Named::Tab, true),
       false,
       true,
       a,
       {}},
      {"with full keyboard access Tab reaches the button",
       true,
       "w/name",
       true,
       nav_key(Named::Tab),
       false,
       true,
       "w/ok",
       {}},
      {"with full keyboard access Shift+Tab wraps to the last group",
       true,
       "w/name",
       true,
       nav_key(Named::Tab, true),
       false,
       true,
       "w/scroll/menu/m0",
       {}},
      {"Down in a list", false, a, true, nav_key(Named::Down), false, true, b, {}},
      {"Down on the last row clamps", false, c, true, nav_key(Named::Down), false, true, c, {}},
      {"Up on the first row clamps", false, a, true, nav_key(Named::Up), false, true, a, {}},
      {"End and Home", false, a, true, nav_key(Named::End), false, true, c, {}},
      {"Right in a vertical list is no group move",
       false,
       a,
       true,
       nav_key(Named::Right),
       false,
       false,
       a,
       {}},
      {"Right on the last radio wraps and presses",
       false,
       "w/radios/r3",
       true,
       nav_key(Named::Right),
       false,
       true,
       "w/radios/r1",
       {"r1:press"}},
      {"Up on the first radio wraps back and presses",
       false,
       "w/radios/r1",
       true,
       nav_key(Named::Up),
       false,
       true,
       "w/radios/r3",
       {"r3:press"}},
      {"Right in a tablist presses the tab",
       false,
       "w/tabs/t1",
       true,
       nav_key(Named::Right),
       false,
       true,
       "w/tabs/t2",
       {"t2:press"}},
      {"the first key after a press on a highlighted row stays on it",
       false,
       b,
       false,
       nav_key(Named::Down),
       false,
       true,
       b,
       {}},
      {"...and back goes to the last row", false, b, false, nav_key(Named::Up), false, true, c, {}},
      {"with the ring showing the same key moves",
       false,
       b,
       true,
       nav_key(Named::Down),
       false,
       true,
       c,
       {}},
      {"PageDown lands on the last row within a page",
       false,
       "w/scroll/menu/m0",
       true,
       nav_key(Named::PageDown),
       false,
       true,
       "w/scroll/menu/m9",
       {}},
      {"PageUp goes back a page",
       false,
       "w/scroll/menu/m15",
       true,
       nav_key(Named::PageUp),
       false,
       true,
       "w/scroll/menu/m6",
       {}},
      {"PageDown is no move in a list",
       false,
       a,
       true,
       nav_key(Named::PageDown),
       false,
       false,
       a,
       {}},
      {"Return on a plain button presses the default button",
       false,
       "w/ok",
       true,
       nav_key(Named::Enter),
       false,
       true,
       "w/ok",
       {"go:press"}},
      {"a held Return is taken and presses nothing",
       false,
       "w/ok",
       true,
       nav_key(Named::Enter),
       true,
       true,
       "w/ok",
       {}},
      {"Return on a list row presses the row, not the default button",
       false,
       a,
       true,
       nav_key(Named::Enter),
       false,
       true,
       a,
       {"a:press"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so neither focus, ring nor logged presses carry over from one case
    // to the next.
    NavWindow w;
    drive::settings(w.rt, {.full_keyboard_access = row.full_access});
    // The event log read at the end of the loop body is filled only by input routed from here on.
    drive::log_input(w.rt);
    quarl::runtime::set_focus(w.rt, row.from, row.ring);
    Tx tx;
    EXPECT_EQ(quarl::runtime::route_key(w.rt, row.key, row.repeat, tx), row.taken);
    EXPECT_EQ(drive::focus(w.rt), row.to);
    EXPECT_EQ(w.state().calls, row.calls);
    // Keys that leave the focus where it was, such as Down on the last row, are exempt: only a
    // real move has to ask for the new element to be scrolled into view.
    if (row.to && row.to != row.from && row.taken) {
      ASSERT_FALSE(tx.reveals.empty()) << "a move asks to reveal the new focus";
      EXPECT_EQ(tx.reveals.back().key, *row.to);
    }
    // The log names the button by its full path, while calls has the short key. It shows that the
    // press came about as the default action and not by a direct one.
    if (row.calls == std::vector<std::string>{"go:press"}) {
      EXPECT_EQ(drive::tooling(w.rt).event_log, std::vector<std::string>{"default w/go"});
    }
  }
}

TEST(NavigationKeys, TabStaysInsideAnEmptyModalAndTheCurrentMemberKeepsTheFirstKey) {
  NavWindow w;
  // Only plain buttons inside the sheet: no stop without full keyboard access, yet Tab is taken.
  const auto sheet = w.t.add(w.root, "w/sheet", {0, 0, 100, 100});
  // The dismiss handler and its mode are what turn the sheet into a modal that the index below can
  // find.
  auto& modal = drive::hand_node(w.rt, sheet).handlers.make_mut();
  modal.dismiss = hs::Press::make([](States&, Tx&) {});
  modal.dismiss_mode = 0;
  w.member(sheet, "w/sheet/cancel", 10);
  // The sheet was added by hand after the window was set up, so the index has to be refreshed
  // before a key is routed. The assertion makes sure the test does not pass merely because no
  // modal was seen.
  quarl::runtime::focus_order::refresh_modal_index(drive::of(w.rt).input(), drive::layout(w.rt),
                                                   drive::motion(w.rt));
  ASSERT_TRUE(drive::input(w.rt).modal_index);
  Tx tx;
  // Taken with no new focus: if the key were refused or went on, Tab could reach the text field
  // behind the sheet.
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, nav_key(Named::Tab), false, tx));
  EXPECT_FALSE(drive::focus(w.rt));
}

TEST(NavigationKeys, TypeSelectCyclesOneLetterAndStartsOverAfterASecond) {
  NavWindow w;
  quarl::runtime::set_focus(w.rt, "w/scroll/menu/m0", true);
  struct Step {
    double at;
    const char* typed;
    const char* to;
  } steps[] = {
      {0.0, "b", "w/scroll/menu/m1"},  // Banana
      {0.5, "b", "w/scroll/menu/m2"},  // "bb": the next item starting with b, Berry
      {1.6, "b", "w/scroll/menu/m3"},  // 1.1 s later "b" starts over, after Berry: Brick
  };
  // The focus is not reset between steps, so each search goes on from the row the one before it
  // found.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.typed);
    // The clock is set by hand, so the pause between two letters is exact and does not depend on
    // how fast the test runs.
    drive::set_clock(w.rt, s.at);
    Tx tx;
    EXPECT_TRUE(quarl::runtime::route_key(w.rt, nav_typed(s.typed), false, tx));
    EXPECT_EQ(drive::focus(w.rt), std::optional<std::string>(s.to));
  }
  // Within the second: "b" then "r" finds the first item starting with "br" from the top.
  quarl::runtime::set_focus(w.rt, "w/scroll/menu/m0", true);
  // Comes 3.4 seconds after the last letter, so the earlier "b" is no longer part of the search
  // text.
  drive::set_clock(w.rt, 5.0);
  Tx tx;
  // A capital matches just as well: "B" moves to Banana. The "r" that follows 0.2 seconds later
  // extends the text to "br", which passes over Banana and Berry and ends on Brick.
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, nav_typed("B"), false, tx));
  drive::set_clock(w.rt, 5.2);
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, nav_typed("r"), false, tx));
  EXPECT_EQ(drive::focus(w.rt), std::optional<std::string>("w/scroll/menu/m3"));
  // No match: the key is not taken here.
  drive::set_clock(w.rt, 5.3);
  // No label fits, so the key is left for others to handle, and the focus must stay where the last
  // match put it.
  EXPECT_FALSE(quarl::runtime::route_key(w.rt, nav_typed("z"), false, tx));
  EXPECT_EQ(drive::focus(w.rt), std::optional<std::string>("w/scroll/menu/m3"));
}

TEST(NavigationKeys, AHeldReturnWhoseFocusMovedIsHeldBackNotRepeatedIntoTheNewElement) {
  const std::uint32_t enter = *quarl::shortcuts::physical::code_of("Enter");
  const auto press = [&](bool repeat) {
    return Observation::make(Observation::kPress, enter, repeat);
  };
  // Builds a new Fallback for each call, with the same Return key event for presses, repeats and
  // the release; only the observation tells them apart.
  const auto ret = [] { return Fallback{nav_key(Named::Enter), std::nullopt, std::nullopt}; };
  {
    SCOPED_TRACE("the press opened a dialog and focused its field");
    NavWindow w;
    quarl::runtime::set_focus(w.rt, "w/list/a", true);
    Tx tx;
    EXPECT_TRUE(quarl::runtime::dispatch_physical(w.rt, press(false), ret(), tx));
    EXPECT_EQ(w.state().calls, std::vector<std::string>{"a:press"});
    // Stands for what a dialog would do in its press handler: the key is still down, but the focus
    // is now elsewhere.
    quarl::runtime::set_focus(w.rt, "w/name", true);
    // Several repeats, because a held key sends many, and the hold must last until the release and
    // not just swallow the first.
    for (int i = 0; i < 3; ++i)
      EXPECT_FALSE(quarl::runtime::dispatch_physical(w.rt, press(true), ret(), tx));
    EXPECT_EQ(w.state().calls, std::vector<std::string>{"a:press"})
        << "no repeat reached the field (it would submit and press the default button)";
    // The release ends the hold: the next press acts on the field.
    quarl::runtime::dispatch_physical(w.rt, Observation::make(Observation::kRelease, enter, false),
                                      ret(), tx);
    // Return in the text field presses the default button, which adds "go:press". That is the
    // press the held repeats would have caused.
    EXPECT_TRUE(quarl::runtime::dispatch_physical(w.rt, press(false), ret(), tx));
    EXPECT_EQ(w.state().calls, (std::vector<std::string>{"a:press", "go:press"}));
  }
  {
    SCOPED_TRACE("the focus stayed: the repeats are routed, and taken");
    NavWindow w;
    quarl::runtime::set_focus(w.rt, "w/list/a", true);
    Tx tx;
    EXPECT_TRUE(quarl::runtime::dispatch_physical(w.rt, press(false), ret(), tx));
    // Same key and same repeat as in the block above, but the focus has not moved, so the repeat
    // is routed and reported as taken.
    EXPECT_TRUE(quarl::runtime::dispatch_physical(w.rt, press(true), ret(), tx));
    EXPECT_EQ(w.state().calls, std::vector<std::string>{"a:press"}) << "a repeat activates nothing";
  }
}

}  // namespace navigation_keys_test
