/*
 * Checks the handles through which other code reaches a window and its app. Calls on AppHandle
 * leave requests in a Shared object and the take functions move them out, so the tests queue first
 * and then read what one take yields. WindowHandle holds its events until it is bound to a layer's
 * proxy, after which they go to the loop. The last tests treat App as a builder, whose overrides
 * and callbacks are stored until into_parts or take_callbacks is called.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/shared.h"
#include "el/tx.h"
#include "quarl_test/window/fake_window_layer.h"
#include "window/handle.h"

namespace {

using namespace quarl;
using app::Requests;
namespace wr = app::window_request;

TEST(AppHandles, RequestsReplaceAndClearAsTheyShould) {
  auto shared = std::make_shared<app::Shared>();
  app::AppHandle<int> handle(shared);

  // Both calls write the same window slot, so show() followed by hide() leaves only Hide to take.
  handle.show();
  handle.hide();
  Requests taken = shared->take_rest();
  ASSERT_TRUE(taken.window);
  EXPECT_EQ(*taken.window, app::WindowRequest(wr::Hide{}));

  // Set straight in the shared state to stand for an older minimize request. After focus() and
  // open() it must be gone, while the focus request survives next to Open.
  shared->requests.lock()->minimize = true;
  handle.focus();
  handle.open();
  taken = shared->take_rest();
  EXPECT_EQ(*taken.window, app::WindowRequest(wr::Open{}));
  EXPECT_TRUE(taken.focus);
  EXPECT_FALSE(taken.minimize);

  // A placement replaces an exact position that still waits, so of the two this take holds only
  // the placement.
  shared->requests.lock()->position = std::array<std::int32_t, 2>{3, 4};
  handle.place(windows::PlaceRequest::make(windows::screen::Main{}, windows::anchor::Fill{}));
  taken = shared->take_rest();
  EXPECT_FALSE(taken.position);
  EXPECT_TRUE(taken.place);
  EXPECT_FALSE(shared->window_pending());

  handle.wake();
  EXPECT_FALSE(shared->window_pending());  // a wake alone is no window work
  taken = shared->take_rest();
  EXPECT_TRUE(taken.wake_only);
  EXPECT_FALSE(taken.window);
}

TEST(AppHandles, WakerIsCalledOutsideTheLockAndConnectWakesOnce) {
  auto shared = std::make_shared<app::Shared>();
  app::AppHandle<int> handle(shared);
  handle.show();  // no waker yet: nothing happens, the request waits
  int wakes = 0;
  // A waker that reaches the shared state again must not deadlock.
  shared->connect([&] {
    ++wakes;
    (void)shared->window_pending();
    // Takes the request lock inside the waker; if the caller still held it while calling out, this
    // line would block.
    handle.shared()->requests.lock()->wake_only = true;
  });
  EXPECT_EQ(wakes, 1);
  handle.focus();
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(shared->window_pending());
}

TEST(AppHandles, UpdatesRunInOrderAndLateOnesWaitForTheNextDrain) {
  auto shared = std::make_shared<app::Shared>();
  app::AppHandle<std::vector<int>> handle(shared);
  handle.update([](std::vector<int>& s, el::tx::Tx&) { s.push_back(1); });
  // The false returned below becomes this update's own result, whereas a plain update reports
  // true.
  handle.update_if([&](std::vector<int>& s, el::tx::Tx&) {
    s.push_back(2);
    // Queued during the drain: runs in the next one.
    handle.update([](std::vector<int>& t, el::tx::Tx&) { t.push_back(3); });
    return false;
  });
  EXPECT_TRUE(shared->window_pending());

  runtime::AppState state = runtime::AppState::of(std::vector<int>{});
  el::tx::Tx tx;
  // Runs one drained batch against the same state and collects each update's result in order.
  auto run = [&](std::vector<app::Update> updates) {
    std::vector<bool> changed;
    for (auto& u : updates) changed.push_back(u(state, tx));
    return changed;
  };
  // The batch was moved out before it ran, so the update queued from inside it is absent: two
  // results and a state of 1, 2.
  EXPECT_EQ(run(shared->take_updates()), (std::vector<bool>{true, false}));
  EXPECT_EQ(state.as<std::vector<int>>(), (std::vector<int>{1, 2}));
  EXPECT_EQ(run(shared->take_updates()), (std::vector<bool>{true}));
  EXPECT_EQ(state.as<std::vector<int>>(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(shared->take_updates().empty());
}

TEST(AppHandles, TakeEmptiesEverythingAndTakePlaceOnlyThePlacement) {
  auto shared = std::make_shared<app::Shared>();
  app::AppHandle<int> handle(shared);
  handle.place(windows::PlaceRequest::make(windows::screen::Main{}, windows::anchor::Fill{}));
  handle.update([](int&, el::tx::Tx&) {});
  // The first call moves the placement out and the second finds none, yet the queued update stays
  // for take() below.
  EXPECT_TRUE(shared->take_place());
  EXPECT_FALSE(shared->take_place());
  handle.hide();
  Requests all = shared->take();
  EXPECT_EQ(all.updates.size(), 1u);
  EXPECT_TRUE(all.window);
  EXPECT_FALSE(shared->window_pending());
}

TEST(WindowHandles, EventsSentBeforeBindingArriveFirstInOrder) {
  quarl_test::FakeWindowLayer layer;
  ASSERT_TRUE(layer.create_loop({}));
  window::handle::WindowHandle handle("main");
  EXPECT_FALSE(handle.headless_pending());
  EXPECT_TRUE(handle.take_headless().empty());
  handle.send(window::WakeEvent::Kind::A11y);
  handle.send(window::WakeEvent::Kind::App);
  EXPECT_TRUE(handle.headless_pending());

  struct Recorder final : window::layer::Handler {
    std::vector<window::WakeEvent> events;
    void resumed(window::layer::ActiveLoop&) override {}
    void user_event(window::layer::ActiveLoop& loop, window::WakeEvent e) override {
      events.push_back(e);
      // Ends the run from inside the loop once the two early events and the later one are in.
      if (events.size() == 3) loop.exit();
    }
    void window_event(window::layer::ActiveLoop&, window::layer::WindowId,
                      const window::layer::WindowEvent&) override {}
    void about_to_wait(window::layer::ActiveLoop&) override {}
    void exiting(window::layer::ActiveLoop&) override {}
  } recorder;
  // Binding passes on the two held events and gives them window number 4, though they were sent
  // before that number was known.
  handle.bind(layer.proxy(), 4);
  EXPECT_FALSE(handle.headless_pending());
  handle.send(window::WakeEvent::Kind::App);
  layer.run(recorder);
  EXPECT_EQ(recorder.events,
            (std::vector<window::WakeEvent>{window::WakeEvent::a11y(4), window::WakeEvent::app(4),
                                            window::WakeEvent::app(4)}));
  // The loop is gone: the event is dropped, nothing breaks.
  handle.send(window::WakeEvent::Kind::App);
}

TEST(WindowHandles, HeadlessEventsAreForWindowZero) {
  window::handle::WindowHandle handle("k");
  handle.send(window::WakeEvent::Kind::App);
  handle.send(window::WakeEvent::Kind::A11y);
  EXPECT_EQ(handle.take_headless(), (std::vector<window::WakeEvent>{window::WakeEvent::app(0),
                                                                    window::WakeEvent::a11y(0)}));
  EXPECT_FALSE(handle.headless_pending());
  EXPECT_EQ(*handle.key(), "k");
}

TEST(WindowHandles, NativeWindowNumberIsPositiveAnd32Bit) {
  quarl_test::FakeWindow w(1, {});
  // The edges of the range: 0 and -3 give nothing, 4294967295 is the largest 32-bit value and
  // passes, 4294967296 is one too many.
  const std::pair<std::optional<std::int64_t>, std::optional<std::uint32_t>> cases[] = {
      {std::nullopt, std::nullopt}, {0, std::nullopt},
      {-3, std::nullopt},           {42, 42u},
      {4294967295LL, 4294967295u},  {4294967296LL, std::nullopt},
  };
  for (const auto& [number, want] : cases) {
    w.number_value = number;
    EXPECT_EQ(window::handle::native_window_number(w), want);
  }
}

TEST(AppObject, IntoPartsUsesTheInitOverrideAndDropsTheRest) {
  app::Definition<std::string> def;
  def.name = "demo";
  def.init = [] { return std::string("plain"); };
  auto plain = app::App<std::string>::make(def).into_parts(std::nullopt);
  EXPECT_EQ(plain.state, "plain");
  EXPECT_EQ(plain.definition.name, "demo");
  ASSERT_TRUE(plain.shared);
  EXPECT_FALSE(plain.shared->window_visible.load());

  // Would turn true if into_parts ran the playground callback.
  bool attached = false;
  // The override gets the scene passed to into_parts, so the state is "intro" and not the "plain"
  // that def.init returns.
  auto parts =
      app::App<std::string>::make(def)
          .init([](std::optional<std::string> scene) { return scene.value_or("none"); })
          .playground([&](runtime::Runtime&, const tooling::args::Args&, bool) { attached = true; })
          .into_parts("intro");
  EXPECT_EQ(parts.state, "intro");
  EXPECT_FALSE(attached);
}

TEST(AppObject, WindowFlagsAndCallbacksWaitForTheHost) {
  app::Definition<std::string> def;
  def.init = [] { return std::string("s"); };
  // Counts the holders of the on_created callback's capture: one reference here and one in the
  // callback make 2, and a fall to 1 shows the callback was destroyed.
  const auto token = std::make_shared<int>(0);
  auto app = app::App<std::string>::make(def)
                 .flags({.hide_on_close = true, .quiet_first_open = true})
                 .on_created([token](window::handle::WindowHandle&) {})
                 .on_close([](std::string& s, el::tx::Tx&) { s = "closed"; })
                 .on_reopen([](std::string&, bool visible) { return !visible; });
  EXPECT_EQ(app.window_flags(),
            (app::WindowFlags{.hide_on_close = true, .quiet_first_open = true}));
  EXPECT_TRUE(app.window_flags().open_at_start);
  std::string state;
  ASSERT_TRUE(app.reopen_hook());
  EXPECT_TRUE(app.reopen_hook()(state, false));
  EXPECT_EQ(token.use_count(), 2);
  // What the host did not take is dropped with the object.
  (void)std::move(app).into_parts(std::nullopt);
  EXPECT_EQ(token.use_count(), 1);

  auto taken = app::App<std::string>::make(def).on_ready([token](window::handle::WindowHandle&) {});
  const app::WindowCallbacks callbacks = taken.take_callbacks();
  EXPECT_TRUE(callbacks.on_ready);
  EXPECT_FALSE(callbacks.on_created);
  // take_callbacks moves the callbacks out, so a second call has nothing left.
  EXPECT_FALSE(taken.take_callbacks().on_ready);
}

}  // namespace
