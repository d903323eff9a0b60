// Live values latched into a running window: each target's property and decoding, a falling value
// on spring B, the instant spring, and a trim's two components as the painter reads them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "el/el.h"
#include "live/bound.h"
#include "live/source.h"
#include "quarl_base/rc.h"
#include "quarl_motion/props.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/value.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/motion/live_latch.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/engine/layout.h"

namespace live_latch_test {

using quarl::live::BoundSpring;
using quarl::live::Lanes;
using quarl::live::Target;
using quarl_motion::props::PropId;

// The button "k" of the test application bound to one live source.
struct LiveBinding {
  quarl_test::Driver d;
  quarl::live::Live<Lanes> source;
  explicit LiveBinding(Target target, BoundSpring a = {}, BoundSpring b = {}) {
    d.frame();
    auto bound = quarl::make_rc<std::vector<quarl::live::Bound>>();
    bound->emplace_back(source.source(), target, a, b);
    quarl_test::drive::bind_live(d.rt, *quarl_test::drive::node(d.rt, "k"), bound);
    quarl_test::drive::subscribe_live(
        d.rt, source.source()->subscribe(quarl_test::drive::live_wake(d.rt)));
  }
  quarl::runtime::types::NodeId id() const { return d.find("k")->id; }
  // Publishes and runs `frames` frames of 1/60 s.
  void publish(const Lanes& v, int frames) {
    source.set(v);
    for (int i = 0; i < frames; ++i) d.frame();
  }
};

TEST(LiveLatch, RisingAndFallingValuesTakeTheirSprings) {
  // Spring A settles in a few frames, spring B takes seconds.
  const BoundSpring fast{true, 0.05f, 0}, slow{true, 3.0f, 0};
  struct Case {
    const char* name;
    Target target;
    PropId prop;
    bool falls_slowly;
  };
  const std::vector<Case> cases = {
      {"opacity", Target::kOpacity, quarl_motion::scene::kOpacity, true},
      {"scale", Target::kScale, quarl_motion::scene::kScale, true},
      {"blur", Target::kBlur, quarl_motion::scene::kBlur, true},
      {"offset", Target::kOffset, quarl_motion::scene::kOffset, false},
      {"trim", Target::kTrim, PropId{95}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveBinding b(c.target, fast, slow);
    // The first of each lane the scene shows.
    const auto shown = [&] {
      if (c.target == Target::kOffset || c.target == Target::kTrim) {
        const auto v =
            quarl_test::drive::scene(b.d.rt).get<quarl_motion::value::Vec2>(b.id(), c.prop);
        return v ? std::optional<float>(v->x) : std::nullopt;
      }
      return quarl_test::drive::scene(b.d.rt).get<float>(b.id(), c.prop);
    };
    b.publish({0.25f, 0.5f, 0, 0}, 1);  // the first reading is set as it is
    ASSERT_TRUE(shown());
    EXPECT_FLOAT_EQ(*shown(), 0.25f);
    b.publish({1, 0.5f, 0, 0}, 12);  // rising: spring A
    EXPECT_NEAR(*shown(), 1, 0.02);
    b.publish({0, 0.5f, 0, 0}, 12);  // falling
    if (c.falls_slowly) {
      EXPECT_GT(*shown(), 0.5f);
    } else {
      EXPECT_NEAR(*shown(), 0, 0.02);
    }
  }
}

// Opacity kept to 0..1, scale and blur to 0 and above; without springs and with the instant
// spring a change shows in the next frame.
TEST(LiveLatch, DecodingAndTheInstantSpring) {
  struct Case {
    const char* name;
    Target target;
    PropId prop;
    float published, shown;
    BoundSpring a;
  };
  const BoundSpring instant{true, 1e-6f, 0};
  const std::vector<Case> cases = {
      {"opacity above 1", Target::kOpacity, quarl_motion::scene::kOpacity, 1.5f, 1, {}},
      {"opacity below 0", Target::kOpacity, quarl_motion::scene::kOpacity, -0.2f, 0, {}},
      {"negative scale", Target::kScale, quarl_motion::scene::kScale, -3, 0, {}},
      {"negative blur", Target::kBlur, quarl_motion::scene::kBlur, -1, 0, {}},
      {"instant spring", Target::kOpacity, quarl_motion::scene::kOpacity, 0.75f, 0.75f, instant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveBinding b(c.target, c.a);
    b.publish({0.5f, 0, 0, 0}, 1);
    b.publish({c.published, 0, 0, 0}, 1);
    EXPECT_EQ(quarl_test::drive::scene(b.d.rt).get<float>(b.id(), c.prop), c.shown);
  }
}

// The painter reads a trim as a start and an end; a fill also becomes the node's own colour.
TEST(LiveLatch, TrimKeepsBothEndsAndFillIsTheNodesOwn) {
  LiveBinding trim(Target::kTrim);
  trim.publish({0.2f, 0.6f, 0, 0}, 1);
  EXPECT_EQ(
      quarl_test::drive::scene(trim.d.rt).get<quarl_motion::value::Vec2>(trim.id(), PropId{95}),
      (quarl_motion::value::Vec2{0.2f, 0.6f}));

  LiveBinding fill(Target::kFill);
  fill.publish({1, 0, 0, 1}, 1);
  fill.publish({0, 0, 1, 0.5f}, 1);
  EXPECT_EQ(fill.d.find("k")->paint.fill_color, (quarl::color::Color{0, 0, 1, 0.5f}));
  const auto shown = quarl_test::drive::scene(fill.d.rt).get<quarl::color::Color>(
      fill.id(), quarl_motion::scene::kFill);
  ASSERT_TRUE(shown);  // through the scene's colour space: within rounding
  EXPECT_NEAR(shown->r, 0, 1e-5);
  EXPECT_NEAR(shown->g, 0, 1e-5);
  EXPECT_NEAR(shown->b, 1, 1e-5);
  EXPECT_NEAR(shown->a, 0.5f, 1e-5);
}

// A publisher thread stores 10,000 values while the window runs a frame for each wake: a burst
// between two frames wakes it once, and the frame after the last store shows the last value.
TEST(LiveLatch, TenThousandValuesFromAnotherThreadWhileFramesRun) {
  constexpr int kValues = 10000;
  LiveBinding b(Target::kOpacity);
  std::mutex m;
  std::condition_variable woken;
  int wakes = 0;
  quarl::runtime::set_live_waker(quarl_test::drive::of(b.d.rt).motion(),
                                 quarl_test::drive::of(b.d.rt).layout(), [&] {
                                   {
                                     const std::lock_guard<std::mutex> lock(m);
                                     ++wakes;
                                   }
                                   woken.notify_one();
                                 });
  std::atomic<bool> stored{false};
  std::thread publisher([&] {
    for (int n = 1; n <= kValues; ++n)
      b.source.set({static_cast<float>(n) / (2 * kValues), 0, 0, 0});
    stored.store(true);
    woken.notify_one();
  });
  // Wakes when the last frame began and ended: a headless frame takes the flag at its start and
  // again after its clock step, so a wake may also come while it runs.
  int before = 0, after = 0, frames = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m);
      woken.wait(lock, [&] { return wakes > after || after > before || stored.load(); });
      ASSERT_LE(wakes - after, 1);  // one wake at most between two frames
    }
    if (stored.load()) break;
    {
      const std::lock_guard<std::mutex> lock(m);
      before = wakes;
    }
    b.d.frame();
    ++frames;
    const std::lock_guard<std::mutex> lock(m);
    after = wakes;
  }
  publisher.join();
  b.d.frame();
  ++frames;
  EXPECT_EQ(quarl_test::drive::scene(b.d.rt).get<float>(b.id(), quarl_motion::scene::kOpacity),
            0.5f);
  const std::lock_guard<std::mutex> lock(m);
  EXPECT_GE(wakes, 1);
  EXPECT_LE(wakes, 2 * frames);
}

// A hidden window latches nothing; once shown, the value it missed arrives.
TEST(LiveLatch, AHiddenWindowLatchesOnceShown) {
  LiveBinding b(Target::kOpacity);
  b.publish({0.5f, 0, 0, 0}, 1);
  quarl_test::drive::live_wake(b.d.rt)->visible(false);
  b.publish({0.25f, 0, 0, 0}, 3);
  EXPECT_EQ(quarl_test::drive::scene(b.d.rt).get<float>(b.id(), quarl_motion::scene::kOpacity),
            0.5f);
  quarl_test::drive::live_wake(b.d.rt)->visible(true);
  b.d.frame();
  EXPECT_EQ(quarl_test::drive::scene(b.d.rt).get<float>(b.id(), quarl_motion::scene::kOpacity),
            0.25f);
}

// A published text replaces the shown one and is laid out again; the same text again is left be.
TEST(LiveLatch, ALiveTextChangesItsLaidOutWidth) {
  const auto live = quarl::live::LiveText::create("ab");
  quarl_test::App app;
  app.extra = [live](quarl::el::El& column, std::uint64_t) {
    quarl::el::El text = quarl::el::text("ab").key("live");
    text.text_mut()->make_mut().live = live;
    column = std::move(column).child(std::move(text));
  };
  quarl_test::Driver d(std::move(app));
  d.frame();
  const auto shown = [&] { return d.find("live")->text_layout; };
  ASSERT_TRUE(shown());
  const float narrow = shown()->width();
  EXPECT_EQ(d.text_of("live"), "ab");

  live->set("a much longer live text");
  d.frame();
  EXPECT_EQ(d.text_of("live"), "a much longer live text");
  ASSERT_TRUE(shown());
  EXPECT_GT(shown()->width(), narrow * 4);

  const auto before = shown();
  live->set("a much longer live text");
  d.frame();
  EXPECT_TRUE(quarl::Rc<quarl::text::engine::Layout>::ptr_eq(shown(), before));
}

}  // namespace live_latch_test
