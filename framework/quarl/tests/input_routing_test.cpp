// Input routing as actions reach it: keys and their pairing, held keys, wheels, drops, the default
// button, links, file dialogs and pastes into the focused input.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/drop.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "node_tree.h"
#include "popup_menu/popup_menu.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/focus/focus.h"
#include "runtime/input/drop.h"
#include "runtime/input/field_menu.h"
#include "runtime/input/keys.h"
#include "runtime/input/navigation.h"
#include "runtime/input/physical.h"
#include "runtime/input/routing.h"
#include "runtime/input/wheel.h"
#include "runtime/scroll/x.h"
#include "runtime/selection/selection.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::el::tx::Tx;
using quarl::states::States;
namespace hs = quarl::el::handler_set;

// Each test builds a small node tree by hand, hangs handlers on its nodes and calls the runtime's
// routing functions directly. Handlers receive the application state as a plain States&, turn it
// back into this struct through app() and append to calls, so the log shows which handlers ran and
// in what order. The fixture installs the struct as the window's state before a test body starts,
// and state() reads it back for the checks. Return values are checked beside the log because a
// handler can run and still decline the input.
struct RoutingApp {
  std::vector<std::string> calls;
  quarl::edit::TextEdit model{"abc"};
};

KeyEvent routing_key(Key::Kind kind, std::string_view text) {
  KeyEvent e;
  e.key.kind = kind;
  e.key.text.assign(text);
  return e;
}

// The downcast relies on the fixture's constructor having put a RoutingApp into the window.
RoutingApp& app(States& st) { return quarl::states::downcast<RoutingApp>(st); }

struct InputRouting : ::testing::Test {
  quarl_tests::NodeTree t;
  // Binds to a member of t, so t has to stay declared above it: members are initialised in
  // declaration order.
  quarl::runtime::WindowState& rt = t.rt;
  // One transaction serves a whole test, so what one call queues is still there after the next;
  // the field menu test counts its popups on that basis.
  Tx tx;
  InputRouting() { drive::app_state(rt, quarl::runtime::AppState::of(RoutingApp{})); }
  RoutingApp& state() { return drive::app<RoutingApp>(rt); }
  // A key handler that records its node and answers `takes`.
  void on_key(std::uint32_t i, bool takes, bool up = false) {
    auto& f = drive::hand_node(rt, i).focus;
    // Starts from a copy of the spec the node already has, so adding a key-up handler keeps an
    // earlier key-down handler and the other focus settings.
    quarl::el::focus::FocusSpec spec = f ? *f : quarl::el::focus::FocusSpec{};
    auto handler = quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
        [name = drive::nodes(rt)[i].path, takes](States& st, const KeyEvent& e, Tx&) {
          // The path was copied when the handler was made, so the closure does not refer back to
          // the node. Text "x" at root/a is logged as "root/a:x".
          app(st).calls.push_back(name + ":" + std::string(e.key.text.view()));
          return takes;
        });
    (up ? spec.on_key_up : spec.on_key) = handler;
    f = quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(spec));
  }
};

TEST_F(InputRouting, KeysGoFromTheFocusedElementUpAndTheFirstTrueWins) {
  const auto root = t.add(std::nullopt, "root", {0, 0, 100, 100});
  const auto mid = t.add(root, "root/mid", {0, 0, 100, 50});
  const auto leaf = t.add(mid, "root/mid/leaf", {0, 0, 10, 10});
  // Registered in an order that is neither leaf to root nor root to leaf, so the order in the log
  // can only come from the walk up the tree.
  on_key(leaf, false);
  on_key(root, true);
  on_key(mid, false);
  // Needs the on_key call above, which gave the leaf the focus spec that is changed here.
  drive::hand_node(rt, leaf).focus->focusable = true;
  quarl::runtime::set_focus(rt, "root/mid/leaf", false);
  // True comes from the root alone: the leaf and mid both see the key and decline, which lets it
  // travel on.
  EXPECT_TRUE(quarl::runtime::route_key(rt, routing_key(Key::Kind::Character, "a"), false, tx));
  EXPECT_EQ(state().calls, (std::vector<std::string>{"root/mid/leaf:a", "root/mid:a", "root:a"}));
  // A modifier change is not routed to handlers.
  state().calls.clear();
  // The root's handler would answer true if asked, so false together with an empty log shows the
  // walk did not start.
  EXPECT_FALSE(quarl::runtime::route_key(rt, routing_key(Key::Kind::Modifier, "Shift"), false, tx));
  EXPECT_TRUE(state().calls.empty());
  // Nothing focused: nothing takes the key.
  quarl::runtime::set_focus(rt, std::nullopt, false);
  EXPECT_FALSE(quarl::runtime::route_key(rt, routing_key(Key::Kind::Character, "a"), false, tx));
}

TEST_F(InputRouting, ReleasesPairWithPressesAndCompositionsSwallowThem) {
  const auto root = t.add(std::nullopt, "root", {0, 0, 100, 100});
  const auto a = t.add(root, "root/a", {0, 0, 10, 10});
  t.add(root, "root/b", {0, 20, 10, 10});
  on_key(a, true, true);
  quarl::runtime::set_focus(rt, "root/a", false);
  // Records the element focused now as the owner of the coming release, so it has to run between
  // the two focus changes.
  quarl::runtime::note_key_down(rt, false);
  quarl::runtime::set_focus(rt, "root/b", false);  // focus moved between press and release
  // The release goes to root/a, where the press was noted, although root/b has the focus by now.
  EXPECT_TRUE(quarl::runtime::route_key_up(rt, routing_key(Key::Kind::Character, "x"), tx));
  EXPECT_EQ(state().calls, (std::vector<std::string>{"root/a:x"}));
  // The pairing is used up by one release, so a later one cannot reach root/a through a stale
  // target.
  EXPECT_FALSE(drive::input(rt).key_down_target);
  // A press that went to a composition: its release reaches nobody.
  drive::composed_presses(rt, 1);
  state().calls.clear();
  quarl::runtime::set_focus(rt, "root/a", false);
  // root/a is focused and its handler would take the key, so the false answer comes from the
  // composition count.
  EXPECT_FALSE(quarl::runtime::route_key_up(rt, routing_key(Key::Kind::Character, "x"), tx));
  EXPECT_TRUE(state().calls.empty());
  // Swallowing one release takes the count from 1 to 0, which leaves the next release free to be
  // routed.
  EXPECT_EQ(drive::input(rt).composed_presses, 0u);
}

TEST_F(InputRouting, HeldGateHoldsRepeatsBackAfterTheFocusMoved) {
  t.add(std::nullopt, "a", {0, 0, 10, 10});
  const KeyEvent ret = routing_key(Key::Kind::Named, "Enter");
  const KeyEvent letter = routing_key(Key::Kind::Character, "q");
  // The steps share one held-key record in the window, so each row depends on those before it and
  // they cannot be reordered or run alone.
  struct Step {
    const char* what;
    std::optional<std::string> focus;
    // Null stands for the Shift event, which is declared after the table and put in by the loop.
    const KeyEvent* event;
    bool repeat;
    bool held;
  } steps[] = {
      {"fresh Return press", "a", &ret, false, false},
      {"repeat, focus unchanged", "a", &ret, true, false},
      {"repeat after the focus moved", "b", &ret, true, true},
      {"repeat of another key", "b", &letter, true, false},
      {"a modifier leaves the record", "b", nullptr, false, false},
      {"Return repeat still held", "b", &ret, true, true},
      {"another key clears the record", "b", &letter, false, false},
      {"nothing held any more", "c", &ret, true, false},
  };
  const KeyEvent shift = routing_key(Key::Kind::Modifier, "Shift");
  for (const Step& s : steps) {
    drive::focus_on(rt, s.focus);
    const KeyEvent* e = s.event ? s.event : &shift;
    // Return is recorded with focus on "a", so its repeat passes there and is held on "b". The
    // repeat of "q" and the Shift press leave that record alone; the fresh "q" press ends it, so
    // the last Return repeat passes even on "c".
    EXPECT_EQ(quarl::runtime::held_gate(drive::of(rt).input(), std::nullopt, e, s.repeat), s.held)
        << s.what;
  }
}

TEST_F(InputRouting, WheelHandlersAndTheScrollerUnderThePointer) {
  const auto root = t.add(std::nullopt, "root", {0, 0, 200, 200});
  const auto list = t.add(root, "root/list", {0, 0, 200, 100});
  const auto takes = t.add(list, "root/list/takes", {0, 0, 10, 10});
  const auto declines = t.add(list, "root/list/declines", {0, 20, 10, 10});
  std::vector<std::array<float, 2>> points;
  for (auto [i, answer] : {std::pair(takes, true), std::pair(declines, false)}) {
    hs::Gestures g;
    // The closure stays in the fixture's tree after the test body ends but refers to the local
    // points, so it may only be called within this test.
    g.on_wheel = hs::WheelFn::make([answer, &points](States&, const hs::WheelEvent& e, Tx&) {
      points.push_back(e.point);
      return answer;
    });
    drive::hand_node(rt, i).handlers.make_mut().gestures.emplace(std::move(g));
  }
  using Answer = quarl::runtime::WheelAnswer;
  hs::WheelEvent e;
  e.delta = {0, 5};
  e.point = {4, 25};
  // The node is found by name and not by position: y 25 lies outside this node's box, which ends
  // at 10, yet its handler runs. The "declines" box starts at y 20, so its handler sees 25 - 20 =
  // 5.
  EXPECT_EQ(quarl::runtime::call_wheel(rt, "takes", e, tx), Answer::Taken);
  EXPECT_EQ(quarl::runtime::call_wheel(rt, "declines", e, tx), Answer::Declined);
  // A node without a wheel handler and a name with no node give the same answer, distinct from
  // Declined, where a handler did see the event.
  EXPECT_EQ(quarl::runtime::call_wheel(rt, "root", e, tx), Answer::NoHandler);
  EXPECT_EQ(quarl::runtime::call_wheel(rt, "gone", e, tx), Answer::NoHandler);
  // Each handler sees the point in its own frame.
  EXPECT_EQ(points, (std::vector<std::array<float, 2>>{{4, 25}, {4, 5}}));

  drive::hand_node(rt, list).cold.make_mut().scroll = quarl::runtime::types::ScrollViewport::Free;
  // Scroll state is looked up by the node's id, not by its index in the list.
  auto& s = drive::hand_scroll(rt, drive::nodes(rt)[list].id.value);
  s.max_y = 50;
  // A negative delta raises the offset: 0 - (-30) = 30. The next call would reach 30 + 90 = 120
  // and stops at max_y, 50.
  quarl::runtime::wheel_scroll_for(rt, 1, 5, 50, 0, -30);
  EXPECT_EQ(s.offset_y, 30);
  quarl::runtime::wheel_scroll_for(rt, 1, 5, 50, 0, -90);
  EXPECT_EQ(s.offset_y, 50);                               // clamped
  quarl::runtime::wheel_scroll_for(rt, 1, 5, 150, 0, 10);  // under the pointer: no scroller
  EXPECT_EQ(s.offset_y, 50);
  // NaN on one axis drops the whole event: the valid 10 on the other axis would otherwise bring
  // the offset from 50 to 40.
  quarl::runtime::wheel_scroll_for(rt, 1, 5, 50, NAN, 10);
  quarl::runtime::wheel_scroll_for(rt, 1, 5, 50, 0, NAN);
  EXPECT_EQ(s.offset_y, 50);
}

TEST_F(InputRouting, DropTargetsSplitTheFilesAndHoverEntersAndLeaves) {
  const auto root = t.add(std::nullopt, "root", {0, 0, 200, 200});
  const auto zone = t.add(root, "root/zone", {0, 0, 100, 100});
  quarl::el::drop::DropSpec spec;
  spec.on_drop =
      quarl::el::drop::PathsFn::make([](States&, const std::vector<std::string>&, Tx&) {});
  spec.filter = quarl::el::Closure<bool(std::string_view)>::make(
      [](std::string_view p) { return p.ends_with(".png"); });
  spec.on_hover = quarl::el::drop::HoverFn::make(
      [](States& st, bool over, Tx&) { app(st).calls.push_back(over ? "enter" : "leave"); });
  drive::hand_node(rt, zone).handlers.make_mut().drop.emplace(std::move(spec));
  t.drop_zone(zone);
  drive::window(rt, {.viewport = {{200, 200}}});

  // The filter sorts each path into one of two lists, and a rejected file does not cost the zone
  // its place as target. Accepted paths keep their given order.
  const auto target =
      quarl::runtime::drop_target(rt, {"a.png", "b.txt", "c.png"}, std::array<float, 2>{10, 10});
  ASSERT_TRUE(target);
  EXPECT_EQ(target->index, zone);
  EXPECT_EQ(target->accepted, (std::vector<std::string>{"a.png", "c.png"}));
  EXPECT_EQ(target->rejected, (std::vector<std::string>{"b.txt"}));
  // The point is inside the root and the window but past the zone's edge at 100, so there is no
  // target even for a file the filter accepts.
  EXPECT_FALSE(quarl::runtime::drop_target(rt, {"a.png"}, std::array<float, 2>{150, 150}));

  // The result tells whether the hovered target changed, not whether there is one: entering the
  // zone and leaving it both give true.
  EXPECT_TRUE(quarl::runtime::hover_files(rt, {"a.png"}, std::array<float, 2>{10, 10}, tx));
  EXPECT_FALSE(quarl::runtime::hover_files(rt, {"a.png"}, std::array<float, 2>{20, 20},
                                           tx));  // the same target
  EXPECT_TRUE(quarl::runtime::hover_files(rt, {"a.png"}, std::array<float, 2>{150, 150}, tx));
  // The hover was already cleared by the move to 150, so clearing it again reports no change and
  // adds no second "leave".
  EXPECT_FALSE(quarl::runtime::set_drop_hover(rt, std::nullopt, std::nullopt, tx));
  EXPECT_EQ(state().calls, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(InputRouting, DefaultButtonLinksAndFileDialogs) {
  const auto root = t.add(std::nullopt, "root", {0, 0, 200, 200});
  const auto ok = t.add(root, "root/ok", {0, 0, 10, 10});
  const auto text = t.add(root, "root/text", {0, 20, 10, 10});
  EXPECT_FALSE(quarl::runtime::press_default_button(rt, tx));
  quarl::el::focus::FocusSpec f;
  f.default_button = true;
  drive::hand_node(rt, ok).focus = quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(f));
  drive::hand_node(rt, ok).handlers.make_mut().on_press =
      hs::Press::make([](States& st, Tx&) { app(st).calls.push_back("ok"); });
  EXPECT_TRUE(quarl::runtime::press_default_button(rt, tx));
  // Return that no key handler takes presses it.
  quarl::runtime::set_focus(rt, "root", false);
  // The root has no key handler, so Enter goes unclaimed and falls through to the default button.
  // That is the second "ok" in the log below.
  EXPECT_TRUE(quarl::runtime::route_key(rt, routing_key(Key::Kind::Named, "Enter"), false, tx));

  quarl::el::text_spec::TextSpec spec("see docs");
  // The range is half-open: 4 to 8 in "see docs" covers "docs".
  spec.links.push_back({"https://example.org/docs", 4, 8, "link"});
  spec.on_link = quarl::el::Closure<void(States&, std::string_view, Tx&)>::make(
      [](States& st, std::string_view href, Tx&) { app(st).calls.push_back(std::string(href)); });
  drive::hand_node(rt, text).text.emplace(std::move(spec));
  // Comes after the button presses, and the event log checked below holds the link line only.
  drive::log_input(rt);
  EXPECT_TRUE(quarl::runtime::press_link(rt, "text", 0, tx));
  // The index counts the links of the text, which has one, so 1 is out of range and the handler is
  // not called.
  EXPECT_FALSE(quarl::runtime::press_link(rt, "text", 1, tx));
  EXPECT_FALSE(
      quarl::runtime::secondary_press_link(rt, "text", 0, {1, 2}, tx));  // no secondary handler
  EXPECT_EQ(state().calls, (std::vector<std::string>{"ok", "ok", "https://example.org/docs"}));
  EXPECT_EQ(drive::tooling(rt).event_log,
            (std::vector<std::string>{"link text https://example.org/docs"}));

  int ran = 0;
  drive::await_file_dialog(rt, 7, [&ran](States&, quarl::file_dialog::Result r, Tx&) {
    // Counts an answer only if the result holds a value and that value holds a path, so a failed
    // or cancelled dialog would leave ran at 0.
    ran += static_cast<int>(r.has_value() && r->has_value());
  });
  // An answer under another id is refused and leaves dialog 7 waiting, as the next call shows.
  EXPECT_FALSE(quarl::runtime::run_file_dialog(rt, 8, {}, tx));
  EXPECT_TRUE(quarl::runtime::run_file_dialog(rt, 7, std::optional<std::string>("/tmp/x"), tx));
  EXPECT_FALSE(quarl::runtime::run_file_dialog(rt, 7, std::optional<std::string>("/tmp/x"),
                                               tx));  // answered once
  EXPECT_EQ(ran, 1);
}

TEST_F(InputRouting, FieldMenuQueuesTheEditingMenu) {
  const auto root = t.add(std::nullopt, "root", {0, 0, 200, 200});
  const auto field = t.add(root, "root/field", {0, 0, 100, 20});
  const auto plain = t.add(root, "root/plain", {0, 40, 100, 20});
  drive::hand_node(rt, plain).input.emplace(quarl::el::InputSpec{});  // not bound to the state
  quarl::el::InputSpec spec;
  // Hands out a reference to the model inside the application state, which binds the field to that
  // text.
  spec.on_edit = quarl::el::Closure<quarl::edit::TextEdit&(States&)>::make(
      [](States& st) -> quarl::edit::TextEdit& { return app(st).model; });
  drive::hand_node(rt, field).input.emplace(std::move(spec));
  drive::log_input(rt);
  // Refused for two different reasons: "plain" has an input without on_edit, and "gone" has no
  // node.
  EXPECT_FALSE(quarl::runtime::open_field_menu(rt, "plain", std::nullopt, {1, 1}, tx));
  EXPECT_FALSE(quarl::runtime::open_field_menu(rt, "gone", std::nullopt, {1, 1}, tx));
  EXPECT_TRUE(tx.popups.empty());

  EXPECT_TRUE(quarl::runtime::open_field_menu(rt, "field", std::nullopt, {30, 12}, tx));
  // Nothing was focused before, so opening the menu is what moved the focus to the field, and it
  // did so without showing the ring.
  EXPECT_EQ(drive::focus(rt), "field");
  EXPECT_FALSE(drive::input(rt).focus_ring);
  EXPECT_TRUE(tx.instant);
  EXPECT_EQ(drive::tooling(rt).event_log, (std::vector<std::string>{"field menu field"}));
  // Asserted rather than expected, since the lines below index the first popup and dereference its
  // request.
  ASSERT_EQ(tx.popups.size(), 1u);
  ASSERT_TRUE(tx.popups[0].peek());
  const quarl::popup_menu::Request& request = *tx.popups[0].peek();
  std::vector<std::pair<std::string, bool>> items;
  for (const auto& e : request.menu.entries) {
    // std::get throws on an entry of another kind, so a separator in this menu would fail the
    // test.
    const auto& item = std::get<quarl::popup_menu::PopupItem>(e);
    items.emplace_back(item.id, item.enabled);
  }
  // Nothing selected: Cut and Copy are off.
  EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{
                       {"cut", false}, {"copy", false}, {"paste", true}}));
  const auto& at = std::get<quarl::popup_menu::Point>(request.anchor);
  EXPECT_EQ(at.x, 30);
  EXPECT_EQ(at.y, 12);
}

}  // namespace
