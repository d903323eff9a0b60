// Frames in virtual and real time: splitting at wakes, the clocks at frame start, and wake times.
#include "runtime/pipeline/frame_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <compare>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/input.h"
#include "el/tx.h"
#include "flight/text_flight.h"
#include "frame/clock.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "render/instance.h"
#include "runtime/focus/transaction.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/pipeline/viewport.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::runtime::Runtime;
using quarl::runtime::WindowState;
namespace frame = quarl::runtime::frames;
namespace action = quarl::runtime::action;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What one frame of a split looked like from inside. A frame moves the clock by its lead plus its
// step: the lead goes straight into the motion clock, and the step is left pending for the motion
// step.
struct SplitSeen {
  double end = 0;  // the clock after the frame's clock steps
  double lead = 0;
  double step = 0;
  std::size_t input = 0;  // actions queued when the frame ran
  bool idle_poll = false;
};

// The clock part of a frame step, recording what each frame saw.
struct SplitFrames {
  // The lambda from step() captures this, so the object must stay in place and outlive the
  // frame_split call that uses it.
  WindowState& rt;
  std::vector<SplitSeen> seen;
  frame::FrameStep step() {
    return [this](double total, double lead, double step) {
      // The clock moves first because timers and hover delays are compared with it. Fired earlier,
      // they would miss the wake this frame was cut short to reach, and that wake would stay in
      // the list.
      frame::advance_clock(drive::of(rt).motion(), total);
      frame::advance_motion(rt, total, lead, step);
      const bool idle = frame::fire_timers(drive::of(rt).requests(), drive::motion(rt));
      frame::fire_hover_delays(drive::of(rt).input(), drive::of(rt).requests(), drive::motion(rt));
      seen.push_back({drive::clock(rt), lead, step, drive::queued_actions(rt).size(), idle});
      // Reports motion only if time runs and a step is pending. frame_split hands this answer back
      // to its caller.
      return drive::motion(rt).time_scale > 0 && drive::motion(rt).pending_motion_dt > 0;
    };
  }
};

// Wakes are scheduled as delays from a base, so the absolute time is converted using the current
// clock. Set the clock before calling this.
void wake_at(WindowState& rt, double t) {
  drive::schedule_wakes(rt, {quarl::el::tx::Duration::checked(t - drive::clock(rt)).value()},
                        drive::clock(rt));
}

// A split frame ends at the earliest wake or motion deadline, but not sooner than the shortest
// frame and not later than the target. With the clock at 10, a total of 1 s and wakes at 10.2 and
// 10.5, the frames end at 10.2, 10.5 and 11. The total is lead plus step, so 0.25 and 0.75 also
// end at 11.
TEST(FrameSplit, VirtualTimeEndsFramesAtWakesAndWithholdsInput) {
  struct Case {
    std::string name;
    std::vector<double> wakes;
    std::optional<double> deadline;
    double lead, step;
    std::vector<double> ends;
  };
  const Case cases[] = {
      {"wakes at +0.2 and +0.5 in 1 s", {10.2, 10.5}, {}, 0, 1, {10.2, 10.5, 11}},
      {"no wake, no deadline: one frame", {}, {}, 0.5, 0.5, {11}},
      {"a wake within the shortest frame: one frame", {10.01}, {}, 0, 1.0 / 60, {10 + 1.0 / 60}},
      {"a wake after the target: one frame", {12}, {}, 0, 1, {11}},
      {"the motion deadline splits too", {}, 10.4, 0, 1, {10.4, 11}},
      {"the earlier of deadline and wake first", {10.6}, 10.3, 0.25, 0.75, {10.3, 10.6, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowState rt;
    drive::set_clock(rt, 10);
    for (double w : c.wakes) wake_at(rt, w);
    if (c.deadline) drive::motion_deadline(rt, std::pair{*c.deadline, 0.0});
    // Input queued before the split belongs to the end of the whole interval. Only the last frame
    // may see it; earlier ones find an empty queue.
    drive::queue_action(rt, action::kind::WindowFocus{true});
    SplitFrames frames{rt, {}};
    frame::frame_split(drive::of(rt).requests(), drive::of(rt).motion(), c.lead, c.step,
                       frames.step());
    ASSERT_EQ(frames.seen.size(), c.ends.size());
    double lead_sum = 0;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      EXPECT_NEAR(frames.seen[i].end, c.ends[i], 1e-12) << i;
      EXPECT_EQ(frames.seen[i].input, i + 1 == c.ends.size() ? 1u : 0u) << i;
      lead_sum += frames.seen[i].lead;
    }
    EXPECT_NEAR(lead_sum, c.lead, 1e-12);  // the lead is spent once, across the frames
    // No due wake may remain: each was fired by the frame that reached or passed it.
    EXPECT_TRUE(drive::wakes(rt).empty() || drive::wakes(rt).front() > drive::clock(rt));
  }
}

// The frames end at 0.1, about 0.1167, about 0.1333 and 1. The wake at 0.105 is only 5 ms after
// the first frame, so it fires a shortest frame later, and the one at 0.125 is pushed back in the
// same way.
TEST(FrameSplit, WakesCloseTogetherFireAShortestFrameApart) {
  WindowState rt;
  for (double w : {0.1, 0.105, 0.125}) wake_at(rt, w);
  SplitFrames frames{rt, {}};
  frame::frame_split(drive::of(rt).requests(), drive::of(rt).motion(), 0, 1, frames.step());
  ASSERT_EQ(frames.seen.size(), 4u);
  for (std::size_t i = 1; i < frames.seen.size(); ++i)
    EXPECT_GE(frames.seen[i].end - frames.seen[i - 1].end, frame::kShortestFrame - 1e-12) << i;
  EXPECT_TRUE(drive::wakes(rt).empty());
}

// The flag marks who queued an action: true is the input from before the split, false the one the
// first frame adds. The first frame sees nothing, and the last sees false ahead of true, so the
// withheld input is put back behind what was queued meanwhile.
TEST(FrameSplit, ActionsQueuedByIntermediateFramesRunBeforeTheWithheldOnes) {
  WindowState rt;
  wake_at(rt, 0.5);
  drive::queue_action(rt, action::kind::WindowFocus{true});
  std::vector<std::vector<bool>> queues;
  frame::frame_split(drive::of(rt).requests(), drive::of(rt).motion(), 0, 1,
                     [&](double total, double, double) {
                       frame::advance_clock(drive::of(rt).motion(), total);
                       // Takes the wake at 0.5 off the list, which leaves the second frame free to
                       // run to the end at 1.
                       frame::fire_timers(drive::of(rt).requests(), drive::motion(rt));
                       std::vector<bool> q;
                       for (const auto& e : drive::queued_actions(rt))
                         q.push_back(std::get<action::kind::WindowFocus>(e.action).focused);
                       queues.push_back(q);
                       if (queues.size() == 1)
                         drive::queue_action(rt, action::kind::WindowFocus{false});
                       return false;
                     });
  EXPECT_EQ(queues, (std::vector<std::vector<bool>>{{}, {false, true}}));
}

// Under strong_order -0.0 comes before 0.0 and a positive NaN after infinity. So a deadline of
// -0.0 wins over a wake at 0.0, and a NaN deadline loses to a wake at 1 instead of spoiling the
// comparison.
TEST(FrameSplit, EarliestAgreesWithTheTotalOrder) {
  const std::vector<std::pair<double, double>> cases = {
      {0.0, -0.0}, {1, 2}, {2, 1}, {-1, kInf}, {1, kNaN}};
  for (const auto& [wake, deadline] : cases) {
    WindowState rt;
    // A zero delay from the base puts the wake exactly at the base.
    drive::schedule_wakes(rt, {quarl::el::tx::Duration{}}, wake);
    drive::motion_deadline(rt, std::pair{deadline, 0.0});
    const double stored = drive::next_wake(rt).value();
    const double got = frame::earliest(drive::requests(rt), drive::motion(rt)).value();
    const double want = std::is_lt(std::strong_order(deadline, stored)) ? deadline : stored;
    // Plain equality would not do here, as it treats 0.0 and -0.0 as the same.
    EXPECT_TRUE(std::is_eq(std::strong_order(got, want))) << wake << " " << deadline;
  }
}

TEST(FrameSplit, FrameStartSteps) {
  // A hover delay due within a microsecond fires now; a later one waits.
  WindowState rt;
  drive::set_clock(rt, 3);
  // Due 0.5 microseconds after the clock, which is inside the tolerance.
  drive::hover_delay(rt, "a", true, 3.0000005);
  drive::hover_delay(rt, "b", false, 3.5);
  drive::hover_delay(rt, "c", false, 2);
  frame::fire_hover_delays(drive::of(rt).input(), drive::of(rt).requests(), drive::motion(rt));
  ASSERT_EQ(drive::queued_actions(rt).size(), 2u);
  // Due delays fire in list order and not by time: a comes before c, although c was due a second
  // earlier.
  EXPECT_EQ(std::get<action::kind::HoverChange>(drive::queued_actions(rt)[0].action).key, "a");
  EXPECT_EQ(std::get<action::kind::HoverChange>(drive::queued_actions(rt)[1].action).key, "c");
  ASSERT_EQ(drive::input(rt).hover_delays.size(), 1u);
  EXPECT_EQ(std::get<0>(drive::input(rt).hover_delays[0]), "b");

  // A timer poll with no due wake is an idle poll; a due wake is not, and leaves the list.
  struct Case {
    std::string name;
    // When set, the resting time of 2.5 has already passed at clock 3, so the timer counts as
    // polled.
    std::optional<double> resting;
    double wake;
    bool idle;
    std::size_t left;
  };
  const Case cases[] = {{"polled, nothing due", 2.5, 4, true, 1},
                        {"polled, a wake due", 2.5, 3, false, 0},
                        {"not polled", std::nullopt, 4, false, 1},
                        {"due exactly now, no slack", std::nullopt, 3, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowState t;
    drive::set_clock(t, 3);
    drive::timer_resting_at(t, c.resting);
    drive::schedule_wakes(t, {quarl::el::tx::Duration{}}, c.wake);
    // The result is true only if the timer was polled and no wake was due. A wake at exactly the
    // current clock is due and is removed.
    EXPECT_EQ(frame::fire_timers(drive::of(t).requests(), drive::motion(t)), c.idle);
    EXPECT_EQ(drive::requests(t).pending_wakes.times().size(), c.left);
  }
}

TEST(FrameSplit, TimeScaleZeroHoldsMotionStill) {
  for (float scale : {0.0f, -1.0f, 1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    WindowState rt;
    drive::settings(rt, {.time_scale = scale});
    drive::set_motion_clock(rt, 2);
    SplitFrames frames{rt, {}};
    const bool animating = frame::frame_split(drive::of(rt).requests(), drive::of(rt).motion(),
                                              0.25, 0.5, frames.step());
    const double moving = std::max(scale, 0.0f);
    EXPECT_DOUBLE_EQ(drive::motion_clock(rt), 2 + 0.25 * moving);
    EXPECT_DOUBLE_EQ(drive::motion(rt).pending_motion_dt, 0.5 * moving);
    EXPECT_EQ(animating, scale > 0);
    EXPECT_DOUBLE_EQ(drive::clock(rt), 0.75);
  }
}

TEST(FrameClock, RealTimeIsTheInjectedClocksElapsedTimeInOneFrame) {
  using namespace std::chrono_literals;
  auto t = std::chrono::steady_clock::time_point{} + 1000s;
  // The clock reads t by reference, and its first reading, at 1000 s, becomes its origin.
  quarl::frame::clock::FrameClock clock([&] { return t; });
  WindowState rt;
  wake_at(rt, 0.2);  // splits nothing once a start instant is set
  SplitFrames frames{rt, {}};
  t += 3s;
  // After 3 s the window's clock jumps to 3, the time since the origin, but motion is given at
  // most 0.25 s. Of that, 1/120 s is the step and the remaining 0.2417 s or so is the lead, so a
  // long stall does not turn into one huge motion step.
  const auto [changed, seconds] = quarl::runtime::frames::clock_frame(
      clock, drive::of(rt).requests(), drive::of(rt).motion(), true, frames.step());
  ASSERT_EQ(frames.seen.size(), 1u);
  EXPECT_EQ(drive::frame_clock_start(rt), clock.origin());
  EXPECT_DOUBLE_EQ(drive::clock(rt), 3);
  EXPECT_NEAR(seconds, 0.25, 1e-12);  // a continuous step is capped
  EXPECT_NEAR(frames.seen[0].step, 1.0 / 120, 1e-12);
  EXPECT_NEAR(frames.seen[0].lead, 0.25 - 1.0 / 120, 1e-12);
  EXPECT_TRUE(changed);

  t += 500ms;
  // With the continuous flag false, motion gets one step of 1/120 s however long the pause was,
  // while the clock still takes in the whole 500 ms.
  EXPECT_EQ(quarl::runtime::frames::clock_frame(clock, drive::of(rt).requests(),
                                                drive::of(rt).motion(), false, frames.step())
                .second,
            1.0 / 120);
  EXPECT_DOUBLE_EQ(drive::clock(rt), 3.5);
  t -= 1s;  // an earlier reading steps nothing and keeps `last`
  const auto s = clock.step(t, true);
  EXPECT_EQ(s.step + s.skip, 0);
  // The last reading stays at the later time, so the second that went backwards is not counted
  // again when time catches up.
  EXPECT_EQ(clock.last(), t + 1s);
}

TEST(Wakes, DelaysAreCheckedAndTheListHoldsOnlyFiniteTimes) {
  struct Case {
    double seconds;
    std::vector<double> wakes;  // at base 10
  };
  // NaN, positive infinity and 1e300 give no wake, the last because it is too large for a
  // Duration, while 1e19 still fits. Negative delays, even minus infinity, count as zero and wake
  // at the base of 10.
  const Case cases[] = {
      {0.25, {10.25}}, {kNaN, {}},   {kInf, {}},  {-kInf, {10}},
      {-3, {10}},      {-0.0, {10}}, {1e300, {}}, {1e19, {10 + 1e19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    quarl::el::tx::Tx tx;
    tx.wake_after(c.seconds);
    quarl::runtime::Wakes wakes;
    wakes.schedule_from(tx.wakes, 10);
    EXPECT_EQ(wakes.times(), c.wakes);
  }
  // A base that is not finite gives no wake; equal times are kept once.
  quarl::runtime::Wakes wakes;
  // The half-second delay is added to each base. The three bases that are not finite are dropped,
  // and the two of 1.0 leave a single wake at 1.5.
  for (double base : {kNaN, kInf, -kInf, 1.0, 1.0})
    wakes.schedule_from({quarl::el::tx::Duration{0, 500'000'000}}, base);
  EXPECT_EQ(wakes.times(), std::vector<double>{1.5});
  // A NaN delay merged from a handler neither fires nor stalls the split.
  WindowState rt;
  quarl::el::tx::Tx done;
  done.wake_after(kNaN);
  done.wake_after(0.3);
  action::merge(drive::frame_tx(rt), std::move(done));
  // The exchange empties the frame's list as it is read, so the same delays cannot be scheduled
  // twice.
  quarl::runtime::schedule_wakes_from(
      drive::of(rt).requests(), std::exchange(drive::frame_tx(rt).wakes, {}), drive::clock(rt));
  SplitFrames frames{rt, {}};
  frame::frame_split(drive::of(rt).requests(), drive::of(rt).motion(), 0, 1, frames.step());
  // Only the 0.3 delay cut the interval; the NaN one left no trace.
  ASSERT_EQ(frames.seen.size(), 2u);
  EXPECT_NEAR(frames.seen[0].end, 0.3, 1e-12);
  EXPECT_DOUBLE_EQ(drive::clock(rt), 1);
}

// Two buttons whose presses are logged.
struct Presses {
  std::vector<std::string> log;
};

quarl::el::El presses_view(Presses&, const quarl::runtime::ViewContext&) {
  quarl::el::El column;
  // The handler copies the pointer, not the text. That holds because the keys are string literals,
  // which live as long as the program.
  for (const char* key : {"a", "b"})
    column = std::move(column).child(quarl::el::El().key(key).size(20, 20).on_press_tx(
        [key](Presses& p, quarl::el::tx::Tx&) { p.log.emplace_back(key); }));
  return column;
}

// Drives the whole frame and not just the split. Press a is queued before the frame and the first
// poll adds b, so the log shows whether a was withheld: one frame gives a, b, and a split gives b,
// a.
TEST(FrameSplit, RuntimeFrameInVirtualTime) {
  struct Case {
    const char* name;
    std::function<void(WindowState&)> setup;
    std::vector<double> steps;  // as the frame steps' polls saw them
    std::vector<std::string> log;
  };
  const auto wake_in = [](double s) {
    return [s](WindowState& rt) { wake_at(rt, drive::clock(rt) + s); };
  };
  // A wake 0.001 s ahead is stretched to the shortest frame, so the steps are 1/60 and the rest,
  // 0.983333. With the parked resting wake only the last frame polls. By then a is back in the
  // queue, so b lands behind it despite the split.
  const Case cases[] = {
      {"no wake", [](WindowState&) {}, {1.0}, {"a", "b"}},
      {"a wake 0.1 s ahead", wake_in(0.1), {0.1, 0.9}, {"b", "a"}},
      {"a wake 0.001 s ahead", wake_in(0.001), {0.016667, 0.983333}, {"b", "a"}},
      {"a motion deadline 0.3 s ahead",
       [](WindowState& rt) {
         drive::motion_deadline(rt, std::pair{drive::clock(rt) + 0.3, drive::motion_clock(rt)});
       },
       {0.3, 0.7},
       {"b", "a"}},
      // The first step follows the resting poll: it does not poll again.
      {"a parked resting wake",
       [](WindowState& rt) { drive::timer_resting(rt); },
       {0.983333},
       {"a", "b"}},
      {"with a clock start it never splits",
       [&](WindowState& rt) {
         // The wake would split the frame in virtual time; the start instant set after it prevents
         // that.
         wake_in(0.1)(rt);
         drive::start_frame_clock(rt, std::chrono::steady_clock::now());
       },
       {1.0},
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    Runtime made = Runtime::create(Presses{}, presses_view, 1, 100, 100, 1);
    WindowState& rt = drive::of(made);
    // Runs frames until one reports nothing left to do, at most 100, so that work from creation
    // cannot add steps to the case. The poll is installed only afterwards.
    for (int i = 0; i < 100 && quarl::runtime::frame(rt, 1.0 / 60); ++i) {
    }
    std::vector<double> steps;
    bool queued = false;
    drive::on_poll(rt, [&](quarl::runtime::AppState&, quarl::el::tx::Tx&, double) {
      steps.push_back(drive::motion(rt).pending_motion_dt);
      // Press b is queued by the first poll alone; otherwise every split frame would add another.
      if (!std::exchange(queued, true)) drive::queue_action(rt, action::kind::Press{"b"});
      return false;
    });
    drive::queue_action(rt, action::kind::Press{"a"});
    drive::set_clock(rt, 10);  // a round time: sums with the steps are exact
    // The setup runs after the clock is set because its wakes and deadlines are computed from the
    // current time.
    c.setup(rt);
    const double start = drive::clock(rt);
    quarl::runtime::frame(rt, 1.0);
    ASSERT_EQ(steps.size(), c.steps.size()) << c.name;
    for (std::size_t i = 0; i < steps.size(); ++i)
      EXPECT_NEAR(steps[i], c.steps[i], 1e-9) << c.name;
    EXPECT_EQ(drive::app<Presses>(rt).log, c.log) << c.name;
    // Only a frame in virtual time is expected to advance the clock by exactly the second passed
    // in.
    if (!drive::frame_clock_start(rt)) {
      EXPECT_NEAR(drive::clock(rt), start + 1.0, 1e-9) << c.name;
    }
  }
}

// Each case starts from 400 by 300 at scale 2 with a valid layout and one text flight, then makes
// one set_viewport call. The return value and the relayout are checked separately because they can
// differ: a user's resize of a fitted window returns false and still needs a relayout.
TEST(Viewport, ChangesThatNeedARelayout) {
  struct Case {
    std::string name;
    bool fits = false;
    std::optional<float> content;  // the recorded content height
    std::array<float, 3> to;       // width, height, scale given to set_viewport
    bool result;
    bool relayout;
    bool flights_left;
    std::optional<float> content_after;
    std::array<float, 2> viewport_after;
  };
  // For a fitted window with a content height of 320, a height of 320.4 still counts as the
  // content's own, so nothing is laid out again. 320.6 counts as a resize, and the recorded
  // content height is cleared. NaN is a change because it equals nothing, itself included.
  const Case cases[] = {
      {"the same size and scale", false, {}, {400, 300, 2}, false, false, true, {}, {400, 300}},
      {"a new height", false, {}, {400, 310, 2}, true, true, true, {}, {400, 310}},
      {"a new scale drops the text flights",
       false,
       {},
       {400, 300, 3},
       true,
       true,
       false,
       {},
       {400, 300}},
      {"NaN counts as a change", false, {}, {NAN, 300, 2}, true, true, true, {}, {NAN, 300}},
      {"fitted: the content's own height needs no relayout",
       true,
       320,
       {400, 320.4f, 2},
       false,
       false,
       true,
       320,
       {400, 320.4f}},
      {"fitted: a user's resize takes over",
       true,
       320,
       {400, 320.6f, 2},
       false,
       true,
       true,
       {},
       {400, 320.6f}},
      {"fitted: a new width relayouts",
       true,
       320,
       {500, 320, 2},
       true,
       true,
       true,
       320,
       {500, 320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowState rt;
    drive::window(rt, {.viewport = {{400, 300}}});
    drive::window(rt, {.scale = 2});
    drive::window(rt, {.fits_content = c.fits});
    drive::window(rt, {.animated_fitting = c.fits, .content_height = c.content});
    // Marks the present layout as current. Without the mark, the cases that expect no relayout
    // could not tell an untouched layout from one never made.
    drive::mark_relayout(rt);
    drive::text_flight(
        rt, quarl::flight::TextFlight("a", "b", quarl_motion::value::Rect{}, quarl::render::Edges{},
                                      std::vector<quarl::render::Instance>{}, 2.0f, 0.0));
    EXPECT_EQ(quarl::runtime::frames::set_viewport(drive::of(rt).layout(), drive::of(rt).motion(),
                                                   c.to[0], c.to[1], c.to[2]),
              c.result);
    EXPECT_EQ(drive::needs_relayout(rt), c.relayout);
    // The mark survives exactly when no relayout is needed; a change clears it.
    EXPECT_EQ(drive::layout(rt).relayout_mark, !c.relayout);
    EXPECT_EQ(drive::motion(rt).text_flights.empty(), !c.flights_left);
    EXPECT_EQ(drive::layout(rt).content_height, c.content_after);
    // Comparing the arrays would fail for NaN even with the right value stored, so that case is
    // tested by itself.
    if (std::isnan(c.viewport_after[0])) {
      EXPECT_TRUE(std::isnan(drive::viewport(rt)[0]));
    } else {
      EXPECT_EQ(drive::viewport(rt), c.viewport_after);
    }
    // The new scale is stored in every case, also when nothing else changed.
    EXPECT_EQ(drive::scale(rt), c.to[2]);
  }
}

}  // namespace
