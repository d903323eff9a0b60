// One finger on a window: the press threshold, the container the dominant axis picks, the rubber
// band past an edge, the fling handed on at the lift, and touches that do not count.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "el/el.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/input/touch.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/touch.h"
#include "runtime/state/window.h"

namespace touch_input_test {

using quarl::el::El;
using quarl::runtime::touch_input::Mode;
using quarl::runtime::touch_input::Phase;

// A window 100 points square: the vertical list "list" whose first child is the sideways
// carousel "carousel" (40 points high), then rows of 40. The list scrolls 300 points down, the
// carousel 200 across.
struct TouchWindow {
  // The view closure runs for each build and returns a new tree, so a test changes scroll records
  // through the runtime and not through the elements.
  quarl_test::Headless h{
      [](const quarl::runtime::ViewContext&) {
        El root;
        root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
        root.extras_mut().scroll = 0;
        root = std::move(root).key("list").child(El().key("carousel").size(100, 40));
        // Nine rows and the carousel, 40 points high apiece, make 400 points of content; less the
        // window's 100 that leaves the 300 set as max_y in the constructor.
        for (int i = 0; i < 9; ++i)
          root = std::move(root).child(El().key("row" + std::to_string(i)).size(100, 40));
        return root;
      },
      100, 100};
  // One frame has to run first: the lookups by key are dereferenced unchecked, and the nodes they
  // name come from the built tree.
  TouchWindow() {
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    const std::uint32_t list = *quarl_test::drive::node(h.rt, "list");
    quarl_test::drive::scrolls(h.rt, list, {.max_y = 300});
    const std::uint32_t carousel = *quarl_test::drive::node(h.rt, "carousel");
    // The carousel has no children, so its 200 points of range come from this call alone.
    quarl_test::drive::scrolls(h.rt, carousel,
                               {.axes = quarl::runtime::ScrollAxes::kHorizontal, .max_x = 200});
  }
  // Goes from key to node index to the node's id, which keys the scroll records. The key must name
  // a node with such a record; the constructor sets up "list" and "carousel". The result is a
  // reference, so a test can also plant velocities through it.
  quarl::runtime::types::ScrollState& scroll(const char* key) {
    return quarl_test::drive::scrolling(h.rt).scrolls.at(
        quarl_test::drive::nodes(h.rt)[*quarl_test::drive::node(h.rt, key)].id.value);
  }
  // Times are in seconds and must be passed in by the caller, which makes every speed in these
  // tests exact. Finger 1 is the default.
  void touch(Phase phase, float x, float y, double t, std::uint64_t id = 1) {
    quarl::runtime::touch(h.rt, id, phase, x, y, t);
  }
};

TEST(TouchInput, RubberBandFollowsItsFormula) {
  using quarl::runtime::touch_input::rubber_band;
  // An offset within 0 to 300 comes back unchanged.
  EXPECT_DOUBLE_EQ(rubber_band(50, 300), 50);
  EXPECT_NEAR(rubber_band(-100, 300), -0.55 * 100 / (1 + 55.0 / 300), 1e-12);
  // The same value as a literal; the list that is pulled 100 points past its top must rest at this
  // offset too.
  EXPECT_NEAR(rubber_band(-100, 300), -46.478873, 1e-6);
  // Past the far end the excess is measured from the limit: 400 is 100 over, giving about 346.48.
  EXPECT_NEAR(rubber_band(400, 300), 300 + 0.55 * 100 / (1 + 55.0 / 300), 1e-12);
  // With no range, 0 still counts as inside it; the formula itself would divide 0 by 0.
  EXPECT_DOUBLE_EQ(rubber_band(0, 0), 0);
}

TEST(TouchInput, MovesTable) {
  struct Step {
    Phase phase;
    float x, y;
    double t;
    std::uint64_t id = 1;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Runs after the steps and may send further touches, as the first case does to lift the
    // finger.
    std::function<void(TouchWindow&)> check;
  };
  const Case cases[] = {
      {"8.0 points stays pending and lifts as a click",
       {{Phase::Started, 50, 70, 0}, {Phase::Moved, 50, 62, 0.01}},
       [](TouchWindow& w) {
         ASSERT_TRUE(quarl_test::drive::input(w.h.rt).touch_state);
         // 70 to 62 is exactly 8 points, and the press leaves Pending only beyond that.
         EXPECT_EQ(quarl_test::drive::input(w.h.rt).touch_state->mode, Mode::Pending);
         EXPECT_EQ(w.scroll("list").offset_y, 0);
         w.touch(Phase::Ended, 50, 62, 0.02);
         EXPECT_FALSE(quarl_test::drive::input(w.h.rt).touch_state);
         EXPECT_EQ(w.scroll("list").velocity_y, 0);
       }},
      {"8.1 points down the list scrolls it",
       {{Phase::Started, 50, 70, 0}, {Phase::Moved, 50, 61.9f, 0.01}},
       [](TouchWindow& w) {
         EXPECT_EQ(quarl_test::drive::input(w.h.rt).touch_state->mode, Mode::Scroll);
         // The offset takes the full 8.1 points of travel, not just the 0.1 beyond the threshold.
         EXPECT_NEAR(w.scroll("list").offset_y, 8.1, 1e-5);
         EXPECT_TRUE(w.scroll("list").wheel_moved);
         EXPECT_EQ(quarl_test::drive::scrolling(w.h.rt).touch_hold.axis,
                   quarl::runtime::scroll_x::Axis::Vertical);
       }},
      {"sideways over the carousel scrolls the carousel",
       {{Phase::Started, 50, 20, 0}, {Phase::Moved, 40, 21, 0.01}},
       [](TouchWindow& w) {
         EXPECT_EQ(quarl_test::drive::input(w.h.rt).touch_state->mode, Mode::Scroll);
         EXPECT_TRUE(quarl_test::drive::input(w.h.rt).touch_state->horizontal);
         // A finger moving 10 points left raises the offset by 10; the 1 point of vertical drift
         // is dropped.
         EXPECT_NEAR(w.scroll("carousel").offset_x, 10, 1e-5);
         EXPECT_EQ(w.scroll("list").offset_y, 0);
         EXPECT_EQ(quarl_test::drive::scrolling(w.h.rt).touch_hold.axis,
                   quarl::runtime::scroll_x::Axis::Horizontal);
       }},
      {"a diagonal with |dy| = |dx| over the carousel scrolls the list",
       {{Phase::Started, 50, 20, 0}, {Phase::Moved, 44, 14, 0.01}},
       [](TouchWindow& w) {
         // Each axis moved only 6 points, but the straight distance is about 8.5, which passes the
         // threshold. The tie between the axes goes to the vertical.
         EXPECT_FALSE(quarl_test::drive::input(w.h.rt).touch_state->horizontal);
         EXPECT_NEAR(w.scroll("list").offset_y, 6, 1e-5);
         EXPECT_EQ(w.scroll("carousel").offset_x, 0);
       }},
      {"100 points past the top rests at the rubber band",
       {{Phase::Started, 50, 30, 0}, {Phase::Moved, 50, 130, 0.01}},
       [](TouchWindow& w) { EXPECT_NEAR(w.scroll("list").offset_y, -46.478873, 1e-4); }},
      {"a fast swipe flings at most 8000 points a second",
       {{Phase::Started, 50, 80, 0}, {Phase::Moved, 50, 70, 0.001}, {Phase::Ended, 50, 70, 0.002}},
       [](TouchWindow& w) {
         // 10 points in 0.001 s would be 10000 points a second, so the cap decides.
         EXPECT_FLOAT_EQ(w.scroll("list").velocity_y, 8000);
         EXPECT_FALSE(quarl_test::drive::scrolling(w.h.rt).touch_hold.finger_down);
       }},
      {"a finger still for 0.1 s flings nothing",
       {{Phase::Started, 50, 80, 0}, {Phase::Moved, 50, 60, 0.01}, {Phase::Ended, 50, 60, 0.11}},
       [](TouchWindow& w) { EXPECT_EQ(w.scroll("list").velocity_y, 0); }},
      {"a cancelled swipe flings nothing and ends the press",
       {{Phase::Started, 50, 80, 0},
        {Phase::Moved, 50, 60, 0.01},
        {Phase::Cancelled, 50, 60, 0.011}},
       [](TouchWindow& w) {
         // The cancel comes 0.001 s after a quick move, so it is the phase and not stillness that
         // leaves no speed.
         EXPECT_EQ(w.scroll("list").velocity_y, 0);
         EXPECT_FALSE(quarl_test::drive::pressing(w.h.rt));
         EXPECT_FALSE(quarl_test::drive::input(w.h.rt).touch_state);
       }},
      {"a second finger changes nothing while the first is down",
       {{Phase::Started, 50, 80, 0},
        {Phase::Started, 50, 20, 0.001, 2},
        {Phase::Moved, 50, 0, 0.002, 2},
        {Phase::Ended, 50, 0, 0.003, 2}},
       [](TouchWindow& w) {
         ASSERT_TRUE(quarl_test::drive::input(w.h.rt).touch_state);
         EXPECT_EQ(quarl_test::drive::input(w.h.rt).touch_state->id, 1u);
         // Finger 2 travelled 20 points, enough to start a scroll had it been tracked.
         EXPECT_EQ(quarl_test::drive::input(w.h.rt).touch_state->start,
                   (std::array<float, 2>{50, 80}));
         EXPECT_EQ(w.scroll("list").offset_y, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window per case keeps offsets, speeds and the tracked finger from leaking into the
    // next.
    TouchWindow w;
    for (const Step& s : c.steps) w.touch(s.phase, s.x, s.y, s.t, s.id);
    c.check(w);
  }
}

TEST(TouchInput, ALandingFingerStopsAFlingAndAfterTheLiftNoHoverStays) {
  TouchWindow w;
  w.scroll("list").velocity_y = 500;
  w.scroll("list").glide_y = 3;
  w.scroll("carousel").velocity_x = 40;
  // The point (50, 20) is on the carousel inside the list, so one landing has to stop both
  // scrollers.
  w.touch(Phase::Started, 50, 20, 0);
  EXPECT_EQ(w.scroll("list").velocity_y, 0);
  EXPECT_FALSE(w.scroll("list").glide_y);
  EXPECT_EQ(w.scroll("carousel").velocity_x, 0);
  // The hold begins at the landing, before any movement decides on an axis.
  EXPECT_TRUE(quarl_test::drive::scrolling(w.h.rt).touch_hold.finger_down);
  w.touch(Phase::Ended, 50, 20, 0.01);
  EXPECT_FALSE(quarl_test::drive::pointer(w.h.rt));
}

}  // namespace touch_input_test
