// A window's events on the fake layer: each row an event sequence and the runtime state and host
// flags it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "el/el.h"
#include "input/secure_input.h"
#include "live/source.h"
#include "platform/accent.h"
#include "quarl_test/native.h"
#include "quarl_test/window/fake_window_layer.h"
#include "runtime/action.h"
#include "runtime/drop_dispatch.h"
#include "runtime/physical_dispatch.h"
#include "runtime/runtime.h"
#include "window/declared.h"
#include "window/file_drop.h"
#include "window/host.h"

namespace window_host_events_test {

using namespace quarl;
using window::Host;
using Kind = window::layer::WindowEvent::Kind;

struct Pad {};

app::App<Pad> pad_app(app::WindowFlags flags = {}) {
  app::Definition<Pad> def;
  def.name = "Pad";
  def.size = {400, 300};
  def.init = [] { return Pad{}; };
  def.view = [](Pad&, const runtime::ViewContext&) { return el::El(); };
  return app::App<Pad>::make(std::move(def)).flags(flags);
}

window::layer::WindowEvent event_of(Kind kind) {
  window::layer::WindowEvent e;
  e.kind = kind;
  return e;
}

struct EventsFixture : ::testing::Test {
  quarl_test::NativeScope native;
  quarl_test::FakeWindowLayer layer;
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  window::StartContext context{
      layer.proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), overlays, 0, false, true};

  std::unique_ptr<Host> start(app::App<Pad> app, bool resume = true) {
    auto spec = windows::WindowSpec<Pad>::from_app("main", std::move(app));
    std::unique_ptr<window::AnyHost> any =
        window::start<Pad>(std::move(spec), std::nullopt, true, {}, context);
    std::unique_ptr<Host> host(dynamic_cast<Host*>(any.release()));
    if (resume) host->resumed(layer);
    return host;
  }
  void send(Host& host, window::layer::WindowEvent e) {
    host.window_event(layer, layer.windows.back()->id(), e);
  }
};

TEST_F(EventsFixture, AResizeToNoAreaQuietsTheWindowAndTheNextShowsItAgain) {
  auto host = start(pad_app());
  runtime::Runtime& rt = *host->runtime;
  const int off = input::secure_input::ENABLED.load();
  host->secure_input.set(true);
  host->win->presented.emplace();
  host->settled = false;
  window::layer::WindowEvent zero = event_of(Kind::Resized);
  zero.size = {0, 640};
  send(*host, zero);
  EXPECT_EQ(input::secure_input::ENABLED.load(), off);
  EXPECT_FALSE(host->win->presented);
  EXPECT_TRUE(host->settled);
  EXPECT_FALSE(rt.live_wake->is_visible());

  rt.dirty = false;
  const int redraws = layer.windows.back()->redraws;
  window::layer::WindowEvent back = event_of(Kind::Resized);
  back.size = layer.windows.back()->size;
  send(*host, back);
  EXPECT_TRUE(rt.live_wake->is_visible());
  EXPECT_TRUE(rt.dirty);
  EXPECT_GT(layer.windows.back()->redraws, redraws);
}

TEST_F(EventsFixture, AMoveChangesTheScaleOnlyBeyondTheEpsilon) {
  layer.kit_views = false;  // the screen origin from the layer's position
  auto host = start(pad_app());
  runtime::Runtime& rt = *host->runtime;
  quarl_test::FakeWindow& w = *layer.windows.back();
  const std::array<float, 2> view = rt.viewport;
  w.scale = 1 + 1e-7;  // the float next to 1: within the epsilon
  send(*host, event_of(Kind::Moved));
  EXPECT_EQ(rt.scale, 1.0f);
  EXPECT_EQ(rt.viewport, view);
  w.scale = 2;
  w.position = std::array<std::int32_t, 2>{100, 60};
  send(*host, event_of(Kind::Moved));
  EXPECT_EQ(rt.scale, 2.0f);
  EXPECT_EQ(rt.viewport, (std::array<float, 2>{float(w.size[0]) / 2, float(w.size[1]) / 2}));
  EXPECT_EQ(rt.window_origin, (std::array<float, 2>{50, 30}));
  EXPECT_EQ(rt.screen_origin, (std::array<std::int32_t, 2>{100, 60}));
}

TEST_F(EventsFixture, OcclusionResetsPacingButNotForALauncher) {
  for (const bool launcher : {false, true}) {
    SCOPED_TRACE(launcher ? "launcher" : "window");
    auto host = start(pad_app({.launcher = launcher}));
    window::Win& w = *host->win;
    w.presume_shown = 2;
    w.retry_at = host->now();
    w.missed_backoff = std::chrono::seconds(1);
    w.presented.emplace();
    host->settled = false;
    window::layer::WindowEvent occluded = event_of(Kind::Occluded);
    occluded.flag = true;
    send(*host, occluded);
    EXPECT_EQ(w.presume_shown, launcher ? 2 : 0);
    EXPECT_EQ(w.covered, !launcher);
    EXPECT_EQ(w.retry_at.has_value(), launcher);
    EXPECT_EQ(w.missed_backoff, launcher
                                    ? std::chrono::nanoseconds(std::chrono::seconds(1))
                                    : std::chrono::nanoseconds(std::chrono::milliseconds(250)));
    EXPECT_EQ(host->settled, !launcher);
    if (launcher) continue;
    host->runtime->dirty = false;
    occluded.flag = false;
    send(*host, occluded);
    EXPECT_FALSE(w.covered);
    EXPECT_TRUE(host->runtime->dirty);  // it was covered: it shows again
    EXPECT_TRUE(host->runtime->live_wake->is_visible());
  }
}

TEST_F(EventsFixture, ConsecutiveFilesOfOneKindFormOneStep) {
  auto host = start(pad_app());
  for (const char* path : {"/a", "/b", "/c"}) {
    window::layer::WindowEvent e = event_of(Kind::FileHovered);
    e.text = path;
    send(*host, e);
  }
  for (const char* path : {"/a", "/b"}) {
    window::layer::WindowEvent e = event_of(Kind::FileDropped);
    e.text = path;
    send(*host, e);
  }
  send(*host, event_of(Kind::FileHoverCancelled));
  window::layer::WindowEvent again = event_of(Kind::FileHovered);
  again.text = "/d";
  send(*host, again);
  using namespace window::file_drop;
  EXPECT_EQ(host->file_drop.steps,
            (std::deque<FileStep>{Hover{{"/a", "/b", "/c"}}, Drop{{"/a", "/b"}}, Cancel{},
                                  Hover{{"/d"}}}));
  // Before the loop waits they reach the runtime as file drags, in order.
  (void)host->runtime->actions.take();
  host->runtime->pointer = std::array<float, 2>{12, 34};
  (void)host->about_to_wait(layer);
  EXPECT_TRUE(host->file_drop.steps.empty());
  std::vector<std::pair<runtime::drop_dispatch::FilePhase, std::vector<std::string>>> drags;
  for (const auto& queued : host->runtime->actions.entries())
    if (const auto* d = std::get_if<runtime::action::kind::FileDrag>(&queued.action)) {
      EXPECT_EQ(d->event.position, (std::array<float, 2>{12, 34}));
      drags.emplace_back(d->event.phase, d->event.files);
    }
  using Phase = runtime::drop_dispatch::FilePhase;
  EXPECT_EQ(drags, (std::vector<std::pair<Phase, std::vector<std::string>>>{
                       {Phase::Hover, {"/a", "/b", "/c"}},
                       {Phase::Drop, {"/a", "/b"}},
                       {Phase::Leave, {}},
                       {Phase::Hover, {"/d"}}}));
  EXPECT_TRUE(host->drop_hovering);

  window::layer::WindowEvent late = event_of(Kind::FileHovered);
  late.text = "/e";
  send(*host, late);
  host->hide();
  EXPECT_TRUE(host->file_drop.steps.empty());
  EXPECT_FALSE(host->drop_hovering);
}

TEST_F(EventsFixture, APrimaryPressReportsTheModifiersHeld) {
  auto host = start(pad_app());
  runtime::Runtime& rt = *host->runtime;
  (void)rt.actions.take();
  host->modifiers = window::layer::modifier::kShift | window::layer::modifier::kOption;
  window::layer::WindowEvent press = event_of(Kind::MouseInput);
  press.flag = true;
  press.position = {20, 30};
  send(*host, press);
  EXPECT_EQ(rt.modifiers, (std::array<std::uint8_t, 5>{1, 0, 1, 0, 0}));
  std::size_t observed = 0;
  for (const auto& queued : rt.actions.entries())
    if (const auto* p = std::get_if<runtime::action::kind::Physical>(&queued.action))
      observed += p->observation.kind() == runtime::physical_dispatch::Observation::kModifiers;
  EXPECT_EQ(observed, 1u);
}

TEST_F(EventsFixture, ARedrawRequestRefreshesTheAccentFirst) {
  auto host = start(pad_app());
  runtime::Runtime& rt = *host->runtime;
  const std::array<float, 16> kept = rt.system_accent;
  rt.system_accent[5] = std::numeric_limits<float>::quiet_NaN();
  rt.dirty = false;
  send(*host, event_of(Kind::RedrawRequested));
  EXPECT_EQ(rt.system_accent, kept);
}

TEST_F(EventsFixture, FocusOfALauncherNotRevealedAndEventsBeforeResumeChangeNothing) {
  auto launcher = start(pad_app({.launcher = true}));
  window::layer::WindowEvent focus = event_of(Kind::Focused);
  focus.flag = true;
  send(*launcher, focus);
  EXPECT_FALSE(launcher->runtime->window_focused);
  launcher->win->first_frame.revealed = true;
  send(*launcher, focus);
  EXPECT_EQ(launcher->runtime->window_focused, true);

  auto early = start(pad_app(), false);
  app::AppHandle<Pad>(early->shared).focus();
  early->user_event(layer, window::WakeEvent::app(0));
  EXPECT_TRUE(early->shared->window_pending());
}

}  // namespace window_host_events_test
