/*
 * Runs the window layer's chrome placement, frame animation and platform sync against fake windows
 * and a fake kit, so no real window is opened. The chrome tests set a style mask and button frames
 * on the fake kit window, call one chrome function, then read the result back from its return
 * value, the fake or the runtime state. The sync tests hand a set of facts, or a live headless
 * runtime, to the platform sync and check what the fake window recorded. The fake kit and the
 * secure-input backend are shared by the whole process, so tests that depend on them reset or
 * restore them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "clipboard/native.h"
#include "cursor/cursor.h"
#include "el/el.h"
#include "input/secure_input.h"
#include "platform/appkit/objc.h"
#include "quarl_motion/spring.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/native.h"
#include "quarl_test/window/fake_window_layer.h"
#include "runtime/paint/build.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"
#include "titlebar/titlebar_set.h"
#include "window/chrome.h"
#include "window/keys/route.h"
#include "window/platform_sync.h"
#include "window/win.h"
#include "windows/frame.h"

namespace drive = quarl_test::drive;

namespace window_chrome_test {

using namespace quarl;
using window::chrome::Placement;
using Kind = titlebar::TitleBar::Kind;
namespace appkit = platform::appkit;
using Point2 = std::array<float, 2>;

// AppKit's style mask bits for a titled window, a full-screen window and content that runs under
// the title bar. Tests combine them with a bitwise or, and most results below turn on having the
// first and third without the second.
constexpr std::int64_t kTitled = 1, kFullScreen = 1 << 14, kFullSize = 1 << 15;

// Without a kit side the window stands for a platform that has no AppKit view or buttons. Tests
// pass false to show that code copes without them, or when only focus, cursor and input matter.
std::shared_ptr<quarl_test::FakeWindow> fake_window(bool kit = true) {
  windows::Attributes a;
  a.size = {800, 600};
  auto w = std::make_shared<quarl_test::FakeWindow>(1, a);
  w->kit = kit;
  return w;
}

// The window's kit side with a style mask and standard buttons 20 points apart from x = 16; the
// zoom button's right edge is then 16 + 40 + 14 = 70.
appkit::Id kit_window(quarl_test::FakeWindow& w, std::int64_t mask, bool zoom_hidden = false) {
  // The returned view is dropped: the call comes first because kit_window is dereferenced on the
  // next line.
  w.kit_view();
  w.kit_window->put("styleMask", mask);
  for (std::int64_t i = 0; i < 3; ++i) {
    appkit::Id button = appkit::make(appkit::class_named("NSButton"));
    button->put("frame", appkit::Rect{{16.0 + 20.0 * double(i), 0}, {14, 14}});
    button->put("bounds", appkit::Rect{{0, 0}, {14, 14}});
    // Only the last button, the zoom button, can be hidden, and the property is left unset
    // otherwise. That makes the hidden case differ from the plain one in a single value.
    if (i == 2 && zoom_hidden) button->put("hidden", true);
    w.kit_window->put("button" + std::to_string(i), button);
  }
  return w.kit_window;
}

// Three sources compete for the place of the buttons: the window's option, the title bar the
// window requested and the set the view declared. The table feeds one combination per row, and the
// result is compared whole, so both flags are checked along with the point.
TEST(WindowChrome, FrameChromeTable) {
  const titlebar::TitleBar standard40{Kind::Standard, {0, 0}, 40};
  const Placement option{.traffic_lights = Point2{30, 9}};
  struct Case {
    std::string name;
    Placement option;
    std::optional<titlebar::TitleBar> request;
    titlebar::TitlebarSet set;
    Placement want;
  };
  // A standard bar centres 14-point buttons: height 40 gives (40 - 14) / 2 = 13, height 52 gives
  // 19, and 29 gives 7.5, which rounds to 8. Height 10 would give -2 and is held at 0. The first
  // row shows that without a request even a declared height and bar are ignored, and that a
  // positioned bar replaces the point outright, with no centring, is shown further down.
  const std::vector<Case> cases = {
      {"no request keeps the option", option, std::nullopt,
       titlebar::TitlebarSet{.height = 60, .bar = titlebar::TitleBar{Kind::Positioned, {1, 2}, 9}},
       option},
      {"height 40 centres the buttons", {}, standard40, {}, {Point2{16, 13}, true, true}},
      {"height 10 clamps at 0",
       {},
       titlebar::TitleBar{Kind::Standard, {}, 10},
       {},
       {Point2{16, 0}, true, true}},
      {"height 29 rounds half away from zero",
       {},
       titlebar::TitleBar{Kind::Standard, {}, 29},
       {},
       {Point2{16, 8}, true, true}},
      {"kind 0 takes the option's place", option, standard40, {}, {Point2{30, 9}, true, true}},
      {"kind 1 takes the request's place",
       option,
       titlebar::TitleBar{Kind::Positioned, {12, 5}, 40},
       {},
       {Point2{12, 5}, true, true}},
      {"the view's bar wins",
       {},
       standard40,
       titlebar::TitlebarSet{.bar = titlebar::TitleBar{Kind::Positioned, {7, 3}, 20}},
       {Point2{7, 3}, true, true}},
      {"the view's height overrides",
       {},
       standard40,
       titlebar::TitlebarSet{.height = 52},
       {Point2{16, 19}, true, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window::chrome::frame_chrome(c.option, c.request, c.set), c.want) << c.name;
}

// The returned edge is the width the content must leave free for the buttons, so it is 0 whenever
// they don't lie over the content. A row changes one condition at a time from the first, which
// yields 56 + 14 = 70.
TEST(WindowChrome, PlaceChromeReturnsTheZoomButtonsEdgeOnlyUnderAFullSizeBand) {
  appkit::reset_kit();
  struct Case {
    std::string name;
    std::int64_t mask;
    bool zoom_hidden;
    float want;
  };
  const std::vector<Case> cases = {
      {"full-size content", kTitled | kFullSize, false, 70},
      {"full screen", kTitled | kFullSize | kFullScreen, false, 0},
      {"no full-size content", kTitled, false, 0},
      {"hidden zoom button", kTitled | kFullSize, true, 0},
  };
  for (const Case& c : cases) {
    auto w = fake_window();
    kit_window(*w, c.mask, c.zoom_hidden);
    EXPECT_EQ(window::chrome::place_chrome(*w, {Point2{16, 13}, true, true}), c.want) << c.name;
  }
  // With no kit side there are no buttons to measure, so the result is 0 even though a place is
  // asked for.
  auto bare = fake_window(false);
  EXPECT_EQ(window::chrome::place_chrome(*bare, {Point2{16, 13}, true, true}), 0);
}

TEST(WindowChrome, MaximizeFullScreenAndTheTitleBarsDoubleClick) {
  struct Toggle {
    bool maximized, enabled, want;
  };
  // The zoom button's state only guards growing: a disabled button keeps a normal window as it is,
  // but a maximized window is restored either way. Without the third row a window could get stuck
  // maximized unnoticed.
  for (const Toggle& t : std::vector<Toggle>{
           {false, true, true}, {false, false, false}, {true, false, false}, {true, true, false}}) {
    auto w = fake_window();
    w->maximized = t.maximized;
    w->attributes.zoom_button = t.enabled;
    window::chrome::toggle_maximized(*w);
    EXPECT_EQ(w->maximized, t.want) << t.maximized << t.enabled;
  }

  auto w = fake_window();
  window::chrome::toggle_full_screen(*w);
  EXPECT_TRUE(w->fullscreen);
  window::chrome::toggle_full_screen(*w);
  EXPECT_FALSE(w->fullscreen);

  struct Click {
    std::optional<std::string> value;
    bool minimized, maximized;
  };
  // These are values of the system preference for double-clicking a title bar. Both Maximize and
  // Fill end in a maximized window, and an unset preference acts like them, while None must leave
  // the window untouched.
  for (const Click& c : std::vector<Click>{{"None", false, false},
                                           {"Minimize", true, false},
                                           {"Maximize", false, true},
                                           {"Fill", false, true},
                                           {std::nullopt, false, true}}) {
    // A fresh scope for each row keeps a preference set by an earlier row from reaching the unset
    // case. It must outlive the double click, which reads the preference.
    quarl_test::NativeScope scope;
    if (c.value) scope.native->strings["AppleActionOnDoubleClick"] = *c.value;
    auto clicked = fake_window();
    clicked->attributes.zoom_button = false;  // a double click zooms all the same
    window::chrome::titlebar_double_click(*clicked);
    EXPECT_EQ(clicked->minimized, c.minimized) << c.value.value_or("unset");
    EXPECT_EQ(clicked->maximized, c.maximized) << c.value.value_or("unset");
  }
  EXPECT_EQ(window::chrome::double_click_interval(), 0.5);
}

// Dragging is taken over by giving the view another class at run time, one that refuses to let a
// mouse press move the window. The region test then decides where a drag may start.
TEST(WindowChrome, OwnDraggingSwitchesTheViewOnceAndHandsTheRegionsToTheLayer) {
  appkit::reset_kit();
  auto w = fake_window();
  kit_window(*w, kTitled | kFullSize);
  const auto regions = [](Point2 p) { return p[1] < 28; };
  window::chrome::own_window_dragging(*w, regions);
  // Kept for comparison by pointer: the second call on the same view, and later a second window,
  // must end on this very class. Wrapping again would stack a new class on each call.
  appkit::Class* switched = w->view->cls();
  EXPECT_EQ(switched->name(), "QuarlDragRegions_NSView");
  // AppKit asks the view this question before it drags the window itself. The answer must be no,
  // or the kit would move the window outside the regions as well.
  EXPECT_FALSE(appkit::as_bool(appkit::send(w->view, "mouseDownCanMoveWindow")));
  ASSERT_TRUE(w->drag_regions);
  // The regions cover y below 28, so 10 is inside and 30 is outside. Both points are asked through
  // the window's copy, which shows that the function arrived unchanged.
  EXPECT_TRUE(w->drag_regions({5, 10}));
  EXPECT_FALSE(w->drag_regions({5, 30}));
  window::chrome::own_window_dragging(*w, regions);
  EXPECT_EQ(w->view->cls(), switched);

  // A second window of the same view class shares the class made for the first.
  auto other = fake_window();
  kit_window(*other, kTitled | kFullSize);
  window::chrome::own_window_dragging(*other, regions);
  EXPECT_EQ(other->view->cls(), switched);

  // A titled window without full-size content keeps the kit's dragging.
  auto titled = fake_window();
  // The mask lacks the full-size bit, so the call must leave both the view's class and the
  // window's region function alone.
  kit_window(*titled, kTitled);
  window::chrome::own_window_dragging(*titled, regions);
  EXPECT_EQ(titled->view->cls()->name(), "NSView");
  EXPECT_FALSE(titled->drag_regions);
}

TEST(WindowChromeDeathTest, ADragRegionClassThatCannotBeMadeIsFatal) {
  // The statement runs in a child process, so the taken class name and the entry in absent_classes
  // never reach the tests that follow. The second argument must match the message printed on the
  // way down.
  EXPECT_DEATH(
      {
        appkit::reset_kit();
        auto w = fake_window();
        kit_window(*w, kTitled | kFullSize);
        // The name is taken but the class cannot be found.
        appkit::allocate_class(appkit::class_named("NSView"), "QuarlDragRegions_NSView");
        appkit::kit().absent_classes.insert("QuarlDragRegions_NSView");
        window::chrome::own_window_dragging(*w, {});
      },
      "register Quarl drag-region view");
}

// The band is the strip at the top where the system still handles the mouse. It exists only for a
// titled window with full-size content outside full screen, and it vanishes once the framework
// does the dragging.
TEST(WindowChrome, NativeTitlebarBandTable) {
  appkit::reset_kit();
  struct Case {
    std::string name;
    std::int64_t mask;
    bool own_drag;
    float want;
  };
  const std::vector<Case> cases = {
      {"titled with full-size content", kTitled | kFullSize, false, 28},
      {"full screen", kTitled | kFullSize | kFullScreen, false, 0},
      {"untitled", kFullSize, false, 0},
      {"without full-size content", kTitled, false, 0},
      {"the framework drags", kTitled | kFullSize, true, 0},
  };
  for (const Case& c : cases) {
    auto w = fake_window();
    appkit::Id kit = kit_window(*w, c.mask);
    // The band comes from the difference between the two heights, 628 - 600 = 28. All rows get the
    // same rectangles, so a 0 can only come from the mask or from the dragging.
    kit->put("frame", appkit::Rect{{0, 0}, {800, 628}});
    kit->put("contentLayoutRect", appkit::Rect{{0, 0}, {800, 600}});
    // The regions are empty here on purpose: having taken over the dragging is enough to bring the
    // band to 0, whatever the regions say.
    if (c.own_drag) window::chrome::own_window_dragging(*w, {});
    EXPECT_EQ(window::chrome::native_titlebar_band(*w), c.want) << c.name;
  }
}

TEST(WindowChrome, FullScreenWatchRaisesItsFlagUntilDropped) {
  appkit::reset_kit();
  auto w = fake_window();
  appkit::Id kit = kit_window(*w, kTitled | kFullSize);
  {
    // The inner scope ends the watch's life before the last check on the observations. One
    // observer is for entering full screen and one for leaving it.
    window::chrome::FullScreenWatch watch(*w);
    EXPECT_EQ(appkit::kit().observations.size(), 2u);
    appkit::post_notification("NSWindowDidEnterFullScreenNotification", kit);
    EXPECT_TRUE(watch.take());
    // Reading the flag also clears it, so one transition is reported once. A second read without a
    // new notification must give false.
    EXPECT_FALSE(watch.take());
    // The notification also asks the view to redraw. Without that the raised flag could wait until
    // something else caused a frame.
    EXPECT_EQ(appkit::as_int(w->view->get("needsDisplay")), 1);
    appkit::post_notification("NSWindowDidExitFullScreenNotification", kit);
    EXPECT_TRUE(watch.take());
  }
  // The watch removes its observers when destroyed. One left behind could be called for a watch
  // that no longer exists.
  EXPECT_TRUE(appkit::kit().observations.empty());
  // Without a kit side only the platform's report raises it.
  auto bare = fake_window(false);
  window::chrome::FullScreenWatch watch(*bare);
  *watch.flag() = true;
  EXPECT_TRUE(watch.take());
}

// Each step clears the dirty mark, syncs once and looks at the mark again. It tells whether the
// sync saw a change, so a steady window causes no needless redraws.
TEST(WindowChrome, SyncChromeKeepsTheRuntimeInStepAndMarksOnlyChanges) {
  appkit::reset_kit();
  quarl_test::Headless h([](runtime::ViewContext&) { return el::El(); }, 400, 300);
  runtime::WindowState& rt = h.rt;
  window::win::Win win;
  auto w = fake_window();
  kit_window(*w, kTitled | kFullSize);
  win.window = w;
  const titlebar::TitleBar request{Kind::Standard, {}, 40};

  // A runtime may already be dirty after construction, so the mark is cleared first. Otherwise the
  // check after the sync would prove nothing.
  drive::mark_dirty(rt, false);
  window::chrome::sync_chrome(h.runtime, win, {}, request);
  EXPECT_TRUE(drive::dirty(rt));
  EXPECT_EQ(drive::requests(rt).titlebar_inset, 70);
  // The first inset is the zoom button's right edge, 56 + 14 = 70, and the last is the requested
  // bar height of 40. Comparing bits checks all the values at once and exactly.
  EXPECT_EQ(drive::requests(rt).chrome_insets.bits(), (titlebar::ChromeInsets{70, 0, 40}.bits()));
  EXPECT_EQ(drive::layout(rt).caption.mode, titlebar::caption::FrameMode::Native);
  EXPECT_EQ(drive::layout(rt).caption.height, 40);
  drive::mark_dirty(rt, false);
  // Same window and same request as before, so nothing may be marked.
  window::chrome::sync_chrome(h.runtime, win, {}, request);
  EXPECT_FALSE(drive::dirty(rt));

  // The framework draws the buttons of a window the platform gave wholly to the content.
  w->own_buttons = true;
  // Changed together with own_buttons so that one sync must carry both the new caption mode and
  // the maximized state into the layout.
  w->maximized = true;
  window::chrome::sync_chrome(h.runtime, win, {}, request);
  EXPECT_TRUE(drive::dirty(rt));
  EXPECT_EQ(drive::layout(rt).caption.mode, titlebar::caption::FrameMode::Captioned);
  EXPECT_TRUE(drive::layout(rt).caption.maximized);

  drive::mark_dirty(rt, false);
  // Dropping the request takes away the bar's height but not the room for the buttons, since the
  // kit window still has them over its content: the insets go from 70, 0, 40 to 70, 0, 0.
  window::chrome::sync_chrome(h.runtime, win, {}, std::nullopt);
  EXPECT_TRUE(drive::dirty(rt));
  EXPECT_EQ(drive::requests(rt).chrome_insets.bits(), (titlebar::ChromeInsets{70, 0, 0}.bits()));
}

// Snapping multiplies by the scale, rounds and divides again. At scale 2, 10.26 becomes 20.52,
// then 21, then 10.5, while -0.25 becomes -0.5, then -1, then -0.5. At scale 1, 2.5 must give 3,
// which rounding halves to even would miss.
TEST(WindowFrame, SnapRoundsHalvesAwayFromZero) {
  const window::frame::Rect snapped = window::frame::snap({10.26f, 10.24f, -0.25f, 99.75f}, 2);
  EXPECT_EQ(snapped, (window::frame::Rect{10.5f, 10.0f, -0.5f, 100.0f}));
  EXPECT_EQ(window::frame::snap({0.5f, 1.49f, 2.5f, -2.5f}, 1),
            (window::frame::Rect{1.0f, 1.0f, 3.0f, -3.0f}));
}

TEST(WindowFrame, FrameAnimLastsItsSlowestLaneAndLandsOnTheTarget) {
  using window::frame::FrameAnim;
  using window::frame::Rect;
  const quarl_motion::spring::Spring spring(0.4f, 0.2f);
  // The height is equal at both ends, so one lane has nothing to do while the other three travel
  // different distances.
  const Rect from{0, 0, 400, 300}, to{100, 50, 420, 300};
  const FrameAnim anim = FrameAnim::retarget(std::nullopt, spring, from, to, 10);
  float longest = 0;
  // Works out the expected length independently: the settling time of each lane from rest, with a
  // tolerance of 0.25, and the longest of them. Ending any sooner would cut off the lane with the
  // farthest to go.
  for (float Rect::*lane : {&Rect::x, &Rect::y, &Rect::w, &Rect::h})
    longest = std::max(longest, spring.settling_duration_from(from.*lane, 0, to.*lane, 0.25f));
  EXPECT_EQ(anim.start, 10);
  EXPECT_DOUBLE_EQ(anim.end, 10 + double(longest));
  EXPECT_GT(anim.end, 10);

  // Before the start: the spring at time 0, which is where it started.
  EXPECT_EQ(anim.sample(9).first, from);
  // A tenth of a second after the start at 10. Each lane must match the spring sampled on its own,
  // and the height stays at 300.
  const auto [mid, speed] = anim.sample(10.1);
  EXPECT_EQ(mid.x, spring.sample(0, 0, 100, 0.1f).value);
  EXPECT_EQ(speed.y, spring.sample(0, 0, 50, 0.1f).velocity);
  EXPECT_EQ(mid.h, 300);
  // At its end the animation gives the target itself with zero velocity, not the spring's last
  // value, which may still be a fraction off.
  const auto [done, still] = anim.sample(anim.end);
  EXPECT_EQ(done, to);
  EXPECT_EQ(still, Rect{});

  // Retargeting mid-way starts from where the last one stood, moving as it moved.
  const FrameAnim next = FrameAnim::retarget(anim, spring, to, {0, 0, 400, 300}, 10.1);
  EXPECT_EQ(next.from, mid);
  EXPECT_EQ(next.velocity, speed);

  // Without a spring: no time at all, at rest.
  const FrameAnim instant = FrameAnim::retarget(anim, std::nullopt, from, to, 10.1);
  // The end equals the time of the call, so the first sample is already the target.
  EXPECT_EQ(instant.end, 10.1);
  EXPECT_EQ(instant.velocity, Rect{});
  EXPECT_EQ(instant.sample(10.1).first, to);

  // Moving an animation shifts both ends by the same offset and leaves the sizes alone: the target
  // goes from 100, 50 to 105, 43.
  FrameAnim moved = anim;
  moved.shift(5, -7);
  EXPECT_EQ(moved.from, (Rect{5, -7, 400, 300}));
  EXPECT_EQ(moved.target, (Rect{105, 43, 420, 300}));
}

// The system's switch as a test sees it: each call, and refusals on demand.
class ScriptedSecureBackend final : public input::secure_input::Backend {
 public:
  // The refusal is recorded before it is used up, and the exchange resets it, so exactly one call
  // fails and the next succeeds.
  bool enable() override {
    calls.push_back(refuse ? "enable refused" : "enable");
    return !std::exchange(refuse, false);
  }
  void disable() override { calls.push_back("disable"); }
  std::vector<std::string> calls;
  bool refuse = false;
};

TEST(WindowPlatformSync, SecureInputIsRaisedOnceLoweredAlwaysAndRetriedAfterARefusal) {
  using window::platform_sync::Facts;
  auto backend = std::make_shared<ScriptedSecureBackend>();
  // The backend is one slot for the whole process. The old one is kept and put back at the end so
  // later tests don't talk to this script.
  const std::shared_ptr<input::secure_input::Backend> before =
      std::exchange(input::secure_input::backend(), backend);
  auto w = fake_window(false);
  w->input_focus = true;
  {
    // The block bounds the life of the secure input, which is destroyed while still on. Its
    // destructor must then make the last disable call.
    window::win::Win win;
    win.window = w;
    input::secure_input::SecureInput secure;
    window::keys::ImeState ime{false, false};
    // One call stands for one frame, with only the secure focus varying. State carries over from
    // frame to frame in secure and ime.
    const auto frame = [&](bool secure_focus) {
      window::platform_sync::apply(win, Facts{.secure_focus = secure_focus}, secure, ime);
    };
    frame(true);
    frame(true);
    EXPECT_TRUE(secure.on());
    frame(false);  // the field lost the keyboard
    EXPECT_FALSE(secure.on());
    backend->refuse = true;
    frame(true);
    EXPECT_FALSE(secure.on());
    frame(true);  // tried again
    EXPECT_TRUE(secure.on());
    // Five frames give four calls: the second frame asks for what is already on and so calls
    // nothing, while the refused one leaves the state off, which makes the next frame ask again.
    EXPECT_EQ(backend->calls,
              (std::vector<std::string>{"enable", "disable", "enable refused", "enable"}));
    // Emptied so that the check after the block sees only what the teardown did.
    backend->calls.clear();
  }
  // The window went while the field had the keyboard.
  EXPECT_EQ(backend->calls, std::vector<std::string>{"disable"});
  input::secure_input::backend() = before;
}

TEST(WindowPlatformSync, FocusDecidesSecureInputCompositionAndTheHiddenCursor) {
  using window::platform_sync::Facts;
  const quarl::Rect area{10, 20, 2, 16};
  struct Case {
    std::string name;
    bool focused;
    bool secure;
    std::optional<quarl::Rect> area;
    bool allowed_before;
    bool resync;
    bool want_secure;
    std::vector<bool> switches;  // the composition switches made
  };
  // Composition is wished for when there is an area, the window has focus and the field is not
  // secure. If the wish differs from the state before, or a resync is due, the window is switched
  // off first and then to the wish: false, true when it turns on and false, false when it turns
  // off. Secure input needs focus but no area.
  const std::vector<Case> cases = {
      {"focused field composes", true, false, area, false, false, false, {false, true}},
      {"unchanged wish switches nothing", true, false, area, true, false, false, {}},
      {"a resync switches off and on", true, false, area, true, true, false, {false, true}},
      {"a secure field never composes", true, true, area, true, false, true, {false, false}},
      {"unfocused: no composition", false, false, area, true, false, false, {false, false}},
      {"unfocused secure field", false, true, area, false, false, false, {}},
      {"no area: no composition", true, false, std::nullopt, false, false, false, {}},
      {"secure without area", true, true, std::nullopt, false, false, true, {}},
  };
  for (const Case& c : cases) {
    auto w = fake_window(false);
    w->input_focus = c.focused;
    window::win::Win win;
    win.window = w;
    input::secure_input::SecureInput secure;
    window::keys::ImeState ime{c.allowed_before, c.resync};
    window::platform_sync::apply(win, Facts{.secure_focus = c.secure, .composition_area = c.area},
                                 secure, ime);
    EXPECT_EQ(secure.on(), c.want_secure) << c.name;
    EXPECT_EQ(w->ime_switches, c.switches) << c.name;
    // The resync request must be consumed by the apply. Left standing, it would restart
    // composition on every frame.
    EXPECT_FALSE(ime.resync) << c.name;
    EXPECT_EQ(ime.allowed, c.area && c.focused && !c.secure) << c.name;
    // The area is passed on even when composition is not allowed, so it is compared with the facts
    // and not with the wish.
    EXPECT_EQ(w->ime_area, c.area) << c.name;
  }

  // The hidden cursor shows as the arrow until the window has focus; tooltips reach the view.
  auto w = fake_window(false);
  window::win::Win win;
  win.window = w;
  win.os_cursor.emplace(w->cursor_sink());
  input::secure_input::SecureInput secure;
  window::keys::ImeState ime{false, false};
  Facts hidden{.cursor = cursor::Cursor(cursor::CursorKind::Hidden),
               .pointer_inside = true,
               .tips = {{{0, 0, 10, 10}, "Save"}}};
  // Nothing has focus yet, so hiding the cursor here would take it away from a user working in
  // another window.
  window::platform_sync::apply(win, hidden, secure, ime);
  ASSERT_TRUE(win.os_cursor->applied());
  EXPECT_EQ(win.os_cursor->applied()->kind(), cursor::CursorKind::Default);
  ASSERT_EQ(w->tooltips->tips().size(), 1u);
  EXPECT_EQ(w->tooltips->tips().begin()->second.second, "Save");
  // The same facts are applied again with only the focus changed, so the switch to Hidden can come
  // from nothing else.
  w->input_focus = true;
  window::platform_sync::apply(win, hidden, secure, ime);
  EXPECT_EQ(win.os_cursor->applied()->kind(), cursor::CursorKind::Hidden);
}

// From the runtime itself: the cursor of the element under the pointer reaches the platform,
// and a pending clipboard read is flushed and answered.
TEST(WindowPlatformSync, TheRuntimesCursorAndClipboardReachThePlatform) {
  quarl_test::Headless h(
      [](runtime::ViewContext&) {
        return el::El().size(200, 200).child(
            el::El()
                .key("link")
                .size(80, 40)
                .cursor(cursor::Cursor(cursor::CursorKind::Pointer))
                .on_press([](quarl_test::Headless::State&) {}));
      },
      200, 200, 1);
  // Runs frames until the runtime has no more work, with a cap of 240 steps, four seconds at 60 a
  // second, so a runtime that never settles cannot hang the test.
  for (int k = 0; k < 240 && quarl::runtime::frame_split(h.rt, 0, 1.0 / 60); ++k) {
  }
  quarl::runtime::build(h.rt);
  auto w = fake_window(false);
  w->input_focus = true;
  window::win::Win win;
  win.window = w;
  win.os_cursor.emplace(w->cursor_sink());
  input::secure_input::SecureInput secure;
  window::keys::ImeState ime{false, false};
  clipboard::Client client;
  // An in-memory clipboard and a waiting read with id 7 are put in place before the first sync,
  // which should both answer the read and empty the list.
  drive::clipboard(h.rt, std::make_shared<clipboard::Memory>());
  drive::clipboard_reads_pending(h.rt, {7});

  // The link is 80 by 40, so 20, 20 lies on it and 150, 150 does not. The third row returns to the
  // link to show that the cursor follows the pointer both ways.
  const struct {
    const char* name;
    std::optional<std::array<float, 2>> pointer;
    cursor::CursorKind kind;
  } cases[] = {
      {"over the element", std::array<float, 2>{20, 20}, cursor::CursorKind::Pointer},
      {"beside it", std::array<float, 2>{150, 150}, cursor::CursorKind::Default},
      {"back over it", std::array<float, 2>{20, 20}, cursor::CursorKind::Pointer},
  };
  for (const auto& c : cases) {
    drive::point_at(h.rt, c.pointer);
    window::platform_sync::sync_platform(win, h.runtime, secure, ime, client);
    ASSERT_TRUE(win.os_cursor->applied()) << c.name;
    EXPECT_EQ(win.os_cursor->applied()->kind(), c.kind) << c.name;
  }
  EXPECT_TRUE(drive::requests(h.rt).clipboard_pending.read_ids.empty());
  // Three syncs ran but only one answer may be queued, so a read that was served is not served
  // again.
  ASSERT_EQ(drive::queued_actions(h.rt).size(), 1u);
  const auto* answer =
      std::get_if<runtime::action::kind::ClipboardData>(&drive::queued_actions(h.rt)[0].action);
  // The lookup yields null if the queued action is of another kind, so this has to stop the test
  // before the id is read.
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->read_id, 7u);
}

}  // namespace window_chrome_test
