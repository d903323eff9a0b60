// Native menu items in a headless app: invoked by id or title as a script does, the error texts,
// stale generations, handlers that invoke items again, validation at attach, guards of one app;
// and the kit's key equivalents of shortcuts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desk_demo/desk_demo.h"
#include "common/json.h"
#include "el/tx.h"
#include "headless/desktop/displays.h"
#include "headless/desktop/window.h"
#include "native_menu/native_menu.h"
#include "quarl_base/fatal.h"
#include "quarl_test/drive.h"
#include "runtime/state/window.h"
#include "shortcuts/parse.h"

namespace native_menu_test {

namespace nm = quarl::native_menu;
namespace dw = quarl::desktop::window;
using Kind = nm::MenuError::Kind;

// Puts the item in the File menu, so its location has a usable title, and leaves the handler
// unset; HeadlessMenu::logging adds one. The id and title are stored as given, blank or padded,
// because the validation cases rely on that.
nm::MenuItem menu_item(std::string id, std::string title, bool enabled = true) {
  nm::MenuItem out;
  out.description.id = std::move(id);
  out.description.title = std::move(title);
  out.description.location = nm::Location::menu("File");
  out.description.enabled = enabled;
  return out;
}

// Leaves id and title empty. Validation accepts that for a separator, and several separators may
// share the empty id, but the location is still checked.
nm::MenuItem separator(nm::Location at) {
  nm::MenuItem out;
  out.description.separator = true;
  out.description.location = std::move(at);
  return out;
}

TEST(NativeMenuItems, ErrorTextsAndValidation) {
  // The second member of an error is a detail. Unsupported, NotRunning and Owned have a fixed
  // text; the other kinds insert the detail, so Ambiguous with "Open" gives "ambiguous menu title:
  // Open; use its id".
  const std::pair<nm::MenuError, std::string> texts[] = {
      {{Kind::Unsupported, {}}, "native menus are unsupported on this platform"},
      {{Kind::NotRunning, {}}, "the menu's app is not running"},
      {{Kind::Owned, {}}, "another Quarl app owns the native menu"},
      {{Kind::Invalid, "duplicate id a"}, "invalid menu: duplicate id a"},
      {{Kind::NotFound, "x"}, "unknown menu item: x"},
      {{Kind::Ambiguous, "Open"}, "ambiguous menu title: Open; use its id"},
      {{Kind::Disabled, "Save"}, "menu item is disabled: Save"},
      {{Kind::Native, "menus require the main thread"},
       "native menu: menus require the main thread"},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(error.display(), text);

  struct Case {
    std::vector<nm::MenuItem> items;
    std::string error;  // empty: valid
  };
  // Ids are compared exactly, so "save" and "save " can stand side by side, while a text of
  // nothing but spaces or tabs counts as empty. A separator skips the id and title rules, yet its
  // menu title must not be blank.
  const Case cases[] = {
      {{menu_item("a", "A"), menu_item("a", "Again")}, "invalid menu: duplicate id a"},
      {{menu_item("save", "Save"), menu_item("save ", "Save as")}, ""},
      {{separator(nm::Location::menu("  "))}, "invalid menu: empty menu title"},
      {{separator(nm::Location::app()), separator(nm::Location::app()), menu_item("b", "B")}, ""},
      {{menu_item(" ", "Blank")}, "invalid menu: empty id or title"},
      {{menu_item("c", "\t")}, "invalid menu: empty id or title"},
  };
  for (const Case& c : cases) {
    const auto valid = nm::validate(c.items);
    // A valid list is mapped to the empty string, so one comparison covers both outcomes and an
    // unexpected error shows its text.
    EXPECT_EQ(valid ? "" : valid.error().display(), c.error) << c.error;
  }
}

TEST(NativeMenuItems, KeyEquivalentsOfShortcuts) {
  using nm::key_equivalent::KeyEquivalent;
  namespace ke = nm::key_equivalent;
  struct Case {
    std::string shortcut;
    KeyEquivalent expected;
  };
  // Arrows, function keys and some editing keys become single code points from U+F700 up, and
  // function keys run on in order: f13 is F710, so f24, eleven further, is F71B. Delete and
  // backspace differ: delete is F728, backspace the plain "\b". Modifiers are joined as bits, and
  // the order they are written in does not matter.
  const Case cases[] = {
      {"super+up", {"\uF700", ke::kCommandMask}},
      {"super+right", {"\uF703", ke::kCommandMask}},
      {"f13", {"\uF710", 0}},
      {"super+f24", {"\uF71B", ke::kCommandMask}},
      {"super+delete", {"\uF728", ke::kCommandMask}},
      {"super+backspace", {"\b", ke::kCommandMask}},
      {"shift+tab", {"\t", ke::kShiftMask}},
      {"ctrl+alt+super+k", {"k", ke::kControlMask | ke::kOptionMask | ke::kCommandMask}},
      {"super+comma", {",", ke::kCommandMask}},
      {"shift+super+pagedown", {"\uF72D", ke::kShiftMask | ke::kCommandMask}},
  };
  for (const Case& c : cases) {
    const auto shortcut = quarl::shortcuts::parse::Shortcut::from_str(c.shortcut);
    ASSERT_TRUE(shortcut) << c.shortcut;
    // Starts from a used item so that the setter must replace both fields. For "f13" the expected
    // mask is 0, which merely adding bits to the old 7 would never give.
    KeyEquivalent item{"stale", 7};
    ke::set_key_equivalent(item, *shortcut);
    EXPECT_EQ(item, c.expected) << c.shortcut;
  }
  // No shortcut has to clear the key and the mask together, or a menu item would keep the
  // equivalent it had before.
  KeyEquivalent none{"x", ke::kCommandMask};
  ke::set_key_equivalent(none, std::nullopt);
  EXPECT_EQ(none, KeyEquivalent{});
}

// Both results are dereferenced without a check, so the JSON literal must stay parsable and keep
// describing at least this one display.
quarl::desktop::displays::VirtualDesktop one_display() {
  const oculet::json::Value script = *oculet::json::parse(
      R"({"displays": [{"frame": [0, 0, 1280, 800], "id": 1, "primary": true}]})");
  return *quarl::desktop::displays::VirtualDesktop::from_script_sized(&script, std::nullopt, 2);
}

// The released pointer goes straight into a new unique_ptr, so the window has one owner
// throughout. The static_cast is not checked at run time: it relies on dw::make building a
// dw::Window for these arguments.
std::unique_ptr<dw::Window> desk_window(const std::string& name) {
  auto app = quarl::app::App<desk_demo::State>::make(
      {name, {300, 200}, std::nullopt, [] { return desk_demo::State{}; }, desk_demo::main_view});
  auto member = dw::make<desk_demo::State>(std::move(app), name, {}, true, {}, true, 2, {});
  return std::unique_ptr<dw::Window>(static_cast<dw::Window*>(member.release()));
}

// A headless window whose menu items log their ids into the app's rows.
struct HeadlessMenu : testing::Test {
  // Declared before the window, so it is destroyed after it; drain passes this desktop to the
  // window on each call.
  quarl::desktop::displays::VirtualDesktop desk = one_display();
  std::unique_ptr<dw::Window> w = desk_window("menus");

  // The id is copied into menu_item, not moved, because the handler captures it afterwards. The
  // handler logs the id and not the title, which lets a test tell apart two items that share a
  // title.
  nm::MenuItem logging(std::string id, std::string title, bool enabled = true) {
    nm::MenuItem item = menu_item(id, std::move(title), enabled);
    item.handler = [id](quarl::states::States& states, quarl::el::tx::Tx&) {
      quarl::states::downcast<desk_demo::State>(states).rows.push_back(id);
    };
    return item;
  }
  // Returns a reference into the live app state, so a test can clear the rows as well as read
  // them. It goes through the window and must not be called once w has been reset.
  std::vector<std::string>& rows() {
    return quarl_test::drive::app<desk_demo::State>(quarl_test::drive::of(w->runtime())).rows;
  }
  // Runs one turn of the loop. Handlers of items invoked earlier run in here, on the calling
  // thread's turn, and not in w->menu or nm::enqueue.
  void drain() { w->drain(desk, 0); }
};

TEST_F(HeadlessMenu, AScriptInvokesItemsByIdOrTitleAndHearsWhyNot) {
  rows().clear();
  // The ids "open" and "Open" differ only in case, two items share the title "Export", and "save"
  // is disabled: together they set exact id matching, ambiguous titles and refused items against
  // each other.
  w->shared()->menu.set_items({logging("open", "Open File"), logging("Open", "Reopen"),
                               logging("export", "Export"), logging("export-pdf", "Export"),
                               logging("save", "Save", false)});
  drain();
  struct Case {
    std::string key;
    std::string error;  // empty: invoked
  };
  // An id is tried as well as a title, both exactly: "open " with a trailing space finds nothing.
  // "Export" fails because two titles match, while the id "export-pdf" still reaches one of them.
  // A disabled item is refused by either name, and the text repeats the key as the caller wrote
  // it.
  const Case cases[] = {
      {"open", ""},
      {"Open", ""},  // the id wins over the title of "open"
      {"Open File", ""},
      {"Reopen", ""},
      {"x", "unknown menu item: x"},
      {"Export", "ambiguous menu title: Export; use its id"},
      {"export-pdf", ""},
      {"save", "menu item is disabled: save"},
      {"Save", "menu item is disabled: Save"},
      {"open ", "unknown menu item: open "},
  };
  for (const Case& c : cases) {
    const auto done = w->menu(c.key);
    EXPECT_EQ(done ? "" : done.error(), c.error) << c.key;
  }
  EXPECT_TRUE(rows().empty()) << "handlers run on the loop, not inside the call";
  drain();
  // The five accepted keys in table order: "Open File" is the title of "open" and "Reopen" that of
  // "Open", so those ids appear twice. Refused keys queued nothing.
  EXPECT_EQ(rows(), (std::vector<std::string>{"open", "Open", "open", "Open", "export-pdf"}));
}

TEST_F(HeadlessMenu, StalePicksDoNothingAndHandlersThatInvokeAgainRunNextDrain) {
  rows().clear();
  // Points at the menu inside the window's shared state but shares ownership of that whole state,
  // so the hub stays valid for as long as this pointer or a copy of it lives.
  auto hub = std::shared_ptr<nm::Hub>(w->shared(), &w->shared()->menu);
  w->shared()->menu.set_items({logging("a", "A")});
  drain();
  // The lock is a temporary that ends with this statement, so the enqueue below can take it again.
  const std::uint64_t first = hub->lock()->generation;
  ASSERT_TRUE(nm::enqueue(hub, "a", first));  // queued under this generation
  // The new menu has an item "a" too, with a handler that would log. Only the generation tells the
  // old pick from a new one, so an id check alone would run the wrong menu's handler.
  w->shared()->menu.set_items({logging("a", "A"), logging("b", "B")});
  EXPECT_TRUE(nm::enqueue(hub, "a", first)) << "a pick of a replaced menu succeeds";
  EXPECT_TRUE(nm::enqueue(hub, "nothing", first)) << "even for an item it no longer has";
  // The first pick was current when it was queued, so the generation must be compared again when
  // the work runs, not just in enqueue.
  drain();
  EXPECT_TRUE(rows().empty()) << "both picks belong to a replaced menu";

  // A handler that invokes an item does so outside the hub's lock; that item runs next drain.
  nm::MenuItem again = logging("again", "Again");
  // Replaces the logging handler. The hub is captured by value so that the handler holds its own
  // share, and std::nullopt asks for the current menu without a generation check, as a script
  // does.
  again.handler = [hub](quarl::states::States& states, quarl::el::tx::Tx&) {
    quarl::states::downcast<desk_demo::State>(states).rows.push_back("again");
    EXPECT_TRUE(nm::enqueue(hub, "b", std::nullopt));
  };
  w->shared()->menu.set_items({logging("b", "B"), std::move(again)});
  ASSERT_TRUE(w->menu("again"));
  // Item "b" is queued while this drain is running and has to wait for the next one; otherwise a
  // handler that invokes itself could keep a single drain from ending.
  drain();
  EXPECT_EQ(rows(), (std::vector<std::string>{"again"}));
  drain();
  EXPECT_EQ(rows(), (std::vector<std::string>{"again", "b"}));
}

// A handler that fails at its boundary prints its line, and the loop goes on with the next one.
TEST_F(HeadlessMenu, AFailingHandlerPrintsItsLineAndTheLoopGoesOn) {
  rows().clear();
  nm::MenuItem failing = logging("fail", "Fail");
  // The exception text is not part of the expected output: stderr gets one fixed line without the
  // reason.
  failing.handler = [](quarl::states::States&, quarl::el::tx::Tx&) {
    throw quarl::Panic("index out of range");
  };
  w->shared()->menu.set_items({std::move(failing), logging("b", "B")});
  drain();
  ASSERT_TRUE(w->menu("fail"));
  ASSERT_TRUE(w->menu("b"));
  // Capturing starts after both items are queued, so the text compared below comes from the drain
  // alone. "b" must still run in that same drain.
  testing::internal::CaptureStderr();
  drain();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: native menu callback panicked\n");
  EXPECT_EQ(rows(), (std::vector<std::string>{"b"}));
}

TEST_F(HeadlessMenu, InvalidItemsAtAttachAreDroppedWithOneLineAndGuardsShareTheApp) {
  // Shares ownership of the window's state, which keeps the hub readable after w.reset() at the
  // end of the test.
  auto hub = std::shared_ptr<nm::Hub>(w->shared(), &w->shared()->menu);
  hub->set_items({menu_item("a", "A"), menu_item("a", "Again")});
  testing::internal::CaptureStderr();
  // The window already holds a guard on this hub, and a second one for the same app is accepted.
  // Attaching validates the list and drops all of it, not just the repeated item.
  nm::Guard second = nm::Guard::attach(hub, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: invalid menu: duplicate id a\n");
  EXPECT_TRUE(hub->lock()->items.empty());

  hub->set_items({logging("a", "A")});
  // Assigning an empty guard releases the second one. Items and the running flag belong to the app
  // as long as one guard remains.
  second = nm::Guard();  // one of the app's two guards goes: the window's still holds it
  EXPECT_TRUE(hub->lock()->running);
  EXPECT_TRUE(w->menu("a"));
  w.reset();  // the last guard goes with the window
  EXPECT_FALSE(hub->lock()->running);
  EXPECT_TRUE(hub->lock()->items.empty());
}

TEST(NativeMenuGuard, WithoutAnAppRunningEveryInvocationFails) {
  // The callable that receives work discards it, so no handler can run here; the test looks only
  // at what the calls return.
  auto hub = std::make_shared<nm::Hub>([](nm::Work) {});
  hub->set_items({menu_item("a", "A")});
  EXPECT_EQ(nm::enqueue(hub, "a", std::nullopt).error().display(), "the menu's app is not running");
  {
    testing::internal::CaptureStderr();
    // The platform has no native menu for this guard, yet the app counts as running and its items
    // can still be invoked.
    nm::Guard on_screen = nm::Guard::attach(hub, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quarl: native menus are unsupported on this platform\n");
    EXPECT_TRUE(nm::enqueue(hub, "a", std::nullopt));
    testing::internal::CaptureStderr();
    on_screen.drain();  // a generation is applied once, even when it failed
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // The guard ended with the block and took the items with it. The error is still the not-running
  // one and not "unknown menu item", so that check comes before the lookup.
  EXPECT_EQ(nm::enqueue(hub, "a", std::nullopt).error().display(), "the menu's app is not running");
  EXPECT_TRUE(hub->lock()->items.empty());
}

}  // namespace native_menu_test
