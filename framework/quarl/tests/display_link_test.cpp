// The display link: when a window draws (At a tick's time, Now, or Wait), one wake per taken tick,
// its messages, the Low Power cap, retries after a failed creation, and the built-in driver's own
// ticking thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "frame/surface_stats.h"
#include "platform/display_link.h"
#include "quarl_test/display_link.h"
#include "quarl_test/window/fake_window_layer.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
namespace dl = quarl::platform::display_link;
using dl::NextFrame;
using quarl::frame::surface_stats::Pacing;

quarl_test::FakeWindow window_on(std::optional<quarl::windows::MonitorHandle> monitor) {
  quarl_test::FakeWindow w(1, {});
  w.monitor = monitor;
  return w;
}

// Offsets from now; none means unset. The default period is 16,666,666 ns: three quarters
// 12,499,999, a half 8,333,333, one and a half 24,999,999.
struct LinkCase {
  const char* name;
  std::optional<nanoseconds> last_frame, last_present, tick;
  NextFrame::Kind kind;
  bool frame_at_now = false;  // Now moves last_frame to now
};

TEST(DisplayLink, NextFrameTable) {
  const LinkCase cases[] = {
      {"nothing yet", {}, {}, {}, NextFrame::Kind::Now, true},
      {"a tick ahead", {}, {}, 5ms, NextFrame::Kind::At},
      {"a tick at now is no frame time", {}, {}, 0ns, NextFrame::Kind::Now, true},
      {"a tick in the past", {}, {}, -1ms, NextFrame::Kind::Now, true},
      {"three quarters after the last frame", -8ms, {}, 4499999ns, NextFrame::Kind::At},
      {"within three quarters", -8ms, {}, 4499998ns, NextFrame::Kind::Now, true},
      {"half a period after the present", {}, -8333333ns, 5ms, NextFrame::Kind::At},
      {"within half a period of the present", {}, -8333332ns, 5ms, NextFrame::Kind::Wait},
      {"one and a half periods without ticks", {}, -24999999ns, {}, NextFrame::Kind::Now, true},
      {"within one and a half", {}, -24999998ns, {}, NextFrame::Kind::Wait},
      {"last frame still ahead", 1ms, -30ms, {}, NextFrame::Kind::Wait},
  };
  for (const LinkCase& c : cases) {
    quarl_test::DisplayDriverScope scope;
    auto& d = *scope.driver;
    auto window = window_on(7);
    auto link = dl::DisplayLink::create(window.current_monitor(), [] {});
    ASSERT_TRUE(link) << c.name;
    const dl::Instant now = d.clock;
    if (c.last_frame) link->last_frame = now + *c.last_frame;
    if (c.last_present) link->last_present = now + *c.last_present;
    if (c.tick) d.tick(now + *c.tick);
    const NextFrame got = link->next_frame();
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_TRUE(link->running) << c.name;
    if (c.kind == NextFrame::Kind::At) {
      EXPECT_EQ(got.at, now + *c.tick) << c.name;
      EXPECT_EQ(link->last_frame, got.at) << c.name;
    }
    if (c.frame_at_now) {
      EXPECT_EQ(link->last_frame, now) << c.name;
    }
  }
}

TEST(DisplayLink, PresentThenWaitUntilOneAndAHalfPeriods) {
  quarl_test::DisplayDriverScope scope;
  auto& d = *scope.driver;
  auto window = window_on(1);
  auto link = dl::DisplayLink::create(window.current_monitor(), [] {});
  ASSERT_TRUE(link);
  EXPECT_EQ(link->next_frame(), NextFrame::now());
  link->last_present = d.clock;
  d.clock += 24999998ns;
  EXPECT_EQ(link->next_frame(), NextFrame::wait());
  EXPECT_FALSE(link->defers_start(d.clock));  // running
  d.clock += 1ns;
  EXPECT_EQ(link->next_frame(), NextFrame::now());
  link->stop();
  EXPECT_EQ(d.stops, 1);
  link->last_frame.reset();
  EXPECT_TRUE(link->defers_start(d.clock));
  link->last_present = d.clock;
  EXPECT_FALSE(link->defers_start(d.clock));
}

TEST(DisplayLink, OneWakePerTakenTickNewestWins) {
  quarl_test::DisplayDriverScope scope;
  auto& d = *scope.driver;
  auto window = window_on(1);
  int wakes = 0;
  auto link = dl::DisplayLink::create(window.current_monitor(), [&] { ++wakes; });
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->start());
  d.tick(d.clock + 5ms);
  d.tick(d.clock + 9ms);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(link->next_frame(), NextFrame::frame_at(d.clock + 9ms));
  d.clock += 20ms;
  d.tick(d.clock + 5ms);
  EXPECT_EQ(wakes, 2);
  link->stop();
  EXPECT_EQ(link->callback().pending.load(), 0u);
}

TEST(DisplayLink, PeriodFromTicksAndTheLowPowerCap) {
  const struct {
    bool builtin;
    std::optional<bool> low_power;
    std::int64_t reported;
    std::int64_t effective;
  } cases[] = {
      {true, true, 8333333, 16666666},  {false, true, 8333333, 8333333},
      {true, false, 8333333, 8333333},  {true, std::nullopt, 8333333, 8333333},
      {true, true, 16666666, 16666666}, {true, true, 16666667, 16666667},
      {true, true, 33333333, 33333333},
  };
  for (const auto& c : cases) {
    quarl_test::DisplayDriverScope scope;
    auto& d = *scope.driver;
    d.builtin = c.builtin;
    d.low_power = c.low_power;
    auto window = window_on(3);
    auto link = dl::DisplayLink::create(window.current_monitor(), [] {});
    ASSERT_TRUE(link);
    EXPECT_NEAR(link->refresh_hz(), 60.0000024, 1e-7);
    ASSERT_TRUE(link->start());
    d.tick(d.clock + 1ms, c.reported);
    EXPECT_EQ(link->effective_period(), nanoseconds(c.effective)) << c.reported;
    EXPECT_EQ(link->tick_after(d.clock), d.clock + nanoseconds(c.effective));
    EXPECT_NEAR(link->refresh_hz(), 1e9 / c.effective, 1e-6);
  }
}

TEST(DisplayLink, TickWithoutHostTimeIsAPeriodAhead) {
  quarl_test::DisplayDriverScope scope;
  auto& d = *scope.driver;
  auto window = window_on(1);
  auto link = dl::DisplayLink::create(window.current_monitor(), [] {});
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->start());
  d.tick(d.clock - 1s, std::nullopt, false);
  EXPECT_EQ(link->next_frame(), NextFrame::frame_at(d.clock + 16666666ns));
}

TEST(DisplayLink, FollowsTheWindowsDisplay) {
  quarl_test::DisplayDriverScope scope;
  auto& d = *scope.driver;
  auto window = window_on(4);
  auto link = dl::DisplayLink::create(window.current_monitor(), [] {});
  ASSERT_TRUE(link);
  EXPECT_EQ(link->display, 4u);
  link->update_display(window.current_monitor());
  window.monitor = 5;
  d.builtin = true;
  d.low_power = true;
  link->update_display(window.current_monitor());
  EXPECT_TRUE(link->low_power);
  window.monitor.reset();
  link->update_display(window.current_monitor());
  EXPECT_EQ(link->display, std::nullopt);
  EXPECT_FALSE(link->low_power);
  EXPECT_EQ(d.displays_set, (std::vector<std::uint32_t>{4, 5}));
}

TEST(DisplayLink, MessagesFailuresAndRetries) {
  quarl_test::DisplayDriverScope scope;
  auto& d = *scope.driver;
  auto window = window_on(1);
  testing::internal::CaptureStderr();
  d.create_code = -6661;
  EXPECT_FALSE(dl::DisplayLink::create(window.current_monitor(), [] {}));
  d.clock += 2s;
  EXPECT_FALSE(dl::DisplayLink::create(window.current_monitor(),
                                       [] {}));  // printed once per run of failures
  EXPECT_EQ(dl::pacing(nullptr, true), Pacing::failed(-6661));
  EXPECT_EQ(dl::pacing(nullptr, false), Pacing::failed(-6661));
  d.clock += 999ms;
  const int creates = d.creates;
  EXPECT_FALSE(dl::DisplayLink::retry(window.current_monitor(), [] {}));
  EXPECT_EQ(d.creates, creates);  // not asked within a second
  d.create_code = 0;
  d.clock += 1ms;
  auto link = dl::DisplayLink::retry(window.current_monitor(), [] {});
  ASSERT_TRUE(link);
  EXPECT_EQ(dl::pacing(nullptr, true), Pacing::unpaced());
  EXPECT_EQ(dl::pacing(nullptr, false), Pacing::idle());
  EXPECT_EQ(dl::pacing(&*link, false), Pacing::idle());
  d.start_code = -6660;
  EXPECT_FALSE(link->start());
  EXPECT_EQ(link->next_frame(), NextFrame::now());
  EXPECT_FALSE(link->running);
  EXPECT_EQ(dl::pacing(&*link, true), Pacing::unpaced());
  d.start_code = 0;
  EXPECT_TRUE(link->start());
  EXPECT_EQ(dl::pacing(&*link, false), Pacing::display_link());
  d.callback_code = -6670;
  EXPECT_FALSE(dl::DisplayLink::create(window.current_monitor(), [] {}));
  EXPECT_EQ(dl::pacing(nullptr, true), Pacing::unpaced());  // not recorded
  d.callback_code = 0;
  d.give_link = false;
  EXPECT_FALSE(dl::DisplayLink::create(window.current_monitor(), [] {}));  // no message
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "display link creation failed: -6661\n"
            "display link created once a display woke\n"
            "display link start failed: -6660\n"
            "display link start failed: -6660\n"
            "display link callback failed: -6670\n");
}

// The built-in driver's link stamps each tick with the vertical blank after it, on the monotonic
// clock in nanoseconds.
TEST(DisplayLink, BuiltInDriverTicksOnItsThreadUntilDropped) {
  ASSERT_TRUE(dl::install(nullptr));
  auto window = window_on(1);
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  const auto host = [] {
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch() / 1ns);
  };
  auto link = dl::DisplayLink::create(window.current_monitor(), [&] {
    std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_all();
  });
  ASSERT_TRUE(link);
  const std::uint64_t started = host();
  ASSERT_TRUE(link->start());
  {
    std::unique_lock lock(mutex);
    woken.wait(lock, [&] { return wakes > 0; });
  }
  const std::uint64_t pending = link->callback().pending.load();
  EXPECT_GE(pending, started + 2 * 16666666);
  EXPECT_LE(pending, host() + 16666666);
  EXPECT_EQ(link->callback().period_ns.load(), 16666666u);
  link->stop();
  EXPECT_FALSE(link->running);
  EXPECT_EQ(link->callback().pending.load(), 0u);
}

// The built-in link ticks at the rate the window layer tells for its display, and at the new
// display's once the window moves; 60 Hz where the rate is unknown.
TEST(DisplayLink, BuiltInDriverTicksAtItsDisplaysRate) {
  ASSERT_TRUE(dl::install(nullptr));
  const dl::RefreshRate earlier =
      dl::install_refresh_rate([](std::uint32_t display) -> std::optional<std::uint32_t> {
        if (display == 1) return 144000;
        if (display == 2) return 50000;
        return std::nullopt;
      });
  auto window = window_on(1);
  std::mutex mutex;
  std::condition_variable woken;
  std::vector<std::uint64_t> periods;
  std::optional<dl::DisplayLink> link;
  link = dl::DisplayLink::create(window.current_monitor(), [&] {
    std::lock_guard lock(mutex);
    periods.push_back(link->callback().period_ns.load());
    woken.notify_all();
  });
  ASSERT_TRUE(link);
  // Waits for a tick stamped with `period`, taking each tick so that the next one wakes too.
  const auto ticks_at = [&](std::uint64_t period) {
    std::unique_lock lock(mutex);
    return woken.wait_for(lock, 10s, [&] {
      link->callback().pending.store(0);
      return !periods.empty() && periods.back() == period;
    });
  };
  ASSERT_TRUE(link->start());
  EXPECT_TRUE(ticks_at(6944444));
  EXPECT_NEAR(link->refresh_hz(), 144, 0.01);
  window.monitor = 2;
  link->update_display(window.current_monitor());
  EXPECT_TRUE(ticks_at(20000000));
  EXPECT_NEAR(link->refresh_hz(), 50, 0.01);
  window.monitor = 3;
  link->update_display(window.current_monitor());
  EXPECT_TRUE(ticks_at(dl::default_period_ns));
  link->stop();
  dl::install_refresh_rate(earlier);
}

}  // namespace
