// Key routing over a small window: which stage takes a key, which handlers hear it, what the event
// log shows and where focus goes; secrets typed or copied in a secure field stay out of the log
// and the clipboard.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/keys.h"
#include "runtime/input/press.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/selection.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace drive = quarl_test::drive;

namespace input_keys_test {

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::edit::keys::Named;
using quarl::el::tx::Tx;
using quarl::states::States;
namespace hs = quarl::el::handler_set;

// The state that the handlers below reach through States. calls collects what they heard in order,
// as name and key text, such as "btn:Enter", or as name and ":press".
struct KeysApp {
  std::vector<std::string> calls;
  quarl::edit::TextEdit field{"name"};
  quarl::edit::TextEdit secret{"hunter2"};
  // What the application's key handler returns; false lets a key go on to the stages after it.
  bool app_takes = false;
};

// Handlers get the state type-erased. The downcast fits because Window installs a KeysApp as the
// application state.
KeysApp& app(States& st) { return quarl::states::downcast<KeysApp>(st); }

// Copies the text, so the result does not depend on the event's lifetime. A named key yields its
// name, such as "Enter".
std::string text_of(const KeyEvent& e) { return std::string(e.key.text.view()); }

// A window: "r" handles keys without taking them; "btn" handles keys and presses; "ok" is the
// default button; "field" a single-line input bound to the state; "secret" a secure input that is
// not bound; "list" a scroller 100 points high with 500 to scroll and a focusable "item".
struct Window {
  // rt refers into t, so t has to be declared, and thereby constructed, first.
  quarl_tests::NodeTree t;
  quarl::runtime::WindowState& rt = t.rt;
  Window() {
    drive::app_state(rt, quarl::runtime::AppState::of(KeysApp{}));
    const auto r = t.add(std::nullopt, "r", {0, 0, 400, 300});
    // The root's handler hears keys that come up from the elements inside it, which shows the
    // nearest-first order.
    on_key(r, "r");
    const auto btn = t.add(r, "r/btn", {0, 0, 60, 20});
    focusable(btn);
    on_key(btn, "btn");
    on_press(btn, "btn");
    const auto ok = t.add(r, "r/ok", {70, 0, 60, 20});
    // This spec leaves focusable unset, so Tab passes over the button, while Enter can still press
    // it from elsewhere.
    quarl::el::focus::FocusSpec f;
    f.default_button = true;
    drive::hand_node(rt, ok).focus = quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(f));
    on_press(ok, "ok");
    const auto field = t.add(r, "r/field", {0, 30, 100, 20});
    focusable(field);
    quarl::el::InputSpec in;
    in.single_line = true;
    // Returns a reference into the application state, so typing and cutting change KeysApp::field
    // itself and the tests can read the result there.
    in.on_edit = quarl::el::Closure<quarl::edit::TextEdit&(States&)>::make(
        [](States& st) -> quarl::edit::TextEdit& { return app(st).field; });
    drive::hand_node(rt, field).input.emplace(std::move(in));
    const auto secret = t.add(r, "r/secret", {0, 60, 100, 20});
    focusable(secret);
    // No on_edit is given, so this input has no text in the application state to edit; secure is
    // set on the input's own edit.
    quarl::el::InputSpec hidden;
    hidden.edit.set_secure(true);
    drive::hand_node(rt, secret).input.emplace(std::move(hidden));
    const auto list = t.add(r, "r/list", {0, 100, 200, 100});
    drive::hand_node(rt, list).cold.make_mut().scroll = quarl::runtime::types::ScrollViewport::Free;
    quarl::runtime::types::ScrollState s;
    s.max_y = 500;
    // Scroll state is filed under the node's id, not under its index in the tree.
    drive::scroll_state(rt, drive::nodes(rt)[list].id.value, s);
    focusable(t.add(list, "r/list/item", {0, 100, 200, 20}));
    drive::index_ids(rt);
    drive::window(rt, {.viewport = {{400, 300}}});
    drive::on_key(rt, quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
                          [](States& st, const KeyEvent& e, Tx&) {
                            // Records the key before answering, so calls shows that the
                            // application was asked even when it declines.
                            app(st).calls.push_back("app:" + text_of(e));
                            return app(st).app_takes;
                          }));
  }
  KeysApp& state() { return drive::app<KeysApp>(rt); }
  // Creates the spec on first use and then hands out the same one, so focusable() and on_key() can
  // be called on a node in either order without wiping each other's settings.
  quarl::el::focus::FocusSpec& spec(std::uint32_t i) {
    if (!drive::nodes(rt)[i].focus)
      drive::hand_node(rt, i).focus =
          quarl::make_rc<quarl::el::focus::FocusSpec>(quarl::el::focus::FocusSpec{});
    return *drive::hand_node(rt, i).focus;
  }
  void focusable(std::uint32_t i) { spec(i).focusable = true; }
  void on_key(std::uint32_t i, std::string name) {
    // Returns false in every case, so the key goes on to the next stage. name is captured by value
    // because the handler outlives this call.
    spec(i).on_key = quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
        [name](States& st, const KeyEvent& e, Tx&) {
          app(st).calls.push_back(name + ":" + text_of(e));
          return false;
        });
  }
  void on_press(std::uint32_t i, std::string name) {
    drive::hand_node(rt, i).handlers.make_mut().on_press =
        hs::Press::make([name](States& st, Tx&) { app(st).calls.push_back(name + ":press"); });
  }
  // Looks the scroller up by key at each call and reads its current offset, so a test can call it
  // after each key.
  double list_offset() {
    return drive::scroller(rt, drive::nodes(rt)[*drive::node(rt, "r/list")].id.value).offset_y;
  }
};

KeyEvent named(Named n, bool shift = false) {
  KeyEvent e;
  e.key = Key::named(n);
  e.shift = shift;
  return e;
}
KeyEvent typed(std::string_view text) {
  KeyEvent e;
  e.key = Key::typed(text);
  return e;
}
KeyEvent command(char c) {
  KeyEvent e;
  e.key = Key::command(c);
  // Both flags are set, so the event counts as a command key whichever of the two a stage reads.
  e.cmd = e.logo = true;
  return e;
}

// Each row routes one key through a new window and checks four results: whether it was taken, who
// heard it in which order, where focus is afterwards and what was logged.
TEST(KeyRouting, Table) {
  struct Row {
    const char* name;
    // The key of the focused element, or nullopt for no focus.
    std::optional<std::string> focused;
    KeyEvent event;
    bool repeat;
    bool taken;
    // The exact order matters: a stage that ran too early or should have been skipped shows up
    // here.
    std::vector<std::string> calls;
    std::optional<std::string> focus_after;
    // Empty by default, as a key that nobody takes logs nothing, and neither does one that just
    // moves focus.
    std::vector<std::string> log = {};
  };
  // The position of "app" in calls shows where a stage stands. Enter on "r/btn" is heard by btn
  // and r and then presses ok, so the application never hears it. PageDown reaches the application
  // first and pages only after it declines. Tab moves on from a focused button without asking the
  // application, but asks it when nothing is focused. Enter in the field skips the root's handler
  // altogether.
  const Row rows[] = {
      {"element key handlers nearest first, then the application",
       "r/btn",
       typed("a"),
       false,
       false,
       {"btn:a", "r:a", "app:a"},
       "r/btn"},
      {"Enter: element handlers before the default button",
       "r/btn",
       named(Named::Enter),
       false,
       true,
       {"btn:Enter", "r:Enter", "ok:press"},
       "r/btn",
       {"default r/ok"}},
      {"Shift+Enter presses no default button",
       "r/btn",
       named(Named::Enter, true),
       false,
       false,
       {"btn:Enter", "r:Enter", "app:Enter"},
       "r/btn"},
      {"plain Enter with nothing focused presses the default button",
       std::nullopt,
       named(Named::Enter),
       false,
       true,
       {"ok:press"},
       std::nullopt,
       {"default r/ok"}},
      {"Enter in a single-line input without a submit handler presses the default button",
       "r/field",
       named(Named::Enter),
       false,
       true,
       {"ok:press"},
       "r/field",
       {"default r/ok"}},
      {"a held Return in the input never submits again",
       "r/field",
       named(Named::Enter),
       true,
       true,
       {},
       "r/field"},
      {"Space activates a focused button",
       "r/btn",
       typed(" "),
       false,
       true,
       {"btn: ", "r: ", "btn:press"},
       "r/btn"},
      {"a repeated Space is taken without pressing",
       "r/btn",
       typed(" "),
       true,
       true,
       {"btn: ", "r: "},
       "r/btn"},
      {"Tab moves on", "r/btn", named(Named::Tab), false, true, {"btn:Tab", "r:Tab"}, "r/field"},
      {"Shift+Tab wraps to the last stop, passing a plain focusable element",
       "r/btn",
       named(Named::Tab, true),
       false,
       true,
       {"btn:Tab", "r:Tab"},
       "r/secret"},
      {"Tab from the last stop wraps to the first",
       "r/list/item",
       named(Named::Tab),
       false,
       true,
       {"r:Tab"},
       "r/btn"},
      {"Tab with nothing focused takes the first stop",
       std::nullopt,
       named(Named::Tab),
       false,
       true,
       {"app:Tab"},
       "r/btn"},
      {"PageDown pages the focused element's scroller",
       "r/list/item",
       named(Named::PageDown),
       false,
       true,
       {"r:PageDown", "app:PageDown"},
       "r/list/item",
       {"page Named(\"PageDown\")"}},
      {"Escape without a modal or playground is declined",
       "r/btn",
       named(Named::Escape),
       false,
       false,
       {"btn:Escape", "r:Escape", "app:Escape"},
       "r/btn"},
      {"a modifier is not routed here",
       "r/btn",
       [] {
         // The empty calls list shows that neither the element handlers nor the application are
         // asked about a modifier.
         KeyEvent e;
         e.key = Key::modifier("ShiftLeft");
         return e;
       }(),
       false,
       false,
       {},
       "r/btn"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A window per row, so calls, focus and log start out clean and rows can be reordered freely.
    Window w;
    // Logging has to be on before the key is routed, or the log comparison at the end would have
    // nothing to read.
    drive::log_input(w.rt);
    // The last argument is whether the focus ring shows; it starts hidden here.
    quarl::runtime::set_focus(w.rt, row.focused, false);
    Tx tx;
    EXPECT_EQ(quarl::runtime::route_key(w.rt, row.event, row.repeat, tx), row.taken);
    EXPECT_EQ(w.state().calls, row.calls);
    EXPECT_EQ(drive::focus(w.rt), row.focus_after);
    EXPECT_EQ(drive::tooling(w.rt).event_log, row.log);
  }
}

TEST(KeyRouting, NavigationKeysShowTheRingAndPagesClamp) {
  Window w;
  quarl::runtime::set_focus(w.rt, "r/list/item", false);
  Tx tx;
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::PageDown), false, tx));
  // Focus was set with the ring hidden, so it was the key that turned it on.
  EXPECT_TRUE(drive::input(w.rt).focus_ring);
  EXPECT_DOUBLE_EQ(w.list_offset(), 90) << "0.9 of the scroller's height";
  // End goes straight to the limit of 500. The next page would reach 590 and is held at 500, and
  // PageUp then gives 500 - 90 = 410.
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::End), false, tx));
  EXPECT_DOUBLE_EQ(w.list_offset(), 500);
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::PageDown), true, tx))
      << "repeats page too";
  EXPECT_DOUBLE_EQ(w.list_offset(), 500) << "clamped at the end";
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::PageUp), false, tx));
  EXPECT_DOUBLE_EQ(w.list_offset(), 410);
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::Home), false, tx));
  EXPECT_DOUBLE_EQ(w.list_offset(), 0);
  // With the pointer over the scroller and nothing focused, the scroller under it; a scroller
  // with half a point to scroll is not pageable.
  quarl::runtime::set_focus(w.rt, std::nullopt, false);
  // The point lies inside the list, which spans x 0 to 200 and y 100 to 200.
  drive::point_at(w.rt, std::array<float, 2>{50, 150});
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::PageDown), false, tx));
  EXPECT_DOUBLE_EQ(w.list_offset(), 90);
  // Leaves half a point to scroll, so the last PageDown finds no scroller to page, the application
  // declines it too, and the key is not taken.
  drive::scrolled(w.rt, drive::nodes(w.rt)[*drive::node(w.rt, "r/list")].id.value, {.max_y = 0.5});
  EXPECT_FALSE(quarl::runtime::pageable(drive::input(w.rt), drive::scrolling(w.rt),
                                        drive::motion(w.rt), drive::layout(w.rt),
                                        *drive::node(w.rt, "r/list")));
  EXPECT_FALSE(quarl::runtime::route_key(w.rt, named(Named::PageDown), false, tx));
}

TEST(KeyRouting, InsideAModalTabAndEscape) {
  Window w;
  // Added under the root, whose key handler records what it hears. That makes the empty calls list
  // below meaningful: inside the modal, Tab and the repeated Escape reach neither the root's
  // handler nor the application.
  const auto sheet = w.t.add(0, "r/sheet", {100, 100, 100, 100});
  auto& h = drive::hand_node(w.rt, sheet).handlers.make_mut();
  h.dismiss = hs::Press::make([](States& st, Tx&) { app(st).calls.push_back("dismiss"); });
  h.dismiss_mode = 0;
  // The tree was changed by hand, so the modal's index has to be refreshed before routing; the
  // assertion below confirms that the sheet was found.
  quarl::runtime::focus_order::refresh_modal_index(drive::of(w.rt).input(), drive::layout(w.rt),
                                                   drive::motion(w.rt));
  ASSERT_TRUE(drive::input(w.rt).modal_index);
  quarl::runtime::set_focus(w.rt, "r/sheet", false);
  Tx tx;
  // Nothing inside the sheet is focusable. Tab is taken all the same, so focus cannot leave for
  // the elements behind.
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::Tab), false, tx))
      << "an empty order inside a modal";
  // The repeat is taken too, so holding Escape down neither dismisses the modal nor leaks the key
  // to another stage.
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::Escape), true, tx));
  EXPECT_TRUE(w.state().calls.empty()) << "a repeated Escape dismisses nothing";
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::Escape), false, tx));
  EXPECT_EQ(w.state().calls, std::vector<std::string>{"dismiss"});
  // Dismissing also drops the focus that was on the sheet.
  EXPECT_FALSE(drive::focus(w.rt));
}

TEST(KeyRouting, SecretsStayOutOfTheLogAndTheClipboard) {
  Window w;
  drive::log_input(w.rt);
  // The application has to take the keys for this test, because a declined key leaves no line in
  // the log.
  w.state().app_takes = true;
  Tx tx;
  quarl::runtime::set_focus(w.rt, "r/secret", false);
  // The whole secret arrives as the text of one key event, so a single unredacted line would
  // reveal it.
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, typed("hunter2"), false, tx));
  quarl::runtime::set_focus(w.rt, "r/btn", false);
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, typed("x"), false, tx));
  // The key typed on the button is logged in full, which shows that redaction follows the focused
  // input and is not applied to everything.
  EXPECT_EQ(drive::tooling(w.rt).event_log,
            (std::vector<std::string>{"key [redacted]", "key Text(\"x\")"}));
  for (const std::string& line : drive::tooling(w.rt).event_log)
    EXPECT_EQ(line.find("hunter2"), std::string::npos);

  // A bound field that turned secure: Command-C and Command-X copy nothing and cut nothing.
  Window f;
  // Changes the node's input and not the application's TextEdit, so the binding stays while the
  // field becomes secure.
  drive::nodes(f.rt)[*drive::node(f.rt, "r/field")].input->edit.set_secure(true);
  quarl::runtime::set_focus(f.rt, "r/field", false);
  // Selects the whole text first, so that an empty clipboard below cannot be put down to an empty
  // selection.
  quarl::runtime::route_key(f.rt, command('a'), false, tx);
  for (const char c : {'c', 'x'}) {
    // A new transaction per key, so a clipboard write by one command cannot be mistaken for the
    // other's.
    Tx copy;
    // The command is still taken although it copies nothing, so it does not go on to another
    // stage.
    EXPECT_TRUE(quarl::runtime::route_key(f.rt, command(c), false, copy)) << c;
    EXPECT_FALSE(copy.clipboard_write) << c;
    EXPECT_EQ(f.state().field.text.view(), "name") << c;
  }
  // The same keys in a plain field copy and cut.
  Window plain;
  quarl::runtime::set_focus(plain.rt, "r/field", false);
  // The same steps as in the secure field, so the difference in outcome comes from the secure
  // setting alone.
  quarl::runtime::route_key(plain.rt, command('a'), false, tx);
  Tx cut;
  EXPECT_TRUE(quarl::runtime::route_key(plain.rt, command('x'), false, cut));
  ASSERT_TRUE(cut.clipboard_write);
  EXPECT_EQ(plain.state().field.text.view(), "");
}

TEST(KeyRouting, QueuedEscapeEndsADragAndIsConsumed) {
  Window w;
  const auto knob = *drive::node(w.rt, "r/btn");
  drive::hand_node(w.rt, knob).handlers.make_mut().on_drag =
      hs::DragFn::make([](States&, quarl::el::Drag&, Tx&) {});
  quarl::runtime::InputState::Pressed c;
  c.key = "r/btn";
  // The press is put in place directly, without a pointer event, so the queue starts empty and the
  // count below covers the Escape alone.
  drive::press(w.rt, c);
  // queue_key() files an action for later, where route_key() would run the handlers at once.
  quarl::runtime::queue_key(w.rt, named(Named::Escape), false);
  ASSERT_EQ(drive::queued_actions(w.rt).size(), 1u);
  EXPECT_TRUE(std::holds_alternative<quarl::runtime::action::kind::Drag>(
      drive::queued_actions(w.rt)[0].action))
      << "the drag's cancelled Up phase, no key";
  // The press ends when the key is queued, before the drag action is dispatched. That is why the
  // second Escape finds no drag to cancel and is queued as an ordinary key, behind the first
  // action.
  EXPECT_FALSE(drive::pressing(w.rt));
  quarl::runtime::queue_key(w.rt, named(Named::Escape), false);
  EXPECT_TRUE(std::holds_alternative<quarl::runtime::action::kind::Key>(
      drive::queued_actions(w.rt)[1].action));
}

// The stages after the element handlers: an adjustable slider, a button that activates only
// with the ring showing, the field's own key handler, a member of a list and an unbound secure
// input.
struct StageWindow : Window {
  // The base constructor has already built the tree, so these nodes join it under the root and the
  // field can be looked up by key.
  StageWindow() {
    const auto slider = t.add(0, "r/slider", {200, 0, 60, 20});
    focusable(slider);
    // Records the signed step, so a row can check both direction and size: Right gives 1, Down -1
    // and PageDown -10.
    spec(slider).on_adjust = quarl::el::Closure<void(States&, std::int32_t, Tx&)>::make(
        [](States& st, std::int32_t step, Tx&) {
          app(st).calls.push_back("slider:" + std::to_string(step));
        });
    spec(slider).on_home_end =
        quarl::el::Closure<void(States&, bool, Tx&)>::make([](States& st, bool end, Tx&) {
          app(st).calls.push_back(end ? "slider:end" : "slider:home");
        });
    const auto gated = t.add(0, "r/gated", {270, 0, 60, 20});
    focusable(gated);
    // Space then presses this button only while the focus ring shows; without the ring the key is
    // still taken.
    spec(gated).activation_gate = true;
    on_press(gated, "gated");
    const auto menu = t.add(0, "r/menu", {200, 30, 100, 60});
    spec(menu).row_group = true;
    drive::hand_node(rt, menu).role = "list";
    const auto m1 = t.add(menu, "r/menu/m1", {200, 30, 100, 20});
    focusable(m1);
    on_press(m1, "m1");
    // This is the input's own key handler, separate from the one in a FocusSpec, and it is asked
    // before the text is edited.
    drive::hand_node(rt, *drive::node(rt, "r/field")).input->on_key =
        quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
            [](States& st, const KeyEvent& e, Tx&) {
              app(st).calls.push_back("field-key:" + text_of(e));
              // Takes "!" and declines the rest, so one handler covers both a key it keeps and a
              // key that goes on to be typed.
              return text_of(e) == "!";
            });
  }
};

TEST(KeyRouting, StagesAfterTheElementHandlers) {
  struct Row {
    const char* name;
    std::optional<std::string> focused;
    KeyEvent event;
    bool ring;  // the focus ring as the key arrives
    bool taken;
    std::vector<std::string> calls;
    // The field's text afterwards; the default is its starting text, so rows that should not edit
    // need not name it.
    std::string field = "name";
  };
  KeyEvent shift_right = named(Named::Right, true);
  // The slider acts after the root's handler and before the application, so "app" is missing where
  // it steps. Shift+Right is not an adjustment and goes through to the application. The typed "s"
  // gives "sname" because the caret is at the start of "name".
  const Row rows[] = {
      {"Right steps an adjustable element up",
       "r/slider",
       named(Named::Right),
       false,
       true,
       {"r:Right", "slider:1"}},
      {"Down steps it down", "r/slider", named(Named::Down), false, true, {"r:Down", "slider:-1"}},
      {"PageDown by ten",
       "r/slider",
       named(Named::PageDown),
       false,
       true,
       {"r:PageDown", "slider:-10"}},
      {"End goes to its end", "r/slider", named(Named::End), false, true, {"r:End", "slider:end"}},
      {"Shift+Right is left to the application",
       "r/slider",
       shift_right,
       false,
       false,
       {"r:Right", "app:Right"}},
      {"Space on a gated button without the ring is taken unpressed",
       "r/gated",
       typed(" "),
       false,
       true,
       {"r: "}},
      {"Space on it with the ring shown presses it",
       "r/gated",
       typed(" "),
       true,
       true,
       {"r: ", "gated:press"}},
      {"a list member is pressed by Space",
       "r/menu/m1",
       typed(" "),
       false,
       true,
       {"r: ", "m1:press"}},
      {"the field's key handler takes its key before the edit",
       "r/field",
       typed("!"),
       false,
       true,
       {"field-key:!"}},
      {"a key it declines is typed", "r/field", typed("s"), false, true, {"field-key:s"}, "sname"},
      {"an unbound secure input edits nothing here: the application hears the key",
       "r/secret",
       typed("x"),
       false,
       false,
       {"app:x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StageWindow w;
    // Here the ring is part of the case, since the gated button depends on it.
    quarl::runtime::set_focus(w.rt, row.focused, row.ring);
    Tx tx;
    EXPECT_EQ(quarl::runtime::route_key(w.rt, row.event, false, tx), row.taken);
    EXPECT_EQ(w.state().calls, row.calls);
    EXPECT_EQ(w.state().field.text.view(), row.field);
    // None of these keys moves focus, whether taken or not.
    EXPECT_EQ(drive::focus(w.rt), row.focused);
  }
}

TEST(KeyRouting, OnlyTheTakersPassOnRequestCountsAndHandlersSeeTheFocusedKey) {
  // Runs once with the taking handler asking for pass_on and once without; the handler that
  // declines asks both times.
  for (const bool app_asks : {false, true}) {
    SCOPED_TRACE(app_asks ? "the application asks" : "only the declining handler asks");
    Window w;
    std::vector<std::string> seen;
    // Replaces the recording handler that Window gave the button, so its calls go to seen and not
    // to the application state.
    w.spec(*drive::node(w.rt, "r/btn")).on_key =
        quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
            [&seen](States&, const KeyEvent&, Tx& tx) {
              // The transaction names the focused element by its own key, "btn", not by its full
              // path "r/btn", and carries the repeat flag given to route_key().
              seen.push_back(tx.focused_key.value_or("-") + (tx.key_repeat ? " repeat" : ""));
              tx.pass_on = true;
              return false;
            });
    drive::on_key(w.rt, quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
                            [app_asks](States&, const KeyEvent&, Tx& tx) {
                              tx.pass_on = app_asks;
                              return true;
                            }));
    quarl::runtime::set_focus(w.rt, "r/btn", false);
    Tx tx;
    // Taken in both runs: route_key() reports that a handler took the key and leaves the wish to
    // pass it on in tx.pass_on.
    EXPECT_TRUE(quarl::runtime::route_key(w.rt, typed("q"), true, tx));
    EXPECT_EQ(tx.pass_on, app_asks);
    // Checked before the dispatch below, which sends the key through the same handler again.
    EXPECT_EQ(seen, std::vector<std::string>{"btn repeat"});
    // The dispatcher counts a key passed on as not taken.
    drive::queue_action(w.rt, quarl::runtime::action::kind::Key{typed("q"), false, false});
    Tx pending;
    auto queued = drive::take_actions(w.rt);
    ASSERT_EQ(queued.size(), 1u);
    // With app_asks true, the same key that route_key() reported as taken comes back as false from
    // here.
    EXPECT_EQ(quarl::runtime::dispatch_action(w.rt, std::move(queued[0].action), pending),
              !app_asks);
  }
}

TEST(KeyRouting, PressingHidesTheRingAndTabShowsItAgain) {
  Window w;
  quarl::runtime::set_focus(w.rt, "r/btn", true);
  // With the ring showing, the owner is the focused node; the result is compared as a node index.
  EXPECT_EQ(quarl::runtime::default_ring_owner(drive::input(w.rt), drive::motion(w.rt),
                                               drive::layout(w.rt)),
            drive::node(w.rt, "r/btn"));
  // This point is inside the root but outside the elements placed in it, so the press lands on no
  // button or input.
  quarl::runtime::pointer_down(w.rt, 390, 290);
  EXPECT_FALSE(drive::input(w.rt).focus_ring);
  EXPECT_EQ(quarl::runtime::default_ring_owner(drive::input(w.rt), drive::motion(w.rt),
                                               drive::layout(w.rt)),
            std::nullopt);
  quarl::runtime::set_focus(w.rt, "r/field", false);
  Tx tx;
  // Focus was just set with the ring hidden. Shift+Tab goes back from the field to the button,
  // passing over "ok", and shows the ring again.
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::Tab, true), false, tx));
  EXPECT_EQ(drive::focus(w.rt), "r/btn");
  EXPECT_TRUE(drive::input(w.rt).focus_ring);
  EXPECT_EQ(quarl::runtime::default_ring_owner(drive::input(w.rt), drive::motion(w.rt),
                                               drive::layout(w.rt)),
            drive::node(w.rt, "r/btn"));
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, named(Named::Tab), false, tx));
  EXPECT_EQ(drive::focus(w.rt), "r/field");
  EXPECT_EQ(quarl::runtime::default_ring_owner(drive::input(w.rt), drive::motion(w.rt),
                                               drive::layout(w.rt)),
            std::nullopt)
      << "a text input shows its caret instead";
}

TEST(KeyRouting, CommandCWithoutAFocusedInputCopiesTheHeldSelection) {
  // A real view is built here, not a hand-made tree, because a selection needs laid-out text. The
  // label is given a key so that the request below can name it.
  quarl_test::Headless h(
      [](const quarl::runtime::ViewContext&) {
        return quarl::el::El().child(quarl::el::text("pressed me").key("label"));
      },
      300, 100);
  // The view has to be committed before the selection is applied, as the label does not exist
  // until then.
  h.commit(true);
  drive::log_input(h.rt);
  Tx nothing;
  EXPECT_FALSE(quarl::runtime::route_key(h.rt, command('c'), false, nothing))
      << "no selection: nothing copied";
  EXPECT_FALSE(nothing.clipboard_write);
  // Offsets 0 to 7 of "pressed me" cover "pressed", which is what the clipboard must hold.
  quarl::runtime::selectable::apply_select_request(
      h.rt, quarl::el::tx::SelectRequest::range("label", 0, 7), true);
  // Makes sure the selection took hold, as the last check reads the anchor through this optional.
  ASSERT_TRUE(drive::input(h.rt).held.anchor);
  Tx repeat;
  // Not taken although a selection is held, so holding the keys down does not write to the
  // clipboard again and again.
  EXPECT_FALSE(quarl::runtime::route_key(h.rt, command('c'), true, repeat))
      << "a repeat copies nothing";
  Tx tx;
  EXPECT_TRUE(quarl::runtime::route_key(h.rt, command('c'), false, tx));
  ASSERT_TRUE(tx.clipboard_write);
  EXPECT_EQ(tx.clipboard_write->content.text, "pressed");
  // One line for three commands: the two that copied nothing left no trace. The line names the
  // element that holds the selection and not the copied text.
  EXPECT_EQ(drive::tooling(h.rt).event_log,
            std::vector<std::string>{"copy " + *drive::input(h.rt).held.anchor});
}

}  // namespace input_keys_test
