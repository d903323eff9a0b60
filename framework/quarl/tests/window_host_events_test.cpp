// A window's events on the fake layer: each row an event sequence and the runtime state and host
// flags it leaves.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "el/drop.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "input/secure_input.h"
#include "live/source.h"
#include "platform/accent.h"
#include "platform/appkit/objc.h"
#include "platform/macos/drop.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/native.h"
#include "quarl_test/window/fake_window_layer.h"
#include "runtime/input/drop.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/action.h"
#include "runtime/state/drop.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/system_settings.h"
#include "runtime/state/window.h"
#include "window/declared.h"
#include "window/file_drop.h"
#include "window/host.h"

namespace drive = quarl_test::drive;

namespace window_host_events_test {

using namespace quarl;
using window::Host;
using Kind = window::layer::WindowEvent::Kind;

struct Pad {};

// The view is one empty element with no handlers, so what the tests see change comes from the
// window events and not from the app. The flags let a test start the same app as a launcher.
app::App<Pad> pad_app(app::WindowFlags flags = {}) {
  app::Definition<Pad> def;
  def.name = "Pad";
  def.size = {400, 300};
  def.init = [] { return Pad{}; };
  def.view = [](Pad&, const runtime::ViewContext&) { return el::El(); };
  return app::App<Pad>::make(std::move(def)).flags(flags);
}

// Leaves the other fields at their defaults; a test fills in those that its kind of event reads.
window::layer::WindowEvent event_of(Kind kind) {
  window::layer::WindowEvent e;
  e.kind = kind;
  return e;
}

// Starts hosts on a fake layer and feeds them events by hand, with no loop running. The member
// order matters: context is built from the layer's proxy and from overlays, so both must be
// declared before it, and the native scope comes first so that it outlives the rest.
struct EventsFixture : ::testing::Test {
  quarl_test::NativeScope native;
  quarl_test::FakeWindowLayer layer;
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  window::StartContext context{
      layer.proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), overlays, 0, false, true};

  template <class S>
  std::unique_ptr<Host> start(app::App<S> app, bool resume = true) {
    auto spec = windows::WindowSpec<S>::from_app("main", std::move(app));
    std::unique_ptr<window::AnyHost> any =
        window::start<S>(std::move(spec), std::nullopt, true, {}, context);
    // The host comes back behind its general interface. Ownership moves to the concrete type,
    // because the tests read and set its fields directly.
    std::unique_ptr<Host> host(dynamic_cast<Host*>(any.release()));
    // With resume false the host stays as it is before the loop has started it, which one test
    // needs.
    if (resume) host->resumed(layer);
    return host;
  }
  void send(Host& host, window::layer::WindowEvent e) {
    // Addresses the newest window in the layer, so when a test starts several hosts the event
    // carries the id of the last window made.
    host.window_event(layer, layer.windows.back()->id(), e);
  }
};

TEST_F(EventsFixture, AResizeToNoAreaQuietsTheWindowAndTheNextShowsItAgain) {
  auto host = start(pad_app());
  runtime::WindowState& rt = drive::of(*host->runtime);
  // Read before the host turns secure input on, since the check below is that the global value
  // returns to this one, whatever it was.
  const int off = input::secure_input::ENABLED.load();
  host->secure_input.set(true);
  // Put in place by hand, like settled below, so that the resize has something to undo.
  host->win->presented.emplace();
  host->settled = false;
  window::layer::WindowEvent zero = event_of(Kind::Resized);
  // One zero side is enough: 0 by 640 has no area although the height is positive.
  zero.size = {0, 640};
  send(*host, zero);
  EXPECT_EQ(input::secure_input::ENABLED.load(), off);
  EXPECT_FALSE(host->win->presented);
  EXPECT_TRUE(host->settled);
  EXPECT_FALSE(drive::live_wake(rt)->is_visible());

  // Cleared so that a dirty runtime further down can only come from the second resize. The redraw
  // count is noted for the same reason.
  drive::mark_dirty(rt, false);
  const int redraws = layer.windows.back()->redraws;
  window::layer::WindowEvent back = event_of(Kind::Resized);
  // The fake window kept its real size throughout, so this event brings back a size with an area.
  back.size = layer.windows.back()->size;
  send(*host, back);
  EXPECT_TRUE(drive::live_wake(rt)->is_visible());
  EXPECT_TRUE(drive::dirty(rt));
  EXPECT_GT(layer.windows.back()->redraws, redraws);
}

TEST_F(EventsFixture, AMoveChangesTheScaleOnlyBeyondTheEpsilon) {
  layer.kit_views = false;  // the screen origin from the layer's position
  auto host = start(pad_app());
  runtime::WindowState& rt = drive::of(*host->runtime);
  quarl_test::FakeWindow& w = *layer.windows.back();
  // Kept to show that a scale change within the epsilon leaves the viewport alone too.
  const std::array<float, 2> view = drive::viewport(rt);
  w.scale = 1 + 1e-7;  // the float next to 1: within the epsilon
  send(*host, event_of(Kind::Moved));
  EXPECT_EQ(drive::scale(rt), 1.0f);
  EXPECT_EQ(drive::viewport(rt), view);
  w.scale = 2;
  // A position in pixels. At scale 2 the window origin becomes 50, 30 in points, while the screen
  // origin keeps 100, 60.
  w.position = std::array<std::int32_t, 2>{100, 60};
  send(*host, event_of(Kind::Moved));
  EXPECT_EQ(drive::scale(rt), 2.0f);
  EXPECT_EQ(drive::viewport(rt),
            (std::array<float, 2>{float(w.size[0]) / 2, float(w.size[1]) / 2}));
  EXPECT_EQ(drive::window_origin(rt), (std::array<float, 2>{50, 30}));
  EXPECT_EQ(drive::screen_origin(rt), (std::array<std::int32_t, 2>{100, 60}));
}

TEST_F(EventsFixture, OcclusionResetsPacingButNotForALauncher) {
  for (const bool launcher : {false, true}) {
    SCOPED_TRACE(launcher ? "launcher" : "window");
    auto host = start(pad_app({.launcher = launcher}));
    window::Win& w = *host->win;
    // Gives each pacing field a value that differs from its reset state, so that a reset and a
    // skipped reset can be told apart.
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
    // A reset returns the backoff to 250 milliseconds; the launcher keeps the full second set
    // above.
    EXPECT_EQ(w.missed_backoff, launcher
                                    ? std::chrono::nanoseconds(std::chrono::seconds(1))
                                    : std::chrono::nanoseconds(std::chrono::milliseconds(250)));
    EXPECT_EQ(host->settled, !launcher);
    // The launcher was never marked covered, so there is no return to view to check.
    if (launcher) continue;
    // Clears the flag first, so that the dirty state below is the work of the event that ends the
    // occlusion.
    drive::mark_dirty(drive::of(*host->runtime), false);
    occluded.flag = false;
    send(*host, occluded);
    EXPECT_FALSE(w.covered);
    EXPECT_TRUE(drive::dirty(drive::of(*host->runtime)));  // it was covered: it shows again
    EXPECT_TRUE(drive::live_wake(drive::of(*host->runtime))->is_visible());
  }
}

TEST_F(EventsFixture, ConsecutiveFilesOfOneKindFormOneStep) {
  auto host = start(pad_app());
  // The layer reports one file per event, so the host has to gather the paths itself.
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
  // Only neighbours of the same kind merge. Seven events give four steps, and the hover of /d
  // stays apart from the first because a drop and a cancel lie between them.
  EXPECT_EQ(host->file_drop.steps,
            (std::deque<FileStep>{Hover{{"/a", "/b", "/c"}}, Drop{{"/a", "/b"}}, Cancel{},
                                  Hover{{"/d"}}}));
  // Before the loop waits they reach the runtime as file events, in order, at the runtime's last
  // pointer (the window tells none); the drop where its hover was; the cancel after a drop leaves
  // nothing.
  drive::drop_actions(drive::of(*host->runtime));
  drive::point_at(drive::of(*host->runtime), std::array<float, 2>{12, 34});
  (void)host->about_to_wait(layer);
  // The steps are handed over once; what is left to check sits in the runtime's action queue.
  EXPECT_TRUE(host->file_drop.steps.empty());
  using Phase = runtime::drop_dispatch::FilePhase;
  using Drags =
      std::vector<std::tuple<Phase, std::vector<std::string>, std::optional<std::array<float, 2>>>>;
  // Takes the queue as it reads it, so each call shows only the file drags queued since the one
  // before. Actions of other kinds are passed over.
  const auto drags = [&] {
    Drags out;
    for (const auto& queued : drive::take_actions(drive::of(*host->runtime)))
      if (const auto* d = std::get_if<runtime::action::kind::FileDrag>(&queued.action))
        out.emplace_back(d->event.phase, d->event.files, d->event.position);
    return out;
  };
  const std::array<float, 2> last{12, 34};
  EXPECT_EQ(drags(), (Drags{{Phase::Hover, {"/a", "/b", "/c"}, last},
                            {Phase::Drop, {"/a", "/b"}, last},
                            {Phase::Hover, {"/d"}, last}}));
  // The last step was a hover with no drop or cancel after it, so the drag still counts as over
  // the window.
  EXPECT_TRUE(host->drop_hovering);

  // While it hovers the pointer is sampled from the window: a new place aims elsewhere (the drag
  // leaves for nothing) and moves it; an unmoved pointer queues nothing.
  namespace appkit = platform::appkit;
  const appkit::Id view = layer.windows.back()->kit_view();
  view->put("bounds", appkit::Rect{{0, 0}, {400, 300}});
  // Kit coordinates grow upwards from the bottom: in a view 300 high, y 250 becomes 300 - 250 = 50
  // from the top. The x of 500 lies beyond the 400-wide view.
  layer.windows.back()->kit_window->put("mouseLocation", appkit::Point{500, 250});
  (void)host->about_to_wait(layer);
  EXPECT_EQ(host->drop_at, (std::array<float, 2>{500, 50}));
  EXPECT_TRUE(drags().empty());  // no aim before or after
  // The hover is still open in the runtime, so leaving queues one Leave, with no files and no
  // point.
  quarl::runtime::drag_files_leave(drive::of(*host->runtime));
  EXPECT_EQ(drags(), (Drags{{Phase::Leave, {}, std::nullopt}}));

  // Queues a step that is not handed over before the window hides. Hiding must drop it and end the
  // hover, or a later wait would still deliver it.
  window::layer::WindowEvent late = event_of(Kind::FileHovered);
  late.text = "/e";
  send(*host, late);
  host->hide();
  EXPECT_TRUE(host->file_drop.steps.empty());
  EXPECT_FALSE(host->drop_hovering);
}

// Files dragged onto the kit window's content view through its drag destination: each step
// reaches the runtime with its point before the loop waits, and the drop reaches the element.
struct DropPad {
  // Written only by the zone's drop handler, so paths found here show that the drop went all the
  // way to the element.
  std::vector<std::string> dropped;
};

app::App<DropPad> drop_pad_app() {
  app::Definition<DropPad> def;
  def.name = "DropPad";
  def.size = {400, 300};
  def.init = [] { return DropPad{}; };
  def.view = [](DropPad&, const runtime::ViewContext&) {
    el::drop::DropSpec spec;
    spec.on_drop = decltype(spec.on_drop)::make(
        [](states::States& st, const std::vector<std::string>& paths, el::tx::Tx&) {
          // The handler gets the state type-erased and has to cast it back to the app's own type.
          states::downcast<DropPad>(st).dropped = paths;
        });
    // The zone is the first child of the root and covers 200 by 100 points, so the points the test
    // uses, 50 and 60 from the top, fall inside it.
    el::El zone = el::El().key("zone").size(200, 100);
    zone.handlers_mut().make_mut().drop.emplace(std::move(spec));
    return el::El().key("root").child(std::move(zone));
  };
  return app::App<DropPad>::make(std::move(def));
}

TEST_F(EventsFixture, FilesDraggedOntoTheKitViewReachTheRuntimeWithTheirPoints) {
  namespace drop = platform::macos::drop;
  namespace appkit = platform::appkit;
  auto host = start(drop_pad_app());
  runtime::WindowState& rt = drive::of(*host->runtime);
  // Runs a frame first so that the zone is laid out; without it a drag has no element to find
  // under its point.
  quarl::runtime::frame_split(rt, 0, 1.0 / 60);
  const appkit::Id view = layer.windows.back()->kit_view();
  ASSERT_TRUE(view);
  // The view's class carries this prefix once it has been made a drag destination, so the
  // selectors sent below reach the drop code.
  EXPECT_TRUE(view->cls()->name().starts_with("QuarlDrops_"));
  view->put("bounds", appkit::Rect{{0, 0}, {400, 300}});
  // Plays one message of a drag session: two pasteboard items, each a file URL, at a point in kit
  // coordinates with y counted from the bottom.
  const auto drag = [&view](const char* selector, appkit::Point at) {
    drop::Dragging d{{{{"public.file-url"}, {{"public.file-url", "file:///x/a.txt"}}, {}},
                      {{"public.file-url"}, {{"public.file-url", "file:///x/b.txt"}}, {}}},
                     {},
                     drop::kCopy,
                     at};
    return appkit::send(view, selector, {drop::dragging_info(std::move(d))});
  };
  drive::drop_actions(rt);
  // With bounds 300 high, y 250 is 50 from the top and y 240 is 60, which are the points expected
  // for the hover and the drop.
  drag("draggingEntered:", {20, 250});
  drag("draggingUpdated:", {30, 240});
  drag("performDragOperation:", {30, 240});
  (void)host->about_to_wait(layer);
  using Phase = runtime::drop_dispatch::FilePhase;
  const std::vector<std::string> paths{"/x/a.txt", "/x/b.txt"};
  std::vector<std::tuple<Phase, std::vector<std::string>, std::optional<std::array<float, 2>>>>
      drags;
  for (const auto& queued : drive::queued_actions(rt))
    if (const auto* d = std::get_if<runtime::action::kind::FileDrag>(&queued.action))
      drags.emplace_back(d->event.phase, d->event.files, d->event.position);
  // The move stays over the same zone, which has no move handler: nothing is queued for it.
  EXPECT_EQ(drags,
            (std::vector<
                std::tuple<Phase, std::vector<std::string>, std::optional<std::array<float, 2>>>>{
                {Phase::Hover, paths, std::array<float, 2>{20, 50}},
                {Phase::Drop, paths, std::array<float, 2>{30, 60}}}));
  // The drop is only queued so far; this frame runs the queue and with it the element's on_drop.
  quarl::runtime::frame_split(rt, 0, 1.0 / 60);
  EXPECT_EQ(drive::app<DropPad>(rt).dropped, paths);

  // A hidden window takes the steps and lets them go.
  host->hide();
  drive::drop_actions(rt);
  drag("draggingEntered:", {20, 250});
  (void)host->about_to_wait(layer);
  // The steps were taken from the view even though the window is hidden, so they cannot pile up
  // and arrive when it shows again.
  EXPECT_TRUE(drop::take(view).empty());
  for (const auto& queued : drive::queued_actions(rt))
    EXPECT_FALSE(std::holds_alternative<runtime::action::kind::FileDrag>(queued.action));
  EXPECT_FALSE(host->drop_at);
  // DESTS is keyed by the view's address and is not owned by the fixture, so the entry is removed
  // here before the view goes away.
  drop::DESTS.erase(view.get());
}

TEST_F(EventsFixture, APrimaryPressReportsTheModifiersHeld) {
  auto host = start(pad_app());
  runtime::WindowState& rt = drive::of(*host->runtime);
  drive::drop_actions(rt);
  // Held modifiers are state of the host, not part of the press event, so they are set before the
  // press is sent.
  host->modifiers = window::layer::modifier::kShift | window::layer::modifier::kOption;
  window::layer::WindowEvent moved = event_of(Kind::CursorMoved);
  // The pointer is moved to the place of the press first, as a real window would report it.
  moved.position = {20, 30};
  send(*host, moved);
  window::layer::WindowEvent press = event_of(Kind::MouseInput);
  press.flag = true;
  press.position = {20, 30};
  send(*host, press);
  // Shift and Option fill the first and third slots; the other three stay 0.
  EXPECT_EQ(drive::modifiers(rt), (std::array<std::uint8_t, 5>{1, 0, 1, 0, 0}));
  std::size_t observed = 0;
  for (const auto& queued : drive::queued_actions(rt))
    if (const auto* p = std::get_if<runtime::action::kind::Physical>(&queued.action))
      observed += p->observation.kind() == runtime::physical_dispatch::Observation::kModifiers;
  EXPECT_EQ(observed, 1u);
}

// A titled kit window whose content runs under a 28-point band: a double press on empty space in
// the band zooms the window, one below it does not.
TEST_F(EventsFixture, ADoublePressInTheNativeTitleBarBandZooms) {
  namespace appkit = platform::appkit;
  auto host = start(pad_app());
  quarl_test::FakeWindow& w = *layer.windows.back();
  w.kit_view();
  w.kit_window->put("styleMask", std::int64_t{1 | 1 << 15});
  // The band is what the frame has above the layout rectangle: 328 - 300 = 28 points.
  w.kit_window->put("frame", appkit::Rect{{0, 0}, {400, 328}});
  w.kit_window->put("contentLayoutRect", appkit::Rect{{0, 0}, {400, 300}});
  // Sends press and release twice at one spot with nothing in between, so the second press counts
  // as a double.
  const auto press_twice = [&](float y) {
    window::layer::WindowEvent moved = event_of(Kind::CursorMoved);
    moved.position = {50, y};
    send(*host, moved);
    for (int i = 0; i < 2; ++i) {
      window::layer::WindowEvent e = event_of(Kind::MouseInput);
      e.position = {50, y};
      e.flag = true;
      send(*host, e);
      e.flag = false;
      send(*host, e);
    }
  };
  // The press below the band goes first, because maximized must still be false when it is checked;
  // y 40 lies under the 28 points and y 10 within them.
  press_twice(40);
  EXPECT_EQ(drive::titlebar_height(drive::of(*host->runtime)), 28);
  EXPECT_FALSE(w.maximized);
  press_twice(10);
  EXPECT_TRUE(w.maximized);
}

TEST_F(EventsFixture, ARedrawRequestRefreshesTheAccentFirst) {
  auto host = start(pad_app());
  runtime::WindowState& rt = drive::of(*host->runtime);
  const std::array<float, 16> kept = drive::accent(rt);
  std::array<float, 16> changed = kept;
  // NaN compares unequal even to itself, so this accent differs from whatever the redraw reads,
  // and the refresh has to replace it.
  changed[5] = std::numeric_limits<float>::quiet_NaN();
  drive::settings(rt, {.accent = changed});
  drive::mark_dirty(rt, false);
  send(*host, event_of(Kind::RedrawRequested));
  EXPECT_EQ(drive::accent(rt), kept);
  EXPECT_TRUE(drive::dirty(rt));

  // The scroll-bar style read again; nothing changed leaves the changed flag alone.
  const runtime::system_settings::ScrollBarHost bars = drive::scroll_bars(rt);
  // The opposite of the current style, so the redraw must find a difference and put the real value
  // back.
  drive::settings(rt, {.scroll_bars_overlay = !bars.overlay});
  drive::mark_dirty(rt, false);
  send(*host, event_of(Kind::RedrawRequested));
  EXPECT_EQ(drive::scroll_bars(rt).overlay, bars.overlay);
  EXPECT_TRUE(drive::dirty(rt));
  // The two values now agree with the system, so this last redraw must leave the flag cleared.
  drive::mark_dirty(rt, false);
  send(*host, event_of(Kind::RedrawRequested));
  EXPECT_FALSE(drive::dirty(rt));
}

TEST_F(EventsFixture, FocusOfALauncherNotRevealedAndEventsBeforeResumeChangeNothing) {
  auto launcher = start(pad_app({.launcher = true}));
  window::layer::WindowEvent focus = event_of(Kind::Focused);
  focus.flag = true;
  send(*launcher, focus);
  EXPECT_FALSE(drive::window_focused(drive::of(*launcher->runtime)));
  // The same event is sent again with only this flag changed, which shows that the reveal alone
  // decides whether focus counts.
  launcher->win->first_frame.revealed = true;
  send(*launcher, focus);
  EXPECT_EQ(drive::window_focused(drive::of(*launcher->runtime)), true);

  auto early = start(pad_app(), false);
  // Leaves a request in the shared state. The host has no window yet, so the wake must not consume
  // it; it is still pending afterwards for when the host resumes.
  app::AppHandle<Pad>(early->shared).focus();
  early->user_event(layer, window::WakeEvent::app(0));
  EXPECT_TRUE(early->shared->window_pending());
}

// A 30-point title-bar strip over a pad that takes every button, the wheel, gestures and the
// secondary press.
app::App<Pad> board_app() {
  app::Definition<Pad> def;
  def.name = "Board";
  def.size = {400, 300};
  def.init = [] { return Pad{}; };
  def.view = [](Pad&, const runtime::ViewContext&) {
    namespace hs = el::handler_set;
    el::El pad = el::El()
                     .key("pad")
                     .size(200, 100)
                     .on_press([](Pad&) {})
                     .accept_buttons(hs::kMiddleButton | hs::kBackButton | hs::kForwardButton |
                                     hs::kOtherButton)
                     .on_wheel([](Pad&, const hs::WheelEvent&, el::tx::Tx&) { return true; });
    // Returns true and is shared by the three gesture handlers.
    const auto take = [](Pad&, const hs::GestureEvent&, el::tx::Tx&) { return true; };
    pad = std::move(pad).on_magnify(take).on_rotate(take).on_smart_magnify(take);
    pad.handlers_mut().make_mut().on_secondary_press =
        hs::PositionFn::make([](states::States&, std::array<float, 4>, el::tx::Tx&) {});
    // The column stacks the bar over the pad: the bar takes y 0 to 30 and the pad y 30 to 130
    // across x 0 to 200. So the point 100, 15 hits the bar and 100, 80 the pad.
    el::El root;
    root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
    return std::move(root)
        .key("root")
        .child(el::El().key("bar").h(30).w_full().titlebar_region())
        .child(std::move(pad));
  };
  return app::App<Pad>::make(std::move(def));
}

// The runtime's queued pointer actions, one line each.
std::vector<std::string> pointer_actions(const runtime::WindowState& rt) {
  namespace kind = runtime::action::kind;
  std::vector<std::string> out;
  // Walks the queue without emptying it. Actions other than these four kinds give no line, so the
  // expected lists hold pointer work only.
  for (const auto& queued : drive::queued_actions(rt)) {
    if (const auto* p = std::get_if<kind::Press>(&queued.action)) {
      out.push_back(fmt::format("press {} {}", std::to_underlying(p->button), p->code));
    } else if (const auto* s = std::get_if<kind::SecondaryPress>(&queued.action)) {
      // The last two of the four values are the pointer's place in the window; a press at 100, 80
      // prints as "secondary 100 80".
      out.push_back(fmt::format("secondary {} {}", s->position[2], s->position[3]));
    } else if (const auto* w = std::get_if<kind::Wheel>(&queued.action)) {
      out.push_back(fmt::format("wheel {} {} at {} {} phase {} {}", w->event.delta[0],
                                w->event.delta[1], w->event.point[0], w->event.point[1],
                                w->event.phase, w->event.lines ? "lines" : "precise"));
    } else if (const auto* g = std::get_if<kind::Gesture>(&queued.action)) {
      out.push_back(
          fmt::format("gesture {} {} at {} {} phase {}", g->kind, g->amount, g->x, g->y, g->phase));
    }
  }
  return out;
}

TEST_F(EventsFixture, PointerButtonsWheelAndGesturesReachTheRuntime) {
  using window::layer::MouseButton;
  namespace modifier = window::layer::modifier;
  // One step: an event, or a change of the held modifiers.
  struct Step {
    Kind kind = Kind::CursorMoved;
    // Also carries the wheel's amounts, since a wheel event brings its delta in this field.
    std::array<double, 2> position{};
    bool flag = false;
    MouseButton button = MouseButton::Left;
    std::uint16_t number = 0;
    std::uint8_t phase = 1;
    bool lines = false;
    double delta = 0;
    // When set, the step sends no event and only changes the modifiers the host holds.
    std::optional<std::uint32_t> mods;
  };
  const auto move = [](double x, double y) { return Step{.position = {x, y}}; };
  const auto button = [](MouseButton b, bool down, std::uint16_t number = 0) {
    return Step{.kind = Kind::MouseInput, .flag = down, .button = b, .number = number};
  };
  const auto mods = [](std::uint32_t bits) { return Step{.mods = bits}; };
  const auto wheel = [](double dx, double dy, bool lines, std::uint8_t phase = 1) {
    return Step{.kind = Kind::MouseWheel, .position = {dx, dy}, .phase = phase, .lines = lines};
  };
  const auto gesture = [](Kind kind, double delta, std::uint8_t phase) {
    return Step{.kind = kind, .phase = phase, .delta = delta};
  };
  // The step list goes in; the queued actions, the host's Control flag and the window's drag count
  // and zoom state are what it must leave.
  struct Row {
    const char* name;
    double scale;
    std::vector<Step> steps;
    std::vector<std::string> actions;
    bool ctrl_click = false;
    int drags = 0;
    bool maximized = false;
  };
  const MouseButton left = MouseButton::Left;
  // Some amounts are converted: 3 lines at 40 points each give 120, and 30 pixels at scale 2 give
  // 15 points. Phase 3, cancelled, arrives as 2. A Control press queues nothing until its release,
  // so the row that ends while it is held expects only the flag. In the double-click row the first
  // press already counts as a drag and the second zooms.
  const std::vector<Row> rows = {
      {"a click on the pad is its press",
       1,
       {move(100, 80), button(left, true), button(left, false)},
       {"press 0 0"}},
      {"Control with the left button is a secondary press",
       1,
       {move(100, 80), mods(modifier::kControl), button(left, true)},
       {},
       true},
      {"its release follows it with Control let go first",
       1,
       {move(100, 80), mods(modifier::kControl), button(left, true), mods(0), button(left, false)},
       {"secondary 100 80"}},
      {"the right button",
       1,
       {move(100, 80), button(MouseButton::Right, true), button(MouseButton::Right, false)},
       {"secondary 100 80"}},
      {"middle, back, forward and other buttons are kinds 2 to 5",
       1,
       {move(100, 80), button(MouseButton::Middle, true), button(MouseButton::Middle, false),
        button(MouseButton::Back, true), button(MouseButton::Back, false),
        button(MouseButton::Forward, true), button(MouseButton::Forward, false),
        button(MouseButton::Other, true, 9), button(MouseButton::Other, false, 9)},
       {"press 2 0", "press 3 0", "press 4 0", "press 5 9"}},
      {"buttons without a pointer only note Control",
       1,
       {mods(modifier::kControl), button(left, true), button(MouseButton::Middle, true)},
       {},
       true},
      {"marker 0 drags the window", 1, {move(100, 15), button(left, true)}, {}, false, 1},
      {"marker 1 runs the double-click action",
       1,
       {move(100, 15), button(left, true), button(left, false), button(left, true)},
       {},
       false,
       1,
       true},
      {"marker 2 does nothing", 1, {move(100, 80), button(left, true)}, {}},
      {"three wheel lines are 120 points",
       1,
       {move(100, 80), wheel(0, -3, true)},
       {"wheel 0 -120 at 100 80 phase 1 lines"}},
      {"30 pixels at scale 2 are 15 points, precise",
       2,
       {move(200, 160), wheel(0, -30, false)},
       {"wheel 0 -15 at 100 80 phase 1 precise"}},
      {"a cancelled wheel phase is 2",
       1,
       {move(100, 80), wheel(0, 10, false, 0), wheel(0, 10, false, 3)},
       {"wheel 0 10 at 100 80 phase 0 precise", "wheel 0 10 at 100 80 phase 2 precise"}},
      {"pinch, rotation and double tap at the pointer; cancelled is 2",
       1,
       {move(100, 80), gesture(Kind::Pinch, 0.5, 3), gesture(Kind::Rotation, 12, 0),
        gesture(Kind::DoubleTap, 0, 1)},
       {"gesture 0 0.5 at 100 80 phase 2", "gesture 1 12 at 100 80 phase 0",
        "gesture 2 0 at 100 80 phase 0"}},
      {"gestures without a pointer do nothing",
       1,
       {gesture(Kind::Pinch, 0.5, 1), gesture(Kind::Rotation, 1, 1),
        gesture(Kind::DoubleTap, 0, 1)},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops the window of the row before, so that the layer holds just the one made next.
    layer.windows.clear();
    auto host = start(board_app());
    quarl_test::FakeWindow& w = *layer.windows.back();
    runtime::WindowState& rt = drive::of(*host->runtime);
    w.scale = row.scale;
    // The window's own scale and the event must agree, so the event is sent only when the row
    // leaves scale 1.
    if (row.scale != 1) {
      window::layer::WindowEvent scaled = event_of(Kind::ScaleFactorChanged);
      scaled.scale = row.scale;
      send(*host, scaled);
    }
    quarl::runtime::frame_split(rt, 0, 1.0 / 60);  // lays out and draws the hit list
    ASSERT_TRUE(drive::node(rt, "pad"));
    // Start-up and the first frame may queue actions of their own; only those caused by the steps
    // should be compared.
    drive::drop_actions(rt);
    for (const Step& step : row.steps) {
      if (step.mods) {
        // Assigned directly, so a row can let go of Control between a press and its release.
        host->modifiers = *step.mods;
        continue;
      }
      window::layer::WindowEvent e = event_of(step.kind);
      e.position = step.position;
      e.flag = step.flag;
      e.button = step.button;
      e.button_number = step.number;
      e.phase = step.phase;
      e.lines = step.lines;
      e.delta = step.delta;
      send(*host, e);
    }
    EXPECT_EQ(pointer_actions(rt), row.actions);
    EXPECT_EQ(host->ctrl_click, row.ctrl_click);
    EXPECT_EQ(w.drags, row.drags);
    EXPECT_EQ(w.maximized, row.maximized);
  }
}

TEST_F(EventsFixture, AWheelWithoutAPointerOnlyOpensAndClosesTheGesture) {
  auto host = start(board_app());
  runtime::WindowState& rt = drive::of(*host->runtime);
  // Without this the test would prove nothing: a known pointer would send the wheel down the
  // normal path.
  ASSERT_FALSE(drive::pointer(rt));
  window::layer::WindowEvent e = event_of(Kind::MouseWheel);
  e.position = {0, -30};
  // The clock reads 1, 2 and 3 for the three events, so a stored time tells which event wrote it.
  drive::set_clock(rt, 1);
  e.phase = 0;
  send(*host, e);
  EXPECT_EQ(drive::wheel_lock(rt).began_at, 1.0);
  // Noted to show that the later phases belong to the gesture opened here and do not start
  // another.
  const std::uint64_t gesture = drive::wheel_lock(rt).gesture;
  drive::set_clock(rt, 2);
  e.phase = 1;
  // The middle event neither reopens nor ends the gesture, yet it still asks for a redraw.
  const int redraws = layer.windows.back()->redraws;
  send(*host, e);
  EXPECT_EQ(drive::wheel_lock(rt).began_at, 1.0);
  EXPECT_FALSE(drive::wheel_lock(rt).ended_at);
  EXPECT_GT(layer.windows.back()->redraws, redraws);
  drive::set_clock(rt, 3);
  e.phase = 2;
  send(*host, e);
  EXPECT_EQ(drive::wheel_lock(rt).ended_at, 3.0);
  EXPECT_EQ(drive::wheel_lock(rt).gesture, gesture);
  // With no point to aim at, none of the three events becomes a wheel action for an element.
  EXPECT_TRUE(pointer_actions(rt).empty());
}

}  // namespace window_host_events_test
