// A stick-to-bottom scroller in virtual time: a new one starts stuck, content growing every frame
// keeps it at its end where the build draws it, a wheel step up lets go, and a scroll-to-bottom
// request takes it back and sticks it again.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/drive.h"
#include "quarl_test/headless.h"
#include "runtime/input/wheel.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/scroll/bottom.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::runtime::ViewContext;
using quarl_test::Headless;

// A 300 x 200 window whose root "log" sticks to its bottom over `rows` rows of 20 points.
struct StuckLog {
  int rows = 20;
  Headless h{[this](const ViewContext&) {
               El log;
               log.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
               log = std::move(log).key("log").size(300, 200);
               log.extras_mut().scroll = 1;
               for (int i = 0; i < rows; ++i)
                 log = std::move(log).child(El().key("m" + std::to_string(i)).h(20));
               return log;
             },
             300, 200};

  StuckLog() { frame(true); }
  void frame(bool changed = false) {
    if (changed) {
      drive::mark_dirty(h.rt);
      h.commit(true);
    }
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
  }
  std::uint32_t log() const { return *drive::node(h.rt, "log"); }
  quarl::runtime::types::ScrollState& scroll() {
    return drive::scrolling(h.rt).scrolls.at(drive::nodes(h.rt)[log()].id.value);
  }
  // Where the build draws the scroller's content: the stuck offset, else the offset, plus the
  // slack's lag.
  double drawn_offset() {
    const auto& r = drive::nodes(h.rt)[log()].rect;
    return quarl::runtime::stuck_offset(drive::scrolling(h.rt), drive::motion(h.rt),
                                        drive::layout(h.rt), log(), r.y + r.h)
               .value_or(scroll().offset_y) +
           scroll().slack.lag;
  }
};

TEST(StickToBottom, GrowthKeepsAStuckScrollerAtItsEndUntilTheWheelLetsGo) {
  StuckLog s;
  EXPECT_TRUE(s.scroll().stuck);
  EXPECT_DOUBLE_EQ(s.scroll().max_y, 200);
  EXPECT_DOUBLE_EQ(s.scroll().offset_y, 200);
  for (int frame = 1; frame <= 5; ++frame) {
    SCOPED_TRACE(frame);
    s.rows += 2;  // 40 points more every frame
    s.frame(true);
    EXPECT_DOUBLE_EQ(s.scroll().max_y, 200 + 40 * frame);
    EXPECT_DOUBLE_EQ(s.scroll().offset_y, s.scroll().max_y);
    EXPECT_TRUE(s.scroll().stuck);
    EXPECT_NEAR(s.drawn_offset(), s.scroll().max_y, 1e-6);
  }
  // A wheel step up lets go: the growth no longer moves it.
  quarl::runtime::wheel(s.h.rt, 150, 100, 30);
  EXPECT_FALSE(s.scroll().stuck);
  EXPECT_DOUBLE_EQ(s.scroll().offset_y, 370);
  EXPECT_FALSE(quarl::runtime::stuck_offset(drive::scrolling(s.h.rt), drive::motion(s.h.rt),
                                            drive::layout(s.h.rt), s.log(), 200));
  s.rows += 2;
  s.frame(true);
  EXPECT_DOUBLE_EQ(s.scroll().max_y, 440);
  EXPECT_DOUBLE_EQ(s.scroll().offset_y, 370);
  EXPECT_FALSE(s.scroll().stuck);
  // Back to the bottom on request, stuck again, and following the growth.
  drive::frame_tx(s.h.rt).scroll_to_bottom("m3");
  s.frame();
  EXPECT_DOUBLE_EQ(s.scroll().offset_y, 440);
  EXPECT_TRUE(s.scroll().stuck);
  s.rows += 2;
  s.frame(true);
  EXPECT_DOUBLE_EQ(s.scroll().offset_y, 480);
  EXPECT_TRUE(s.scroll().stuck);
  // A wheel step that ends within half a point of the end sticks it as well.
  quarl::runtime::wheel(s.h.rt, 150, 100, 0.3f);
  EXPECT_TRUE(s.scroll().stuck);
  quarl::runtime::wheel(s.h.rt, 150, 100, 10);
  EXPECT_FALSE(s.scroll().stuck);
  quarl::runtime::wheel(s.h.rt, 150, 100, -9.9f);
  EXPECT_TRUE(s.scroll().stuck);
}

TEST(StickToBottom, ARequestForAKeyOutsideEveryScrollerChangesNothing) {
  StuckLog s;
  quarl::runtime::wheel(s.h.rt, 150, 100, 50);
  drive::frame_tx(s.h.rt).scroll_to_bottom("nowhere");
  s.frame();
  EXPECT_DOUBLE_EQ(s.scroll().offset_y, 150);
  EXPECT_FALSE(s.scroll().stuck);
}

}  // namespace
