// Scroll-position watchers, called by the motion step of a headless window: once per changed
// position record, with the drawn offset where it is off the stored one, the user-scroll flag and
// the marker they can read while they run; live values they publish latch in the same frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/el.h"
#include "live/bound.h"
#include "live/source.h"
#include "quarl_layout/full_style.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/input/wheel.h"
#include "runtime/scroll/watch.h"
#include "runtime/scroll/x.h"
#include "runtime/selection/selection.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::el::scroll::Position;
using quarl::runtime::ViewContext;
using quarl::runtime::scroll_watch::Marker;
using quarl_test::Headless;

struct Heard {
  Position position;
  std::optional<Marker> marker;
};

// A 300 x 200 window whose root "pane" scrolls 50 rows of 20 points and has one watcher.
struct WatchedPane {
  std::vector<Heard> heard;
  std::function<void(const Position&)> also;  // runs inside the watcher
  Headless h{[this](const ViewContext&) {
               El root;
               root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
               root = std::move(root).key("pane");
               root.extras_mut().scroll = 0;
               for (int i = 0; i < 50; ++i)
                 root = std::move(root).child(El().key("r" + std::to_string(i)).h(20));
               return std::move(root).on_scroll_position([this](const Position& p) {
                 heard.push_back({p, quarl::runtime::scroll_watch::current()});
                 if (also) also(p);
               });
             },
             300, 200};

  WatchedPane() {
    h.commit(true);
    scroll().max_y = 800;  // nothing makes scroll states yet: the test does
  }
  quarl::runtime::types::ScrollState& scroll() {
    return drive::hand_scroll(h.rt, drive::layout(h.rt).index_of_key.find("pane")->second.value);
  }
  // What the watcher heard in one frame.
  std::vector<Heard> frame() {
    heard.clear();
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    return heard;
  }
  std::vector<std::array<double, 2>> offsets_heard(double y) {
    scroll().offset_y = y;
    std::vector<std::array<double, 2>> out;
    for (const Heard& e : frame()) out.push_back(e.position.offset);
    return out;
  }
};

TEST(ScrollWatchers, HearEachChangedRecordOnce) {
  WatchedPane p;
  const auto first = p.frame();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].position, (Position{{0, 0}, {300, 1000}, {300, 200}, false}));
  EXPECT_FALSE(quarl::runtime::scroll_watch::current());  // only while a watcher runs

  using Offsets = std::vector<std::array<double, 2>>;
  struct Case {
    const char* name;
    double y;
    Offsets heard;
  };
  const Case cases[] = {
      {"unchanged", 0, {}},        {"moved", 120, {{0, 120}}},
      {"the same again", 120, {}}, {"a thousandth of a point", 120.001, {{0, 120.001}}},
      {"back", 0, {{0, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(p.offsets_heard(c.y), c.heard) << c.name;

  // A new watcher list (the view ran again) hears the same record once more.
  drive::mark_dirty(p.h.rt);
  EXPECT_EQ(p.offsets_heard(0), (Offsets{{0, 0}}));
  EXPECT_EQ(p.offsets_heard(0), Offsets{});
  // A scroller without a scroll state has no record.
  drive::forget_scrolls(p.h.rt);
  EXPECT_EQ(p.frame().size(), 0u);
}

// The drawn offset stands in for the stored one, per axis, where they differ by more than 0.05.
TEST(ScrollWatchers, DrawnOffsetOffByMoreThanAFiftiethIsHeard) {
  struct Case {
    std::array<float, 2> drawn;
    std::array<double, 2> heard;
  };
  const Case cases[] = {
      {{0.04f, 100.06f}, {0, 100.06f}},
      {{0.06f, 99.96f}, {0.06f, 100}},
      {{-0.06f, 100.04f}, {-0.06f, 100}},
      {{30, 70}, {30, 70}},
  };
  for (const Case& c : cases) {
    WatchedPane p;
    p.scroll().offset_y = 100;
    const auto id = drive::layout(p.h.rt).index_of_key.find("pane")->second;
    drive::hand_scene(p.h.rt).set(id, quarl_motion::scene::kScroll, 9,
                                  quarl_motion::value::Vec2{c.drawn[0], c.drawn[1]});
    const auto heard = p.frame();
    ASSERT_EQ(heard.size(), 1u) << c.drawn[0];
    EXPECT_EQ(heard[0].position.offset, c.heard) << c.drawn[0] << " " << c.drawn[1];
    EXPECT_EQ(p.scroll().offset_y, 100);  // the stored offset stays
  }
}

// The flag needs a pending user-scroll mark and a move of more than 0.01 since the last record;
// every record consumes the mark.
TEST(ScrollWatchers, UserScrollFlagAndItsMark) {
  struct Case {
    const char* name;
    bool mark;
    double y;
    std::vector<bool> heard;  // the flags heard
  };
  const Case cases[] = {
      {"marked and moved", true, 30, {true}},
      {"the flag clears: one more record", false, 30, {false}},
      {"moved without a mark", false, 60, {false}},
      {"marked, moved 0.005", true, 60.005, {false}},
      {"marked, not moved: an equal record", true, 60.005, {}},
      {"marked, moved 0.02", true, 60.025, {true}},
  };
  WatchedPane p;
  for (const Case& c : cases) {
    p.scroll().user_scroll = c.mark;
    p.scroll().offset_y = c.y;
    std::vector<bool> flags;
    for (const Heard& e : p.frame()) {
      flags.push_back(e.position.user);
      ASSERT_TRUE(e.marker) << c.name;
      EXPECT_EQ(e.marker->user, e.position.user) << c.name;
    }
    EXPECT_EQ(flags, c.heard) << c.name;
    EXPECT_FALSE(p.scroll().user_scroll) << c.name;
  }
  // The wheel leaves the mark.
  quarl::runtime::wheel_scroll_for(p.h.rt, 1, 10, 10, 0, -40);
  EXPECT_TRUE(p.scroll().user_scroll);
  const auto heard = p.frame();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].position.user);
  EXPECT_DOUBLE_EQ(heard[0].position.offset[1], 100.025);
}

// While a watcher runs it can read the frame's commit and the motion clock.
TEST(ScrollWatchers, MarkerHoldsTheCommitAndTheMotionClock) {
  WatchedPane p;
  p.frame();
  for (const bool commit : {false, true, false}) {
    drive::ask_settle(p.h.rt, commit);
    p.scroll().offset_y += 10;
    const auto heard = p.frame();
    ASSERT_EQ(heard.size(), 1u) << commit;
    ASSERT_TRUE(heard[0].marker);
    EXPECT_EQ(heard[0].marker->committed, commit);
    EXPECT_EQ(heard[0].marker->motion_clock, drive::motion_clock(p.h.rt));
    EXPECT_FALSE(heard[0].marker->user);
  }
}

// A live value a watcher publishes latches into the scene in the same frame, with the "live"
// source; a frame whose watcher stays quiet latches nothing.
TEST(ScrollWatchers, LiveValuesTheyPublishLatchWithTheLiveSource) {
  WatchedPane p;
  p.frame();
  quarl::live::Live<float> opacity;
  p.also = [&](const Position& at) { opacity.set(static_cast<float>(at.offset[1] / 800)); };
  const auto row = drive::nodes(p.h.rt)[*drive::node(p.h.rt, "r0")].id;
  auto bound = quarl::make_rc<std::vector<quarl::live::Bound>>();
  bound->emplace_back(opacity.source(), quarl::live::Target::kOpacity);
  drive::bind_live(p.h.rt, *drive::node(p.h.rt, "r0"), bound);
  drive::subscribe_live(p.h.rt, opacity.source()->subscribe(drive::live_wake(p.h.rt)));
  constexpr std::uint16_t kLive = 1u << 8;

  struct Case {
    double y;
    bool heard;
    bool live;
    float shown;
  };
  const Case cases[] = {
      {200, true, true, 0.25f}, {200, false, false, 0.25f}, {400, true, true, 0.5f}};
  for (const Case& c : cases) {
    EXPECT_EQ(p.offsets_heard(c.y).size(), c.heard ? 1u : 0u) << c.y;
    EXPECT_EQ((drive::motion(p.h.rt).anim_sources.bits & kLive) != 0, c.live) << c.y;
    EXPECT_EQ(drive::scene(p.h.rt).get<float>(row, quarl_motion::scene::kOpacity), c.shown) << c.y;
  }
  // With the wake disarmed the watcher's value waits.
  drive::arm_wake(p.h.rt, false);
  EXPECT_EQ(p.offsets_heard(600).size(), 1u);
  EXPECT_EQ(drive::motion(p.h.rt).anim_sources.bits & kLive, 0);
  EXPECT_EQ(drive::scene(p.h.rt).get<float>(row, quarl_motion::scene::kOpacity), 0.5f);
}

}  // namespace
