// Physical observations through the dispatch: the modifier events the held-key tracker makes, the
// elements a release reaches and in which order, releases of a composition swallowed, keys a
// physical-key handler takes, and the native menu's action for a key nothing took.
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
#include "quarl_test/drive_records.h"
#include "runtime/focus/focus.h"
#include "runtime/input/physical.h"
#include "runtime/state/action.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shortcuts/physical.h"

namespace drive = quarl_test::drive;

namespace key_release_test {

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::el::tx::Tx;
using quarl::runtime::physical_dispatch::Fallback;
using quarl::runtime::physical_dispatch::Flags;
using quarl::runtime::physical_dispatch::Observation;
using quarl::states::States;

// App state that the handlers write to. `heard` grows in call order and holds two kinds of entry:
// the node path from a key-up handler and the debug form of a modifier event. `secret` is the text
// behind the secure field, kept here because the field's `on_edit` must return a reference that
// outlives the call.
struct ReleaseApp {
  std::vector<std::string> heard;
  quarl::edit::TextEdit secret{"hunter2"};
};

ReleaseApp& release_app(States& st) { return quarl::states::downcast<ReleaseApp>(st); }

// The name must be one that `code_of` knows, such as "KeyA", because the result is dereferenced
// without a check.
std::uint32_t code(std::string_view name) { return *quarl::shortcuts::physical::code_of(name); }

// A first press: the third argument of `make` is the repeat mark, false here, so rows that need a
// repeat call `make` themselves. The flags are the modifiers the platform reports with the key,
// and they default to none even for a modifier key.
Observation down(std::string_view key, Flags f = {}) {
  return Observation::make(Observation::kPress, code(key), false, f);
}
Observation up(std::string_view key, Flags f = {}) {
  return Observation::make(Observation::kRelease, code(key), false, f);
}
// A report carries flags but no key code, so the tracker must work out from the flags alone which
// held keys have gone up.
Observation mods(Flags f) {
  return Observation::make(Observation::kModifiers, std::nullopt, false, f);
}
Observation reset() { return Observation::make(Observation::kReset, std::nullopt, false); }

// The key event that goes with a physical key, passed to `Keyboard::dispatch` as the fallback for
// when no physical-key handler takes the observation.
KeyEvent letter(std::string_view text) {
  KeyEvent e;
  e.key = Key::typed(text);
  return e;
}

// "r" holds a form with a field and a button, and a secure field; every element hears releases
// (taking none unless asked) and the application key function hears modifier events.
struct Keyboard {
  // Must stay declared before `rt`, which is bound to a member of it: members are initialised in
  // declaration order.
  quarl_tests::NodeTree t;
  quarl::runtime::WindowState& rt = t.rt;
  Keyboard() {
    drive::app_state(rt, quarl::runtime::AppState::of(ReleaseApp{}));
    const auto r = t.add(std::nullopt, "r", {0, 0, 400, 300});
    const auto form = t.add(r, "r/form", {0, 0, 200, 100});
    const auto field = t.add(form, "r/form/field", {0, 0, 100, 20});
    drive::hand_node(rt, field).input.emplace(quarl::el::InputSpec{});
    const auto button = t.add(form, "r/form/button", {0, 30, 100, 20});
    const auto secret = t.add(r, "r/secret", {0, 200, 100, 20});
    quarl::el::InputSpec hidden;
    hidden.on_edit = quarl::el::Closure<quarl::edit::TextEdit&(States&)>::make(
        [](States& st) -> quarl::edit::TextEdit& { return release_app(st).secret; });
    drive::hand_node(rt, secret).input.emplace(std::move(hidden));
    // Gives each node a key-up handler that only records. The form and the root are not focusable
    // below, so they hear a release as ancestors, or when nothing is focused.
    for (const auto i : {r, form, field, button, secret}) hears(i, false);
    for (const auto i : {field, button, secret}) spec(i).focusable = true;
    // Secure is a property of the edit and not of the node, so it is set on the app's copy that
    // `on_edit` returns.
    release_app_state().secret.set_secure(true);
    drive::modifier_events(rt, true);
    // The function hears letters too but records modifier events alone; otherwise the presses in
    // the release tests would add entries to `heard`. It returns false so that it takes nothing
    // and routing goes on as if it were absent.
    drive::on_key(rt, quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
                          [](States& st, const KeyEvent& e, Tx&) {
                            if (e.key.kind == Key::Kind::Modifier)
                              release_app(st).heard.push_back(quarl::edit::keys::debug_form(e));
                            return false;
                          }));
  }
  ReleaseApp& release_app_state() { return drive::app<ReleaseApp>(rt); }
  // Makes the focus spec on first use and returns the same one afterwards, so `focusable`,
  // `on_key_up` and `on_physical` can be set in separate calls without losing each other.
  quarl::el::focus::FocusSpec& spec(std::uint32_t i) {
    if (!drive::nodes(rt)[i].focus)
      drive::hand_node(rt, i).focus = quarl::make_rc<quarl::el::focus::FocusSpec>();
    return *drive::hand_node(rt, i).focus;
  }
  // Calling this again for a node replaces its handler, which is how a test turns a listener into
  // one that takes the release. The path is captured by value, so the closure does not depend on
  // the node list staying where it is.
  void hears(std::uint32_t i, bool takes) {
    spec(i).on_key_up = quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
        [k = drive::nodes(rt)[i].path, takes](States& st, const KeyEvent&, Tx&) {
          release_app(st).heard.push_back(k);
          return takes;
        });
  }
  // Returns whether the observation was taken. Without an event there is no fallback at all, which
  // suits modifier reports and resets. The transaction is local and dropped, so a test that needs
  // to see its effects calls `dispatch_physical` directly.
  bool dispatch(const Observation& o, std::optional<KeyEvent> event = std::nullopt) {
    Tx tx;
    std::optional<Fallback> fallback;
    if (event) fallback = Fallback{std::move(event), std::nullopt, std::nullopt};
    return quarl::runtime::dispatch_physical(rt, o, std::move(fallback), tx);
  }
};

TEST(ModifierObservations, Sequences) {
  // The first flag is shift, the second cmd and the fifth logo. The Command key sets both of the
  // last two, which lets a row clear one and keep the other.
  const Flags none{}, shift{true, false, false, false, false};
  const Flags command{false, true, false, false, true};
  struct Row {
    const char* name;
    bool handler_takes;  // the focused element's physical-key handler takes every observation
    std::vector<Observation> observations;
    std::vector<std::string> events;
  };
  // In the first row the left Shift goes up with empty flags, yet its event still says shift,
  // because the right one is held. When a report without shift releases both, neither event says
  // it. A press adds its own flag: ControlRight arrives with no flags and is heard as ctrl.
  const Row rows[] = {
      {"ShiftLeft and ShiftRight held and released apart",
       false,
       {down("ShiftLeft", shift), down("ShiftRight", shift), up("ShiftLeft", none),
        up("ShiftRight", none)},
       {"Modifier(\"ShiftLeft\") shift", "Modifier(\"ShiftRight\") shift",
        "Modifier(\"ShiftLeft\") up shift", "Modifier(\"ShiftRight\") up"}},
      {"a report without shift releases both Shift keys",
       false,
       {mods(shift), down("ShiftLeft", shift), down("ShiftRight", shift), mods(none)},
       {"Modifier(\"ShiftLeft\") shift", "Modifier(\"ShiftRight\") shift",
        "Modifier(\"ShiftLeft\") up", "Modifier(\"ShiftRight\") up"}},
      {"the Command pair is released by logo, never by cmd",
       false,
       {down("SuperLeft", command), mods(command), mods({false, false, false, false, true}),
        mods(none)},
       {"Modifier(\"SuperLeft\") cmd logo", "Modifier(\"SuperLeft\") up"}},
      {"a report without logo releases nothing unless one showed it since the reset",
       false,
       {down("SuperLeft", command), mods(none), reset()},
       {"Modifier(\"SuperLeft\") cmd logo", "Modifier(\"SuperLeft\") up"}},
      {"a physical handler taking the press: it is never recorded",
       true,
       {down("ShiftLeft", shift), up("ShiftLeft", none)},
       {}},
      {"a reset releases every held key in bit order, flags cleared",
       false,
       {down("ShiftLeft", shift), down("ControlRight"), down("Fn"), reset()},
       {"Modifier(\"ShiftLeft\") shift", "Modifier(\"ControlRight\") ctrl", "Modifier(\"Fn\")",
        "Modifier(\"ShiftLeft\") up", "Modifier(\"ControlRight\") up", "Modifier(\"Fn\") up"}},
      {"repeats change nothing",
       false,
       {down("AltLeft"), Observation::make(Observation::kPress, code("AltLeft"), true), reset()},
       {"Modifier(\"AltLeft\") alt", "Modifier(\"AltLeft\") up"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Keyboard k;
    // The focus is needed for the button's physical handler to be asked. As it takes the press
    // before the tracker records it, the later release finds nothing held and makes no event.
    if (row.handler_takes) {
      quarl::runtime::set_focus(k.rt, "r/form/button", false);
      k.spec(*drive::node(k.rt, "r/form/button")).on_physical =
          quarl::el::Closure<bool(States&, const std::array<std::uint8_t, 16>&, Tx&)>::make(
              [](States&, const auto&, Tx&) { return true; });
    }
    for (const Observation& o : row.observations) k.dispatch(o);
    std::vector<std::string> events;
    // Releases may also reach the key-up handlers, whose entries are paths starting with "r", so
    // the prefix picks out the modifier events.
    for (const std::string& h : k.release_app_state().heard)
      if (h.starts_with("Modifier")) events.push_back(h);
    EXPECT_EQ(events, row.events);
    // `held` is a set of bits, one for each held key. A bit left over would make a later report or
    // reset release a key that is already up.
    EXPECT_EQ(drive::input(k.rt).held_modifiers.held, 0) << "every sequence ends with nothing held";
  }
}

TEST(ModifierObservations, OffRoutingTracksNothingAndDeclines) {
  Keyboard k;
  // Undoes what the `Keyboard` constructor switched on.
  drive::modifier_events(k.rt, false);
  EXPECT_FALSE(k.dispatch(down("ShiftLeft")));
  EXPECT_EQ(drive::input(k.rt).held_modifiers.held, 0);
  Tx tx;
  KeyEvent e;
  e.key = Key::modifier("ShiftLeft");
  // Routes a ready-made modifier event past the tracker, to show that routing declines by itself
  // and not merely because the tracker made no event.
  EXPECT_FALSE(quarl::runtime::route_modifier(k.rt, e, tx));
  EXPECT_TRUE(k.release_app_state().heard.empty());
}

TEST(KeyReleases, TargetsAndOrder) {
  struct Row {
    const char* name;
    std::optional<std::string> focus_at_press;
    std::optional<std::string> focus_at_release;
    std::vector<std::string> heard;
  };
  // A release goes to the element focused at the press, then to the one focused now and its
  // ancestors. In the first row the form and the root are ancestors of both elements and still
  // hear it once. With no focus the nodes, added as r, form, field, button, secret, hear it in
  // reverse.
  const Row rows[] = {
      {"the focus moved from the field to the button between press and release",
       "r/form/field",
       "r/form/button",
       {"r/form/field", "r/form/button", "r/form", "r"}},
      {"the focus stayed: the element and its ancestors",
       "r/form/button",
       "r/form/button",
       {"r/form/button", "r/form", "r"}},
      {"nothing focused at either end: every element, the last in tree order first",
       {},
       {},
       {"r/secret", "r/form/button", "r/form/field", "r/form", "r"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Keyboard k;
    // The focus is set before the press because the press records its target, and changed before
    // the release so that the two can differ.
    quarl::runtime::set_focus(k.rt, row.focus_at_press, false);
    // Not taken, as the handlers involved return false. The press leaves no entry in `heard`, so
    // what is compared below comes from the release alone.
    EXPECT_FALSE(k.dispatch(down("KeyA"), letter("a")));
    quarl::runtime::set_focus(k.rt, row.focus_at_release, false);
    EXPECT_FALSE(k.dispatch(up("KeyA"), letter("a")));
    EXPECT_EQ(k.release_app_state().heard, row.heard);
    // A target left behind would be paired with the release of the next key.
    EXPECT_FALSE(drive::input(k.rt).key_down_target) << "the pairing is done";
  }
}

TEST(KeyReleases, CompositionReleasesAreSwallowedAndSecureKeysStayOutOfTheLog) {
  Keyboard k;
  // The log must be on before the last part of this test, which reads its entries.
  drive::log_input(k.rt);
  // An input method composes at the window's target while nothing is focused.
  drive::ime_handler(k.rt,
                     quarl::el::Closure<bool(States&, const quarl::edit::ime::Ime&, Tx&)>::make(
                         [](States&, const quarl::edit::ime::Ime&, Tx&) { return true; }));
  drive::composing(k.rt, true);
  k.dispatch(down("KeyA"), letter("a"));
  k.dispatch(down("KeyS"), letter("s"));
  // Counts the presses that went to the composition. By the time their releases arrive the
  // composing mark is already off, so this count is what still tells that they belong to it.
  EXPECT_EQ(drive::input(k.rt).composed_presses, 2u);
  drive::composing(k.rt, false);  // the composition ended before the releases
  EXPECT_FALSE(k.dispatch(up("KeyA"), letter("a")));
  EXPECT_FALSE(k.dispatch(up("KeyS"), letter("s")));
  EXPECT_TRUE(k.release_app_state().heard.empty()) << "both releases swallowed";
  // Afterwards a key is routed as usual.
  k.dispatch(down("KeyD"), letter("d"));
  k.dispatch(up("KeyD"), letter("d"));
  // Nothing is focused, so all five nodes hear the one release of "d". The presses and the two
  // swallowed releases added nothing.
  EXPECT_EQ(k.release_app_state().heard.size(), 5u);

  // A release that a handler takes is logged, but never the key of a secure field.
  k.hears(*drive::node(k.rt, "r/secret"), true);
  quarl::runtime::set_focus(k.rt, "r/secret", false);
  k.dispatch(down("KeyX"), letter("x"));
  EXPECT_TRUE(k.dispatch(up("KeyX"), letter("x")));
  // Stops the test before `back()` would be called on an empty log.
  ASSERT_FALSE(drive::tooling(k.rt).event_log.empty());
  EXPECT_EQ(drive::tooling(k.rt).event_log.back(), "key-up [redacted]");
  // The same key released on an element that is not a secure field is logged in full, so the
  // redaction above comes from the field and not from the key.
  quarl::runtime::set_focus(k.rt, "r/form/button", false);
  k.hears(*drive::node(k.rt, "r/form/button"), true);
  k.dispatch(down("KeyX"), letter("x"));
  EXPECT_TRUE(k.dispatch(up("KeyX"), letter("x")));
  EXPECT_EQ(drive::tooling(k.rt).event_log.back(), "key-up Text(\"x\")");
}

TEST(PhysicalDispatch, TheMenusActionRunsOnlyForAKeyNothingTook) {
  struct Row {
    const char* name;
    // What the native menu would do with the key, as the last part of the fallback.
    quarl::runtime::physical_dispatch::Unhandled unhandled;
    bool repeat;
    bool taken;
    bool closes;
    int callbacks;
  };
  int calls = 0;
  // Both callback rows share this one counter by reference, so it is set back to zero for each
  // row.
  const quarl::runtime::physical_dispatch::Deferred callback{[&] { ++calls; }};
  const Row rows[] = {
      {"close the window", quarl::runtime::physical_dispatch::CloseWindow{}, false, true, true, 0},
      {"a repeat does not close it again", quarl::runtime::physical_dispatch::CloseWindow{}, true,
       false, false, 0},
      {"a callback runs and the key stays untaken", callback, false, false, false, 1},
      {"a callback runs on every repeat", callback, true, false, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls = 0;
    Keyboard k;
    KeyEvent w;
    w.key = Key::command('w');
    w.cmd = w.logo = true;
    Tx tx;
    const Observation o = Observation::make(Observation::kPress, code("KeyW"), row.repeat);
    // The button's physical handler is not set here and the key function returns false, so the
    // dispatch gets as far as the menu's action. Closing counts as taking the key, while running a
    // callback does not.
    EXPECT_EQ(quarl::runtime::dispatch_physical(k.rt, o, Fallback{w, U'w', row.unhandled}, tx),
              row.taken);
    // The close is only requested: it is read from the transaction, which is why this test keeps
    // its own instead of using `Keyboard::dispatch`.
    EXPECT_EQ(tx.window.has_value(), row.closes);
    EXPECT_EQ(calls, row.callbacks);
  }
}

TEST(PhysicalDispatch, ReleasesAndReportsWithoutAKeyRunInPlaceWhenNothingWaits) {
  Keyboard k;
  // Building the tree may leave the window dirty. Clean state and an empty queue are the
  // conditions under which an observation can run in place.
  drive::mark_dirty(k.rt, false);
  ASSERT_TRUE(drive::queued_actions(k.rt).empty());
  // A report that changes no held key runs at once; one that releases a held key is queued so
  // that it keeps its place.
  EXPECT_FALSE(
      quarl::runtime::physical_observation(k.rt, mods({true, false, false, false, false})));
  EXPECT_TRUE(drive::queued_actions(k.rt).empty());
  // The pointer's shift state follows the flags of the report even though no held key changed.
  EXPECT_TRUE(drive::input(k.rt).pointer_shift);
  // Sets the held bits directly, without a press, so the next report has a key to release and
  // nothing else is queued.
  drive::modifiers_held(k.rt, 1);  // ShiftLeft
  EXPECT_TRUE(quarl::runtime::physical_observation(k.rt, mods({})));
  EXPECT_EQ(quarl_tests::queued_actions<quarl::runtime::action::kind::Physical>(k.rt).size(), 1u);
  // Already updated although the release itself still waits in the queue, so a pointer event in
  // between sees the new state.
  EXPECT_FALSE(drive::input(k.rt).pointer_shift);
}

}  // namespace key_release_test
