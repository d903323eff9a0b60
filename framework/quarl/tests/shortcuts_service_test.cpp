// The global shortcut service on virtual engines: declarations and their failures, firing by chord
// into the next drain, the handler's text, several windows of one application, and calls that
// find no running application.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shared.h"
#include "el/tx.h"
#include "runtime/state/app_state.h"
#include "shortcuts/service.h"

namespace shortcuts_service_test {

using namespace quarl;
using shortcuts::ShortcutError;
using shortcuts::parse::Shortcut;
using shortcuts::service::Guard;
using Kind = ShortcutError::Kind;

// The state type of these tests. The order of the names is the order in which the handlers ran.
struct Presses {
  std::vector<std::string> names;
};

// A handler that records its name in the state.
shortcuts::service::Handler record(std::string name) {
  // The name is captured by value, since the handler outlives this call and runs when the updates
  // do.
  return std::make_shared<const std::function<void(runtime::AppState&, el::tx::Tx&)>>(
      [name](runtime::AppState& state, el::tx::Tx&) { state.as<Presses>().names.push_back(name); });
}

// Dereferences unchecked, so the text must be a valid shortcut.
Shortcut chord(std::string_view text) { return *Shortcut::from_str(text); }

// Runs the queued updates as the window host's drain does; how many ran a handler.
int run_updates(app::Shared& shared, runtime::AppState& state) {
  // An update returns false when its handler is gone, so the result can be lower than the number
  // of queued updates.
  int ran = 0;
  for (app::Update& u : shared.take_updates()) {
    // Each update gets a transaction of its own, so nothing one handler leaves there reaches the
    // next.
    el::tx::Tx tx;
    ran += u(state, tx) ? 1 : 0;
  }
  return ran;
}

// One bad declaration must not stop the ones after it: of six declarations three fail, and the
// other three can still be fired.
TEST(ShortcutService, FailedDeclarationsAreReportedAndTheRestRegister) {
  auto shared = std::make_shared<app::Shared>();
  auto& hub = shared->shortcuts;
  hub.declare("cmd+k", record("k"));
  // Duplicates are found by the parsed shortcut and not by spelling: "super+K" and "cmd+k" are the
  // same chord, and the first declaration keeps it.
  hub.declare("super+K", record("duplicate"));
  hub.declare("ctrl+nope", record("unparsable"));
  hub.declare("shift+a", record("no modifier"));
  hub.declare("f5", record("f5"));
  hub.declare("ctrl+alt+shift+x", record("x"));
  // Capturing starts after the declarations, so the expected lines are written while the window
  // attaches, which is when declarations are checked and registered.
  testing::internal::CaptureStderr();
  Guard guard = Guard::attach(
      shared, [] {}, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: shortcut is already registered\n"
            "quarl: invalid accelerator: ctrl+nope\n"
            "quarl: invalid accelerator: shift+a needs ⌘, ⌃ or ⌥\n");
  // The same failures are kept on the hub in declaration order, for code that does not read the
  // error stream.
  EXPECT_EQ(hub.errors(), (std::vector<ShortcutError>{
                              {Kind::AlreadyRegistered, {}},
                              ShortcutError::invalid_accelerator("ctrl+nope"),
                              ShortcutError::invalid_accelerator("shift+a needs ⌘, ⌃ or ⌥"),
                          }));
  EXPECT_EQ(hub.handlers()->size(), 3u);
  // Virtual registrations stay inside their engine.
  EXPECT_TRUE(shortcuts::service::native_registrations().empty());

  runtime::AppState state = runtime::AppState::of(Presses{});
  // "super+k" fires what was declared as "cmd+k", since the lookup also goes by the parsed chord.
  for (const char* text : {"super+k", "f5", "ctrl+alt+shift+x"}) {
    EXPECT_TRUE(hub.fire(chord(text))) << text;
  }
  // A declaration that was refused is as unknown to the engine as alt+k, which was never declared.
  EXPECT_EQ(hub.fire(chord("shift+a")).error().kind, Kind::UnknownRegistration);
  EXPECT_EQ(hub.fire(chord("alt+k")).error().kind, Kind::UnknownRegistration);
  EXPECT_TRUE(state.as<Presses>().names.empty());  // nothing runs before the drain
  guard.drain();
  // Firing only queued the updates; the handlers run here, in the order of the presses.
  EXPECT_EQ(run_updates(*shared, state), 3);
  EXPECT_EQ(state.as<Presses>().names, (std::vector<std::string>{"k", "f5", "x"}));
}

TEST(ShortcutService, AllowWithoutModifier) {
  auto shared = std::make_shared<app::Shared>();
  // Set before the window attaches, because attaching applies the modifier rule. Without it
  // "shift+a" is refused, as in the test above.
  shared->shortcuts.set_allow_without_modifier(true);
  shared->shortcuts.declare("shift+a", record("a"));
  Guard guard = Guard::attach(
      shared, [] {}, true);
  EXPECT_TRUE(shared->shortcuts.errors().empty());
  EXPECT_TRUE(shared->shortcuts.fire(chord("shift+a")));
}

TEST(ShortcutService, TextIsInTheTransactionOnlyDuringTheCall) {
  // The map is used directly, with no hub, engine or window, so the id 7 is simply chosen here.
  shortcuts::service::HandlerMap handlers;
  std::optional<std::string> seen;
  // The handler copies the text out during the call, because it is gone from the transaction
  // afterwards.
  handlers.put(7, std::make_shared<const std::function<void(runtime::AppState&, el::tx::Tx&)>>(
                      [&](runtime::AppState&, el::tx::Tx& tx) { seen = tx.shortcut_text; }));
  runtime::AppState state = runtime::AppState::of(Presses{});
  el::tx::Tx tx;
  EXPECT_TRUE(shortcuts::service::run_handler(handlers, 7, std::string("typed"), state, tx));
  EXPECT_EQ(seen, "typed");
  // The text is cleared after the call, so a later handler given the same transaction cannot take
  // it for its own.
  EXPECT_EQ(tx.shortcut_text, std::nullopt);
  // A shortcut that ended meanwhile runs nothing.
  EXPECT_FALSE(shortcuts::service::run_handler(handlers, 8, std::string("x"), state, tx));
}

TEST(ShortcutService, FiringWithoutAWindowOrAfterItClosed) {
  auto shared = std::make_shared<app::Shared>();
  shared->shortcuts.declare("cmd+k", record("k"));
  // The shortcut is declared, but without a window the answer is that the application is not
  // running, and not that the shortcut is unknown.
  EXPECT_EQ(shared->shortcuts.fire(chord("cmd+k")).error().kind, Kind::AppNotRunning);
  {
    // The guard's scope stands for the life of the window; the closing brace below ends it.
    Guard guard = Guard::attach(
        shared, [] {}, true);
    EXPECT_TRUE(shared->shortcuts.fire(chord("cmd+k")));
  }
  // The end of the last guard removes the handlers too, so firing fails just as it did before the
  // first window.
  EXPECT_EQ(shared->shortcuts.fire(chord("cmd+k")).error().kind, Kind::AppNotRunning);
  EXPECT_EQ(shared->shortcuts.handlers()->size(), 0u);
  // The update queued before the close finds no handler.
  runtime::AppState state = runtime::AppState::of(Presses{});
  // A successful fire promises only that the press was queued. The update looks its handler up
  // when it runs, and by then the map is empty.
  EXPECT_EQ(run_updates(*shared, state), 0);
}

TEST(ShortcutService, APressAfterTheApplicationWentIsDropped) {
  auto shared = std::make_shared<app::Shared>();
  shared->shortcuts.declare("cmd+k", record("k"));
  Guard guard = Guard::attach(
      shared, [] {}, true);
  // Taken before the application goes, since the hub that hands it out is part of the application.
  const auto control = shared->shortcuts.control();
  // Gives up the test's pointer while the guard is still in scope, so the press below finds an
  // engine but no application.
  shared.reset();
  // The engine lives on with the guard; its press reaches no state.
  EXPECT_TRUE(
      control->invoke([](shortcuts::service::Engine& e) { return e.fire_chord(chord("cmd+k")); }));
}

TEST(ShortcutService, WindowsOfOneApplicationShareTheEngine) {
  auto shared = std::make_shared<app::Shared>();
  auto& hub = shared->shortcuts;
  hub.declare("cmd+k", record("k"));
  Guard first = Guard::attach(
      shared, [] {}, true);
  // A second window joins the engine that is already there. Registering the declarations again
  // would report cmd+k as already registered.
  Guard second = Guard::attach(
      shared, [] {}, true);
  EXPECT_TRUE(hub.errors().empty());
  EXPECT_EQ(hub.handlers()->size(), 1u);
  first = Guard();  // one window closes: the other keeps the shortcut
  EXPECT_EQ(hub.handlers()->size(), 1u);
  EXPECT_TRUE(hub.fire(chord("cmd+k")));
  runtime::AppState state = runtime::AppState::of(Presses{});
  second.drain();
  EXPECT_EQ(run_updates(*shared, state), 1);
  // With the last guard gone the engine stops, and only now are the handlers removed.
  second = Guard();
  EXPECT_EQ(hub.fire(chord("cmd+k")).error().kind, Kind::AppNotRunning);
  EXPECT_EQ(hub.handlers()->size(), 0u);
}

TEST(ShortcutService, ApplicationsHaveTheirOwnEngines) {
  auto one = std::make_shared<app::Shared>();
  auto two = std::make_shared<app::Shared>();
  // Each application has an owner value of its own even before a window attaches.
  EXPECT_NE(one->shortcuts.control()->owner(), two->shortcuts.control()->owner());
  one->shortcuts.declare("cmd+k", record("one"));
  // The same chord in two applications is no conflict, since duplicates are looked for within one
  // engine.
  two->shortcuts.declare("cmd+k", record("two"));
  Guard g1 = Guard::attach(
      one, [] {}, true);
  Guard g2 = Guard::attach(
      two, [] {}, true);
  EXPECT_TRUE(one->shortcuts.errors().empty());
  EXPECT_TRUE(two->shortcuts.errors().empty());
  // Fired on the thread that attached the window, the press is queued at once, so no drain is
  // needed before the updates are run.
  EXPECT_TRUE(two->shortcuts.fire(chord("cmd+k")));
  runtime::AppState s1 = runtime::AppState::of(Presses{});
  runtime::AppState s2 = runtime::AppState::of(Presses{});
  // The press stays with the application it was fired on: the other one has nothing queued.
  EXPECT_EQ(run_updates(*one, s1), 0);
  EXPECT_EQ(run_updates(*two, s2), 1);
  EXPECT_EQ(s2.as<Presses>().names, std::vector<std::string>{"two"});
}

TEST(ShortcutService, IdSpaceEndsBeforeTheLargestValue) {
  auto& next = shortcuts::service::NEXT_ID;
  // The counter is shared by the whole process. Without restoring it at the end, later tests could
  // not register anything.
  const auto saved = next.load();
  // Leaves exactly one id. Taking it moves the counter to 0xFFFFFFFF, where it stays: the next
  // call gives nothing and does not wrap round to 0.
  next.store(0xFFFFFFFEu);
  EXPECT_EQ(shortcuts::service::take_id(), 0xFFFFFFFEu);
  EXPECT_EQ(shortcuts::service::take_id(), std::nullopt);
  EXPECT_EQ(next.load(), 0xFFFFFFFFu);
  auto shared = std::make_shared<app::Shared>();
  shared->shortcuts.declare("cmd+k", record("k"));
  testing::internal::CaptureStderr();
  // With no id left the window still attaches, and the declaration fails with a reported error.
  Guard guard = Guard::attach(
      shared, [] {}, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: shortcut backend: shortcut id space exhausted\n");
  // No id above the saved value was handed out but the one dropped here.
  next.store(saved);
}

}  // namespace shortcuts_service_test
