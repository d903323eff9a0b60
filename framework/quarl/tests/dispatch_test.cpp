// Action dispatch: the handler call through the real commit, the paint-only epilogue and the
// interaction notes.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "node_tree.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/input/action/handlers.h"
#include "runtime/state/action.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "tooling/commit_why.h"
#include "tooling/interaction.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::el::tx::Tx;
using quarl::runtime::ViewContext;
using quarl_test::Headless;
namespace kind = quarl::runtime::action::kind;

// A column with a button keyed "k" (while `with_button`) whose handler counts its calls and asks
// for a wake in 0.5 s.
struct PressApp {
  bool with_button = true;
  int presses = 0;
  std::unique_ptr<Headless> h;

  PressApp() {
    h = std::make_unique<Headless>(
        [this](const ViewContext&) {
          El col = El().key("col").size(200, 200);
          if (!with_button) return col;
          return std::move(col).child(El().key("k").size(80, 20).on_press_tx<Headless::State>(
              [this](Headless::State&, Tx& tx) {
                ++presses;
                tx.wake_after(0.5);
              }));
        },
        400, 300);
    h->commit(true);
  }
};

TEST(Dispatch, PressRunsItsHandlerAndLogsWhenAsked) {
  for (const bool log : {false, true}) {
    SCOPED_TRACE(log);
    PressApp app;
    drive::log_input(app.h->rt, log);
    Tx pending;
    EXPECT_TRUE(quarl::runtime::run_action(app.h->rt, kind::Press{"k"}, pending));
    EXPECT_EQ(app.presses, 1);
    EXPECT_EQ(pending.wakes.size(), 1u);
    const std::vector<std::string> want =
        log ? std::vector<std::string>{"press k"} : std::vector<std::string>{};
    EXPECT_EQ(drive::tooling(app.h->rt).event_log, want);
  }
}

TEST(Dispatch, PressForARemovedElementMergesNothing) {
  PressApp app;
  app.with_button = false;
  app.h->commit(true);
  drive::log_input(app.h->rt);
  Tx pending;
  EXPECT_FALSE(quarl::runtime::run_action(app.h->rt, kind::Press{"k"}, pending));
  EXPECT_EQ(app.presses, 0);
  EXPECT_TRUE(pending.wakes.empty());
  EXPECT_TRUE(drive::tooling(app.h->rt).event_log.empty());
  // A variant with a slot the element lacks is dropped the same way.
  EXPECT_FALSE(quarl::runtime::run_action(app.h->rt, kind::DoublePress{"k"}, pending));
  EXPECT_FALSE(quarl::runtime::run_action(app.h->rt, kind::DoublePress{"col"}, pending));
}

// One node "k" in a runtime whose state is an int; `set` fills its handler record.
template <class Set>
void one_node(quarl_tests::NodeTree& t, Set&& set) {
  drive::app_state(t.rt, quarl::runtime::AppState::of(0));
  const std::uint32_t i = t.add(std::nullopt, "k", {0, 0, 10, 10});
  set(drive::hand_node(t.rt, i).handlers.make_mut());
}

TEST(Dispatch, OneSlotVariantsReachTheirSlots) {
  using H = quarl::el::handler_set::Handlers;
  std::vector<std::string> seen;
  quarl_tests::NodeTree t;
  one_node(t, [&](H& h) {
    h.on_pointer_move_local = quarl::el::handler_set::PositionFn::make(
        [&](quarl::states::States&, std::array<float, 4> p, Tx&) {
          seen.push_back("move " + std::to_string(p[2]));
        });
    h.on_hover = quarl::el::handler_set::Press::make(
        [&](quarl::states::States&, Tx&) { seen.push_back("hover"); });
    h.on_drag_start = quarl::el::handler_set::Press::make(
        [&](quarl::states::States&, Tx&) { seen.push_back("drag start"); });
    h.on_double_press = quarl::el::handler_set::Press::make(
        [&](quarl::states::States&, Tx&) { seen.push_back("double"); });
    quarl::el::handler_set::Reports& r = h.reports.emplace({});
    r.on_scroll_end = quarl::el::Closure<void(quarl::states::States&, bool)>::make(
        [&](quarl::states::States&, bool b) { seen.push_back("end " + std::to_string(b)); });
    r.on_scroll_remaining = quarl::el::Closure<void(quarl::states::States&, bool)>::make(
        [&](quarl::states::States&, bool b) { seen.push_back("remaining " + std::to_string(b)); });
    r.on_visible_rows =
        quarl::el::Closure<void(quarl::states::States&, std::uint64_t, std::uint64_t)>::make(
            [&](quarl::states::States&, std::uint64_t first, std::uint64_t last) {
              seen.push_back("rows " + std::to_string(first) + "-" + std::to_string(last));
            });
    using RectTx = quarl::el::Closure<void(quarl::states::States&, quarl::Rect, Tx&)>;
    r.on_layout_tx = RectTx::make([&](quarl::states::States&, quarl::Rect b, Tx&) {
      seen.push_back("layout tx " + std::to_string(b.h));
    });
    r.on_layout = quarl::el::Closure<void(quarl::states::States&, quarl::Rect)>::make(
        [&](quarl::states::States&, quarl::Rect b) {
          seen.push_back("layout " + std::to_string(b.x));
        });
    r.on_drawn_layout_tx = RectTx::make([&](quarl::states::States&, quarl::Rect b, Tx&) {
      seen.push_back("drawn " + std::to_string(b.y));
    });
    r.on_visible = quarl::el::handler_set::FlagFn::make([&](quarl::states::States&, bool v, Tx&) {
      seen.push_back("visible " + std::to_string(v));
    });
  });
  drive::log_input(t.rt);
  Tx pending;
  std::vector<quarl::runtime::action::Action> actions;
  actions.emplace_back(kind::PointerMoveLocal{"k", {1, 2, 3, 4}});
  actions.emplace_back(kind::Hover{"k"});
  actions.emplace_back(kind::DragStart{"k"});
  actions.emplace_back(kind::DoublePress{"k"});
  actions.emplace_back(kind::ScrollEnd{"k", true});
  actions.emplace_back(kind::ScrollRemaining{"k", false});
  actions.emplace_back(kind::VisibleRows{"k", 3, 9});
  actions.emplace_back(kind::LayoutTx{"k", {0, 0, 0, 7}});
  actions.emplace_back(kind::Layout{"k", {5, 0, 0, 0}});
  actions.emplace_back(kind::DrawnLayout{"k", {0, 6, 0, 0}});
  actions.emplace_back(kind::Visible{"k", true});
  for (auto& a : actions) EXPECT_TRUE(quarl::runtime::run_action(t.rt, std::move(a), pending));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"move 3.000000", "hover", "drag start", "double", "end 1",
                                      "remaining 0", "rows 3-9", "layout tx 7.000000",
                                      "layout 5.000000", "drawn 6.000000", "visible 1"}));
  EXPECT_EQ(drive::tooling(t.rt).event_log, std::vector<std::string>{"double press k"});
}

TEST(Dispatch, AHandlerThatReplacesItsOwnSlotIsSafe) {
  using H = quarl::el::handler_set::Handlers;
  quarl_tests::NodeTree t;
  int calls = 0;
  one_node(t, [&](H& h) {
    h.on_press = quarl::el::handler_set::Press::make([&](quarl::states::States&, Tx&) {
      ++calls;
      drive::hand_node(t.rt, 0).handlers.make_mut().on_press =
          {};  // drops the record's reference to this closure
      ++calls;
    });
  });
  Tx pending;
  EXPECT_TRUE(quarl::runtime::run_action(t.rt, kind::Press{"k"}, pending));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(quarl::runtime::run_action(t.rt, kind::Press{"k"}, pending));
}

// The handled path's end, for a handler's transaction holding a reveal, a wake, snap, instant and a
// spring, with and without the paint-only mark.
TEST(Dispatch, PaintOnlyEpilogue) {
  struct Case {
    const char* name;
    bool labelled;
    bool paint_only;
    bool result;
    bool want_result;
    bool want_repaint;
    bool dropped;  // snap, instant and spring cleared
  };
  const Case cases[] = {
      {"labelled paint-only", true, true, true, false, true, true},
      {"labelled paint-only, handler declined", true, true, false, false, false, true},
      {"labelled, not paint-only", true, false, true, true, false, false},
      {"no label, paint-only", false, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quarl::runtime::WindowState rt;
    Tx tx;
    tx.paint_only = c.paint_only;
    tx.snap = tx.snap_mark = tx.instant = true;
    tx.spring = quarl_motion::spring::Spring{};
    tx.scroll_into_view("row");
    tx.wake_after(0.25);
    Tx pending;
    EXPECT_EQ(
        quarl::runtime::action::handlers::finish(rt, c.labelled, std::move(tx), c.result, pending),
        c.want_result);
    EXPECT_EQ(drive::paint(rt).repaint, c.want_repaint);
    EXPECT_EQ(drive::paint(rt).paint_only_count, c.want_repaint ? 1u : 0u);
    EXPECT_FALSE(pending.paint_only);
    EXPECT_EQ(pending.snap, !c.dropped);
    EXPECT_EQ(pending.snap_mark, !c.dropped);
    EXPECT_EQ(pending.instant, !c.dropped);
    EXPECT_EQ(pending.spring.has_value(), !c.dropped);
    EXPECT_EQ(pending.reveals.size(), 1u);
    EXPECT_EQ(pending.wakes.size(), 1u);
  }
}

TEST(Dispatch, PaintOnlyPressThroughTheHandler) {
  using H = quarl::el::handler_set::Handlers;
  quarl_tests::NodeTree t;
  one_node(t, [&](H& h) {
    h.on_press = quarl::el::handler_set::Press::make([](quarl::states::States&, Tx& tx) {
      tx.paint_only = true;
      tx.snap = true;
      tx.scroll_into_view("row");
    });
  });
  Tx pending;
  EXPECT_FALSE(quarl::runtime::run_action(t.rt, kind::Press{"k"}, pending));
  EXPECT_EQ(drive::paint(t.rt).paint_only_count, 1u);
  EXPECT_TRUE(drive::paint(t.rt).repaint);
  EXPECT_FALSE(pending.snap);
  EXPECT_EQ(pending.reveals.size(), 1u);
}

// Records what the runtime tells it; keeps every note unless told to drop them.
struct Recorder final : quarl::tooling::interaction::Tracker {
  std::vector<quarl::tooling::interaction::Note> breaches, noted_notes;
  bool keep = true;
  std::optional<quarl::tooling::interaction::Timed> frame_begins(bool) override {
    return std::nullopt;
  }
  void committed(quarl::tooling::commit_why::CommitWhy) override {}
  void built(std::uint32_t) override {}
  std::optional<quarl::tooling::interaction::Note> breached(
      quarl::tooling::interaction::Note note) override {
    breaches.push_back(note);
    return keep ? std::optional(std::move(note)) : std::nullopt;
  }
  void noted(quarl::tooling::interaction::Note note,
             std::optional<std::chrono::steady_clock::time_point>,
             std::chrono::steady_clock::time_point, double elapsed) override {
    EXPECT_GE(elapsed, 0);
    noted_notes.push_back(std::move(note));
  }
};

// A 400 x 300 window: root (whole window) > panel (400 x 160, keyed) > row (400 x 200, no key of
// its own) > ok (50 x 20, pressable), and a small keyed "tiny" beside the panel under a root
// without a key.
struct Routes {
  quarl_tests::NodeTree t;
  Recorder* rec = nullptr;
  Routes() {
    drive::app_state(t.rt, quarl::runtime::AppState::of(0));
    drive::window(t.rt, {.viewport = {{400, 300}}});
    const std::uint32_t root = t.add(std::nullopt, "root", {0, 0, 400, 300});
    drive::hand_node(t.rt, root).key.reset();
    const std::uint32_t panel = t.add(root, "root/panel", {0, 0, 400, 160});
    const std::uint32_t row = t.add(panel, "root/panel/row", {0, 0, 400, 200});
    drive::hand_node(t.rt, row).key.reset();
    const std::uint32_t ok = t.add(row, "root/panel/row/ok", {0, 0, 50, 20});
    drive::hand_node(t.rt, ok).handlers.make_mut().on_press =
        quarl::el::handler_set::Press::make([](quarl::states::States&, Tx&) {});
    t.add(root, "root/tiny", {0, 0, 10, 10});
    drive::index_keys(t.rt);
    drive::reindex(t.rt);
    auto r = std::make_unique<Recorder>();
    rec = r.get();
    drive::time_interactions(t.rt, std::move(r));
  }
};

TEST(Dispatch, InteractionNotes) {
  using quarl::tooling::interaction::Note;
  using quarl::tooling::interaction::Priority;
  struct Case {
    const char* name;
    quarl::runtime::action::Action action;
    Note want;
    bool handled;
  };
  std::vector<Case> cases;
  cases.push_back({"press under a keyed panel", kind::Press{"root/panel/row/ok"},
                   Note{"panel", std::nullopt, "root/panel/row/ok", "on_press", Priority::Discrete},
                   true});
  cases.push_back({"no keyed node large enough", kind::Press{"root/tiny"},
                   Note{std::nullopt, std::nullopt, "window", "on_press", Priority::Discrete},
                   false});
  cases.push_back({"wheel with an empty chain", kind::Wheel{},
                   Note{std::nullopt, std::nullopt, "window", "on_wheel", Priority::Continuous},
                   false});
  cases.push_back({"gesture with an empty chain", kind::Gesture{},
                   Note{std::nullopt, std::nullopt, "window", "gesture", Priority::Continuous},
                   false});
  cases.push_back({"hover of an unknown key", kind::Hover{"gone"},
                   Note{std::nullopt, std::nullopt, "window", "on_hover", Priority::PointerMotion},
                   false});
  cases.push_back(
      {"drag start", kind::DragStart{"root/panel/row/ok"},
       Note{"panel", std::nullopt, "root/panel/row/ok", "on_drag_start", Priority::Continuous},
       false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Routes r;
    Tx pending;
    EXPECT_EQ(quarl::runtime::run_action(r.t.rt, std::move(c.action), pending), c.handled);
    ASSERT_EQ(r.rec->breaches.size(), 1u);
    EXPECT_EQ(r.rec->breaches[0], c.want);
    // Only a handled action is noted.
    EXPECT_EQ(r.rec->noted_notes.size(), c.handled ? 1u : 0u);
  }
}

TEST(Dispatch, UntimedVariantsAndTimingOffReachNoTracker) {
  Routes r;
  Tx pending;
  EXPECT_FALSE(quarl::runtime::run_action(r.t.rt, kind::Layout{"root/panel", {}}, pending));
  EXPECT_FALSE(quarl::runtime::run_action(r.t.rt, kind::Blur{}, pending));
  EXPECT_TRUE(r.rec->breaches.empty());
  // A note the tracker does not hand back is not noted.
  r.rec->keep = false;
  EXPECT_TRUE(quarl::runtime::run_action(r.t.rt, kind::Press{"root/panel/row/ok"}, pending));
  EXPECT_EQ(r.rec->breaches.size(), 1u);
  EXPECT_TRUE(r.rec->noted_notes.empty());
  // Timing off: no tracker installed; the one taken out hears nothing.
  std::unique_ptr<quarl::tooling::interaction::Tracker> out = drive::stop_timing(r.t.rt);
  EXPECT_TRUE(quarl::runtime::run_action(r.t.rt, kind::Press{"root/panel/row/ok"}, pending));
  EXPECT_EQ(r.rec->breaches.size(), 1u);
}

TEST(Dispatch, ModalScopeNamesTheRoute) {
  Routes r;
  drive::modal_scope(r.t.rt, 1);  // the panel
  Tx pending;
  quarl::runtime::run_action(r.t.rt, kind::Press{"root/panel/row/ok"}, pending);
  ASSERT_EQ(r.rec->breaches.size(), 1u);
  EXPECT_EQ(r.rec->breaches[0].modal, std::optional<std::string>("panel"));
}

}  // namespace
