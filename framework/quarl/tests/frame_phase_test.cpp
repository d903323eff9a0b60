// The runtime's frame phases: where each part of a frame runs, and the guard that stops a phase's
// records being written from another phase.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/commit/measure.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/commit.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;
using quarl::runtime::Runtime;
using quarl::runtime::WindowState;
using FramePhase = quarl::runtime::FramePhase;

// What the application saw of the runtime's phase as its view, handler and poll ran.
struct PhaseLog {
  const WindowState* rt = nullptr;
  std::vector<std::pair<std::string, FramePhase>> seen;
};

quarl::el::El phase_log_view(PhaseLog& log, const quarl::runtime::ViewContext&) {
  if (log.rt) log.seen.emplace_back("view", drive::phase(*log.rt));
  return quarl::el::El().key("root").child(quarl::el::El().key("button").size(20, 20).on_press_tx(
      [](PhaseLog& l, quarl::el::tx::Tx&) { l.seen.emplace_back("press", drive::phase(*l.rt)); }));
}

TEST(FramePhase, EachPartOfAFrameRunsInItsPhase) {
  Runtime made = Runtime::create(PhaseLog{}, phase_log_view, 1, 100, 100, 1);
  WindowState& rt = drive::of(made);
  quarl::runtime::frame(rt, 1.0 / 60);
  EXPECT_EQ(drive::phase(rt), FramePhase::kNone);

  PhaseLog& log = drive::app<PhaseLog>(rt);
  log.rt = &rt;
  quarl_test::drive::on_poll(rt,
                             [&rt](quarl::runtime::AppState& state, quarl::el::tx::Tx&, double) {
                               state.as<PhaseLog>().seen.emplace_back("poll", drive::phase(rt));
                               return false;
                             });
  drive::queue_action(rt, quarl::runtime::action::kind::Press{"button"});
  quarl::runtime::frame(rt, 1.0 / 60);
  // The poll and the handler run in the latch, the view of the commit they cause in its own.
  const std::vector<std::pair<std::string, FramePhase>> expected{
      {"poll", FramePhase::kLatch}, {"press", FramePhase::kLatch}, {"view", FramePhase::kView}};
  EXPECT_EQ(log.seen, expected);
  EXPECT_EQ(drive::phase(rt), FramePhase::kNone);

  // A phase driven on its own, between frames, runs in its phase too.
  log.seen.clear();
  quarl::el::tx::Tx tx;
  quarl::runtime::commit::commit(rt, tx);
  EXPECT_EQ(log.seen,
            (std::vector<std::pair<std::string, FramePhase>>{{"view", FramePhase::kView}}));
}

TEST(FramePhase, WhichPhaseMayStartWhere) {
  struct Case {
    FramePhase current, next;
    bool allowed;
  };
  const Case cases[] = {
      {FramePhase::kNone, FramePhase::kPaint, true},   // a driver builds between frames
      {FramePhase::kPaint, FramePhase::kPaint, true},  // the build again while keeps move
      {FramePhase::kLatch, FramePhase::kView, true},   // the latch commits
      {FramePhase::kLatch, FramePhase::kApply, true},
      {FramePhase::kSolve, FramePhase::kView, true},     // a virtual list asks for another build
      {FramePhase::kLatch, FramePhase::kPaint, false},   // a build before the motion step
      {FramePhase::kPaint, FramePhase::kView, false},    // a commit while the list is built
      {FramePhase::kMotion, FramePhase::kApply, false},  // a commit while motion steps
      {FramePhase::kReport, FramePhase::kPaint, false},  // a build while the step reports
      {FramePhase::kView, FramePhase::kLatch, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarl::runtime::may_enter(c.current, c.next), c.allowed)
        << static_cast<int>(c.current) << " -> " << static_cast<int>(c.next);
  }
}

TEST(FramePhaseDeathTest, ARecordWrittenOutsideItsPhaseAsserts) {
#ifdef NDEBUG
  GTEST_SKIP() << "the guard is compiled out of release builds";
#endif
  Runtime made = Runtime::create(PhaseLog{}, phase_log_view, 1, 100, 100, 1);
  WindowState& rt = drive::of(made);
  quarl::runtime::frame(rt, 1.0 / 60);
  struct Case {
    const char* what;
    FramePhase during;
    std::function<void(WindowState&)> write;
  };
  const Case cases[] = {
      {"a commit during paint", FramePhase::kPaint,
       [](WindowState& r) {
         quarl::el::tx::Tx tx;
         quarl::runtime::commit::commit(r, tx);
       }},
      {"a build during the latch", FramePhase::kLatch,
       [](WindowState& r) { quarl::runtime::build(r); }},
      {"a build during the reports", FramePhase::kReport,
       [](WindowState& r) { quarl::runtime::build(r); }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          const quarl::runtime::InPhase in(rt, c.during);
          c.write(rt);
        },
        "outside the phase")
        << c.what;
  }
}

}  // namespace
