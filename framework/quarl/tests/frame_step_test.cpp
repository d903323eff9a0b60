// The frame step end to end on the headless app, frames run through frame_split in virtual time:
// what makes a commit and why, held-back file drags, the read streak, time scale 0, staged keys
// in the trace, stale work and window focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "drag_out/drag_out.h"
#include "edit/keys.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "growth/group.h"
#include "growth/growth_spec.h"
#include "live/bound.h"
#include "live/source.h"
#include "open_url/open_url.h"
#include "pixels/pixels.h"
#include "quarl_base/rc.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/trace.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/keys.h"
#include "runtime/input/routing.h"
#include "runtime/motion/live_latch.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/pipeline/viewport.h"
#include "runtime/scroll/reveal.h"
#include "runtime/scroll/sticky.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "tooling/commit_why.h"
#include "tooling/interaction.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl_test::App;
using quarl_test::Driver;
namespace action = quarl::runtime::action;
namespace kind = quarl::runtime::action::kind;
using quarl::tooling::commit_why::CommitWhy;

// Records what the frame step tells the interaction tracker.
struct Recorder final : quarl::tooling::interaction::Tracker {
  // Recorder does no timing of its own. Each override that returns a value answers nullopt, and
  // the others store what they are given or do nothing. A test reads the vectors after running
  // frames, so their order is the order in which the frame step made its calls.
  std::vector<bool> frames;  // per frame: whether actions were queued
  std::vector<CommitWhy> commits;
  std::vector<std::string> timed;  // per timed action: its handler's name
  std::vector<quarl::tooling::interaction::FrameRecord> sent;
  std::optional<quarl::tooling::interaction::Timed> frame_begins(bool queued) override {
    frames.push_back(queued);
    return std::nullopt;
  }
  void committed(CommitWhy why) override { commits.push_back(why); }
  void built(std::uint32_t) override {}
  void frame_sent(const quarl::tooling::interaction::FrameRecord& f) override { sent.push_back(f); }
  // The name is built into a std::string of its own, so the recorded list doesn't depend on the
  // note outliving this call. Tests compare the whole list to check the order in which handlers
  // ran.
  std::optional<quarl::tooling::interaction::Note> breached(
      quarl::tooling::interaction::Note note) override {
    timed.emplace_back(note.name);
    return std::nullopt;
  }
  void noted(quarl::tooling::interaction::Note,
             std::optional<std::chrono::steady_clock::time_point>,
             std::chrono::steady_clock::time_point, double) override {}
};

// The reference is taken before the move, since r is null afterwards. Moving the unique_ptr
// doesn't move the Recorder on the heap, so the reference stays good for as long as the window
// keeps this tracker. Calls made before record() are not in its lists, so tests choose where
// counting starts by where they call it.
Recorder& record(Driver& d) {
  auto r = std::make_unique<Recorder>();
  Recorder& out = *r;
  drive::time_interactions(d.rt, std::move(r));
  return out;
}

// Builds a key event with a kind, its text and optionally shift; the remaining fields keep their
// defaults. The text goes in as a SecretString, which is why the tracing test further down can
// check that typed characters don't leak into logs.
quarl::edit::keys::KeyEvent key(quarl::edit::keys::Key::Kind k, std::string_view text,
                                bool shift = false) {
  quarl::edit::keys::KeyEvent e;
  e.key.kind = k;
  e.key.text = quarl::SecretString(text);
  e.shift = shift;
  return e;
}

// Each case gets a window of its own, so no trigger can influence the next. The trigger is applied
// between two frames, and the second frame has to account for it, both by the reason names it
// records and by the number of commits it makes.
TEST(FrameStep, EachCommitTriggerGivesItsReasons) {
  struct Case {
    std::string name;
    std::function<void(Driver&)> trigger;
    std::string reasons;  // "" : no commit
  };
  const Case cases[] = {
      {"nothing changed", [](Driver&) {}, ""},
      {"the poll function answers true",
       [](Driver& d) {
         drive::on_poll(d.rt,
                        [](quarl::runtime::AppState&, quarl::el::tx::Tx&, double) { return true; });
       },
       "poll"},
      {"the poll function answers false",
       [](Driver& d) {
         drive::on_poll(
             d.rt, [](quarl::runtime::AppState&, quarl::el::tx::Tx&, double) { return false; });
       },
       ""},
      {"needs commit", [](Driver& d) { drive::mark_dirty(d.rt); }, "dirty"},
      {"a new window size",
       [](Driver& d) {
         // The height and the last argument match the next case; the width is 300 here against 400
         // there. Passing 400, 300, 2 must change nothing, so those are the values the driver's
         // window already has, and a call that repeats them must not cost a layout.
         quarl::runtime::frames::set_viewport(drive::of(d.rt).layout(), drive::of(d.rt).motion(),
                                              300, 300, 2);
       },
       "relayout"},
      {"the same window size",
       [](Driver& d) {
         quarl::runtime::frames::set_viewport(drive::of(d.rt).layout(), drive::of(d.rt).motion(),
                                              400, 300, 2);
       },
       ""},
      {"a settle request", [](Driver& d) { drive::ask_settle(d.rt); }, "settle"},
      {"a key while the tree is stale commits before routing",
       [](Driver& d) {
         // Two reasons are expected here but still one commit: the total goes from 1 to 2. Routing
         // the key needs an up-to-date tree, so the commit owed for the dirty mark is made at that
         // point and carries both names.
         drive::mark_dirty(d.rt);
         quarl::runtime::queue_key(d.rt, key(quarl::edit::keys::Key::Kind::Named, "Tab"), false);
       },
       "dirty, route"},
      {"a key on an up-to-date tree",
       [](Driver& d) {
         quarl::runtime::queue_key(d.rt, key(quarl::edit::keys::Key::Kind::Named, "Tab"), false);
       },
       ""},
      {"a layout report a handler takes",
       [](Driver& d) {
         const std::uint32_t i = *drive::node(d.rt, "k");
         // The handler is put on the node that is already built, not into the view. Installing it
         // therefore asks for no commit, and the "layout" reason can come only from the report
         // queued below. A later commit that rebuilds the node from the view would not include it.
         drive::hand_node(d.rt, i).handlers.make_mut().reports.emplace({}).on_layout_tx =
             quarl::el::Closure<void(quarl::states::States&, quarl::Rect,
                                     quarl::el::tx::Tx&)>::make([](quarl::states::States&,
                                                                   quarl::Rect,
                                                                   quarl::el::tx::Tx&) {});
         drive::queue_action(d.rt, kind::LayoutTx{"k", {0, 0, 80, 24}});
       },
       "layout"},
      {"a layout report nobody takes",
       [](Driver& d) {
         drive::queue_action(d.rt, kind::LayoutTx{"k", {0, 0, 80, 24}});
       },
       ""},
      {"a read that moved",
       [](Driver& d) {
         // The read is recorded with an empty value, while the button has a laid-out box. When the
         // frame compares the two they differ, which counts as a read that moved and makes the
         // commit.
         drive::layout_reads(d.rt,
                             {quarl::runtime::layout_read::LayoutRead(d.find("k")->path, {})});
       },
       "read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    d.frame();
    // The first frame of a fresh window makes exactly one commit. The counts below build on that:
    // 1 in total means the trigger caused none, 2 means it caused one. The assert stops the test
    // here if that base is wrong.
    ASSERT_EQ(drive::commits(d.rt), 1u);
    // Reasons add up until they are cleared. Without this the "dirty" of the first commit would
    // still be in the names compared below.
    drive::clear_commit_reasons(d.rt);
    c.trigger(d);
    d.frame();
    EXPECT_EQ(drive::tooling(d.rt).commit_reasons.names(), c.reasons);
    EXPECT_EQ(drive::commits(d.rt), c.reasons.empty() ? 1u : 2u);
    // The reason being gathered for a commit must be empty once the frame is over, also when no
    // commit was made. Anything left in it would be charged to a later commit.
    EXPECT_TRUE(drive::tooling(d.rt).current_commit_reason.empty());
  }
}

// Follows one press from the queue to its effects: the handler runs, the commit is charged to
// input, the label is rebuilt, the press is logged once and the wake it asked for is scheduled.
// The second half removes the button and checks that the same press then has no effect at all.
TEST(FrameStep, APressRunsItsHandlerAndCommitsForInput) {
  App app;
  app.press_wake = 0.5;
  Driver d(std::move(app));
  d.frame();
  EXPECT_EQ(d.text_of("label"), "pressed 0");
  drive::log_input(d.rt);
  drive::clear_commit_reasons(d.rt);
  drive::queue_action(d.rt, kind::Press{"k"});
  d.frame();
  EXPECT_EQ(d.app().presses, 1u);
  EXPECT_EQ(drive::tooling(d.rt).commit_reasons.names(), "input");
  EXPECT_EQ(d.text_of("label"), "pressed 1");
  EXPECT_EQ(std::count(drive::tooling(d.rt).event_log.begin(), drive::tooling(d.rt).event_log.end(),
                       "press k"),
            1);
  // The handler asks for a wake 0.5 after now, and the frame stores it as a point on the clock.
  // The clock is read after the frame, so the offset has to be counted from the time of the frame
  // the handler ran in.
  EXPECT_EQ(drive::wakes(d.rt), (std::vector<double>{drive::clock(d.rt) + 0.5}));

  // The button goes with the next commit; a press queued for it finds nobody.
  d.app().button = false;
  // Changing the app's state directly doesn't tell the window anything. The dirty mark is what
  // makes the next frame call the view again and drop the button from the tree.
  drive::mark_dirty(d.rt);
  d.frame();
  ASSERT_EQ(d.find("k"), nullptr);
  // The wake from the first press may still be pending, so the later check compares with this copy
  // and does not expect an empty list.
  const std::vector<double> wakes = drive::wakes(d.rt);
  quarl::el::tx::Tx t;
  // run_action reports whether somebody took the action. With its element gone it must answer
  // false and leave the transaction as it was, which is also why the queued press below gives no
  // commit reason.
  EXPECT_FALSE(quarl::runtime::run_action(d.rt, kind::Press{"k"}, t));
  EXPECT_TRUE(t.wakes.empty());
  drive::clear_commit_reasons(d.rt);
  drive::queue_action(d.rt, kind::Press{"k"});
  d.frame();
  EXPECT_EQ(d.app().presses, 1u);
  EXPECT_EQ(drive::tooling(d.rt).commit_reasons.names(), "");
  EXPECT_EQ(drive::wakes(d.rt), wakes);
}

// A step of 1 with wakes due at 0.2 and 0.5 becomes three frames, at start + 0.2, start + 0.5 and
// start + 1. The press is queued before all of them, yet the recorder sees queued actions only in
// the third, because input is meant for the time at the end of the step.
TEST(FrameStep, AVirtualStepSplitsAtWakesAndInputWaitsForTheLast) {
  Driver d;
  d.frame();
  // Attached after the first frame, so the recorded frames are exactly the pieces of the long
  // step.
  Recorder& r = record(d);
  std::vector<double> polled;
  drive::on_poll(d.rt, [&polled](quarl::runtime::AppState&, quarl::el::tx::Tx&, double clock) {
    polled.push_back(clock);
    return false;
  });
  const double start = drive::clock(d.rt);
  quarl::el::tx::Tx t;
  t.wake_after(0.2);
  t.wake_after(0.5);
  // The transaction holds offsets, not times. They become clock times by adding start, giving the
  // 0.2 and 0.5 marks at which the step is cut.
  drive::schedule_wakes(d.rt, std::move(t.wakes), start);
  drive::queue_action(d.rt, kind::Press{"k"});
  d.frame(1);
  ASSERT_EQ(polled.size(), 3u);
  EXPECT_DOUBLE_EQ(polled[0], start + 0.2);
  EXPECT_DOUBLE_EQ(polled[1], start + 0.5);
  EXPECT_DOUBLE_EQ(polled[2], start + 1);
  EXPECT_EQ(r.frames, (std::vector<bool>{false, false, true}));

  // A frame a resting timer poll started, with no wake due, leaves the poll function alone.
  polled.clear();
  // The mark covers one frame. The next frame skips the poll function, and the one after it polls
  // once again without anything being reset here.
  drive::timer_resting(d.rt);
  d.frame();
  EXPECT_TRUE(polled.empty());
  d.frame();
  EXPECT_EQ(polled.size(), 1u);
}

// A file drag needs a current tree to find what lies under the pointer, so a frame that starts
// stale puts a hover off by one frame. The three parts share a window and run in order, because
// the rule against holding back twice depends on what the previous frame did.
TEST(FrameStep, FileDragsWaitOneFrameWhileTheTreeIsStale) {
  const auto drag = [](quarl::runtime::drop_dispatch::FilePhase phase) {
    return kind::FileDrag{{{"/tmp/a.txt"}, std::array<float, 2>{10, 10}, phase}};
  };
  using Phase = quarl::runtime::drop_dispatch::FilePhase;
  Driver d;
  d.frame();

  // A hover while dirty: held back with the leave beside it; the press runs now.
  drive::mark_dirty(d.rt);
  drive::queue_action(d.rt, drag(Phase::Hover));
  drive::queue_action(d.rt, kind::Press{"k"});
  drive::queue_action(d.rt, drag(Phase::Leave));
  d.frame();
  // Queued after the frame to show where the held-back actions sit. The expected queue is hover,
  // leave, then this press: three entries, not four, since the first press has already run. The
  // held-back pair keeps its own order and stays ahead of newer input.
  drive::queue_action(d.rt, kind::Press{"k"});
  ASSERT_EQ(drive::queued_actions(d.rt).size(), 3u);
  EXPECT_EQ(std::get<kind::FileDrag>(drive::queued_actions(d.rt)[0].action).event.phase,
            Phase::Hover);
  EXPECT_EQ(std::get<kind::FileDrag>(drive::queued_actions(d.rt)[1].action).event.phase,
            Phase::Leave);
  EXPECT_TRUE(std::holds_alternative<kind::Press>(drive::queued_actions(d.rt)[2].action));

  // Never twice in a row, stale or not.
  drive::mark_dirty(d.rt);
  d.frame();
  EXPECT_TRUE(drive::queued_actions(d.rt).empty());
  EXPECT_TRUE(drive::requests(d.rt).deferred_actions.actions.empty());

  // A leave alone is never held back.
  drive::mark_dirty(d.rt);
  drive::queue_action(d.rt, drag(Phase::Leave));
  d.frame();
  EXPECT_TRUE(drive::queued_actions(d.rt).empty());
  EXPECT_FALSE(drive::requests(d.rt).deferred_actions.last_frame);
}

// A read that moves on every commit would otherwise make the window commit for ever. Up to four
// frames in a row may commit for reads alone, then the frame step stops until something else
// causes a commit.
TEST(FrameStep, AReadMovingOnEveryCommitCommitsAtMostFourFramesInARow) {
  App app;
  // The view reads the mover with a test that never finds two values the same: it moves on every
  // check, while the commit's own settling keeps its third pass.
  auto path = std::make_shared<std::string>();
  app.extra = [path](El& column, std::uint64_t views) {
    column = std::move(column).child(El().key("mover").size(10.0f + static_cast<float>(views), 10));
    // On the first build the path isn't known yet, so no read is recorded. The string is shared
    // with the test body, which fills it in once the mover has been laid out.
    if (path->empty()) return;
    quarl::memo::with_scope([&](quarl::memo::Scope* scope) {
      using quarl::runtime::layout_read::Box;
      // The scope can be null, so it is tested before use. The comparison always answers
      // "different", which makes the recorded box look moved each time it is checked, whatever the
      // mover's real box is.
      if (scope != nullptr) {
        scope->replayed.emplace_back(
            *path, Box{}, +[](const Box&, const Box&) { return false; });
      }
    });
  };
  Driver d(std::move(app));
  d.frame();
  *path = d.find("mover")->path;
  // The view must run again for the read to be recorded, now that the path is known. That commit
  // is for the dirty mark, so it doesn't count towards the streak, and its reason is cleared
  // before the eight frames are measured.
  drive::mark_dirty(d.rt);
  d.frame();
  drive::clear_commit_reasons(d.rt);
  std::vector<std::uint64_t> commits;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t before = drive::commits(d.rt);
    d.frame();
    commits.push_back(drive::commits(d.rt) - before);
  }
  // Each number is one frame's own commits, taken as a difference of the running total. Four
  // frames commit once each for the read, then the limit holds for the remaining four, although
  // the read still compares as different.
  EXPECT_EQ(commits, (std::vector<std::uint64_t>{1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(drive::tooling(d.rt).commit_reasons.names(), "read");

  // Anything structural starts the streak again.
  drive::mark_dirty(d.rt);
  d.frame();
  const std::uint64_t before = drive::commits(d.rt);
  d.frame();
  EXPECT_EQ(drive::commits(d.rt), before + 1);
}

// Runs the same opacity animation at normal speed and at scale 0. At 0 the motion clock must stand
// still and frame_split must answer false even though the animation is unfinished, since more
// frames could not bring it any further.
TEST(FrameStep, TimeScaleZeroStopsMotionAndAnswersFalse) {
  for (const float scale : {1.0f, 0.0f}) {
    SCOPED_TRACE(scale);
    Driver d;
    d.frame();
    drive::settings(d.rt, {.time_scale = scale});
    drive::hand_scene(d.rt).animate(d.find("k")->id, quarl_motion::scene::kOpacity, 0, 0.0f,
                                    quarl_motion::spring::Spring(0.3f, 0));
    const double motion = drive::motion_clock(d.rt);
    const bool animating = quarl::runtime::frame_split(d.rt, 0.05, 1.0 / 60);
    EXPECT_EQ(animating, scale > 0);
    EXPECT_EQ(drive::motion_clock(d.rt) > motion, scale > 0);
    if (scale == 0) {
      // No source of animation may stay marked while motion is stopped, or the window would still
      // count as moving.
      EXPECT_EQ(drive::motion(d.rt).anim_sources.bits, 0);
    }
  }
}

// Two live values drive the opacity and scale of one element. The steps share a window, so each
// starts from what the last one left: the third publishes only an opacity, and the scale must
// still show the 0 that the first step produced.
TEST(FrameStep, LiveValuesLatchedWhenTheyChangedClamped) {
  Driver d;
  d.frame();
  quarl::live::Live<float> opacity, scale;
  const quarl::runtime::types::NodeId k = d.find("k")->id;
  auto bound = quarl::make_rc<std::vector<quarl::live::Bound>>();
  bound->emplace_back(opacity.source(), quarl::live::Target::kOpacity);
  bound->emplace_back(scale.source(), quarl::live::Target::kScale);
  drive::bind_live(d.rt, *drive::node(d.rt, "k"), bound);
  // Binding says where a value goes, and the subscription lets a new value wake the window. The
  // test sets up both by hand because the view itself doesn't use these values.
  for (const auto& s : {opacity.source(), scale.source()})
    drive::subscribe_live(d.rt, s->subscribe(drive::live_wake(d.rt)));

  struct Step {
    // An empty optional publishes nothing, which is different from publishing the same value
    // again. The second step uses this to check that an idle frame latches nothing and answers
    // false.
    std::optional<float> opacity, scale;  // published before the frame
    float shown_opacity, shown_scale;
    bool animating;
  };
  const Step steps[] = {
      {1.7f, -2.0f, 1, 0, true},  // clamped
      {{}, {}, 1, 0, false},      // nothing new: no latch
      {0.25f, {}, 0.25f, 0, true},
  };
  for (const Step& step : steps) {
    if (step.opacity) opacity.set(*step.opacity);
    if (step.scale) scale.set(*step.scale);
    EXPECT_EQ(d.frame(), step.animating);
    EXPECT_EQ(drive::scene(d.rt).get<float>(k, quarl_motion::scene::kOpacity), step.shown_opacity);
    EXPECT_EQ(drive::scene(d.rt).get<float>(k, quarl_motion::scene::kScale), step.shown_scale);
  }
}

// A story browser whose stage types into a field.
struct Stage final : quarl::runtime::playground_host::Playground {
  std::vector<quarl::playground::Request> queued;
  std::vector<quarl::edit::keys::KeyEvent> keys;
  std::vector<quarl::playground::Request>& requests() override { return queued; }
  bool apply(quarl::runtime::AppState&, double) override { return false; }
  bool open() const override { return true; }
  float speed() const override { return 1; }
  bool continuous() const override { return false; }
  bool wants_frames() const override { return true; }
  // Hands the keys over and leaves the list empty, so a second frame finds nothing and no key is
  // typed twice.
  std::vector<quarl::edit::keys::KeyEvent> take_keys() override { return std::exchange(keys, {}); }
};

// Appends everything written to a string that it doesn't own. The string has to outlive the sink,
// including whatever the trace still writes when it is taken down.
struct StringSink final : quarl_motion::trace::Sink {
  std::string* out;
  explicit StringSink(std::string* o) : out(o) {}
  void write(std::string_view b) override { out->append(b); }
  void flush() override {}
};

// Types seven characters and a shift+Enter into a focused secure field and looks at both places
// where input is logged. A character may appear only as "press character"; a named key appears
// with its name and modifiers, since neither gives away what was typed.
TEST(FrameStep, StagedKeysAreTracedByNameAndModifiersNeverByText) {
  App app;
  app.field.secure = true;
  app.field.focused = true;
  Driver d(std::move(app));
  d.frame();
  std::string motion_trace;
  drive::hand_scene(d.rt).set_trace(std::make_unique<quarl_motion::trace::MotionTrace>(
      std::make_unique<StringSink>(&motion_trace), 60.0, 2.0f, "q", "h"));
  drive::trace(d.rt);
  auto stage = std::make_unique<Stage>();
  for (const char c : std::string("hunter2"))
    stage->keys.push_back(key(quarl::edit::keys::Key::Kind::Character, std::string(1, c)));
  stage->keys.push_back(key(quarl::edit::keys::Key::Kind::Named, "Enter", true));
  drive::playground(d.rt, std::move(stage));
  d.frame();
  d.frame();
  // Besides writing out what is held, this detaches the sink before the test ends. motion_trace is
  // declared after the driver and is destroyed before it, so a trace still attached then could
  // write into a string that is gone.
  drive::hand_scene(d.rt).set_trace(nullptr);  // writes what it holds

  std::vector<std::string> presses;
  for (const std::string& line : drive::tooling(d.rt).event_log) {
    EXPECT_EQ(line.find("hunter"), std::string::npos) << line;
    if (line.starts_with("press ")) presses.push_back(line);
  }
  // One entry for each character of the seven-letter word, then the named key, in typing order.
  // After two frames an exact count also shows that no staged key was taken twice.
  std::vector<std::string> expected(7, "press character");
  expected.push_back("press shift+Enter");
  EXPECT_EQ(presses, expected);
  EXPECT_NE(motion_trace.find("press shift+Enter"), std::string::npos);
  std::size_t traced = 0;
  // The loop condition moves at to the next match, and ++at steps past its first character so that
  // the same match isn't found again.
  for (std::size_t at = 0; (at = motion_trace.find("press character", at)) != std::string::npos;
       ++at)
    ++traced;
  EXPECT_EQ(traced, 7u);
  EXPECT_EQ(motion_trace.find("hunter"), std::string::npos);
}

// What a handler puts into its trace has to reach the event log, the latest value of each channel
// and the motion trace. The poll function answers false here, so all of this must arrive without
// the help of a commit.
TEST(FrameStep, HandlerTracesReachTheEventLogAndTheMotionTrace) {
  Driver d;
  d.frame();
  std::string motion_trace;
  drive::hand_scene(d.rt).set_trace(std::make_unique<quarl_motion::trace::MotionTrace>(
      std::make_unique<StringSink>(&motion_trace), 60.0, 2.0f, "q", "h"));
  drive::log_input(d.rt);
  drive::on_poll(d.rt, [](quarl::runtime::AppState&, quarl::el::tx::Tx& tx, double) {
    // The trace is an optional that is filled only while something records it. Handlers have to
    // test it first, as using an empty one is undefined behaviour.
    if (!tx.trace) return false;
    tx.trace->lines.push_back("poll traced");
    // "speed" is sampled twice in one frame and the later value wins: both outputs show 3, and 2.5
    // is gone. The channels get their numbers in order of first appearance, speed 1 and turn 2,
    // which gives the pairs [1,3] and [2,0.25].
    tx.trace->samples = {
        {"speed", "level", 2.5f}, {"turn", "phase", 0.25f}, {"speed", "level", 3.0f}};
    return false;
  });
  d.frame();
  drive::hand_scene(d.rt).set_trace(nullptr);  // writes what it holds
  using quarl::runtime::event_log::Channel;
  const quarl::runtime::event_log::Channels latest{{"speed", Channel{"level", 3.0f}},
                                                   {"turn", Channel{"phase", 0.25f}}};
  EXPECT_EQ(drive::tooling(d.rt).event_channels, latest);
  EXPECT_EQ(std::count(drive::tooling(d.rt).event_log.begin(), drive::tooling(d.rt).event_log.end(),
                       "poll traced"),
            1);
  EXPECT_NE(motion_trace.find("poll traced"), std::string::npos);
  EXPECT_NE(motion_trace.find(R"({"id":1,"name":"speed","kind":"level"})"), std::string::npos)
      << motion_trace;
  EXPECT_NE(motion_trace.find(R"({"id":2,"name":"turn","kind":"phase"})"), std::string::npos);
  EXPECT_NE(motion_trace.find(R"("c":[[1,3],[2,0.25]])"), std::string::npos);

  // With neither the log nor the trace on, handlers are handed nothing to trace into.
  Driver off;
  off.frame();
  // Starts as true so that the check below also fails if the poll function isn't called at all;
  // only a call that sees an empty trace sets it to false.
  bool traced = true;
  drive::on_poll(off.rt, [&traced](quarl::runtime::AppState&, quarl::el::tx::Tx& tx, double) {
    traced = tx.trace.has_value();
    return false;
  });
  off.frame();
  EXPECT_FALSE(traced);
  EXPECT_TRUE(drive::tooling(off.rt).event_channels.empty());
}

// Three frames of different kinds each send one record: the first build with its layout work, an
// idle frame with no reason and no layouts, and a frame with input. An idle frame still sends its
// record, so a count of records is a count of frames.
TEST(FrameStep, EveryFrameSendsItsRecordWhileTimed) {
  Driver d;
  Recorder& r = record(d);
  d.frame();
  d.frame();
  drive::queue_action(d.rt, kind::Press{"k"});
  const bool animating = d.frame();
  ASSERT_EQ(r.sent.size(), 3u);
  EXPECT_EQ(r.sent[0].reasons.names(), "dirty");
  EXPECT_GT(r.sent[0].layouts, 0u);
  EXPECT_EQ(r.sent[1].reasons.names(), "");
  EXPECT_EQ(r.sent[1].layouts, 0u);
  EXPECT_EQ(r.sent[2].reasons.names(), "input");
  // The record has to say the same as the frame's return value. The result is compared with what
  // the frame answered, not with a fixed value.
  EXPECT_EQ(r.sent[2].animating, animating);
}

// A drag out of the window has a start and an end that may both come up in one frame, and handlers
// must hear them in a sensible order. First a new drag that ends at once is heard as start then
// end; then an older drag's outcome is heard before the start of the next one.
TEST(FrameStep, ADragOutStartsAndItsEndFollowsItsStart) {
  using quarl::drag_out::DragOutcome;
  // The element "drag" records the outcomes its drag-end handler hears.
  auto ends = std::make_shared<std::vector<DragOutcome>>();
  App app;
  app.extra = [ends](El& column, std::uint64_t) {
    El drag = El().key("drag").size(10, 10);
    drag.handlers_mut().make_mut().on_drag_end = quarl::el::handler_set::DragEndFn::make(
        [ends](quarl::states::States&, DragOutcome outcome, quarl::el::tx::Tx&) {
          ends->push_back(outcome);
        });
    column = std::move(column).child(std::move(drag));
  };
  Driver d(std::move(app));
  d.frame();
  Recorder& r = record(d);
  // The list of started drags belongs to no particular window and may hold entries from elsewhere,
  // so the check below looks for one more than before, not for one in all.
  const std::size_t started = quarl::drag_out::started().size();
  // Pointer routing queued the drag start and left the drag-out start pending.
  drive::queue_action(d.rt, kind::DragStart{"drag"});
  quarl::drag_out::Pending pending;
  pending.start.key = "drag";
  pending.start.item.text = "dragged";
  drive::pending_drag_out(d.rt, pending);
  d.frame();
  ASSERT_EQ(quarl::drag_out::started().size(), started + 1);
  EXPECT_EQ(quarl::drag_out::started().back().item.text, std::optional<std::string>("dragged"));
  EXPECT_FALSE(drive::requests(d.rt).drag_out.has_value());
  EXPECT_TRUE(drive::requests(d.rt).drag_outcomes->empty());
  // The element sets no on_drag_start handler, yet the start is timed under that name. This makes
  // the order visible here even though only the end reaches the element's own code.
  EXPECT_EQ(r.timed, (std::vector<std::string>{"on_drag_start", "on_drag_end"}));
  EXPECT_EQ(*ends,
            (std::vector<DragOutcome>{DragOutcome::Cancelled}));  // no drag leaves a window here
  EXPECT_EQ(drive::requests(d.rt).open_drags, 0u);
  // An outcome reported while a drag is open and a new one starts ends the old one first.
  r.timed.clear();
  // One drag is open already and its outcome is waiting when the next one starts. The frame ends
  // the old one, 1 to 0, then opens the new one, 0 to 1, so the count is 1 again at the end. In
  // the other order the outcome could be taken for the new drag's.
  drive::open_drags(d.rt, 1);
  drive::drag_outcome(d.rt, "drag", DragOutcome::Copied);
  drive::queue_action(d.rt, kind::DragStart{"drag"});
  d.frame();
  EXPECT_EQ(r.timed, (std::vector<std::string>{"on_drag_end", "on_drag_start"}));
  EXPECT_EQ(*ends, (std::vector<DragOutcome>{DragOutcome::Cancelled, DragOutcome::Copied}));
  EXPECT_EQ(drive::requests(d.rt).open_drags, 1u);
}

// A cancel asked for by the poll function must take effect within the same frame, not through the
// queue of the next one. The three cases differ in what was pressed, which decides whether a drag
// handler runs, whether a commit is made and whether the pointer is treated as gone.
TEST(FrameStep, ACancelOfThePointerEndsTheDragInTheSameFrame) {
  // The element "drag" records its phases ("Up cancelled (3, 4)"); hearing its cancel it asks for
  // a link. The poll function asks for the cancel and answers false.
  struct Case {
    std::string name;
    std::optional<std::string> pressed;  // the captured element
    std::vector<std::string> heard;
    std::string reasons;
  };
  const Case cases[] = {
      {"a drag in progress ends cancelled in the frame", "drag", {"Up cancelled (3, 4)"}, "input"},
      {"a press on an element without drags only ends", "k", {}, ""},
      {"nothing pressed: nothing runs", std::nullopt, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto heard = std::make_shared<std::vector<std::string>>();
    App app;
    app.extra = [heard](El& column, std::uint64_t) {
      column = std::move(column).child(El().key("drag").size(40, 40).on_drag(
          [heard](App&, quarl::el::Drag& drag, quarl::el::tx::Tx& tx) {
            std::string line(quarl::el::debug_name(drag.phase));
            if (drag.cancelled) {
              line += " cancelled";
              tx.links.push_back({"https://example.org/cancelled"});
            }
            // The casts drop any fraction to give short text. The press was at (5, 5) and the
            // pointer is at (8, 9), so the delta reads (3, 4).
            heard->push_back(line + " (" + std::to_string(static_cast<int>(drag.delta.x)) + ", " +
                             std::to_string(static_cast<int>(drag.delta.y)) + ")");
          }));
    };
    Driver d(std::move(app));
    d.frame();
    if (c.pressed)
      drive::press(d.rt,
                   quarl::runtime::InputState::Pressed{
                       *c.pressed, {5, 5}, drive::clock(d.rt), quarl::runtime::Button::Primary});
    drive::point_at(d.rt, std::array<float, 2>{8, 9});
    if (c.pressed) {
      drive::hover(d.rt, "k", {8, 9});
      drive::within(d.rt, {"k"});
    }
    // The answer is false so that the poll function itself is no reason to commit. The "input" in
    // the first case can then come only from the drag handler having run.
    drive::on_poll(d.rt, [](quarl::runtime::AppState&, quarl::el::tx::Tx& tx, double) {
      tx.cancel_pointer();
      return false;
    });
    const std::size_t opened = drive::requests(d.rt).recorded_links.size();
    drive::clear_commit_reasons(d.rt);
    d.frame();
    EXPECT_EQ(*heard, c.heard);
    EXPECT_EQ(drive::tooling(d.rt).commit_reasons.names(), c.reasons);
    EXPECT_FALSE(drive::input(d.rt).pressed.has_value());
    // The handler adds one link for each cancel it hears, so the growth equals the number of lines
    // heard. It shows that the transaction of a handler run by the cancel is carried out in this
    // frame as well.
    EXPECT_EQ(drive::requests(d.rt).recorded_links.size(), opened + c.heard.size());
    // The pointer left: its hover ends next frame, with the rest of what the cancel queued. A
    // pointer that stays hovers the element under it.
    const bool left = c.pressed.has_value();
    EXPECT_EQ(drive::pointer(d.rt).has_value(), !left);
    if (!left) {
      ASSERT_EQ(drive::queued_actions(d.rt).size(), 1u);
      // With nothing pressed the pointer is still over the window. What is queued is a fresh look
      // at what it hovers, not the end of a hover.
      EXPECT_TRUE(std::holds_alternative<kind::Hover>(drive::queued_actions(d.rt)[0].action));
      continue;
    }
    ASSERT_EQ(drive::queued_actions(d.rt).size(), 1u);
    if (left) {
      const auto* off = std::get_if<kind::HoverChange>(&drive::queued_actions(d.rt)[0].action);
      ASSERT_NE(off, nullptr);
      EXPECT_EQ(off->key, "k");
      EXPECT_FALSE(off->hovered);
    }
  }
}

// Shows that new pixels alone can cause a layout, but only when they change the picture's shape.
// The view captures a copy of pixels and still sees the later set(), because copies share one
// source.
TEST(FrameStep, AnImageWhosePixelsChangeTheirAspectIsLaidOutAgain) {
  quarl::pixels::Pixels pixels;
  pixels.set(40, 20, std::vector<std::uint8_t>(40 * 20 * 4));
  App app;
  app.extra = [pixels](El& column, std::uint64_t) {
    El image = El().key("image").w(80);
    image.paint_mut().visual.make_mut().image = pixels;
    column = std::move(column).child(std::move(image));
  };
  Driver d(std::move(app));
  d.frame();
  ASSERT_NE(d.find("image"), nullptr);
  // The width is fixed at 80 and the height follows the picture: 40 by 20 gives 80 * 20 / 40 = 40.
  // After the change to 40 by 40 it gives 80.
  EXPECT_FLOAT_EQ(d.find("image")->rect.h, 40);
  drive::clear_commit_reasons(d.rt);
  d.frame();
  EXPECT_EQ(drive::tooling(d.rt).commit_reasons.names(), "");  // the same pixels: nothing to do
  pixels.set(40, 40, std::vector<std::uint8_t>(40 * 40 * 4));
  d.frame();
  // Nobody marked the window dirty, so the new aspect must be found by the frame itself. The
  // reason is a relayout, and the list of changed elements names just this image.
  EXPECT_EQ(drive::tooling(d.rt).commit_reasons.names(), "relayout");
  EXPECT_FLOAT_EQ(d.find("image")->rect.h, 80);
  EXPECT_TRUE(drive::motion(d.rt).aspect_changed.size() == 1 &&
              drive::motion(d.rt).aspect_changed[0] == d.find("image")->id);
}

// Each commit subscribes to the live sources its nodes use and finds the modal scope; a new waker
// subscribes every source again with the new wake.
TEST(FrameStep, ACommitSubscribesToLiveSourcesAndFindsTheModalScope) {
  quarl::pixels::Pixels pixels;
  pixels.set(4, 4, std::vector<std::uint8_t>(4 * 4 * 4));
  App app;
  app.extra = [pixels](El& column, std::uint64_t) {
    El image = El().key("image").size(8, 8);
    image.paint_mut().visual.make_mut().image = pixels;
    El sheet = El().key("sheet").size(50, 50);
    auto& h = sheet.handlers_mut().make_mut();
    h.dismiss = decltype(h.dismiss)::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
    h.dismiss_mode = 1;
    column = std::move(column)
                 .child(std::move(image))
                 .child(std::move(sheet).child(El().key("ok").size(10, 10)));
  };
  Driver d(std::move(app));
  d.frame();
  ASSERT_EQ(drive::motion(d.rt).live_subscriptions.size(), 1u);
  // Holding a shared pointer keeps the old subscription alive. The comparison after the waker
  // changes depends on that: a freed object's address could be used again for the new one, and the
  // two would look the same.
  const std::shared_ptr<quarl::live::Subscription> first =
      drive::motion(d.rt).live_subscriptions[0];
  EXPECT_EQ(first->source_id, pixels.source()->id());
  const std::uint32_t sheet = *drive::node(d.rt, "sheet");
  EXPECT_EQ(drive::input(d.rt).modal_index, sheet);
  // There is one entry for each node, found by node index. The image lies outside the sheet and is
  // blocked (1), while "ok" is inside it and can still be used (0).
  ASSERT_EQ(drive::input(d.rt).modal_blocked.size(), drive::nodes(d.rt).size());
  EXPECT_EQ(drive::input(d.rt).modal_blocked[*drive::node(d.rt, "image")], 1);
  EXPECT_EQ(drive::input(d.rt).modal_blocked[*drive::node(d.rt, "ok")], 0);
  drive::mark_dirty(d.rt);
  d.frame();
  ASSERT_EQ(drive::motion(d.rt).live_subscriptions.size(), 1u);
  EXPECT_EQ(drive::motion(d.rt).live_subscriptions[0], first);  // kept across commits
  int woken = 0;
  quarl::runtime::set_live_waker(drive::of(d.rt).motion(), drive::of(d.rt).layout(),
                                 [&woken] { ++woken; });
  ASSERT_EQ(drive::motion(d.rt).live_subscriptions.size(), 1u);
  EXPECT_NE(drive::motion(d.rt).live_subscriptions[0], first);
  // The size stays 4 by 4, so only the contents change. The wake comes straight from set(), with
  // no frame run, and a count of exactly 1 shows that the new wake is called once.
  pixels.set(4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 255));
  EXPECT_EQ(woken, 1);  // through the new wake
}

// A selection request is applied by the frame, and the elements watching it are told through a
// queued action, normally one frame later. Each case checks the queue after the first frame and
// what was heard after the second, which tells apart "told next frame", "told at once" and "not
// told".
TEST(FrameStep, SelectionRequestsAndWhatWatchersHear) {
  using quarl::el::tx::SelectRequest;
  // Queued selection changes as "key: text" or "key: none".
  const auto queued = [](const Driver& d) {
    std::vector<std::string> out;
    for (const action::Queued& q : drive::queued_actions(d.rt)) {
      const auto* c = std::get_if<kind::SelectionChange>(&q.action);
      if (!c) continue;
      // The selection is an optional holding a handle, hence the two dereferences. An empty
      // optional means that the selection has left the watcher, which is written as "none".
      out.push_back(c->key + ": " + (c->selection ? (**c->selection).text : std::string("none")));
    }
    return out;
  };
  struct Case {
    std::string name;
    std::function<void(Driver&)> act;
    std::vector<std::string> queued;
    std::optional<std::string> anchor;  // the held anchor's key path after the frame
    std::vector<std::string> heard;     // by the watcher, after one more frame
  };
  const Case cases[] = {
      {"a request is applied after the commit and heard next frame",
       [](Driver& d) { drive::frame_tx(d.rt).select = SelectRequest::range("label", 0, 7); },
       {"column: pressed"},
       "column/label",
       {"pressed"}},
      {"a request from a selection-change handler is quiet",
       [](Driver& d) {
         drive::frame_tx(d.rt).select = SelectRequest::range("label", 0, 7);
         drive::frame_tx(d.rt).select_from_change = true;
       },
       {},
       "column/label",
       {}},
      {"a reversed range selects nothing",
       [](Driver& d) { drive::frame_tx(d.rt).select = SelectRequest::range("label", 3, 1); },
       {},
       "column/label",
       {}},
      {"a key applies the request first; the change runs at once",
       [](Driver& d) {
         drive::frame_tx(d.rt).select = SelectRequest::range("label", 0, 3);
         drive::queue_action(
             d.rt, kind::Key{key(quarl::edit::keys::Key::Kind::Named, "Tab"), false, false});
       },
       {},
       "column/label",
       {"pre"}},
      {"a key that names nothing selectable changes nothing",
       [](Driver& d) { drive::frame_tx(d.rt).select = SelectRequest::range("k", 0, 3); },
       {},
       std::nullopt,
       {}},
  };
  // The column watches the selection and records what it hears ("none" when it left).
  using Heard = std::shared_ptr<std::vector<std::string>>;
  const auto watching = [](const Heard& heard) {
    App app;
    app.extra = [heard](El& column, std::uint64_t) {
      column.handlers_mut().make_mut().on_selection_change =
          quarl::el::handler_set::SelectionFn::make(
              [heard](quarl::states::States&, const auto& change, quarl::el::tx::Tx&) {
                heard->push_back(change.selection ? (**change.selection).text
                                                  : std::string("none"));
              });
    };
    return app;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Heard heard = std::make_shared<std::vector<std::string>>();
    Driver d(watching(heard));
    d.frame();
    c.act(d);
    d.frame();
    EXPECT_EQ(queued(d), c.queued);
    // The anchor is kept as a key path and not as a node index, so it can still be resolved after
    // a commit has rebuilt the tree.
    EXPECT_EQ(drive::input(d.rt).held.anchor, c.anchor);
    d.frame();
    EXPECT_TRUE(queued(d).empty());  // run, and nothing new to hear
    EXPECT_EQ(*heard, c.heard);
  }

  // A clear tells the watcher once that the selection left; the same request twice tells nothing.
  const Heard heard = std::make_shared<std::vector<std::string>>();
  Driver d(watching(heard));
  d.frame();
  drive::frame_tx(d.rt).select = SelectRequest::range("label", 0, 7);
  d.frame();
  d.frame();
  // The same range is asked for again after it has been heard. The selection is compared with what
  // the watcher last heard, so nothing is queued.
  drive::frame_tx(d.rt).select = SelectRequest::range("label", 0, 7);
  d.frame();
  EXPECT_TRUE(queued(d).empty());
  // An empty request clears the selection. The watcher hears "none" once, and the anchor is
  // dropped with it.
  drive::frame_tx(d.rt).select = SelectRequest{};
  d.frame();
  EXPECT_EQ(queued(d), (std::vector<std::string>{"column: none"}));
  EXPECT_FALSE(drive::input(d.rt).held.anchor.has_value());
  d.frame();
  EXPECT_EQ(*heard, (std::vector<std::string>{"pressed", "none"}));
}

// A window 100 points high that scrolls ten rows of 40 ("row0".."row9") under the root "scroller".
struct ScrolledRowsFixture {
  quarl_test::Headless h{
      [](const quarl::runtime::ViewContext&) {
        El root;
        root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
        root.extras_mut().scroll = 0;
        root = std::move(root).key("scroller");
        for (int i = 0; i < 10; ++i)
          root = std::move(root).child(El().key("row" + std::to_string(i)).size(100, 40));
        return root;
      },
      100, 100};
  // Apply gives a scroll viewport neither its motion settings nor a scroll state yet: both are
  // set here as wheel input and the motion settings will.
  ScrolledRowsFixture() {
    // A frame with no time in it builds and lays out the tree. The scroller's node can't be looked
    // up before that.
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    const std::uint32_t s = *drive::node(h.rt, "scroller");
    // Ten rows of 40 make 400, and 100 of them are visible, so the furthest offset is 300. The
    // expected offsets in the tests below depend on this range.
    drive::scrolls(h.rt, s, {.max_y = 300});
  }
  // Looks the state up by node id on every call and doesn't store a reference, since a commit may
  // give the node another index. at() throws if the scroller has no state.
  quarl::runtime::types::ScrollState& scroll() {
    return drive::scrolling(h.rt).scrolls.at(
        drive::nodes(h.rt)[*drive::node(h.rt, "scroller")].id.value);
  }
};

// Row n lies from 40n to 40n + 40 in a view 100 high. Row8 is 320 to 360, so showing its bottom
// needs 360 - 100 = 260 and centring it needs 340 - 50 = 290. Centring row9 would need 330, which
// is cut to 300.
TEST(FrameStep, RevealsScrollTheirTargetIntoView) {
  struct Case {
    std::string name;
    double from;
    std::string key;
    bool center, animate;
    double offset;
    std::optional<double> glide_target;
  };
  const Case cases[] = {
      {"below: its bottom to the scroller's", 0, "row8", false, false, 260, std::nullopt},
      {"already in view: unmoved", 0, "row1", false, false, 0, std::nullopt},
      {"centred", 0, "row8", true, false, 290, std::nullopt},
      {"above: its top to the scroller's", 200, "row0", false, false, 0, std::nullopt},
      {"centred past the end: the range's end", 0, "row9", true, false, 300, std::nullopt},
      {"animated from afar: the glide starts two heights from its target", 0, "row9", false, true,
       100, 300},
      {"naming nothing: unmoved", 50, "nope", false, false, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrolledRowsFixture f;
    ASSERT_DOUBLE_EQ(f.scroll().max_y, 300);
    f.scroll().offset_y = c.from;
    quarl::runtime::reveal_row(f.h.rt, {c.key, std::nullopt, c.center, c.animate}, false);
    EXPECT_DOUBLE_EQ(f.scroll().offset_y, c.offset);
    EXPECT_EQ(f.scroll().glide_target_y, c.glide_target);
    // A reveal is recorded even when the row was already in view and nothing moved. Only a key
    // that matches nothing leaves no record.
    EXPECT_EQ(drive::scrolling(f.h.rt).reveals.size(), c.key == "nope" ? 0u : 1u);
  }

  // In a frame: a routed key first brings reveals about; a frame that must not animate jumps.
  ScrolledRowsFixture f;
  // The request and the key are both waiting when the frame starts. The step is zero long, so the
  // offset of 260 is reached at once, not over time.
  drive::frame_tx(f.h.rt).scroll_into_view("row8");
  quarl::runtime::queue_key(f.h.rt, key(quarl::edit::keys::Key::Kind::Named, "Tab"), false);
  quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
  EXPECT_DOUBLE_EQ(f.scroll().offset_y, 260);
  // The request asks to be animated, but the last argument forbids it. The offset goes straight to
  // 0 and no glide target may be left behind, or a later frame would go on moving towards it.
  quarl::runtime::reveal_row(f.h.rt, {"row0", std::nullopt, false, true}, true);
  EXPECT_DOUBLE_EQ(f.scroll().offset_y, 0);
  EXPECT_FALSE(f.scroll().glide_target_y.has_value());
}

TEST(FrameStep, PendingRevealsLastWhileTheirScrollerGlidesOrSettlesAroundThem) {
  using quarl::runtime::sticky::Reveal;
  {
    SCOPED_TRACE(
        "the record names the scroller; a reveal landing at the end of a sticking one says so");
    ScrolledRowsFixture f;
    quarl::runtime::reveal_row(f.h.rt, {"row8", std::nullopt, false, false}, false);
    ASSERT_EQ(drive::scrolling(f.h.rt).reveals.size(), 1u);
    EXPECT_EQ(drive::scrolling(f.h.rt).reveals[0],
              (Reveal{"row8", "scroller", std::nullopt, false, false}));
    drive::scrolls(f.h.rt, *drive::node(f.h.rt, "scroller"),
                   {.kind = quarl::runtime::ScrollKind::kStickToBottom});
    // Row9 is the last row, so bringing its bottom into view lands on the very end. In a scroller
    // that sticks to its end the record says so in its last field, and this reveal takes the place
    // of the one for row8.
    quarl::runtime::reveal_row(f.h.rt, {"row9", std::nullopt, false, false}, false);
    ASSERT_EQ(drive::scrolling(f.h.rt).reveals.size(), 1u);  // one per scroller, the newest
    EXPECT_EQ(drive::scrolling(f.h.rt).reveals[0],
              (Reveal{"row9", "scroller", std::nullopt, false, true}));
    // The next commit pins the scroller to its end.
    f.scroll().stuck = false;
    f.h.commit();
    EXPECT_TRUE(f.scroll().stuck);
  }
  // The two results go together: mounted says that the target is found in the named scroller and
  // scope, and a reveal is kept when it is mounted and the scroller is also settling or gliding.
  // Failing either part drops it.
  struct Case {
    std::string name;
    Reveal reveal;
    bool settling, gliding;
    bool mounted, kept;
  };
  const Case cases[] = {
      {"its scroller at rest: dropped", {"row8", "scroller"}, false, false, true, false},
      {"its scroller settling with the target in it: kept",
       {"row8", "scroller"},
       true,
       false,
       true,
       true},
      {"its scroller gliding: kept", {"row8", "scroller"}, false, true, true, true},
      {"the target gone: dropped", {"row42", "scroller"}, true, false, false, false},
      {"the target outside its scope: dropped",
       {"row8", "scroller", "elsewhere"},
       true,
       false,
       false,
       false},
      {"the target in its scope: kept", {"row8", "scroller", "scroller"}, true, false, true, true},
      {"another scroller named: dropped", {"row8", "list"}, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrolledRowsFixture f;
    // Row9 belongs at 360 and is animated with a frame at 400. One row still in motion is enough
    // for the whole scroller to count as settling, although the reveal is for row8.
    if (c.settling)
      drive::hand_scene(f.h.rt).animate(
          drive::nodes(f.h.rt)[*drive::node(f.h.rt, "row9")].id, quarl_motion::scene::kFrame, 0,
          quarl_motion::value::Rect{0, 400, 100, 40}, quarl_motion::spring::Spring(60, 0));
    if (c.gliding) f.scroll().glide_y = 10.0f;
    drive::ask_reveals(f.h.rt, {c.reveal});
    EXPECT_EQ(
        quarl::runtime::reveal_mounted(drive::motion(f.h.rt), drive::layout(f.h.rt), c.reveal),
        c.mounted);
    quarl::runtime::finish_keeps(drive::of(f.h.rt).scrolling(), drive::of(f.h.rt).motion(),
                                 drive::of(f.h.rt).layout(), drive::of(f.h.rt).paint());
    EXPECT_EQ(drive::scrolling(f.h.rt).reveals.size(), c.kept ? 1u : 0u);
  }
}

// A keep holds an element at the place on screen where it was drawn while the content around it
// changes. One scroller can hold only one element still, so of two requests the later wins, and a
// keep and a reveal in the same scroller exclude each other.
TEST(FrameStep, KeepRequestsBecomeOneHoldPerScroller) {
  using quarl::runtime::sticky::Keep;
  ScrolledRowsFixture f;
  // The last row still slides into place: the scroller settles, so its hold outlasts the frame.
  drive::hand_scene(f.h.rt).animate(
      drive::nodes(f.h.rt)[*drive::node(f.h.rt, "row9")].id, quarl_motion::scene::kFrame, 0,
      quarl_motion::value::Rect{0, 400, 100, 40}, quarl_motion::spring::Spring(60, 0));
  drive::frame_tx(f.h.rt).keeps = {Keep{"row2", "", std::nullopt, 0},
                                   Keep{"row3", "", std::nullopt, 0}};
  drive::mark_dirty(f.h.rt);
  quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
  ASSERT_EQ(drive::scrolling(f.h.rt).keeps.size(), 1u);
  EXPECT_EQ(drive::scrolling(f.h.rt).keeps[0].node_key,
            drive::nodes(f.h.rt)[*drive::node(f.h.rt, "row3")].path);
  EXPECT_EQ(drive::scrolling(f.h.rt).keeps[0].scroller_key, "scroller");
  // Row3 starts at 3 * 40 = 120 and the scroller is at offset 0, so it is drawn 120 below the
  // scroller's top. Row2, asked for first, would have given 80.
  EXPECT_FLOAT_EQ(static_cast<float>(drive::scrolling(f.h.rt).keeps[0].screen_offset),
                  120);  // drawn, below the scroller's top
  // A reveal in the same scroller goes with a new keep; nothing is kept before anything was drawn.
  quarl::runtime::reveal_row(f.h.rt, {"row0", std::nullopt, false, false}, false);
  quarl::runtime::capture_keeps(drive::of(f.h.rt).scrolling(), drive::of(f.h.rt).motion(),
                                drive::of(f.h.rt).layout(), drive::of(f.h.rt).paint(),
                                {Keep{"row1", "", std::nullopt, 0}});
  EXPECT_TRUE(drive::scrolling(f.h.rt).reveals.empty());
  quarl_test::Headless fresh([](const quarl::runtime::ViewContext&) { return El().key("a"); }, 100,
                             100);
  // This builds the tree without running a frame, so the element exists but has no drawn place to
  // hold on to. The keep must be dropped, not recorded with an invented offset.
  fresh.commit(true);
  quarl::runtime::capture_keeps(drive::of(fresh.rt).scrolling(), drive::of(fresh.rt).motion(),
                                drive::of(fresh.rt).layout(), drive::of(fresh.rt).paint(),
                                {Keep{"a", "", std::nullopt, 0}});
  EXPECT_TRUE(drive::scrolling(fresh.rt).keeps.empty());
}

// A virtual list builds only the rows near the view, so a kept row can disappear from the tree
// while it is held. The hold then has to find it through the list and its row key, scroll back and
// commit until the row exists again.
TEST(FrameStep, AKeptElementWhoseRowLeftTheWindowIsPutBack) {
  using quarl::runtime::sticky::Keep;
  // 200 rows of 40 in a virtual list under the 400-high scroll viewport "scroller".
  quarl_test::Headless h(
      [](const quarl::runtime::ViewContext&) {
        El list;
        list.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
        list = std::move(list).key("list").virtualize(40).growth(quarl::growth::GrowthSpec{});
        for (int i = 0; i < 200; ++i)
          list = std::move(list).child(El().key("r" + std::to_string(i)).h(40));
        El root;
        root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
        root.extras_mut().scroll = 0;
        return std::move(root).key("scroller").child(std::move(list));
      },
      300, 400);
  quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
  const std::uint32_t s = *drive::node(h.rt, "scroller");
  drive::scrolls(h.rt, s, {});
  quarl::runtime::types::ScrollState& scroll =
      drive::hand_scroll(h.rt, drive::nodes(h.rt)[s].id.value);
  scroll.max_y = 200 * 40 - 400;
  quarl::runtime::capture_keeps(drive::of(h.rt).scrolling(), drive::of(h.rt).motion(),
                                drive::of(h.rt).layout(), drive::of(h.rt).paint(),
                                {Keep{"r3", "", std::nullopt, 0}});
  ASSERT_EQ(drive::scrolling(h.rt).keeps.size(), 1u);
  // The node's own path leads nowhere once its row is unmounted. The list key and row key are what
  // remain to work out where the row belongs.
  EXPECT_EQ(drive::scrolling(h.rt).keeps[0].list_key, "scroller/list");
  EXPECT_EQ(drive::scrolling(h.rt).keeps[0].row_key, "r3");
  // Scrolled far away without dropping the hold: the row leaves the window, and comes back.
  scroll.offset_y = 4000;
  h.commit();
  ASSERT_FALSE(drive::node(h.rt, "r3").has_value());
  const std::uint64_t commits = drive::commits(h.rt);
  quarl::runtime::apply_keeps(h.rt);
  // Row r3 starts at 3 * 40 = 120 and was drawn 120 below the scroller's top, so the offset that
  // puts it back is 120 - 120 = 0.
  EXPECT_DOUBLE_EQ(drive::scroller(h.rt, drive::nodes(h.rt)[s].id.value).offset_y,
                   0);  // its top 120, drawn 120 below
  EXPECT_TRUE(drive::node(h.rt, "r3").has_value());
  EXPECT_GE(drive::commits(h.rt), commits + 1);
  // Bringing the row back takes at least one commit, as it has to be built again. The upper bound
  // checks that the search for the right offset ends after a few passes.
  EXPECT_LE(drive::commits(h.rt), commits + 4);
}

// stale() is asked directly after the change, with no frame in between, and answers whether work
// is waiting that would change the tree or the scroll position. A wake alone isn't such work: it
// matters only when its time comes.
TEST(FrameStep, StaleWorkInItsOrder) {
  struct Case {
    std::string name;
    std::function<void(quarl::runtime::WindowState&)> make;
    bool stale;
  };
  const Case cases[] = {
      {"nothing", [](quarl::runtime::WindowState&) {}, false},
      {"needs commit", [](quarl::runtime::WindowState& rt) { drive::mark_dirty(rt); }, true},
      {"a reveal",
       [](quarl::runtime::WindowState& rt) { drive::frame_tx(rt).scroll_into_view("k"); }, true},
      {"a page scroll",
       [](quarl::runtime::WindowState& rt) { drive::frame_tx(rt).scroll_page("k", 1); }, true},
      {"a scroll request",
       [](quarl::runtime::WindowState& rt) { drive::frame_tx(rt).scroll_to_instant("k", 0, 10); },
       true},
      {"needs relayout", [](quarl::runtime::WindowState& rt) { drive::ask_relayout(rt); }, true},
      {"a queued action",
       [](quarl::runtime::WindowState& rt) { drive::queue_action(rt, kind::Blur{}); }, true},
      {"only a wake", [](quarl::runtime::WindowState& rt) { drive::frame_tx(rt).wake_after(1.0); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    // A fresh window already owes its first commit, so without this frame every case would be
    // stale before its change is made.
    d.frame();
    c.make(d.rt);
    EXPECT_EQ(quarl::runtime::stale(d.rt), c.stale);
  }
}

TEST(FrameStep, AWindowFocusActionOnAFreshWindowMeetsALaidOutTree) {
  // Nothing else asks for a commit: the first one is the focus action's.
  for (const bool focus : {false, true}) {
    SCOPED_TRACE(focus);
    Driver d;
    // Takes away the dirty mark that a fresh window starts with. Without a focus action the frame
    // then makes no commit and doesn't call the view, so in the other run the single commit can
    // only be due to the action.
    drive::mark_dirty(d.rt, false);
    if (focus) quarl::runtime::window_focus(d.rt, true);
    d.frame();
    EXPECT_EQ(drive::commits(d.rt), focus ? 1u : 0u);
    EXPECT_EQ(d.app().views, focus ? 1u : 0u);
  }
}

// Checks what a focus change does to the queue and the input state at once, mostly without running
// a frame afterwards. Counting the queued actions shows both that something was queued and that a
// repeated call didn't queue it again.
TEST(WindowFocus, Changes) {
  struct Seen {
    std::size_t focus_actions = 0, hover_offs = 0, releases = 0, wheels = 0;
  };
  // Counts by adding the truth value of each test. A hover change counts only when it ends a
  // hover, so one that begins a hover isn't mistaken for a release.
  const auto seen = [](const quarl::runtime::WindowState& rt) {
    Seen s;
    for (const action::Queued& q : drive::queued_actions(rt)) {
      s.focus_actions += std::holds_alternative<kind::WindowFocus>(q.action);
      s.wheels += std::holds_alternative<kind::Wheel>(q.action);
      if (const auto* h = std::get_if<kind::HoverChange>(&q.action)) s.hover_offs += !h->hovered;
      if (const auto* p = std::get_if<kind::Physical>(&q.action))
        s.releases += p->observation.kind() == 3;
    }
    return s;
  };
  {
    SCOPED_TRACE("gaining focus before the first commit queues the action");
    Driver d;
    quarl::runtime::window_focus(d.rt, true);
    EXPECT_EQ(seen(d.rt).focus_actions, 1u);
    EXPECT_EQ(drive::window_focused(d.rt), true);
  }
  {
    SCOPED_TRACE("a clean, laid-out window with nobody to tell queues none");
    Driver d;
    d.frame();
    quarl::runtime::window_focus(d.rt, true);
    EXPECT_EQ(seen(d.rt).focus_actions, 0u);
    // With the tree stale it isn't settled whether anybody will listen, so the action is queued
    // this time, although the same window queued none while it was clean.
    drive::mark_dirty(d.rt);
    quarl::runtime::window_focus(d.rt, false);
    EXPECT_EQ(seen(d.rt).focus_actions, 1u);
  }
  {
    SCOPED_TRACE("a clean window whose root takes window focus is told");
    Driver d;
    d.frame();
    // Node 0 is the root. As the handler is put on the built node, the window stays clean, and the
    // action is queued because of this listener alone.
    drive::hand_node(d.rt, 0).handlers.make_mut().on_window_focus =
        quarl::el::handler_set::FlagFn::make(
            [](quarl::states::States&, bool, quarl::el::tx::Tx&) {});
    quarl::runtime::window_focus(d.rt, true);
    EXPECT_EQ(seen(d.rt).focus_actions, 1u);
  }
  {
    SCOPED_TRACE("losing focus twice releases keys and hover once");
    Driver d;
    d.frame();
    quarl::runtime::window_focus(d.rt, true);
    // Fills in each kind of input state that a loss of focus has to clear: hover, a pending hover
    // delay, a held modifier and a press. If one were left, it would still seem held when focus
    // returns.
    drive::hover(d.rt, "k", {1, 1});
    drive::within(d.rt, {"k"});
    drive::hover_delay(d.rt, "k", true, drive::clock(d.rt) + 1);
    drive::modifiers_down(d.rt, {1, 0, 0, 0, 0});
    drive::press(
        d.rt, quarl::runtime::InputState::Pressed{"k", {1, 1}, 0, quarl::runtime::Button::Primary});
    quarl::runtime::window_focus(d.rt, false);
    // No frame runs between the two calls, so anything queued by both would be counted as 2 below.
    quarl::runtime::window_focus(d.rt, false);
    const Seen s = seen(d.rt);
    EXPECT_EQ(s.hover_offs, 1u);
    EXPECT_EQ(s.releases, 1u);
    EXPECT_FALSE(drive::input(d.rt).hovered);
    EXPECT_TRUE(drive::input(d.rt).hover_delays.empty());
    EXPECT_FALSE(drive::pressing(d.rt));
    EXPECT_TRUE(drive::input(d.rt).pointer_marks);
    EXPECT_EQ(drive::modifiers(d.rt), (std::array<std::uint8_t, 5>{}));
    quarl::runtime::window_focus(d.rt, true);
    // Gaining focus undoes what the loss set, so the next loss is handled in full again.
    EXPECT_FALSE(drive::input(d.rt).pointer_marks);
    EXPECT_FALSE(drive::input(d.rt).blur_handled);
  }
  {
    SCOPED_TRACE("losing focus with a wheel queued keeps it and drops the latch");
    Driver d;
    d.frame();
    drive::latch_wheel(d.rt, quarl::runtime::types::NodeId{7},
                       quarl::runtime::scroll_x::WheelAxis::Horizontal, "list");
    drive::queue_action(d.rt, kind::Wheel{{"list"}, {}, 0});
    quarl::runtime::window_focus(d.rt, false);
    EXPECT_EQ(seen(d.rt).wheels, 1u);
    // The latch goes at once, but the handler's key stays as long as the queued wheel still has to
    // find its receiver. Once the queue is emptied, the next loss drops the key too. The gesture
    // number rises with each loss, 1 and then 2, so later wheel input isn't taken for the same
    // gesture.
    EXPECT_FALSE(drive::wheel_lock(d.rt).latched);
    EXPECT_EQ(drive::wheel_lock(d.rt).axis, quarl::runtime::scroll_x::WheelAxis::Undecided);
    EXPECT_EQ(drive::wheel_lock(d.rt).handler_key, "list");
    EXPECT_EQ(drive::wheel_lock(d.rt).gesture, 1u);
    drive::drop_actions(d.rt);
    quarl::runtime::window_focus(d.rt, false);
    EXPECT_FALSE(drive::wheel_lock(d.rt).handler_key);
    EXPECT_EQ(drive::wheel_lock(d.rt).gesture, 2u);
    EXPECT_EQ(drive::wheel_lock(d.rt).synced_gesture, 2u);
  }
  {
    SCOPED_TRACE("the application's focus function runs on a change only");
    Driver d;
    d.frame();
    std::vector<bool> calls;
    drive::on_window_focus(d.rt,
                           [&calls](quarl::runtime::AppState&, bool focused, quarl::el::tx::Tx& t) {
                             calls.push_back(focused);
                             t.wake_after(2.0);
                           });
    quarl::runtime::window_focus(d.rt, true);
    // Repeats the state the window is already in, so the function must not run. Three calls give
    // two changes, and with them two wakes and two queued actions.
    quarl::runtime::window_focus(d.rt, true);
    quarl::runtime::window_focus(d.rt, false);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(drive::dirty(d.rt));
    EXPECT_EQ(seen(d.rt).focus_actions, 2u);
    EXPECT_EQ(drive::frame_tx(d.rt).wakes.size(), 2u);  // the next frame makes them absolute
  }
}

}  // namespace
