// Wheel and trackpad scrolling through a window's runtime in virtual time, each event at an
// explicit time: gestures, their axis and latched scroller, wheel handlers up to the nearest
// scroller, the vertical and horizontal steps and flings, pinches, rotations and double taps, and
// the extra mouse buttons.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "node_tree.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/input/wheel.h"
#include "runtime/scroll/x.h"
#include "runtime/state/action.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::el::handler_set::GestureEvent;
using quarl::el::handler_set::WheelEvent;
using quarl::runtime::ViewContext;
using quarl::runtime::scroll_x::WheelAxis;
using quarl_test::Headless;
namespace hs = quarl::el::handler_set;

// A 400 x 400 window: "v" scrolls vertically (300 high; 500 of content, so 200 of range) and
// holds "h", 100 high, which scrolls sideways over ten 100-point cells (600 of range), then the
// block "outer" > "mid" > "inner" and rows. Handlers record what reached them.
struct WheelWindow {
  std::vector<std::string> heard;   // "<key> <kind>" per handler call
  std::vector<std::string> takers;  // keys whose wheel handlers take
  bool wheel_handlers = false;      // "outer", "mid" and "inner" have wheel handlers
  bool panel_handlers = false;      // the window's root has wheel and gesture handlers
  bool modal = false;               // a modal dialog with a pinch handler is open
  std::uint64_t card_presses = 0;
  // Declared last, so every flag that view() reads is initialised before the runtime is built. The
  // view captures this, so a WheelWindow has to stay where it was constructed.
  Headless h{[this](const ViewContext&) { return view(); }, 400, 400};

  WheelWindow() { settle(); }

  // Commits the view, then runs one frame. A test that changes wheel_handlers, panel_handlers or
  // modal has to call this before sending events, because those flags only take effect when view()
  // runs again.
  void settle() {
    h.commit(true);
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
  }

  // Returns the element with a wheel handler when wheel_handlers is set, or regardless of it for
  // "root", which view() passes in only under panel_handlers. The handler looks in takers when it
  // is called, so a test can change who takes between two events without rebuilding the tree.
  template <class E>
  static E wheel_of(WheelWindow* w, std::string key, E e) {
    if (w->wheel_handlers || key == "root")
      e = std::move(e).on_wheel(
          [w, key](Headless::State&, const WheelEvent& ev, quarl::el::tx::Tx&) {
            // Only the vertical delta is recorded, cut to a whole number: a delta of -5 over
            // "inner" becomes "inner wheel -5".
            w->heard.push_back(key + " wheel " + std::to_string(int(ev.delta[1])));
            return std::find(w->takers.begin(), w->takers.end(), key) != w->takers.end();
          });
    return e;
  }
  template <class E>
  static E gestures_of(WheelWindow* w, const std::string& key, E e) {
    // Builds one handler per gesture kind, each logging "<key> <kind>" and taking the event only
    // if its key is in takers. The kind is held as a bare pointer, which is sound because only
    // string literals are passed.
    const auto record = [w, key](const char* kind) {
      return [w, key, kind](Headless::State&, const GestureEvent&, quarl::el::tx::Tx&) {
        w->heard.push_back(key + " " + kind);
        return std::find(w->takers.begin(), w->takers.end(), key) != w->takers.end();
      };
    };
    return std::move(e)
        .on_magnify(record("magnify"))
        .on_rotate(record("rotate"))
        .on_smart_magnify(record("smart"));
  }

  El view() {
    El root;
    root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
    root = std::move(root).key("root").size(400, 400);
    if (panel_handlers) root = gestures_of(this, "root", wheel_of(this, "root", std::move(root)));

    El v;
    v.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
    v = std::move(v).key("v").size(400, 300);
    // "v" leaves its axes at the default, which scrolls vertically; the strip below has to ask for
    // the horizontal axis.
    v.extras_mut().scroll = 0;
    v = gestures_of(this, "v", std::move(v));

    El sideways;
    sideways = std::move(sideways).key("h").size(400, 100);
    sideways.extras_mut().scroll = 0;
    sideways.extras_mut().scroll_horizontal = quarl::el::scroll::Axes::Horizontal;
    for (int i = 0; i < 10; ++i)
      sideways = std::move(sideways).child(El().key("c" + std::to_string(i)).size(100, 100));
    v = std::move(v).child(std::move(sideways));

    El inner = wheel_of(this, "inner", El().key("inner").size(40, 40));
    inner = gestures_of(this, "inner", std::move(inner));
    // "mid" and "outer" get wheel handlers but no gesture handlers, so a pinch over "inner" is
    // heard by "inner", then "v", then the root.
    El mid = wheel_of(this, "mid", El().key("mid").size(100, 60).child(std::move(inner)));
    El outer = wheel_of(this, "outer", El().key("outer").size(200, 80).child(std::move(mid)));
    v = std::move(v).child(std::move(outer));

    // The middle button is left out of the mask on purpose; the button test counts on the card
    // ignoring it. The label inside makes a press land on a child that has to find its way up to
    // the card.
    El card = El().key("card").size(200, 40).accept_buttons(hs::kBackButton | hs::kForwardButton |
                                                            hs::kOtherButton);
    card = std::move(card)
               .on_press([this](Headless::State&) { ++card_presses; })
               .child(quarl::el::text("card label").key("label"));
    v = std::move(v).child(std::move(card));
    // The rows add 14 x 20 = 280 to the strip's 100, the block's 80 and the card's 40, which makes
    // the 500 of content. "r2" lies at 260 to 280, inside the 300 visible points, so it can be
    // pointed at without scrolling and has no wheel handler between it and "v".
    for (int i = 0; i < 14; ++i) v = std::move(v).child(El().key("r" + std::to_string(i)).h(20));
    root = std::move(root).child(std::move(v));

    if (modal) {
      El dialog = El().key("dialog").size(100, 90).modal(
          [](Headless::State&, quarl::el::tx::Tx&) {}, false);
      dialog = gestures_of(this, "dialog", std::move(dialog));
      root = std::move(root).child(std::move(dialog));
    }
    return root;
  }

  // Returns the runtime's own state, not a copy, so tests also use it to set a starting offset.
  // The key has to name a scroller in the current tree.
  quarl::runtime::types::ScrollState& scroll(std::string_view key) {
    return drive::scrolling(h.rt).scrolls.at(drive::nodes(h.rt)[*drive::node(h.rt, key)].id.value);
  }
  std::array<float, 2> centre(std::string_view key) {
    const auto& r = drive::nodes(h.rt)[*drive::node(h.rt, key)].rect;
    return {r.x + r.w / 2, r.y + r.h / 2};
  }
  std::string path(std::string_view key) {
    return drive::nodes(h.rt)[*drive::node(h.rt, key)].path;
  }

  // A wheel event at time `t` over the element.
  void wheel(double t, std::string_view over, float dx, float dy, std::uint8_t phase = 1) {
    // The event is given no time of its own, so the clock has to be set before it is delivered;
    // the gaps between gestures are measured from it.
    drive::set_clock(h.rt, t);
    WheelEvent e;
    e.delta = {dx, dy};
    e.point = centre(over);
    // In these tests 0 begins a trackpad gesture, 1 is a move and 2 ends it. A mouse wheel sends
    // only 1, the default.
    e.phase = phase;
    quarl::runtime::wheel_event(h.rt, e);
  }
  // Runs a frame without committing the view again. Handler calls wait for a frame, so tests read
  // heard or card_presses after calling this.
  void frame() { quarl::runtime::frame_split(h.rt, 0, 1.0 / 60); }
};

TEST(WheelGestures, NewGesturesByGapTrackpadPhasesAndAxis) {
  // One event and the wheel lock expected right after it. The gesture number starts at 1 in a new
  // window and rises with each new gesture; continued means the gesture resumed the previous one
  // and kept its number.
  struct Step {
    double t;
    const char* over;
    float dx, dy;
    std::uint8_t phase;
    bool trackpad;  // the event comes inside began .. ended
    std::uint64_t gesture;
    bool continued;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The times sit on either side of each limit. For the trackpad, 10.50 to 11.40 is 0.9 s and
  // stays gesture 1, while 11.40 to 12.50 is 1.1 s and starts gesture 2, no longer a trackpad one
  // as no begin came first. In the continuing case both restarts come 0.04 s after an end, yet the
  // second gets number 2, because a gesture can be continued only once.
  const std::vector<Case> cases = {
      {"mouse events 0.09 s apart are one gesture",
       {{10.00, "r2", 0, -5, 1, false, 1, false}, {10.09, "r2", 0, -5, 1, false, 1, false}}},
      {"mouse events 0.11 s apart are two",
       {{10.00, "r2", 0, -5, 1, false, 1, false}, {10.11, "r2", 0, -5, 1, false, 2, false}}},
      {"a trackpad allows 1.0 s between events",
       {{10.00, "r2", 0, 0, 0, true, 1, false},
        {10.50, "r2", 0, -5, 1, true, 1, false},
        {11.40, "r2", 0, -5, 1, true, 1, false},
        {12.50, "r2", 0, -5, 1, false, 2, false}}},
      {"a gesture beginning 0.04 s after the last ended continues it, once",
       {{10.00, "r2", 0, 0, 0, true, 1, false},
        {10.01, "r2", 0, -5, 1, true, 1, false},
        {10.02, "r2", 0, 0, 2, true, 1, false},
        {10.06, "r2", 0, 0, 0, true, 1, true},
        {10.07, "r2", 0, -5, 1, true, 1, true},
        {10.08, "r2", 0, 0, 2, true, 1, true},
        {10.12, "r2", 0, 0, 0, true, 2, false}}},
      {"one beginning 0.06 s after starts anew",
       {{10.00, "r2", 0, 0, 0, true, 1, false},
        {10.01, "r2", 0, -5, 1, true, 1, false},
        {10.02, "r2", 0, 0, 2, true, 1, false},
        {10.08, "r2", 0, 0, 0, true, 2, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so that gesture numbers start again at 1 and no lock carries
    // over.
    WheelWindow w;
    for (const Step& s : c.steps) {
      w.wheel(s.t, s.over, s.dx, s.dy, s.phase);
      EXPECT_EQ(drive::wheel_lock(w.h.rt).gesture, s.gesture) << "at " << s.t;
      EXPECT_EQ(drive::wheel_lock(w.h.rt).continued, s.continued) << "at " << s.t;
      EXPECT_EQ(drive::wheel_lock(w.h.rt).trackpad, s.trackpad) << "at " << s.t;
    }
  }
}

TEST(WheelGestures, OneAxisAndOneLatchedScrollerPerGesture) {
  {
    SCOPED_TRACE("a mouse: sideways over the strip, then a plain vertical step decides again");
    WheelWindow w;
    // Both scrollers start away from zero, so that movement in either direction would show. A
    // positive delta lowers the offset: dx 3 takes "h" from 50 to 47, and the smaller dy of 1 is
    // dropped rather than passed to "v".
    w.scroll("h").offset_x = 50;
    w.scroll("v").offset_y = 10;
    w.wheel(10.00, "c1", 3, 1);
    EXPECT_EQ(drive::wheel_lock(w.h.rt).axis, WheelAxis::Horizontal);
    EXPECT_DOUBLE_EQ(w.scroll("h").offset_x, 47);
    EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 10);
    // Only 0.05 s later, which would normally be the same mouse gesture, but a purely vertical
    // step ends the sideways one: the gesture number goes to 2 and "v" moves from 10 to 8.
    w.wheel(10.05, "c1", 0, 2);
    EXPECT_EQ(drive::wheel_lock(w.h.rt).axis, WheelAxis::Vertical);
    EXPECT_EQ(drive::wheel_lock(w.h.rt).gesture, 2u);
    EXPECT_DOUBLE_EQ(w.scroll("h").offset_x, 47);
    EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 8);
  }
  {
    SCOPED_TRACE(
        "a trackpad stays sideways, keeps its latch off the strip, loses it with the "
        "pointer");
    WheelWindow w;
    w.wheel(10.00, "c1", 0, 0, 0);
    w.wheel(10.01, "c1", -30, -4);
    EXPECT_EQ(drive::wheel_lock(w.h.rt).axis, WheelAxis::Horizontal);
    EXPECT_EQ(drive::wheel_lock(w.h.rt).latched,
              drive::nodes(w.h.rt)[*drive::node(w.h.rt, "h")].id);
    w.wheel(10.02, "c1", 0, -8);  // nothing along the locked axis: nothing moves
    EXPECT_DOUBLE_EQ(w.scroll("h").offset_x, 30);
    EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 0);
    // |dx| = |dy| would decide vertically; the latch holds anyway, off the strip too.
    w.wheel(10.03, "r2", -10, -10);
    EXPECT_DOUBLE_EQ(w.scroll("h").offset_x, 40);
    EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 0);
    // After this the same event that just moved "h" is decided afresh: the tie goes to the
    // vertical axis and the scroller under "r2" is "v", which moves from 0 to 10 while "h" stays
    // at 40.
    quarl::runtime::wheel_lost(w.h.rt);
    EXPECT_FALSE(drive::wheel_lock(w.h.rt).latched);
    EXPECT_EQ(drive::wheel_lock(w.h.rt).axis, WheelAxis::Undecided);
    w.wheel(10.04, "r2", -10, -10);
    EXPECT_DOUBLE_EQ(w.scroll("h").offset_x, 40);
    EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 10);
  }
  {
    SCOPED_TRACE("the momentum after the fingers lift keeps axis and latch");
    WheelWindow w;
    w.wheel(10.00, "c1", 0, 0, 0);
    w.wheel(10.01, "c1", -30, -4);
    w.wheel(10.02, "c1", 0, 0, 2);
    // Begins 0.04 s after the end, so it continues the gesture. The next move is mostly vertical
    // and over a row, and would scroll "v" if decided anew; instead its dx of -20 takes "h" from
    // 30 to 50.
    w.wheel(10.06, "r2", 0, 0, 0);
    w.wheel(10.07, "r2", -20, -30);
    EXPECT_DOUBLE_EQ(w.scroll("h").offset_x, 50);
    EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 0);
  }
}

TEST(WheelGestures, HandlersUpToTheNearestScrollerKeepTheGestureTheyTake) {
  WheelWindow w;
  w.wheel_handlers = true;
  // The root gets a wheel handler so that its absence from the chain and from heard proves that
  // the search stops at "v".
  w.panel_handlers = true;
  w.settle();
  // The chain stops at the scroller around it; the root's handler is not offered.
  EXPECT_EQ(quarl::runtime::gesture_chain(w.h.rt, w.centre("inner")[0], w.centre("inner")[1]),
            (std::vector<std::string>{w.path("inner"), w.path("mid"), w.path("outer")}));
  EXPECT_TRUE(quarl::runtime::gesture_chain(w.h.rt, w.centre("r2")[0], w.centre("r2")[1]).empty());

  // "inner" declines, "mid" takes: the rest of the gesture goes to "mid" alone, even declined.
  w.takers = {"mid"};
  w.wheel(10.00, "inner", 0, -5);
  w.frame();
  // Nobody takes any more, so the next event shows that the gesture stays with "mid" by its
  // earlier choice: "inner" is not asked again, and "v" does not scroll although "mid" declines.
  w.takers = {};
  w.wheel(10.05, "inner", 0, -6);
  w.frame();
  EXPECT_EQ(w.heard, (std::vector<std::string>{"inner wheel -5", "mid wheel -5", "mid wheel -6"}));
  EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 0);

  // A new gesture that nobody takes is offered again and then scrolls.
  w.heard.clear();
  // 0.95 s after the last event, well past the mouse gap, so the hold of "mid" is over and the
  // whole chain is asked.
  w.wheel(11.00, "inner", 0, -7);
  w.frame();
  EXPECT_EQ(w.heard,
            (std::vector<std::string>{"inner wheel -7", "mid wheel -7", "outer wheel -7"}));
  EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 7);
  // Once decided, the gesture's later events scroll at once.
  w.heard.clear();
  // No frame is run before the checks, which is what shows that the scroll happens inside the
  // event call: 7 + 3 = 10.
  w.wheel(11.05, "inner", 0, -3);
  EXPECT_TRUE(w.heard.empty());
  EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 10);
  // A still event of the moved phase does nothing at all.
  const std::size_t queued = drive::queued_actions(w.h.rt).size();
  w.wheel(11.06, "inner", 0, 0);
  EXPECT_EQ(drive::queued_actions(w.h.rt).size(), queued);
}

// The three blocks share one window and depend on their order. The first leaves "v" at 200 and "h"
// at 0, so the glides asked for in the second, to 0 and to 300, both have a distance to cover.
TEST(WheelScrolling, OffsetsClampGlidesStopAndFlingsCoast) {
  WheelWindow w;
  {
    SCOPED_TRACE("clamps to the range on both axes");
    // The events are 0.5 s apart, so each is a new gesture and picks its axis and scroller afresh.
    w.wheel(10.0, "r2", 0, 10);
    EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, 0);
    w.wheel(10.5, "r2", 0, -5000);
    EXPECT_DOUBLE_EQ(w.scroll("v").offset_y, w.scroll("v").max_y);
    EXPECT_DOUBLE_EQ(w.scroll("v").max_y, 200);
    w.wheel(11.0, "c1", -5000, 0);
    EXPECT_DOUBLE_EQ(w.scroll("h").offset_x, 600);
    w.wheel(11.5, "c1", 5000, 0);
    EXPECT_DOUBLE_EQ(w.scroll("h").offset_x, 0);
  }
  {
    SCOPED_TRACE("a wheel step on the gliding axis stops the glide");
    drive::frame_tx(w.h.rt).scrolls.push_back(
        {"v", std::nullopt, 0.0f, std::pair{0.32f, 0.0f}, false});
    w.frame();
    ASSERT_TRUE(w.scroll("v").glide_y);
    drive::frame_tx(w.h.rt).scrolls.push_back(
        {"h", 300.0f, std::nullopt, std::pair{0.32f, 0.0f}, false});
    w.frame();
    ASSERT_TRUE(w.scroll("h").glide_x);
    // Each glide is stopped by a step along its own axis only, so the vertical glide has to
    // outlive this sideways step.
    w.wheel(20.0, "c1", -2, 0);
    EXPECT_FALSE(w.scroll("h").glide_x);
    EXPECT_TRUE(w.scroll("v").glide_y);
    w.wheel(21.0, "r2", 0, 1);
    EXPECT_FALSE(w.scroll("v").glide_y);
  }
  {
    SCOPED_TRACE("a sideways fling keeps the vertical holds; a vertical one drops them");
    drive::ask_keep(w.h.rt, quarl::runtime::sticky::Keep{});
    const auto c = w.centre("c1");
    // The larger component picks the axis, and the velocity has the opposite sign to the fling, as
    // with wheel deltas: -400 gives +400 on "h".
    quarl::runtime::fling_xy(w.h.rt, c[0], c[1], -400, 10);
    EXPECT_FLOAT_EQ(w.scroll("h").velocity_x, 400);
    EXPECT_EQ(drive::scrolling(w.h.rt).keeps.size(), 1u);
    quarl::runtime::fling_xy(w.h.rt, c[0], c[1], 10, 400);
    EXPECT_FLOAT_EQ(w.scroll("v").velocity_y, -400);
    EXPECT_TRUE(drive::scrolling(w.h.rt).keeps.empty());
  }
}

TEST(WheelScrolling, AFlingCoastsAsTheDecayIntegratesAndStops) {
  WheelWindow w;
  // From 10 the fling covers about (150 - 1) / 2.002, or 74 points, and ends near 84. That is well
  // short of the 200 limit, so clamping cannot distort the result.
  w.scroll("v").offset_y = 10;
  const auto p = w.centre("r2");
  quarl::runtime::fling(w.h.rt, p[0], p[1], -150);
  EXPECT_FLOAT_EQ(w.scroll("v").velocity_y, 150);
  // The distance a speed decaying at exp(-2.002 t) covers until it falls to 1 point per second,
  // integrated numerically at 1 ms steps.
  double expected = 10, v = 150;
  const double k = std::exp(-2.002 * 0.001);
  while (std::abs(v) > 1) {
    expected += v * 0.001;
    v *= k;
  }
  // 600 frames are 10 s of coasting. The speed falls from 150 to 1 in ln(150) / 2.002, about 2.5
  // s, so the fling has long ended and its velocity must be exactly 0.
  for (int i = 0; i < 600; ++i) w.frame();
  EXPECT_NEAR(w.scroll("v").offset_y, expected, 0.5);
  EXPECT_EQ(w.scroll("v").velocity_y, 0);
}

TEST(WheelGestures, PinchRotateAndDoubleTapReachTheirHandlersPastScrollers) {
  WheelWindow w;
  w.panel_handlers = true;
  w.settle();
  const auto at = w.centre("inner");
  // Only the root takes, so "inner" and "v" are heard declining on the way up. Unlike a wheel
  // event, these gestures go on past the scroller "v".
  w.takers = {"root"};
  quarl::runtime::magnify_event(w.h.rt, {0.25f, at, 1});
  quarl::runtime::rotate_event(w.h.rt, {-3.0f, at, 1});
  quarl::runtime::smart_magnify(w.h.rt, at[0], at[1]);
  w.frame();
  EXPECT_EQ(w.heard, (std::vector<std::string>{"inner magnify", "v magnify", "root magnify",
                                               "inner rotate", "v rotate", "root rotate",
                                               "inner smart", "v smart", "root smart"}));
  // With a modal open, handlers outside it hear nothing; the dialog's own does.
  w.heard.clear();
  // The dialog is a child of the root, which still has its handlers and is still in takers, so the
  // single entry expected also shows that the dialog's pinch does not climb out of the modal.
  w.modal = true;
  w.settle();
  quarl::runtime::magnify_event(w.h.rt, {0.25f, at, 1});
  quarl::runtime::magnify_event(w.h.rt, {0.25f, w.centre("dialog"), 1});
  w.frame();
  EXPECT_EQ(w.heard, (std::vector<std::string>{"dialog magnify"}));
}

TEST(WheelButtons, ExtraButtonsPressTheAcceptingAncestor) {
  using quarl::runtime::Button;
  using quarl::runtime::action::kind::Press;
  // A press needs the same button and the same code on the way down and up. The presses field is
  // checked twice: as the number of queued actions, then as the number of handler calls.
  struct Case {
    const char* name;
    quarl::runtime::Button button;
    std::uint16_t code;
    quarl::runtime::Button up_button;
    std::uint16_t up_code;
    std::uint64_t presses;
  };
  const std::vector<Case> cases = {
      {"back", Button::Back, 0, Button::Back, 0, 1},
      {"forward", Button::Forward, 0, Button::Forward, 0, 1},
      {"other with its code", Button::Other, 7, Button::Other, 7, 1},
      {"other released with another code", Button::Other, 7, Button::Other, 8, 0},
      {"back released as forward", Button::Back, 0, Button::Forward, 0, 0},
      {"middle, which the card does not accept", Button::Middle, 0, Button::Middle, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WheelWindow w;
    const auto at = w.centre("label");
    quarl::runtime::button_down(w.h.rt, c.button, c.code, at[0], at[1]);
    quarl::runtime::button_up(w.h.rt, c.up_button, c.up_code, at[0], at[1]);
    // Read before the frame, while the press is still queued and its key, button and code can be
    // inspected; the handler's count is checked after the frame. The key is the card's path
    // although the pointer was over the label.
    const std::vector<Press> queued = quarl_tests::queued_actions<Press>(w.h.rt);
    ASSERT_EQ(queued.size(), c.presses);
    if (!queued.empty()) {
      EXPECT_EQ(queued[0].key, w.path("card"));
      EXPECT_EQ(queued[0].button, c.button);
      EXPECT_EQ(queued[0].code, c.code);
    }
    w.frame();
    EXPECT_EQ(w.card_presses, c.presses);
    // Checked in every case: neither a completed press nor a rejected one with these buttons gives
    // anything focus.
    EXPECT_FALSE(drive::focus(w.h.rt));
  }
}

}  // namespace
