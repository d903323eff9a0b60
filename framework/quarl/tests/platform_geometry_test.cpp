// Window geometry on the kit's stand-in, whose screens are in bottom-left coordinates: the flip
// against the primary screen's height, the pointer's screen, every anchor, the rounded shape and
// its shadow refresh, and the traffic-light buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/present_time.h"
#include "platform/appkit/objc.h"
#include "platform/macos/geometry.h"
#include "platform/macos/traffic_lights.h"
#include "platform/macos/window_shape.h"
#include "window/placement.h"

namespace platform_geometry_test {

using namespace quarl::platform;
using appkit::as_id;
using appkit::as_int;
using appkit::as_rect;
using appkit::Id;
using appkit::Rect;
using appkit::send;
namespace w = quarl::windows;

// A primary screen of 1440 x 900 and a taller one of 1920 x 1200 above and to the right of it,
// and a window's content view.
struct GeometryKit {
  Id window, view;
  GeometryKit() {
    appkit::reset_kit();
    // The second number of each entry is the screen's identifier, by which placements choose it;
    // the first entry is the primary screen.
    appkit::kit().screens = {
        {Rect{{0, 0}, {1440, 900}}, 1},
        {Rect{{1440, 400}, {1920, 1200}}, 2},
    };
    // Spans y 70 to 875 of 900, so 25 points stay free at the top and 70 at the bottom. Flipped,
    // its y is 900 - 70 - 805 = 25.
    appkit::kit().visible_frames[1] = Rect{{0, 70}, {1440, 805}};
    window = appkit::make(appkit::class_named("NSWindow"));
    view = appkit::make(appkit::class_named("NSView"));
    // The geometry functions are handed the view and reach the window through it.
    send(window, "setContentView:", {view});
    window->put("frame", Rect{{100, 100}, {400, 300}});
  }
  ~GeometryKit() { appkit::reset_kit(); }
  // Counts frame changes sent as messages since the kit was reset. A frame stored with put is not
  // counted, so tests can set one up freely.
  long frame_sets() const {
    const auto& s = appkit::kit().sends;
    return std::count(s.begin(), s.end(), "setFrame:display:");
  }
};

TEST(WindowGeometry, FlipsAgainstThePrimaryHeightOnEveryScreen) {
  // The framework's y is 900 - kit y - height, whichever screen the window is on: 900 - 1300 - 250
  // = -650 for the third case, 900 - 850 - 100 = -50 for the last.
  struct Case {
    Rect kit;
    macos::Frame framework;
  };
  // H0 is 900 for both screens; the second one's windows reach negative framework y.
  for (const Case& c : {
           Case{{{100, 100}, {400, 300}}, {100, 500, 400, 300}},
           Case{{{0, 0}, {1440, 900}}, {0, 0, 1440, 900}},
           Case{{{1500, 1300}, {200, 250}}, {1500, -650, 200, 250}},
           Case{{{-300, 850}, {300, 100}}, {-300, -50, 300, 100}},
       }) {
    // A new kit per case starts the count of frame changes again.
    GeometryKit k;
    k.window->put("frame", c.kit);
    k.window->put("backingScaleFactor", 2.0);
    const auto g = macos::window_geometry(k.view);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->frame, c.framework);
    EXPECT_EQ(g->visible, (macos::Frame{0, 25, 1440, 805}));  // the main screen's
    EXPECT_EQ(g->scale, 2.0f);
    // Back through the flip: the same kit frame, and nothing sent for it.
    k.window->put("frame", Rect{});
    // The stored frame was zeroed just before, so the match below can only come from this call.
    macos::set_window_frame(k.view, c.framework);
    EXPECT_EQ(as_rect(send(k.window, "frame")), c.kit);
    // Setting the frame the window already has must send no message, which the unchanged count
    // shows.
    const long sets = k.frame_sets();
    macos::set_window_frame(k.view, c.framework);
    EXPECT_EQ(k.frame_sets(), sets);
  }
}

TEST(WindowGeometry, TheWindowsScreenGivesTheVisibleFrame) {
  GeometryKit k;
  k.window->put("screen", appkit::screens()[1]);
  // The second screen has no visible frame of its own set, so its full frame is used: y is 900 -
  // 400 - 1200 = -700.
  EXPECT_EQ(macos::window_geometry(k.view)->visible, (macos::Frame{1440, -700, 1920, 1200}));
}

TEST(WindowGeometry, NothingWithoutScreensWindowOrMainThread) {
  GeometryKit k;
  EXPECT_FALSE(macos::window_geometry(Id{}));
  // This view was never put in a window.
  EXPECT_FALSE(macos::content_origin(appkit::make(appkit::class_named("NSView"))));
  appkit::kit().main_thread = false;
  EXPECT_FALSE(macos::window_geometry(k.view));
  EXPECT_FALSE(macos::content_origin(k.view));
  // Off the main thread a frame change is dropped without a message, as the final count of 0
  // confirms.
  macos::set_window_frame(k.view, {0, 0, 1, 1});
  appkit::kit().main_thread = true;
  // The main thread is restored first, so the missing screens are the only reason left for
  // failing: without a primary height there is nothing to flip against.
  appkit::kit().screens.clear();
  EXPECT_FALSE(macos::window_geometry(k.view));
  macos::set_window_frame(k.view, {0, 0, 1, 1});
  EXPECT_EQ(k.frame_sets(), 0);
}

TEST(WindowGeometry, ContentOriginAndOuterSizeFollowTheTitleBar) {
  GeometryKit k;
  // Without a title bar the outer size equals the content size.
  EXPECT_EQ(macos::outer_size(k.view, 200, 100), (std::array<float, 2>{200, 100}));
  EXPECT_EQ(macos::content_origin(k.view), (std::array<float, 2>{100, 500}));
  k.window->put("styleMask", std::int64_t(1));  // titled: 28 points of title bar
  EXPECT_EQ(macos::outer_size(k.view, 200, 100), (std::array<float, 2>{200, 128}));
  // The window's frame has not changed, so the title bar pushes the content down: the window's top
  // at 900 - 100 - 300 = 500, plus 28.
  EXPECT_EQ(macos::content_origin(k.view), (std::array<float, 2>{100, 528}));
  EXPECT_FALSE(macos::outer_size(Id{}, 1, 1));
}

// The screen the pointer choice lands on, with a fill anchor so the rectangle is the screen.
TEST(WindowPlacement, ThePointersScreenIsHalfOpen) {
  // On x the left edge belongs to a screen and the right does not; on y, counted upwards, the top
  // belongs and the bottom does not. So (1440, 450) is on the second screen, while (700, 0) is on
  // neither and takes the fallback.
  struct Case {
    appkit::Point pointer;
    std::uint32_t screen;
  };
  // Primary (0, 0)-(1440, 900), second (1440, 400)-(3360, 1600); fallback identifier 2.
  for (const Case c : {
           Case{{0, 450}, 1},       // left edge in
           Case{{1439.5, 450}, 1},  //
           Case{{1440, 450}, 2},    // right edge: the next screen
           Case{{700, 900}, 1},     // top edge in
           Case{{700, 0}, 2},       // bottom edge out: the fallback
           Case{{1500, 400}, 2},    // the second's bottom edge is out too: fallback
           Case{{1500, 1600}, 2},   //
           Case{{-5, 450}, 2},      // nowhere: fallback
       }) {
    GeometryKit k;
    appkit::kit().mouse = c.pointer;
    macos::Placement p;
    p.display = macos::Placement::Display::Pointer;
    p.mode = macos::Placement::Mode::Fill;
    // The last argument is the identifier used when the pointer is on no screen.
    const auto r = macos::overlay_rect_on(macos::Placement::standard({10, 10}), p, 2u);
    ASSERT_TRUE(r);
    // Identifiers start at 1 and the list of screens at 0.
    EXPECT_EQ(*r, as_rect(send(appkit::screens()[c.screen - 1], "frame")))
        << c.pointer.x << "," << c.pointer.y;
  }
}

TEST(WindowPlacement, TheChoiceFallsBackToTheFirstScreen) {
  GeometryKit k;
  const Rect first{{0, 0}, {1440, 900}}, second{{1440, 400}, {1920, 1200}};
  struct Case {
    w::Screen screen;
    Rect expect;
  };
  for (const Case& c : {
           Case{w::screen::Id{2}, second},
           Case{w::screen::Monitor{2}, second},
           Case{w::screen::Monitor{9}, first},  // unplugged
           Case{w::screen::Id{9}, first},
           Case{w::screen::Main{}, first},
       }) {
    // Goes through the public request, so its translation into the kit's placement is tested along
    // with the choice of screen.
    const auto p =
        quarl::window::placement_of(w::PlaceRequest{c.screen, c.screen, w::anchor::Fill{}});
    // No fallback identifier is given, so an unknown screen ends at the first one. Fill ignores
    // the content size of 1 x 1.
    EXPECT_EQ(macos::overlay_rect_on(macos::Placement::standard({1, 1}), p, std::nullopt),
              c.expect);
  }
  appkit::kit().screens.clear();
  // With no screens at all there is no first one either, and the result is empty.
  EXPECT_FALSE(macos::overlay_rect_on(macos::Placement::standard({1, 1}), {}, std::nullopt));
}

TEST(WindowPlacement, EveryAnchorInThirtyTwoBitFloats) {
  using w::HAlign;
  using w::VSide;
  // Expected rectangles are exact, with no tolerance, so they must be computed in the same
  // precision and order as the code does it.
  struct Case {
    w::Anchor anchor;
    Rect expect;  // kit coordinates on the second screen (1440, 400, 1920, 1200)
  };
  // The window's content is 200.1 x 100; f32 arithmetic: (1920 - 200.1) * 0.5 = 859.95 in f32.
  const double half = double((1920.0f - 200.1f) * 0.5f);
  // The float nearest to 200.1 is about 200.100006, so the plain double 200.1 would not compare
  // equal. The variable does not hide the namespace w, because a name before :: is looked up only
  // among namespaces, types and templates.
  const double w = double(200.1f);
  // The screen's top is at 400 + 1200 = 1600. A top margin of 10 and a height of 100 put y at
  // 1490. The free rectangle has y 1600 - 40 - 300 = 1260, and its width of 0.25 is raised to 1.
  for (const Case& c : {
           // Edge: the first margin is the vertical one, the second the horizontal one.
           Case{w::anchor::Edge{HAlign::Start, VSide::Top, 20, 10},
                {{1440 + 20, 400 + 1200 - 110}, {w, 100}}},
           Case{w::anchor::Edge{HAlign::End, VSide::Top, 20, 10},
                {{1440 + double(1920.0f - 200.1f - 20.0f), 400 + 1200 - 110}, {w, 100}}},
           // Centred ignores the horizontal margin; from the bottom, 10 points above its edge.
           Case{w::anchor::Edge{HAlign::Centre, VSide::Bottom, 999, 10},
                {{1440 + half, 400 + 10}, {w, 100}}},
           Case{w::anchor::Rect{30, 40, 0.25f, 300}, {{1440 + 30, 400 + 1200 - 340}, {1, 300}}},
           Case{w::anchor::Fill{}, {{1440, 400}, {1920, 1200}}},
           Case{w::anchor::TopCentre{}, {{1440 + half, 400 + 1100}, {w, 100}}},
       }) {
    GeometryKit k;
    const w::PlaceRequest request{w::screen::Id{2}, w::screen::Id{2}, c.anchor};
    const auto r = macos::overlay_rect_on(macos::Placement::standard({200.1f, 100}),
                                          quarl::window::placement_of(request), std::nullopt);
    EXPECT_EQ(r, c.expect) << c.anchor.index();
    // Placing applies it once; the same placement again sends nothing.
    macos::place_window(k.view, quarl::window::placement_of(request), {200.1f, 100});
    EXPECT_EQ(as_rect(send(k.window, "frame")), c.expect);
    macos::place_window(k.view, quarl::window::placement_of(request), {200.1f, 100});
    // One message for two calls: the second finds the frame already in place.
    EXPECT_EQ(k.frame_sets(), 1);
  }
  // No anchor mode: the window's size, centred, from the top.
  GeometryKit k;
  // Margins of 50 are set to show that this mode ignores them. The width of 0 is raised to 1, so x
  // is 1440 + 959.5, and y is 1600 - 100 = 1500.
  macos::Placement none;
  none.display = macos::Placement::Display::Id;
  none.display_id = 2;
  none.mode = macos::Placement::Mode::None;
  none.a = none.b = 50;
  EXPECT_EQ(macos::overlay_rect_on(macos::Placement::standard({0, 100}), none, std::nullopt),
            (Rect{{1440 + double((1920.0f - 1.0f) * 0.5f), 400 + 1100}, {1, 100}}));
}

TEST(WindowState, OcclusionLiveResizeAndTheLayer) {
  GeometryKit k;
  // A window whose state has no visible bit counts as occluded, which is the case for a new one
  // here.
  EXPECT_TRUE(macos::window_occluded(k.view));
  // Bit 2 is the kit's visible flag. The other bit must not matter, so the state has to be tested
  // by mask and not by equality.
  k.window->put("occlusionState", std::int64_t(2 | 8192));
  EXPECT_FALSE(macos::window_occluded(k.view));
  EXPECT_FALSE(macos::in_live_resize(k.view));
  k.window->put("inLiveResize", true);
  EXPECT_TRUE(macos::in_live_resize(k.view));
  EXPECT_FALSE(macos::in_live_resize(Id{}));
  // A null view is not occluded, unlike a window with no state set.
  EXPECT_FALSE(macos::window_occluded(Id{}));

  quarl::gpu::Layer layer;
  EXPECT_FALSE(macos::surface_occluded(&layer));  // no delegate: no window to ask
  macos::pin_contents_top_left(&layer);
  EXPECT_EQ(layer.gravity, quarl::gpu::Layer::Gravity::top_left);
  EXPECT_EQ(layer.colour_space, quarl::gpu::Layer::ColourSpace::srgb);
  macos::present_with_transaction(&layer, true);
  EXPECT_TRUE(layer.presents_with_transaction);
  {
    // A covered window's layer, drawn as if shown: not occluded.
    auto shown = macos::PresumeShown::make(&layer);
    EXPECT_FALSE(macos::surface_occluded(&layer));
  }
  macos::show_without_focus(k.view);
  EXPECT_TRUE(appkit::as_bool(send(k.window, "isVisible")));
  EXPECT_FALSE(appkit::as_bool(send(k.window, "isKeyWindow")));
}

TEST(WindowState, ConfigureAppliesOnlyTheGivenOptions) {
  GeometryKit k;
  // Options left empty must leave the window's values as they were: sharing 1, read-only, and the
  // shadow on.
  macos::configure_window(k.view, {});
  EXPECT_EQ(as_int(send(k.window, "sharingType")), 1);
  EXPECT_TRUE(appkit::as_bool(send(k.window, "hasShadow")));
  macos::MacWindowOptions o;
  o.level = 3;
  o.shadow = false;
  o.collection_behavior = 0x40;
  o.private_sharing = true;
  macos::configure_window(k.view, o);
  EXPECT_EQ(as_int(send(k.window, "level")), 3);
  EXPECT_FALSE(appkit::as_bool(send(k.window, "hasShadow")));
  EXPECT_EQ(as_int(send(k.window, "collectionBehavior")), 0x40);
  // Sharing 0 is the kit's none, which keeps the window's contents from other processes.
  EXPECT_EQ(as_int(send(k.window, "sharingType")), 0);
  EXPECT_EQ(macos::screen_id(appkit::screens()[1]), 2u);
  // A screen object with no identifier gives 0, which no screen of this kit uses.
  EXPECT_EQ(macos::screen_id(appkit::make(appkit::class_named("NSScreen"))), 0u);
}

TEST(WindowShape, CornersOnlyForTransparentUndecoratedWindowsWithARadius) {
  // Rounding takes all three conditions at once: a transparent window, no decorations and a
  // radius. The last three cases each lack one.
  struct Case {
    bool transparent, undecorated;
    std::optional<double> radius;
    bool circular;
    bool rounded;
    std::string curve;
  };
  for (const Case& c : {
           Case{true, true, 10, false, true, "continuous"},
           Case{true, true, 12, true, true, "circular"},
           Case{false, true, 10, false, false, ""},
           Case{true, false, 10, false, false, ""},
           Case{true, true, std::nullopt, false, false, ""},
       }) {
    GeometryKit k;
    const Id layer = appkit::make(appkit::class_named("CALayer"));
    // The layer is stored by hand because the corners are set on the view's layer.
    k.view->put("layer", layer);
    macos::MacWindowOptions o;
    o.corner_radius = c.radius;
    o.circular_corners = c.circular;
    macos::window_shape::apply_corners(k.view, o, c.transparent, c.undecorated);
    // The radius is read only for rounded cases, so the case without one is never dereferenced.
    EXPECT_EQ(appkit::as_double(send(layer, "cornerRadius")), c.rounded ? *c.radius : 0);
    EXPECT_EQ(appkit::as_bool(send(layer, "masksToBounds")), c.rounded);
    EXPECT_EQ(appkit::as_string(send(layer, "cornerCurve")), c.curve);
    // Resampling follows transparency and not the corners: a decorated transparent window is not
    // rounded, yet still resamples.
    EXPECT_EQ(macos::window_shape::resamples(k.view, c.transparent), c.transparent);
  }
  GeometryKit k;
  k.window->put("hasShadow", false);
  // Without a shadow there is nothing to refresh, so even a transparent window does not resample.
  EXPECT_FALSE(macos::window_shape::resamples(k.view, true));
}

TEST(WindowShadow, InvalidatedOnlyOnceTheTargetFrameWasPresented) {
  using State = macos::window_shape::Shadow::State;
  GeometryKit k;
  auto log = std::make_shared<quarl::frame::present_time::metal::Log>();
  int wakes = 0;
  // Counts how often the main thread is woken; the counter is captured by reference and outlives
  // its use here.
  log->wake_main = [&wakes] { ++wakes; };
  // Without a view no shadow object is made.
  EXPECT_FALSE(macos::window_shape::Shadow::make(Id{}, log, true));
  // The last argument tells whether a refresh is wanted from the start; false begins idle, true,
  // used at the end, begins as requested.
  auto s = macos::window_shape::Shadow::make(k.view, log, false);
  ASSERT_TRUE(s);
  const auto invalidations = [&] { return as_int(k.window->get("shadowInvalidations")); };
  // One event with the log's numbers before it and the expected state after it. The steps share
  // one shadow, so each builds on the one before and their order cannot change.
  struct Step {
    const char* what;
    std::uint64_t next, latest;  // the log's latest-frame serial and presented count
    State state;
    std::uint64_t target;
    bool pending, wake;
    long invalidated;
    int woken;
  };
  // A redraw only asks. The next presented call fixes the target at the log's next serial, 5. With
  // 4 frames shown a turn keeps waiting; at 5 the main thread is woken once, and the following
  // turn invalidates the shadow and goes idle. Later serials do not move a target already set.
  for (const Step& step : {
           Step{"turn", 3, 3, State::idle, 0, false, false, 0, 0},
           Step{"redraw", 3, 3, State::requested, 0, true, true, 0, 0},
           Step{"turn", 3, 3, State::requested, 0, true, true, 0, 0},  // not presented yet
           Step{"presented", 5, 3, State::waiting, 5, true, true, 0, 0},
           Step{"turn", 5, 4, State::waiting, 5, true, true, 0, 0},
           Step{"presented", 6, 5, State::waiting, 5, true, true, 0, 1},
           Step{"turn", 6, 5, State::idle, 0, false, false, 1, 1},
           Step{"presented", 7, 6, State::idle, 0, false, false, 1, 1},
       }) {
    // The shadow reads these from the log during the call, so they are set first.
    log->next = step.next;
    log->latest = step.latest;
    const std::string what = step.what;
    bool pending = false;
    if (what == "turn") pending = s->turn();
    if (what == "redraw") s->redraw();
    if (what == "presented") s->presented();
    EXPECT_EQ(s->state(), step.state) << what;
    EXPECT_EQ(s->target(), step.target) << what;
    // Only a turn returns whether work is still pending, so the flag is not compared for the other
    // events.
    if (what == "turn") {
      EXPECT_EQ(pending, step.pending);
    }
    EXPECT_EQ(log->wake.load(), step.wake) << what;
    EXPECT_EQ(invalidations(), step.invalidated) << what;
    EXPECT_EQ(wakes, step.woken) << what;
  }
  // This is the serial of the last presented call, 7, and not the presented count, 6.
  EXPECT_EQ(s->last_presented(), 7u);
  auto now = macos::window_shape::Shadow::make(k.view, log, true);
  EXPECT_EQ(now->state(), State::requested);
  EXPECT_TRUE(log->wake.load());
}

// A window with the kit's title-bar views: a container of 500 x 28, a title-bar view in it, and
// the three buttons 20 points apart.
struct LightsKit : GeometryKit {
  // The kit links views to their parents weakly, so these members are what keeps the container and
  // the bar alive.
  Id container, bar, buttons[3];
  LightsKit() {
    container = appkit::make(appkit::class_named("NSView"));
    bar = appkit::make(appkit::class_named("NSView"));
    // Sits at the top of the window, 300 high: 300 - 28 = 272.
    container->put("frame", Rect{{0, 272}, {500, 28}});
    bar->put("superview", appkit::Weak{container});
    bar->put("window", appkit::Weak{window});
    container->put("window", appkit::Weak{window});
    for (int i = 0; i < 3; ++i) {
      buttons[i] = appkit::make(appkit::class_named("NSButton"));
      // Left edges at 7, 27 and 47. The spacing of 20 is what a placement has to preserve.
      buttons[i]->put("frame", Rect{{7.0 + 20 * i, 6}, {14, 16}});
      buttons[i]->put("superview", appkit::Weak{bar});
      // The window hands out its buttons by these keys; clearing one makes that button missing.
      window->put("button" + std::to_string(i), buttons[i]);
    }
  }
  std::vector<appkit::Point> origins() const {
    std::vector<appkit::Point> out;
    for (const Id& b : buttons) out.push_back(as_rect(b->get("frame")).origin);
    return out;
  }
};

TEST(TrafficLights, PlacedFromTheKitsOwnButtons) {
  LightsKit k;
  auto spot = macos::traffic_lights::Spot::make(k.view);
  ASSERT_TRUE(spot);
  // Only the first button's position is given; the others follow at the kit's spacing, at 40 and
  // 60.
  macos::traffic_lights::place(k.view, 20, 18);
  EXPECT_EQ(k.origins(), (std::vector<appkit::Point>{{20, 18}, {40, 18}, {60, 18}}));
  // 2y + the button's height, at the window's top.
  EXPECT_EQ(as_rect(k.container->get("frame")), (Rect{{0, 300 - 52}, {500, 52}}));
  // Placing also switches the class of both views, so that a later layout by the kit passes
  // through the framework.
  EXPECT_EQ(k.bar->cls()->name(), "QuarlTrafficLights_NSView");
  EXPECT_EQ(k.container->cls(), k.bar->cls());
  // The kit's own layout moves them back; the switched views put them where they were asked.
  k.buttons[0]->put("frame", Rect{{7, 6}, {14, 16}});
  send(k.bar, "layout");
  EXPECT_EQ(as_int(k.bar->get("layouts")), 1);  // the kit's layout still ran
  // The switched layout runs the kit's own first and then places the buttons again; in the other
  // order the kit would have the last word.
  EXPECT_EQ(k.origins()[0], (appkit::Point{20, 18}));
  EXPECT_TRUE(macos::traffic_lights::SPOTS.contains(k.window.get()));
  // The spot owns the window's entry in the table. Once it is gone, a layout leaves the button
  // where the kit put it.
  spot.reset();
  EXPECT_FALSE(macos::traffic_lights::SPOTS.contains(k.window.get()));
  k.buttons[0]->put("frame", Rect{{7, 6}, {14, 16}});
  send(k.bar, "layout");
  EXPECT_EQ(k.origins()[0], (appkit::Point{7, 6}));
}

TEST(TrafficLights, NoneInFullScreenUntilItEnds) {
  LightsKit k;
  auto spot = macos::traffic_lights::Spot::make(k.view);
  // 0x4000 is the kit's full-screen bit in the style mask.
  k.window->put("styleMask", std::int64_t(0x4000));
  macos::traffic_lights::place(k.view, 20, 18);
  EXPECT_EQ(k.origins(), (std::vector<appkit::Point>{{7, 6}, {27, 6}, {47, 6}}));
  k.window->put("styleMask", std::int64_t(0));
  // The same request works once the bit is cleared, so the ignored call did no lasting harm to the
  // spacing or the position.
  macos::traffic_lights::place(k.view, 20, 18);
  EXPECT_EQ(k.origins(), (std::vector<appkit::Point>{{20, 18}, {40, 18}, {60, 18}}));
}

TEST(TrafficLights, AWindowWithoutAButtonIsLeftAlone) {
  LightsKit k;
  auto spot = macos::traffic_lights::Spot::make(k.view);
  // An empty value removes the third button. The first must then stay put as well, and the bar
  // keeps its class: nothing is changed unless the set is complete.
  k.window->put("button2", appkit::Value{});
  macos::traffic_lights::place(k.view, 20, 18);
  EXPECT_EQ(k.origins()[0], (appkit::Point{7, 6}));
  EXPECT_EQ(k.bar->cls()->name(), "NSView");
}

}  // namespace platform_geometry_test
