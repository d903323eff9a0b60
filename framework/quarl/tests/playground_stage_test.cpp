// Staged stories: the timed steps run in due order under their limit with the wake they ask for,
// steps that can never come due, the scene clock seen while a story is built, and a trigger's
// keys pressed by the window's frames in virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "el/tx.h"
#include "playground/live.h"
#include "playground/stage.h"
#include "playground_base/request.h"
#include "playground_fixture.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"

namespace playground_stage_test {

namespace pg = quarl::playground;
namespace rq = quarl::playground::request;
namespace drive = quarl_test::drive;
using quarl::el::tx::Tx;

struct Rec {
  std::vector<std::string> ran;
};
using Staged = pg::stage::Staged<Rec>;
using Play = pg::stage::Play<Rec>;

// The step owns its name and leaves the queue and the keys alone, so the order in Rec is purely
// the order in which steps ran.
pg::stage::Step<Rec> named(std::string name) {
  return [name = std::move(name)](Rec& r, Play&) { r.ran.push_back(name); };
}

// The one wake a run asked, in seconds.
std::optional<double> wake(const Tx& tx) {
  // More than one wake from a single run is a failure in itself, whatever the times.
  EXPECT_LE(tx.wakes.size(), 1u);
  if (tx.wakes.empty()) return std::nullopt;
  // A wake holds whole seconds and nanoseconds apart: 0.499999 s is 0 s and 499,999,000 ns.
  return static_cast<double>(tx.wakes[0].seconds) + tx.wakes[0].nanos * 1e-9;
}

// Not zero, so that a due time wrongly taken as relative to now would show up.
constexpr double kNow = 10;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlaygroundStage, DueStepsRunInOrderAndAskTheirWake) {
  struct Case {
    std::string name;
    std::vector<std::pair<double, std::string>> steps;  // due times after now
    std::vector<std::string> ran;
    std::optional<double> wake;
  };
  // A step counts as due up to 1e-6 s early, and the wake is asked that much before the due time:
  // for a step 2e-6 s away it is 1e-6 s. Only the earliest step still to come sets the wake. NaN
  // and plus infinity neither run nor ask for one, and they mustn't hide a real step queued beside
  // them. A very distant step is cut to a day, 86400 s.
  const std::vector<Case> cases = {
      {"ties run in queue order", {{0, "a"}, {0, "b"}, {0, "c"}}, {"a", "b", "c"}, {}},
      {"the earliest first",
       {{0.5e-6, "late"}, {-1, "early"}, {0, "now"}},
       {"early", "now", "late"},
       {}},
      {"due within the slack", {{0.5e-6, "in"}, {2e-6, "out"}}, {"in"}, 1e-6},
      {"a lone step later", {{0.5, "later"}}, {}, 0.5 - 1e-6},
      {"never due: NaN, -NaN, +infinity", {{kNan, "nan"}, {-kNan, "-nan"}, {kInf, "inf"}}, {}, {}},
      {"never due beside one in a second",
       {{kNan, "nan"}, {kInf, "inf"}, {1, "one"}},
       {},
       1 - 1e-6},
      {"a day at most", {{1e300, "far"}}, {}, 86400},
      {"minus infinity is due", {{-kInf, "past"}}, {"past"}, {}},
  };
  for (const Case& c : cases) {
    Staged staged{};
    // The queue holds absolute times, so the offsets of the table are added to now.
    for (const auto& [at, name] : c.steps) staged.queue.emplace_back(kNow + at, named(name));
    Tx tx;
    std::vector<quarl::edit::keys::KeyEvent> keys;
    // The result tells whether any step ran, not whether some are still waiting.
    EXPECT_EQ(staged.run(tx, keys, kNow), !c.ran.empty()) << c.name;
    EXPECT_EQ(staged.state.ran, c.ran) << c.name;
    const std::optional<double> asked = wake(tx);
    // Has to stop the test, because the expected wake is read below whenever one was asked.
    ASSERT_EQ(asked.has_value(), c.wake.has_value()) << c.name;
    if (asked) EXPECT_NEAR(*asked, *c.wake, 1e-9) << c.name;
  }
}

TEST(PlaygroundStage, FollowUpsAtTheirOwnTimeRunInTheSameCallAndTheLimitWaitsAFrame) {
  Staged staged{};
  staged.queue.emplace_back(kNow + 0.2, named("later"));
  staged.queue.emplace_back(kNow, [](Rec& r, Play& play) {
    r.ran.emplace_back("first");
    // Uses the step's own due time, so the follow-up is already due and runs before the call
    // returns, ahead of the step queued earlier for 0.2 s later.
    play.queue.emplace_back(play.at, named("follow-up"));
    play.keys.push_back({quarl::edit::keys::Key::typed("k")});
  });
  Tx tx;
  std::vector<quarl::edit::keys::KeyEvent> keys;
  EXPECT_TRUE(staged.run(tx, keys, kNow));
  EXPECT_EQ(staged.state.ran, (std::vector<std::string>{"first", "follow-up"}));
  // Keys pushed by a step come out through the vector handed to run.
  EXPECT_EQ(keys.size(), 1u);
  ASSERT_TRUE(wake(tx));
  EXPECT_NEAR(*wake(tx), 0.2 - 1e-6, 1e-9);

  // 70 due now: 64 in this call with a wake at once, the other 6 in the next.
  Staged many{};
  for (int i = 0; i < 70; ++i) many.queue.emplace_back(kNow, named(std::to_string(i)));
  Tx first;
  EXPECT_TRUE(many.run(first, keys, kNow));
  EXPECT_EQ(many.state.ran.size(), 64u);
  // The names start at 0, so the 64th is "63": the limit cuts the queue from the back and keeps
  // its order.
  EXPECT_EQ(many.state.ran.back(), "63");
  // A wake of zero seconds, unlike no wake at all, brings the next frame at once for the steps
  // left over.
  EXPECT_EQ(wake(first), std::optional<double>(0));
  Tx second;
  EXPECT_TRUE(many.run(second, keys, kNow + 1.0 / 60));
  EXPECT_EQ(many.state.ran.size(), 70u);
  EXPECT_EQ(wake(second), std::nullopt);
  // With the queue empty the run reports that nothing happened.
  EXPECT_FALSE(many.run(second, keys, kNow + 2.0 / 60));
}

TEST(PlaygroundStage, ATriggerRunsOnceAndLetsGoOfItsShare) {
  int runs = 0;
  pg::stage::Trigger<Rec> trigger{
      "Go",
      std::make_shared<const std::function<void(Rec&, Play&)>>([&runs](Rec&, Play&) { ++runs; }),
      'g'};
  pg::stage::Step<Rec> step = trigger.queued();
  // One share is the trigger's own, the other belongs to the queued step.
  EXPECT_EQ(trigger.run.use_count(), 2);
  Rec rec;
  Tx tx;
  std::vector<std::pair<double, pg::stage::Step<Rec>>> queue;
  std::vector<quarl::edit::keys::KeyEvent> keys;
  // Built by hand in place of a run: the transaction, the queue, the keys and the step's due time,
  // 0.
  Play play{tx, queue, keys, 0};
  step(rec, play);
  EXPECT_EQ(runs, 1);
  // The step object is still alive here, so the count falls to 1 only because running the step
  // released its share, not because it was destroyed.
  EXPECT_EQ(trigger.run.use_count(), 1);
}

// A story built under the scene clock: it records what it saw, or throws.
struct ClockApp {
  // Starts at a value the test never sets as a clock, so a set-up that didn't run can't pass for
  // one that did.
  std::pair<double, double> clock{-1, -1};
};

TEST(PlaygroundStage, BuildingAStorySeesTheSceneClockWhichComesBackOnEveryWayOut) {
  pg::Spec<ClockApp> spec;
  spec.make = [] { return ClockApp{}; };
  spec.scenes.push_back({"Clock", [](ClockApp& a) { a.clock = quarl::SCENE_CLOCK; }});
  spec.scenes.push_back({"Throws", [](ClockApp&) { throw std::runtime_error("set-up failed"); }});
  auto l = pg::live::Live<ClockApp>::create({}, std::move(spec), true);
  // A marker unlike the clock a story should see; finding it again afterwards proves that the old
  // value was put back.
  quarl::SCENE_CLOCK = {7, 0.5};
  ClockApp app;
  l->requests() = {rq::Toggle{}};
  l->apply(app, 3);
  ASSERT_TRUE(l->staged);
  // The story sees the time passed to apply, 3, and a step of 1/60 s.
  EXPECT_EQ(l->staged->state.clock, (std::pair<double, double>{3, 1.0 / 60}));
  EXPECT_EQ(quarl::SCENE_CLOCK, (std::pair<double, double>{7, 0.5}));
  l->requests() = {rq::Select{1}};
  // The exception passes through apply to the caller, so the clock has to be restored on that path
  // too.
  EXPECT_THROW(l->apply(app, 4), std::runtime_error);
  EXPECT_EQ(quarl::SCENE_CLOCK, (std::pair<double, double>{7, 0.5}));
}

TEST(PlaygroundStage, NeverDueStepsLetTheLoopRest) {
  pg::Spec<Rec> spec;
  spec.make = [] { return Rec{}; };
  // A scene may have no set-up function; it is staged all the same.
  spec.scenes.push_back({"Quiet", nullptr});
  auto l = pg::live::Live<Rec>::create({}, std::move(spec), true);
  Rec app;
  l->requests() = {rq::Toggle{}};
  l->apply(app, 1);
  ASSERT_TRUE(l->staged);
  l->staged->queue.emplace_back(kNan, named("nan"));
  l->staged->queue.emplace_back(kInf, named("inf"));
  // Steps that never come due must not count as pending work, or an idle story would keep asking
  // for frames.
  EXPECT_FALSE(l->continuous());
  EXPECT_FALSE(l->wants_frames());
  // Due at 2 while the playground was last applied at 1, so it is a real future step and frames
  // are wanted again.
  l->staged->queue.emplace_back(2, named("soon"));
  EXPECT_TRUE(l->continuous());
  EXPECT_TRUE(l->wants_frames());
  // Closed, keys still waiting keep the frames coming until they are taken.
  l->requests() = {rq::Close{}};
  l->apply(app, 2);
  EXPECT_FALSE(l->continuous());
  EXPECT_FALSE(l->wants_frames());
  l->keys.push_back({quarl::edit::keys::Key::typed("z")});
  EXPECT_TRUE(l->wants_frames());
  // Taking the keys empties the list and adds their number to keys_sent.
  EXPECT_EQ(l->take_keys().size(), 1u);
  EXPECT_EQ(l->keys_sent, 1u);
  EXPECT_FALSE(l->wants_frames());
}

TEST(PlaygroundStage, ABusyPageKeepsFramesComing) {
  auto l = pg::live::Live<playground_fixture::App>::create(playground_fixture::fixture(),
                                                           playground_fixture::spec(), true);
  playground_fixture::App app;
  l->requests() = {rq::Toggle{}, rq::Select{playground_fixture::kCounterPage}};
  l->apply(app, 1);
  // The cast is unchecked, so the page at index 1 has to be the fixture's counter page, the one
  // selected above; std::get throws if that page isn't of the stateful kind.
  auto& page = static_cast<playground_fixture::CounterPage&>(
      *std::get<pg::Page<playground_fixture::App>::Stateful>(l->pages[1].kind).page);
  EXPECT_FALSE(l->continuous());
  page.is_busy = true;
  EXPECT_TRUE(l->continuous());
  EXPECT_TRUE(l->wants_frames());
}

// A scene whose trigger 't' types three keys 0.1 s apart; with `close`, the last step also
// closes the browser.
int ticks = 0;

std::unique_ptr<pg::live::Live<quarl_test::App>> typing_story(bool close) {
  using App = quarl_test::App;
  pg::Playground<App> p;
  using Type = std::function<void(App&, pg::stage::Play<App>&, int)>;
  // Shared so that the function can queue itself again: a lambda has no name by which to call
  // itself.
  const auto type = std::make_shared<Type>();
  // The steps reach the function through the trigger's share, so it frees with the story.
  *type = [weak = std::weak_ptr<Type>(type), close](App&, pg::stage::Play<App>& play, int n) {
    // n runs from 0 to 2, which types a, b and c.
    play.keys.push_back(
        {quarl::edit::keys::Key::typed(std::string(1, static_cast<char>('a' + n)))});
    if (n < 2) {
      // Counts from the step's due time, not from the frame that ran it, so the keys stay 0.1 s
      // apart however the frames fall.
      play.queue.emplace_back(play.at + 0.1, [weak, n](App& a, pg::stage::Play<App>& next) {
        // If the story's function is already gone, the step does nothing and the chain ends.
        if (const auto t = weak.lock()) (*t)(a, next, n + 1);
      });
    } else if (close) {
      // The close is only queued in the transaction, as a button's would be; it takes effect after
      // the step has returned.
      play.tx.playground.emplace_back(rq::Close{});
    }
  };
  // The name ties this trigger to the scene "Typing" below; the two have to match.
  p.triggers.push_back({"Typing",
                        {"Type",
                         std::make_shared<const std::function<void(App&, pg::stage::Play<App>&)>>(
                             [type](App& a, pg::stage::Play<App>& play) { (*type)(a, play, 0); }),
                         't'}});
  pg::Spec<App> spec;
  spec.make = [] { return App{}; };
  spec.scenes.push_back({"Typing", nullptr});
  spec.tick = [](App&, Tx&, double) {
    ++ticks;
    return false;
  };
  return pg::live::Live<App>::create(std::move(p), std::move(spec), false);
}

TEST(PlaygroundStage, ATriggersKeysArePressedByTheFramesInVirtualTime) {
  for (const bool close : {false, true}) {
    quarl_test::Driver d;
    d.frame();
    drive::trace(d.rt);
    auto made = typing_story(close);
    // The runtime takes ownership on the next line, so this plain pointer is good only while the
    // driver lives.
    auto* live = made.get();
    drive::playground(d.rt, std::move(made));
    drive::ask_playground(d.rt, rq::Toggle{});
    // Asked after the toggle: the trigger belongs to a story, which is staged only once the
    // playground is open.
    drive::ask_playground(d.rt, rq::Trigger{'t'});
    drive::mark_dirty(d.rt);
    d.frame();
    ASSERT_TRUE(live->staged) << close;
    // Leaves the frame that opened the playground out of the count.
    ticks = 0;
    // 30 frames of 0.02 s make 0.6 s of virtual time, well past the last key, which comes about
    // 0.2 s after the first.
    for (int k = 0; k < 30; ++k) d.frame(0.02);
    std::vector<std::string> presses;
    for (const std::string& line : drive::tooling(d.rt).event_log)
      if (line.starts_with("press ")) presses.push_back(line);
    EXPECT_EQ(presses, std::vector<std::string>(3, "press character")) << close;
    EXPECT_EQ(live->keys_sent, 3u) << close;
    // Closing along with the last key must not lose it: three keys are pressed either way, and
    // only the open state differs.
    EXPECT_EQ(live->open(), !close);
    // The per-frame function ran on the staged state at every frame while it was open (and at
    // the wakes the steps asked between frames).
    if (close) {
      EXPECT_GT(ticks, 0);
      // The close comes about a third of the way through the 0.6 s, so most of the frames find no
      // open story to tick.
      EXPECT_LT(ticks, 30);
    } else {
      EXPECT_GE(ticks, 30);
    }
    live->staged.reset();
  }
}

}  // namespace playground_stage_test
