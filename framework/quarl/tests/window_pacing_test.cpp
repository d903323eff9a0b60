// A window's frame pacing state: missed-frame retries, the first frame's reveal and readiness,
// the hidden pace, wake deadlines from the runtime's timers, the launch latency, the snapshot of
// a settled frame, and the display link's next tick.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "quarl_test/display_link.h"
#include "quarl_test/window/fake_window_layer.h"
#include "window/pacing.h"
#include "window/win.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
namespace pacing = quarl::window::pacing;
namespace win = quarl::window::win;
using pacing::Duration;
using pacing::Instant;
using pacing::Missed;

// A fixed instant that the cases add offsets to, so every expected time is exact and does not
// depend on when the test runs.
const Instant t0 = Instant{} + 1000s;

// For an occluded window, retry waits the current back-off and then doubles the caller's variable
// up to 2 s, giving 250 ms, 500 ms, 1 s and then 2 s from there on.
TEST(MissedRetry, KindsAndTheOccludedBackOff) {
  Duration backoff = 250ms;
  std::vector<Duration> waits;
  for (int i = 0; i < 6; ++i)
    waits.push_back(*Missed::retry(Missed::occluded, false, t0, backoff) - t0);
  EXPECT_EQ(waits, (std::vector<Duration>{250ms, 500ms, 1s, 2s, 2s, 2s}));
  // The wait has a floor of 250 ms but the stored back-off does not: from 16 ms the call waits 250
  // ms and leaves 32 ms behind.
  Duration small = 16ms;
  EXPECT_EQ(Missed::retry(Missed::occluded, true, t0, small), t0 + 250ms);
  EXPECT_EQ(small, 32ms);

  // The other kinds use fixed waits. A frame that was not ready schedules no retry while the
  // display link runs, and waits 16 ms when it does not.
  const struct {
    std::uint8_t kind;
    bool link_running;
    std::optional<Duration> wait;
  } cases[] = {{Missed::not_ready, true, std::nullopt},
               {Missed::not_ready, false, 16ms},
               {Missed::reconfigured, true, 250ms},
               {Missed::reconfigured, false, 250ms},
               {Missed::refused, false, 250ms}};
  for (const auto& c : cases) {
    // Starts at 1 s, a value that none of these waits equals, so both using the back-off and
    // changing it would show.
    Duration b = 1s;
    const std::optional<Instant> at = Missed::retry(c.kind, c.link_running, t0, b);
    EXPECT_EQ(at ? std::optional(*at - t0) : std::nullopt, c.wait) << int(c.kind);
    EXPECT_EQ(b, 1s);
  }
}

TEST(FirstFrame, ReadyRevealAndMissedBackOff) {
  // Opening gives the frame one second to become ready, and the deadline instant itself already
  // counts as due.
  win::FirstFrame f = win::FirstFrame::opened(t0);
  EXPECT_EQ(f.ready_by, t0 + 1s);
  EXPECT_EQ(f.ready_deadline(), t0 + 1s);
  EXPECT_FALSE(f.ready_due(t0 + 999ms));
  EXPECT_TRUE(f.ready_due(t0 + 1s));
  // A skipped frame can only bring readiness forward. The skip at 300 ms moves it from 1 s to 300
  // ms, and the later skip at 500 ms leaves it there.
  f.skipped(t0 + 300ms);
  EXPECT_EQ(f.ready_by, t0 + 300ms);
  f.skipped(t0 + 500ms);
  EXPECT_EQ(f.ready_by, t0 + 300ms);

  // These waits double from 16 ms without the 250 ms floor of the occluded case. The eighth would
  // be 2048 ms, so it is cut to 2 s.
  Duration backoff = 16ms;
  std::vector<Duration> waits;
  for (int i = 0; i < 9; ++i) waits.push_back(*f.missed(t0, backoff) - t0);
  EXPECT_EQ(waits, (std::vector<Duration>{16ms, 32ms, 64ms, 128ms, 256ms, 512ms, 1024ms, 2s, 2s}));

  // The arguments are fresh work, already visible and the time; the result says whether the window
  // may be shown at once. The flag is set again before the next call so that each case starts out
  // complete.
  f.complete = true;
  EXPECT_TRUE(f.request_reveal(false, true, t0));  // already visible
  f.complete = true;
  EXPECT_TRUE(f.request_reveal(false, false, t0));        // complete
  // Fresh work makes the finished frame out of date, so complete is dropped, the request is
  // remembered and a 2 s limit on the preparation starts at this instant.
  EXPECT_FALSE(f.request_reveal(true, false, t0 + 5ms));  // fresh work: prepare
  EXPECT_FALSE(f.complete);
  EXPECT_TRUE(f.reveal_requested);
  EXPECT_EQ(f.prepared_at, t0 + 5ms);
  EXPECT_EQ(f.reveal_by, t0 + 5ms + 2s);
  // A second request during the preparation keeps the first start time. If it restarted the clock,
  // repeated requests could put off the reveal without end.
  EXPECT_FALSE(f.request_reveal(false, false, t0 + 50ms));  // already preparing: kept
  EXPECT_EQ(f.prepared_at, t0 + 5ms);
  // A miss after the frame was marked complete clears the mark and returns no retry time, and the
  // back-off stays at 16 ms because no wait was spent.
  Duration b = 16ms;
  f.complete = true;
  EXPECT_EQ(f.missed(t0, b), std::nullopt);
  EXPECT_FALSE(f.complete);
  EXPECT_EQ(b, 16ms);

  // Once readiness is signalled it cannot fall due again: the skip brings no deadline back, and
  // even 10 s later nothing is due.
  f.signalled = true;
  f.skipped(t0);
  EXPECT_EQ(f.ready_deadline(), std::nullopt);
  EXPECT_FALSE(f.ready_due(t0 + 10s));
}

TEST(HiddenPace, OneFramePer250Ms) {
  pacing::HiddenPace p;
  // With no frame drawn yet there is nothing to space the first one from, so it may be drawn at
  // once.
  EXPECT_TRUE(p.changed(t0));
  p.last = t0;  // the frame drawing records it
  // Too soon after the last frame: the change is refused for now, but a deadline at last plus 250
  // ms is left so that it is not lost.
  EXPECT_FALSE(p.changed(t0 + 100ms));
  EXPECT_EQ(p.deadline(), t0 + 250ms);
  // take_due consumes the deadline. It holds at 249 ms, fires at exactly 250 ms and answers false
  // at 260 ms because nothing is left to take.
  EXPECT_FALSE(p.take_due(t0 + 249ms));
  EXPECT_TRUE(p.take_due(t0 + 250ms));
  EXPECT_FALSE(p.take_due(t0 + 260ms));
  EXPECT_EQ(p.deadline(), std::nullopt);
  // The last frame is still recorded at t0, so a change exactly 250 ms later may be drawn and
  // needs no deadline.
  EXPECT_TRUE(p.changed(t0 + 250ms));
  EXPECT_EQ(p.deadline(), std::nullopt);
}

TEST(WakeDeadlines, TimersAsInstants) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    // In order: the instant that second 0 stands for, the next timer, the next wake and the last
    // frame, the latter three in seconds from that origin. Without an origin no time can be turned
    // into an instant.
    pacing::WakeTimes times;
    // Offsets from t0. The wall deadline is the earlier of timer and wake as it stands; the timer
    // deadline is also kept at least 16667 us after the last frame. A timer at 2.001 s after a
    // frame at 2 s gives 2001 ms for the first and 2 s plus 16667 us for the second. Values that
    // are negative, not finite or too large to convert give no deadline, while a last frame that
    // is not a number merely loses its say.
    std::optional<Duration> wall, timer;
  } cases[] = {
      {"no origin", {std::nullopt, 1.0, std::nullopt, std::nullopt}, {}, {}},
      {"nothing queued", {t0, std::nullopt, std::nullopt, 0.5}, {}, {}},
      {"timer 1 ms after the last frame", {t0, 2.001, std::nullopt, 2.0}, 2001ms, 2s + 16667us},
      {"timer 1 s after the last frame", {t0, 3.0, std::nullopt, 2.0}, 3s, 3s},
      {"the earlier of timer and wake", {t0, 3.0, 1.5, std::nullopt}, 1500ms, 1500ms},
      {"a negative time", {t0, -1.0, std::nullopt, std::nullopt}, {}, {}},
      {"not a number", {t0, nan, std::nullopt, std::nullopt}, {}, {}},
      {"infinite", {t0, std::nullopt, inf, std::nullopt}, {}, {}},
      {"too large", {t0, 1e300, std::nullopt, std::nullopt}, {}, {}},
      {"a last frame that is not a number", {t0, 1.0, std::nullopt, nan}, 1s, 1s},
  };
  for (const auto& c : cases) {
    const auto wall = pacing::wall_wake_deadline(c.times);
    const auto timer = pacing::timer_deadline(c.times);
    EXPECT_EQ(wall ? std::optional(*wall - t0) : std::nullopt, c.wall) << c.name;
    EXPECT_EQ(timer ? std::optional(*timer - t0) : std::nullopt, c.timer) << c.name;
  }
}

TEST(LaunchDrawables, ReturnsItsLatencyOnce) {
  win::LaunchDrawables kept;  // creation kept the latency
  EXPECT_EQ(kept.settle(true, t0), std::nullopt);

  // The latency is handed back on the first settled call and never again, so the caller applies it
  // a single time.
  win::LaunchDrawables settled{false, 2, std::nullopt};
  EXPECT_EQ(settled.settle(true, t0), 2u);
  EXPECT_EQ(settled.settle(true, t0), std::nullopt);

  // If frames never settle, the first call starts a clock and the latency comes back one second
  // later: nothing at 999 ms, 3 at 1 s. Returning it that way uses it up too, so settling
  // afterwards gives nothing.
  win::LaunchDrawables timed{false, 3, std::nullopt};
  EXPECT_EQ(timed.settle(false, t0), std::nullopt);
  EXPECT_EQ(timed.started, t0);
  EXPECT_EQ(timed.settle(false, t0 + 999ms), std::nullopt);
  EXPECT_EQ(timed.settle(false, t0 + 1s), 3u);
  EXPECT_EQ(timed.settle(true, t0 + 2s), std::nullopt);
}

TEST(Presented, UnchangedForEachConditionAlone) {
  const std::vector<std::byte> list(256, std::byte{7});
  const win::SurfaceShape shape{800, 600, quarl::gpu::TextureFormat::Bgra8UnormSrgb};
  win::FrameFacts base;
  base.draw_list = list;
  base.clear = {0.1f, 0.2f, 0.3f, 1};
  base.scale = 2;
  std::optional<win::Presented> snap;
  // The last four arguments are whether anything changed, the next tick, whether the frame is
  // final and whether a custom drawer made it.
  ASSERT_TRUE(win::Presented::settle(snap, base, shape, false, std::nullopt, true, false));
  ASSERT_TRUE(snap);
  // The baseline for the table: identical facts must compare as unchanged, or the cases below
  // would pass for the wrong reason.
  EXPECT_TRUE(win::Presented::unchanged(snap, base, shape, false, std::nullopt));

  std::vector<std::byte> other = list;
  // One byte well inside the list differs while the length stays 256. The shorter list is the
  // reverse: its 128 bytes match the start of the original, so the length alone sets it apart.
  other[200] = std::byte{8};
  const std::vector<std::byte> shorter(128, std::byte{7});
  using Change =
      std::function<void(win::FrameFacts&, win::SurfaceShape&, bool&, std::optional<Instant>&)>;
  const struct {
    const char* name;
    Change change;
  } cases[] = {
      {"changed", [](auto&, auto&, bool& c, auto&) { c = true; }},
      {"queued actions", [](auto& f, auto&, auto&, auto&) { f.queued_actions = true; }},
      {"live values busy", [](auto& f, auto&, auto&, auto&) { f.live_busy = true; }},
      {"window frame request", [](auto& f, auto&, auto&, auto&) { f.window_frame_request = true; }},
      {"timer due by the tick",
       [](auto& f, auto&, auto&, auto& n) {
         // The wake falls exactly on the next tick, which still counts as due by it. Both values
         // must be set, as a wake is judged against a tick.
         f.wall_wake = t0 + 5ms;
         n = t0 + 5ms;
       }},
      {"width", [](auto&, auto& s, auto&, auto&) { s.width = 801; }},
      {"height", [](auto&, auto& s, auto&, auto&) { s.height = 599; }},
      {"format",
       [](auto&, auto& s, auto&, auto&) { s.format = quarl::gpu::TextureFormat::Bgra8Unorm; }},
      {"blend", [](auto& f, auto&, auto&, auto&) { f.srgb_blend = true; }},
      {"scale", [](auto& f, auto&, auto&, auto&) { f.scale = 2.0001f; }},
      {"clear colour", [](auto& f, auto&, auto&, auto&) { f.clear[3] = 0.99f; }},
      {"translucent", [](auto& f, auto&, auto&, auto&) { f.translucent = true; }},
      {"native surfaces", [](auto& f, auto&, auto&, auto&) { f.native_surfaces = true; }},
      {"material regions", [](auto& f, auto&, auto&, auto&) { f.material_regions = true; }},
      {"atlas upload", [](auto& f, auto&, auto&, auto&) { f.atlas_pending = true; }},
      {"image upload", [](auto& f, auto&, auto&, auto&) { f.images_pending = true; }},
      {"draw list bytes", [&](auto& f, auto&, auto&, auto&) { f.draw_list = other; }},
      {"draw list length", [&](auto& f, auto&, auto&, auto&) { f.draw_list = shorter; }},
  };
  for (const auto& c : cases) {
    // Each case alters fresh copies, so exactly one condition differs from the snapshot and a
    // failure names it.
    win::FrameFacts facts = base;
    win::SurfaceShape s = shape;
    bool changed = false;
    std::optional<Instant> next;
    c.change(facts, s, changed, next);
    EXPECT_FALSE(win::Presented::unchanged(snap, facts, s, changed, next)) << c.name;
  }
  // A timer due after the next tick does not count.
  win::FrameFacts later = base;
  // The wake at 20 ms lies past the tick at 16 ms, so this tick may still be skipped and a later
  // one will serve the timer.
  later.wall_wake = t0 + 20ms;
  EXPECT_TRUE(win::Presented::unchanged(snap, later, shape, false, t0 + 16ms));

  // A NaN scale never equals itself.
  win::FrameFacts nan_scale = base;
  // Settling still succeeds and stores a snapshot, but the comparison fails even against the very
  // same facts, so such a frame is drawn again and not wrongly skipped.
  nan_scale.scale = std::numeric_limits<float>::quiet_NaN();
  std::optional<win::Presented> nan_snap;
  ASSERT_TRUE(win::Presented::settle(nan_snap, nan_scale, shape, false, std::nullopt, true, false));
  EXPECT_FALSE(win::Presented::unchanged(nan_snap, nan_scale, shape, false, std::nullopt));

  // A custom drawer's frame keeps no draw list and is never unchanged.
  std::optional<win::Presented> custom;
  // Equal facts do not prove an equal picture here, because what a custom drawer puts on screen is
  // not in the draw list.
  ASSERT_TRUE(win::Presented::settle(custom, base, shape, false, std::nullopt, true, true));
  EXPECT_TRUE(custom->instances.empty());
  EXPECT_FALSE(win::Presented::unchanged(custom, base, shape, false, std::nullopt));
}

TEST(Presented, SettleDropsTheSnapshot) {
  const win::SurfaceShape shape{10, 10, quarl::gpu::TextureFormat::Bgra8UnormSrgb};
  win::FrameFacts facts;
  std::optional<win::Presented> snap;
  // Settles with nothing against it. It is called before the moving and stale cases so that there
  // is a snapshot for them to drop.
  const auto keep = [&] {
    return win::Presented::settle(snap, facts, shape, false, {}, true, false);
  };
  ASSERT_TRUE(keep());
  EXPECT_FALSE(win::Presented::settle(snap, facts, shape, true, {}, true, false));  // moving
  EXPECT_FALSE(snap);
  ASSERT_TRUE(keep());
  facts.stale = true;
  EXPECT_FALSE(keep());
  EXPECT_FALSE(snap);
  facts.stale = false;
  // The return value and the snapshot are separate answers: a frame that is not final counts as
  // settled, yet leaves nothing behind to compare with.
  EXPECT_TRUE(win::Presented::settle(snap, facts, shape, false, {}, false, false));  // not final
  EXPECT_FALSE(snap);
  // A wake at t0 comes before the tick at 1 ms, so more work is already due and the frame cannot
  // settle.
  facts.wall_wake = t0;
  EXPECT_FALSE(win::Presented::settle(snap, facts, shape, false, t0 + 1ms, true, false));
  EXPECT_FALSE(snap);
}

TEST(Win, NextTickAndPacingFollowTheDisplayLink) {
  // The driver in this scope stands in for the real display, so ticks and their periods come from
  // the test.
  quarl_test::DisplayDriverScope scope;
  auto& d = *scope.driver;
  auto window = std::make_shared<quarl_test::FakeWindow>(1, quarl::windows::Attributes{});
  window->monitor = 2;
  win::Win w;
  w.window = window;
  // Without a display link there is no tick to predict, and the state is unpaced, which differs
  // from the idle state of a stopped link further down.
  EXPECT_EQ(w.next_tick(t0), std::nullopt);
  EXPECT_EQ(w.pacing_state(true), quarl::frame::surface_stats::Pacing::unpaced());
  w.display_link =
      quarl::platform::display_link::DisplayLink::create(window->current_monitor(), [] {});
  ASSERT_TRUE(w.display_link);
  EXPECT_EQ(w.next_tick(t0), std::nullopt);  // not running
  ASSERT_TRUE(w.display_link->start());
  // The tick reports a period of 8333333 ns, and the next tick is then predicted as the given time
  // plus that period.
  d.tick(d.clock + 1ms, 8333333);
  EXPECT_EQ(w.next_tick(t0), t0 + 8333333ns);
  // A built-in display in low power halves the rate: twice 8333333 ns is 16666666 ns. The new
  // driver flags are followed by update_display, which has the link look at its display again.
  d.builtin = true;
  d.low_power = true;
  w.display_link->update_display(window->current_monitor());
  EXPECT_EQ(w.next_tick(t0), t0 + 16666666ns);
  EXPECT_EQ(w.pacing_state(false), quarl::frame::surface_stats::Pacing::display_link());
  w.stop_pacing();
  EXPECT_EQ(w.next_tick(t0), std::nullopt);
  EXPECT_EQ(w.pacing_state(false), quarl::frame::surface_stats::Pacing::idle());
  // Passing true also focuses the window, which the fake records.
  w.show(true);
  EXPECT_TRUE(window->is_visible());
  EXPECT_EQ(window->focused, 1);
  w.hide();
  EXPECT_FALSE(window->is_visible());
}

}  // namespace
