// Timer wakes of a resting window: the poll that runs alone, the busy check, parked delays and
// hidden polls, driven by a scripted host in virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/tx.h"
#include "live/source.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/timer_host.h"
#include "runtime/focus/transaction.h"
#include "runtime/pipeline/timer_wake.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::tx::Duration;
using quarl::el::tx::Tx;
using quarl::runtime::WindowState;

// A resting runtime whose poll counts its calls and runs `body`.
struct Resting {
  WindowState rt;
  // Kept apart from the answer because false and nullopt can both leave the window undrawn; a zero
  // here shows the busy check returned before the poll ran.
  int polls = 0;
  // The bool is the poll's report that it changed the state. The default reports no change and
  // asks for no wake, so a test replaces it just for the effect it needs.
  std::function<bool(Tx&, double)> body = [](Tx&, double) { return false; };

  // The poll registered here captures `this`, so a Resting has to stay at the address where it was
  // built; the tests construct one in place for each case and do not copy or move it.
  Resting() {
    drive::hear_drag_outcomes(rt);
    // A dirty window counts as busy, and resting_wake would then answer nullopt without polling,
    // so the mark has to be down before any test begins.
    drive::mark_dirty(rt, false);
    // Clock and last step both start at 10, which is the base of the times expected below: a delay
    // of 0.5 asked for now gives a wake at 10.5.
    drive::set_clock(rt, 10);
    drive::timer_stepped(rt, 10);
    drive::on_poll(rt, [this](quarl::runtime::AppState&, Tx& tx, double now) {
      ++polls;
      return body(tx, now);
    });
  }
  // Takes an absolute time and turns it into the delay that schedule_wakes_from expects, counted
  // from the current clock: wake_at(11) at clock 10 schedules a delay of 1. Call it before moving
  // the clock to t.
  void wake_at(double t) {
    quarl::runtime::schedule_wakes_from(drive::of(rt).requests(),
                                        {Duration::checked(t - drive::clock(rt)).value()},
                                        drive::clock(rt));
  }
};

// Each row starts with a wake at 11 and then applies its own setup, so a row can swap the poll,
// add a wake or set a deadline around that same wake. The host then runs to 11 and the row checks
// the answer, the poll count and the wakes left over.
TEST(TimerWake, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Resting&)> setup;
    // Three outcomes: nullopt when the runtime was busy and did not poll, false when the poll
    // alone was enough, true when a frame has to follow.
    std::optional<bool> answer;
    int polls;
    std::vector<double> wakes;  // after the host answered the wake at 11, cancelling any frame
  };
  const Case cases[] = {
      {"a poll asking for a zero delay needs a frame",
       [](Resting& r) {
         // The body reports no change, yet the answer is true: a zero delay asked for at 11 is due
         // at 11 again, so it cannot be left for a later wake. That is also why 11 remains in the
         // list once the frame is cancelled.
         r.body = [](Tx& tx, double) {
           tx.wake_after(0.0);
           return false;
         };
       },
       true,
       1,
       {11}},
      {"a poll that changes nothing answers false; the later wake stays",
       [](Resting& r) { r.wake_at(12); },
       false,
       1,
       {12}},
      {"a later wake the poll asks for is scheduled from its time",
       [](Resting& r) {
         // Counted from the time of the wake, 11 + 0.5 = 11.5, which is still ahead, so no frame
         // is needed.
         r.body = [](Tx& tx, double) {
           tx.wake_after(0.5);
           return false;
         };
       },
       false,
       1,
       {11.5}},
      {"a changed state needs a frame",
       [](Resting& r) { r.body = [](Tx&, double) { return true; }; },
       true,
       1,
       {}},
      {"without a poll function due wakes still go",
       [](Resting& r) { drive::no_poll(r.rt); },
       false,
       0,
       {}},
      {"a deadline 0.5e-6 s ahead is reached",
       [](Resting& r) {
         // This row and the next enclose the tolerance for a deadline: half a microsecond ahead
         // counts as reached and the poll runs, two microseconds ahead does not.
         drive::motion_deadline(r.rt, std::pair{11 + 0.5e-6, 0.0});
       },
       false,
       1,
       {}},
      {"a deadline 2e-6 s ahead keeps the runtime busy",
       [](Resting& r) {
         // Since the busy check stops before the poll, the wake at 11 is not consumed and is still
         // listed afterwards.
         drive::motion_deadline(r.rt, std::pair{11 + 2e-6, 0.0});
       },
       std::nullopt,
       0,
       {11}},
  };
  for (const Case& c : cases) {
    Resting r;
    r.wake_at(11);
    c.setup(r);
    quarl_test::TimerHost host(r.rt);
    const auto w = host.next_wake(true);
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(w->answer, c.answer) << c.name;
    EXPECT_EQ(r.polls, c.polls) << c.name;
    EXPECT_EQ(drive::wakes(r.rt), c.wakes) << c.name;
  }
}

// Two separate transactions are merged, each asking for 0.5 s, so both requests sit in the frame's
// transaction when the wakes are scheduled.
TEST(TimerWake, TwoRequestsForOneTimeMakeOneWake) {
  Resting r;
  for (int i = 0; i < 2; ++i) {
    Tx tx;
    tx.wake_after(0.5);
    quarl::runtime::action::merge(drive::frame_tx(r.rt), std::move(tx));
  }
  // Delays waiting in the frame's transaction do not make the runtime busy, unlike the scrolls,
  // reads and flights in the next test's table.
  EXPECT_EQ(quarl::runtime::resting_wake(r.rt), false);
  // The exchange empties the transaction's list as it hands the delays over, so the same requests
  // cannot be scheduled a second time.
  quarl::runtime::schedule_wakes_from(drive::of(r.rt).requests(),
                                      std::exchange(drive::frame_tx(r.rt).wakes, {}),
                                      drive::clock(r.rt));
  EXPECT_EQ(drive::wakes(r.rt), std::vector<double>{10.5});
}

// Every row sets up its condition on a fresh Resting, which is otherwise idle, so a nullopt can
// come from that condition alone. A new reason for being busy needs a row here.
TEST(TimerWake, EachBusyConditionAloneSkipsThePoll) {
  using Setup = std::function<void(WindowState&)>;
  const std::pair<const char*, Setup> cases[] = {
      {"dirty", [](WindowState& rt) { drive::mark_dirty(rt); }},
      {"second pass", [](WindowState& rt) { drive::ask_relayout(rt); }},
      {"pick read", [](WindowState& rt) { drive::frame_tx(rt).pick_reads.emplace_back(); }},
      {"reveal", [](WindowState& rt) { drive::frame_tx(rt).scroll_into_view("k"); }},
      {"keyed scroll",
       [](WindowState& rt) { drive::frame_tx(rt).scroll_to.emplace_back("k", 1.0f); }},
      {"page scroll", [](WindowState& rt) { drive::frame_tx(rt).scroll_page("k", 1); }},
      {"offset scroll", [](WindowState& rt) { drive::frame_tx(rt).scroll_to_instant("k", 0, 1); }},
      {"position keep", [](WindowState& rt) { drive::frame_tx(rt).keeps.emplace_back(); }},
      {"flight", [](WindowState& rt) { drive::frame_tx(rt).flights.emplace_back("a", "b"); }},
      {"key-path pair", [](WindowState& rt) { drive::frame_tx(rt).further.emplace_back("a"); }},
      {"select request", [](WindowState& rt) { drive::frame_tx(rt).select.emplace(); }},
      {"queued action",
       [](WindowState& rt) { drive::queue_action(rt, quarl::runtime::action::kind::Blur{}); }},
      {"latched window frame",
       [](WindowState& rt) {
         drive::latch_window_frame(rt, quarl::runtime::RequestState::WindowFrameRequest{});
       }},
      {"motion deadline 2e-6 s ahead",
       [](WindowState& rt) {
         drive::motion_deadline(rt, std::pair{drive::clock(rt) + 2e-6, 0.0});
       }},
      {"timer frame due 2e-6 s ahead",
       [](WindowState& rt) { drive::timer_frame_due(rt, drive::clock(rt) + 2e-6); }},
      {"hover delay",
       [](WindowState& rt) { drive::hover_delay(rt, "k", true, drive::clock(rt) + 1); }},
      {"deferred action",
       [](WindowState& rt) { drive::defer_action(rt, quarl::runtime::action::kind::Blur{}); }},
      {"press repeat", [](WindowState& rt) { drive::press_repeat(rt, "k", drive::clock(rt) + 1); }},
      {"settle request", [](WindowState& rt) { drive::ask_settle(rt); }},
      {"repaint", [](WindowState& rt) { drive::ask_repaint(rt); }},
      {"drag outcome",
       [](WindowState& rt) { drive::drag_outcome(rt, "k", quarl::drag_out::DragOutcome{}); }},
      {"live values with an unlatched change",
       [](WindowState& rt) {
         drive::subscribe_live(rt, std::make_shared<quarl::live::Subscription>());
         drive::live_pending(rt);
       }},
      {"live values with a raised wake",
       [](WindowState& rt) {
         // The wake object has to be installed before it can be raised, and the subscription is
         // what makes the raised mark count.
         drive::subscribe_live(rt, std::make_shared<quarl::live::Subscription>());
         drive::use_live_wake(rt, quarl::live::Wake::create([] {}));
         drive::live_wake(rt)->wake();
       }},
      {"a first wake not after the last step",
       [](WindowState& rt) {
         // The wake falls on the time of the last step itself, 10, rather than after it.
         drive::schedule_wakes(rt, {{}}, drive::requests(rt).timer_wake.stepped);
       }},
  };
  for (const auto& [name, setup] : cases) {
    Resting r;
    setup(r.rt);
    EXPECT_EQ(quarl::runtime::resting_wake(r.rt), std::nullopt) << name;
    EXPECT_EQ(r.polls, 0) << name;
  }
  // Alone, neither live mark counts while no live value is in use.
  Resting r;
  // Both marks are set without a subscription, so the poll runs once and answers false; the two
  // live rows above owe their nullopt to subscribe_live.
  drive::live_pending(r.rt);
  drive::use_live_wake(r.rt, quarl::live::Wake::create([] {}));
  drive::live_wake(r.rt)->wake();
  EXPECT_EQ(quarl::runtime::resting_wake(r.rt), false);
  EXPECT_EQ(r.polls, 1);
}

// The frame tests' application, settled, its poll counting calls.
struct SettledApp {
  quarl_test::Driver d;
  int polls = 0;
  bool change = false;
  SettledApp() {
    // Draws until a frame reports nothing more to do, with a limit of 100 so that an application
    // that keeps asking for frames cannot hang the test.
    for (int i = 0; i < 100 && d.frame(); ++i) {
    }
    // Installed after the settling frames, so those do not add to the count. The callback holds
    // `this`, so the object must not move.
    drive::on_poll(d.rt, [this](quarl::runtime::AppState&, Tx&, double) {
      ++polls;
      return change;
    });
  }
};

TEST(TimerWake, ARestingWakeThatChangesNothingCostsOnePollAndNoFrame) {
  SettledApp a;
  WindowState& rt = a.d.rt;
  // One wake for each next_wake call below: the first, a second ahead, finds no change, and the
  // second, two seconds ahead, finds one.
  quarl::runtime::schedule_wakes_from(drive::of(rt).requests(), {{1, 0}, {2, 0}}, drive::clock(rt));
  const std::uint64_t commits = drive::commits(rt);
  const std::uint32_t layouts = drive::text_system(rt)->full_layouts();
  drive::forget_drawn_boxes(rt);  // the build fills it again
  quarl_test::TimerHost host(rt);
  const auto w = host.next_wake();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->answer, false);
  EXPECT_FALSE(w->drew);
  EXPECT_EQ(a.polls, 1);
  EXPECT_EQ(drive::commits(rt), commits);
  EXPECT_EQ(drive::text_system(rt)->full_layouts(), layouts);
  EXPECT_TRUE(drive::paint(rt).drawn_boxes.empty());

  // A poll that changes the state draws a frame, which does not poll again.
  a.change = true;
  const auto drawn = host.next_wake();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->answer, true);
  EXPECT_TRUE(drawn->drew);
  // One poll for each wake; had the frame polled as well, this would be 3.
  EXPECT_EQ(a.polls, 2);
  EXPECT_EQ(drive::commits(rt), commits + 1);
  EXPECT_FALSE(drive::paint(rt).drawn_boxes.empty());
}

TEST(TimerWake, AParkedFrameSkipsThePollUnlessAWakeIsDue) {
  const struct {
    const char* name;
    double frame;  // seconds after the resting wake
    int polls;
  } cases[] = {{"no wake due", 0.004, 1}, {"a wake due", 0.02, 2}};
  for (const auto& c : cases) {
    SettledApp a;
    WindowState& rt = a.d.rt;
    a.change = true;
    const double at = drive::clock(rt) + 1;
    // The second wake is 10 ms after the first. A frame 0.004 s after the resting wake comes
    // before it and reuses the poll already made, while one 0.02 s after it finds that wake due
    // and polls again.
    quarl::runtime::schedule_wakes_from(drive::of(rt).requests(), {{1, 0}, {1, 10'000'000}},
                                        drive::clock(rt));
    drive::set_clock(rt, at);
    ASSERT_EQ(quarl::runtime::resting_wake(rt), true) << c.name;
    // Parks the frame: the time of the resting poll is kept in timer_wake.resting until the frame
    // step takes it up and clears it.
    quarl::runtime::resting_wake_frame(drive::of(rt).motion(), drive::of(rt).requests(), true);
    EXPECT_EQ(drive::requests(rt).timer_wake.resting, at) << c.name;
    quarl::runtime::frame_step(rt, c.frame, 0, c.frame);
    EXPECT_EQ(a.polls, c.polls) << c.name;
    EXPECT_FALSE(drive::requests(rt).timer_wake.resting) << c.name;
  }
}

// The poll at 11 asks for 0.5 s, but the frame is given up at 11.2. The delay must still count
// from the poll, giving 11.5; counting from the moment of leaving would give 11.7.
TEST(TimerWake, ParkedDelaysAreScheduledFromTheParkedTime) {
  using Leave = std::function<bool(WindowState&)>;
  const std::pair<const char*, Leave> cases[] = {
      {"a cancelled frame",
       [](WindowState& rt) {
         quarl::runtime::cancel_timer_frame(drive::of(rt).requests());
         return false;
       }},
      {"a hidden tick", [](WindowState& rt) { return quarl::runtime::poll_hidden(rt); }},
  };
  for (const auto& [name, leave] : cases) {
    Resting r;
    r.body = [](Tx& tx, double) {
      tx.wake_after(0.5);
      return true;
    };
    r.wake_at(11);
    drive::set_clock(r.rt, 11);
    ASSERT_EQ(quarl::runtime::resting_wake(r.rt), true) << name;
    quarl::runtime::resting_wake_frame(drive::of(r.rt).motion(), drive::of(r.rt).requests(), true);
    EXPECT_TRUE(drive::wakes(r.rt).empty()) << name;  // parked, not scheduled
    drive::set_clock(r.rt, 11.2);
    const bool wanted = leave(r.rt);
    EXPECT_EQ(drive::wakes(r.rt), std::vector<double>{11.5}) << name;
    EXPECT_FALSE(drive::requests(r.rt).timer_wake.resting) << name;
    // Still one: the hidden tick takes over the resting poll's result instead of polling again.
    EXPECT_EQ(r.polls, 1) << name;
    // The hidden tick reports the state the resting poll changed.
    if (std::string_view(name) == "a hidden tick") {
      EXPECT_TRUE(wanted);
    }
  }
  // Without the clock: resting frames schedule at once.
  Resting r;
  r.body = [](Tx& tx, double) {
    tx.wake_after(0.5);
    return true;
  };
  ASSERT_EQ(quarl::runtime::resting_wake(r.rt), true);
  // With false as the last argument nothing is parked, so the delay is scheduled immediately from
  // the clock: 10 + 0.5.
  quarl::runtime::resting_wake_frame(drive::of(r.rt).motion(), drive::of(r.rt).requests(), false);
  EXPECT_EQ(drive::wakes(r.rt), std::vector<double>{10.5});
}

TEST(TimerWake, HiddenTicksPollEveryQuarterSecond) {
  Resting r;
  std::vector<double> polled;
  // Reports a change from 10.75 on, the first quarter second after 10.6, so the ticks that
  // hidden_until returns can be told apart from the ticks that merely polled.
  r.body = [&polled](Tx&, double now) {
    polled.push_back(now);
    return now > 10.6;
  };
  // Lies between the ticks at 10.25 and 10.5, to show that a wake adds no poll of its own while
  // the window is hidden.
  r.wake_at(10.3);
  quarl_test::TimerHost host(r.rt);
  EXPECT_EQ(host.hidden_until(11), (std::vector<double>{10.75, 11}));
  EXPECT_EQ(polled, (std::vector<double>{10.25, 10.5, 10.75, 11}));
  EXPECT_TRUE(drive::wakes(r.rt).empty());  // the wake at 10.3 went with the tick after it
}

}  // namespace
