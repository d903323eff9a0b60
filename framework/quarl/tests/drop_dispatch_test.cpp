// Files dragged over a window the real build drew, in virtual time: which element takes a drop,
// what the hover and move handlers hear, how moves coalesce, and how file events wait out a due
// commit. Traces are checked byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "el/drop.h"
#include "el/el.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "headless/input.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/input/drop.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/runtime.h"
#include "runtime/state/action.h"
#include "runtime/state/drop.h"
#include "runtime/state/window.h"
#include "script/script.h"
#include "text/text_system.h"

namespace drive = quarl_test::drive;

namespace drop_dispatch_test {

using quarl::el::El;
using quarl::el::tx::Tx;
namespace drop = quarl::el::drop;
using Lines = std::vector<std::string>;
using Point = std::array<float, 2>;

struct DropPadState {
  std::shared_ptr<Lines> heard = std::make_shared<Lines>();
  bool outer = true;  // the outer zone is built
};

DropPadState& pad(quarl::states::States& st) { return quarl::states::downcast<DropPadState>(st); }

std::string joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "" : ",") + p;
  return out;
}

// A zone whose handlers log as "<name> <what> ...". `accept` filters by suffix (all without one).
struct ZoneSpec {
  bool drop = true, reject = false, hover = true, reject_hover = false, move = false;
  std::optional<std::string> accept;
};

El zone(std::string name, ZoneSpec z, float x, float y, float w, float h) {
  drop::DropSpec spec;
  if (z.drop)
    spec.on_drop = drop::PathsFn::make(
        [name](quarl::states::States& st, const std::vector<std::string>& paths, Tx& tx) {
          std::string line = name + " drop " + joined(paths);
          if (tx.drop_position)
            line += " @" + std::to_string(int(tx.drop_position->first[0])) + "," +
                    std::to_string(int(tx.drop_position->first[1]));
          pad(st).heard->push_back(line);
        });
  if (z.accept)
    spec.filter = quarl::el::Closure<bool(std::string_view)>::make(
        [suffix = *z.accept](std::string_view p) { return p.ends_with(suffix); });
  if (z.reject)
    spec.on_reject = drop::PathsFn::make(
        [name](quarl::states::States& st, const std::vector<std::string>& paths, Tx&) {
          pad(st).heard->push_back(name + " reject " + joined(paths));
        });
  const auto hearing = [name](const char* what) {
    return drop::HoverFn::make([name, what](quarl::states::States& st, bool over, Tx& tx) {
      pad(st).heard->push_back(name + " " + what + (over ? " true" : " false") +
                               (tx.drop_position ? " at" : ""));
    });
  };
  if (z.hover) spec.on_hover = hearing("hover");
  if (z.reject_hover) spec.on_reject_hover = hearing("rejected-hover");
  if (z.move)
    spec.on_move = drop::MoveFn::make(
        [name](quarl::states::States& st, float lx, float ly, float wx, float wy, Tx&) {
          pad(st).heard->push_back(name + " move " + std::to_string(int(lx)) + "," +
                                   std::to_string(int(ly)) + " " + std::to_string(int(wx)) + "," +
                                   std::to_string(int(wy)));
        });
  El e = El().key(name).absolute(x, y).size(w, h);
  e.handlers_mut().make_mut().drop.emplace(std::move(spec));
  return e;
}

// The window, 400 x 300 points. Later siblings paint above earlier ones.
El pad_view(DropPadState& s, const quarl::runtime::ViewContext&) {
  El root = zone("root", {.hover = false}, 0, 0, 400, 300);
  if (s.outer)
    root = std::move(root).child(zone("outer", {.move = true, .accept = ".png"}, 0, 0, 200, 100)
                                     .child(zone("inner", {.accept = ".txt"}, 10, 10, 50, 50)));
  return std::move(root)
      .child(zone("picky", {.reject = true, .accept = ".png"}, 220, 0, 80, 80))
      .child(zone("strict", {.hover = false, .accept = ".png"}, 320, 0, 60, 60))
      .child(zone("sceptic", {.drop = false, .hover = false, .reject_hover = true}, 0, 120, 80, 80))
      .child(zone("under", {}, 100, 120, 80, 80))
      .child(El().key("cover").absolute(100, 120).size(80, 80).on_press([](DropPadState&) {}))
      .child(El().key("btn").absolute(200, 120).size(80, 80).on_press(
          [](DropPadState& st) { st.heard->push_back("btn press"); }))
      .child(zone("over", {}, 200, 120, 80, 80));
}

struct DropPad {
  quarl::runtime::Runtime runtime = quarl::runtime::Runtime::with_text(
      DropPadState{}, pad_view, true, quarl::text::TextSystem{{}, {"Inter", "monospace"}}, 400, 300,
      1);
  // Its record, as the driver takes it.
  quarl::runtime::WindowState& rt = drive::of(runtime);
  DropPad() {
    quarl_test::drive::trace(rt);
    quarl::runtime::frame(rt, 1.0 / 60);
  }
  DropPadState& state() { return drive::app<DropPadState>(rt); }
  // What the handlers heard and the drop traces of the frames run since the last call.
  std::pair<Lines, Lines> frame() {
    const std::size_t from = drive::tooling(rt).event_log.size();
    quarl::runtime::frame(rt, 1.0 / 60);
    Lines traces;
    for (std::size_t i = from; i < drive::tooling(rt).event_log.size(); ++i)
      if (drive::tooling(rt).event_log[i].rfind("drop-", 0) == 0)
        traces.push_back(drive::tooling(rt).event_log[i]);
    return {std::exchange(*state().heard, {}), traces};
  }
};

TEST(DropDispatch, TheTargetOfADrop) {
  struct Row {
    const char* what;
    std::vector<std::string> paths;
    std::optional<Point> at;
    Lines heard, traces;
  };
  const Row rows[] = {
      {"an inner zone takes what it accepts, the rest has no callback",
       {"a.txt", "b.png"},
       Point{20, 20},
       {"inner drop a.txt @10,10"},
       {"drop-files:1:root/outer/inner"}},
      {"an inner zone rejecting all without a rejected callback is passed over",
       {"b.png"},
       Point{20, 20},
       {"outer drop b.png @20,20"},
       {"drop-files:1:root/outer"}},
      {"a rejected callback takes what is rejected",
       {"a.txt", "b.png"},
       Point{230, 10},
       {"picky drop b.png @10,10", "picky reject a.txt"},
       {"drop-files:1:root/picky", "drop-rejected:1:root/picky"}},
      {"rejected without a rejected callback: up to the root",
       {"a.txt"},
       Point{330, 10},
       {"root drop a.txt @330,10"},
       {"drop-files:1:root"}},
      {"a zone painted below a hit entry: the entry wins",
       {"a.txt"},
       Point{110, 130},
       {"root drop a.txt @110,130"},
       {"drop-files:1:root"}},
      {"the topmost of a zone and a hit entry below it",
       {"a.txt"},
       Point{210, 130},
       {"over drop a.txt @10,10"},
       {"drop-files:1:root/over"}},
      {"the gap between elements: the fallback root",
       {"a.txt"},
       Point{390, 290},
       {"root drop a.txt @390,290"},
       {"drop-files:1:root"}},
      {"no pointer: the fallback root, without a drop point",
       {"a.txt"},
       std::nullopt,
       {"root drop a.txt"},
       {"drop-files:1:root"}},
      {"a zone with only a rejected-hover callback takes the drop and calls nothing",
       {"a.png"},
       Point{10, 130},
       {},
       {}},
      {"outside the viewport: no target", {"a.txt"}, Point{-1, 5}, {}, {}},
      {"past the right edge: no target", {"a.txt"}, Point{400, 5}, {}, {}},
  };
  DropPad pad;
  for (const Row& row : rows) {
    quarl::runtime::drop_files(pad.rt, row.paths, row.at);
    const auto [heard, traces] = pad.frame();
    EXPECT_EQ(heard, row.heard) << row.what;
    EXPECT_EQ(traces, row.traces) << row.what;
  }
}

TEST(DropDispatch, HoversMovesAndTheDrop) {
  DropPad pad;
  quarl::runtime::WindowState& rt = pad.rt;
  // Over the outer zone (the inner one takes no ".png"): told it is entered, and the pointer.
  quarl::runtime::drag_files(rt, {"a.png"}, Point{20, 20});
  EXPECT_EQ(drive::input(rt).file_drag.aim,
            (quarl::runtime::drop_dispatch::Aim{"root/outer", true}));
  EXPECT_EQ(pad.frame(),
            (std::pair<Lines, Lines>{{"outer hover true at", "outer move 20,20 20,20"},
                                     {"drop-hover:true:root/outer", "drop-move:root/outer"}}));
  // Moves over the same zone coalesce into one pending move, delivered at the last pointer.
  EXPECT_TRUE(quarl::runtime::drag_files_to(rt, Point{30, 30}));
  EXPECT_FALSE(quarl::runtime::drag_files_to(rt, Point{40, 45}));
  EXPECT_FALSE(quarl::runtime::drag_files_to(rt, Point{40, 45}));
  EXPECT_EQ(drive::queued_actions(rt).size(), 1u);
  EXPECT_EQ(pad.frame(),
            (std::pair<Lines, Lines>{{"outer move 40,45 40,45"}, {"drop-move:root/outer"}}));
  EXPECT_FALSE(quarl::runtime::drag_files_to(rt, Point{40, 45}));  // unmoved
  // Over a zone that rejects everything and hears rejected hovers.
  EXPECT_TRUE(quarl::runtime::drag_files_to(rt, Point{10, 130}));
  EXPECT_EQ(pad.frame(),
            (std::pair<Lines, Lines>{
                {"outer hover false", "sceptic rejected-hover true at"},
                {"drop-hover:false:root/outer", "drop-rejected-hover:true:root/sceptic"}}));
  // Moves over a zone that accepts nothing queue nothing.
  EXPECT_FALSE(quarl::runtime::drag_files_to(rt, Point{20, 140}));
  EXPECT_TRUE(drive::queued_actions(rt).empty());
  // The drop clears the hover before its callback runs.
  quarl::runtime::drop_files(rt, {"b.png"}, Point{20, 20});
  EXPECT_FALSE(drive::input(rt).file_drag.active);
  EXPECT_EQ(pad.frame(),
            (std::pair<Lines, Lines>{
                {"sceptic rejected-hover false", "outer drop b.png @20,20"},
                {"drop-rejected-hover:false:root/sceptic", "drop-files:1:root/outer"}}));
  // A leave without a drag queues nothing.
  quarl::runtime::drag_files_leave(rt);
  EXPECT_TRUE(drive::queued_actions(rt).empty());
  // Entered and left: each handler once.
  quarl::runtime::drag_files(rt, {"a.txt"}, Point{20, 20});
  quarl::runtime::drag_files_leave(rt);
  EXPECT_EQ(pad.frame(), (std::pair<Lines, Lines>{{"inner hover true at", "inner hover false"},
                                                  {"drop-hover:true:root/outer/inner",
                                                   "drop-hover:false:root/outer/inner"}}));
}

TEST(DropDispatch, AVanishedElementHearsItsDragGo) {
  DropPad pad;
  quarl::runtime::drag_files(pad.rt, {"a.png"}, Point{150, 50});
  EXPECT_EQ(pad.frame().first, (Lines{"outer hover true at", "outer move 150,50 150,50"}));
  pad.state().outer = false;
  drive::mark_dirty(pad.rt);
  pad.frame();
  quarl::runtime::drag_files_leave(pad.rt);
  EXPECT_EQ(pad.frame(),
            (std::pair<Lines, Lines>{{"outer hover false"}, {"drop-hover:false:root/outer"}}));
}

TEST(DropDispatch, FileEventsWaitOutADueCommitAndKeepTheirOrder) {
  DropPad pad;
  quarl::runtime::WindowState& rt = pad.rt;
  namespace kind = quarl::runtime::action::kind;
  // Queued while a commit is due: the press runs now, the file events after the commit.
  drive::mark_dirty(rt);
  quarl::runtime::drag_files(rt, {"a.txt"}, Point{20, 20});
  drive::queue_action(rt, kind::Press{"root/btn"});
  quarl::runtime::drop_files(rt, {"a.txt"}, Point{20, 20});
  EXPECT_EQ(pad.frame().first, (Lines{"btn press"}));
  ASSERT_EQ(drive::queued_actions(rt).size(), 2u);
  // Back at the front, ahead of what comes later, and never held twice in a row.
  drive::queue_action(rt, kind::Press{"root/btn"});
  drive::mark_dirty(rt);
  EXPECT_EQ(pad.frame().first, (Lines{"inner hover true at", "inner hover false",
                                      "inner drop a.txt @10,10", "btn press"}));
  EXPECT_TRUE(drive::queued_actions(rt).empty());
}

// A script's drags over the same paths move the drag; the window tells no pointer of its own, so
// these hover sequences are a script's.
TEST(DropDispatch, AScriptsDragsMoveTheDragAndItsDropEndsIt) {
  DropPad pad;
  namespace script = quarl::tooling;
  using Files = script::kind::Files;
  script::Delivery delivery;
  const auto send = [&](Files::Action action, float x, float y) {
    script::Ev ev;
    ev.target = script::target::Point{x, y};
    ev.kind = Files{action, {"a.png"}};
    script::deliver(pad.runtime, ev, delivery, {});
  };
  send(Files::Action::Drag, 20, 20);
  send(Files::Action::Drag, 30, 40);
  EXPECT_EQ(pad.frame().first,
            (Lines{"outer hover true at", "outer move 20,20 20,20", "outer move 30,40 30,40"}));
  send(Files::Action::Drag, 10, 130);
  send(Files::Action::Leave, 0, 0);
  EXPECT_EQ(pad.frame().first, (Lines{"outer hover false", "sceptic rejected-hover true at",
                                      "sceptic rejected-hover false"}));
  send(Files::Action::Drag, 20, 20);
  send(Files::Action::Drop, 20, 20);
  EXPECT_EQ(pad.frame().first, (Lines{"outer hover true at", "outer move 20,20 20,20",
                                      "outer hover false", "outer drop a.png @20,20"}));
  EXPECT_FALSE(drive::input(pad.rt).file_drag.active);
}

// Paths from outside: empty, invalid UTF-8, with NUL bytes, or ten thousand of them reach the
// handler as given, and the press queued behind them still runs.
TEST(DropDispatch, OutsidePathsReachTheHandlerAsGiven) {
  DropPad pad;
  quarl::runtime::WindowState& rt = pad.rt;
  std::vector<std::string> odd{"", "\xff\xfe/\xc3", std::string("a\0b.txt", 7), "/x/\xed\xa0\x80"};
  std::vector<std::string> many;
  for (int i = 0; i < 10000; ++i) many.push_back("/many/" + std::to_string(i));
  for (const auto& paths : {odd, many}) {
    quarl::runtime::drag_files(rt, paths, Point{390, 290});
    quarl::runtime::drop_files(rt, paths, Point{390, 290});
    drive::queue_action(rt, quarl::runtime::action::kind::Press{"root/btn"});
    const Lines heard = pad.frame().first;
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "root drop " + joined(paths) + " @390,290");
    EXPECT_EQ(heard[1], "btn press");
  }
}

}  // namespace drop_dispatch_test
