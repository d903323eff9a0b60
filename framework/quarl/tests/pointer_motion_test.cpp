// The pointer between press and release over frames the real build drew, in virtual time: the
// click slop, the phases an element's drag hears and how it ends, the elements that watch motion,
// selection drags across lines and the gaps between them, and the cursor for each place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "cursor/cursor.h"
#include "drag_out/drag_out.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/drag.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/view_window.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/keys.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/selection/model.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/cursor.h"
#include "tokens/font.h"
#include "window/platform_sync.h"

namespace pointer_motion_test {
namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
namespace hs = quarl::el::handler_set;
using quarl::cursor::CursorKind;
using Log = std::shared_ptr<std::vector<std::string>>;

std::string pair_text(const std::array<float, 2>& p) {
  const auto n = [](float v) {
    std::string s = std::to_string(v);
    // "10.000000" becomes "10." here and "10" on the next line, while "0.500000" ends as "0.5".
    // The decimal point is itself not a zero, so the search always finds something and whole
    // numbers such as 10 keep their own zeros.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  return n(p[0]) + "," + n(p[1]);
}

// All placed elements sit directly in the root, so their coordinates can be read as window points.
El placed(std::string key, float x, float y, float w, float h) {
  return El().key(key).absolute(x, y).size(w, h);
}

El with_cursor(El e, CursorKind kind) {
  e.handlers_mut().make_mut().cursor = quarl::cursor::Cursor(kind);
  return e;
}

// Drag targets, motion watchers, an input, a text box and nested cursor settings.
El scene(const Log& log) {
  // Each handler keeps its own copy of the shared pointer, so the log outlives this function,
  // although the helper itself takes it only by reference.
  const auto dragging = [&log](El e) {
    e.handlers_mut().make_mut().on_drag =
        hs::DragFn::make([log](quarl::states::States&, quarl::el::Drag& d, quarl::el::tx::Tx&) {
          // One string carries the whole event, so a wrong phase, position, count or cancel mark
          // fails the same comparison. `local` and `start` are measured from the element's corner:
          // a press at (30, 30) on "drag" at (20, 20) starts at 10,10.
          log->push_back(std::string(quarl::el::debug_name(d.phase)) + " local " +
                         pair_text({d.local.x, d.local.y}) + " delta " +
                         pair_text({d.delta.x, d.delta.y}) + " start " +
                         pair_text({d.start.x, d.start.y}) + " clicks " + std::to_string(d.clicks) +
                         (d.cancelled ? " cancelled" : ""));
        });
    return e;
  };
  const auto watching = [&log](El e, std::string name) {
    // Logs the position inside the watcher with its name, so the log shows who heard a move and in
    // which order.
    e.handlers_mut().make_mut().on_pointer_move_local = hs::PositionFn::make(
        [log, name](quarl::states::States&, std::array<float, 4> p, quarl::el::tx::Tx&) {
          log->push_back("move " + name + " " + pair_text({p[0], p[1]}));
        });
    return e;
  };
  El root = El().key("root").size(400, 300);
  // Has the role but holds no input, so the cursor table can check that the role alone gives the
  // text cursor.
  El textbox = placed("box", 200, 190, 100, 24);
  textbox.set_role("textbox");
  // Two cursor settings, one inside the other, with a text at each level: "gt" has only Grab above
  // it, while "ct" has Crosshair nearer than Grab.
  El grab = with_cursor(placed("grab", 20, 150, 150, 80), CursorKind::Grab);
  grab = std::move(grab)
             .child(quarl::el::text("inside").key("gt"))
             .child(with_cursor(El().key("cross"), CursorKind::Crosshair)
                        .child(quarl::el::text("nested").key("ct")));
  return std::move(root)
      .child(dragging(placed("drag", 20, 20, 80, 40)))
      .child(
          dragging(placed("dragtext", 20, 80, 120, 30)).child(quarl::el::text("label").key("lt")))
      .child(watching(placed("m1", 200, 20, 100, 100), "m1"))
      .child(watching(placed("m2", 210, 30, 80, 80), "m2"))
      .child(watching(placed("m3", 220, 40, 60, 60), "m3"))
      .child(quarl::el::text_input(quarl::edit::TextEdit{}, quarl::tok::Font{})
                 .key("in")
                 .absolute(200, 150)
                 .size(100, 24))
      .child(std::move(textbox))
      .child(std::move(grab));
}

struct MotionWindow : quarl_test::ViewWindow {
  explicit MotionWindow(Log log) : ViewWindow([log] { return scene(log); }) {}
  // Pointer calls queue what the handlers are to hear, and a frame delivers it, so the log is
  // complete only after a step. Each step also moves virtual time on by 0.05 s.
  void step() { quarl::runtime::frame(rt, 0.05); }
};

TEST(PointerMotion, ElementDragTable) {
  struct Case {
    std::string name;
    std::function<void(MotionWindow&)> act;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"down, move and up",
       [](MotionWindow& w) {
         quarl::runtime::pointer_down(w.rt, 30, 30);
         w.step();
         // The last argument separates a move that is delivered from one that only records the
         // position; the next case passes false to show the difference.
         quarl::runtime::move_pointer(w.rt, 50, 40, true);
         w.step();
         // The release is at a new place, (60, 45), so the drag first hears a Move to 40,25 and
         // then the Up at the same point.
         quarl::runtime::pointer_up(w.rt, 60, 45);
         w.step();
       },
       {"Down local 10,10 delta 0,0 start 10,10 clicks 1",
        "Move local 30,20 delta 20,10 start 10,10 clicks 1",
        "Move local 40,25 delta 30,15 start 10,10 clicks 1",
        "Up local 40,25 delta 30,15 start 10,10 clicks 1"}},
      {"a move that only records delivers nothing",
       [](MotionWindow& w) {
         quarl::runtime::pointer_down(w.rt, 30, 30);
         quarl::runtime::move_pointer(w.rt, 35, 30, false);
         // The release is where the unheard move already put the pointer, so no Move is made up
         // for it; the way travelled shows only in the delta of the Up.
         quarl::runtime::pointer_up(w.rt, 35, 30);
         w.step();
       },
       {"Down local 10,10 delta 0,0 start 10,10 clicks 1",
        "Up local 15,10 delta 5,0 start 10,10 clicks 1"}},
      {"Escape cancels once",
       [](MotionWindow& w) {
         quarl::runtime::pointer_down(w.rt, 30, 30);
         quarl::runtime::move_pointer(w.rt, 40, 30, true);
         quarl::edit::keys::KeyEvent escape;
         escape.key = quarl::edit::keys::Key::named(quarl::edit::keys::Named::Escape);
         // The key waits in the queue, so the drag is cancelled during the step and before the
         // release. The release then finds no drag and adds no second Up.
         quarl::runtime::queue_key(w.rt, escape, false);
         w.step();
         quarl::runtime::pointer_up(w.rt, 40, 30);
         w.step();
       },
       {"Down local 10,10 delta 0,0 start 10,10 clicks 1",
        "Move local 20,10 delta 10,0 start 10,10 clicks 1",
        "Up local 20,10 delta 10,0 start 10,10 clicks 1 cancelled"}},
      {"cancelling the pointer cancels once",
       [](MotionWindow& w) {
         quarl::runtime::pointer_down(w.rt, 30, 30);
         quarl::runtime::cancel_pointer(w.rt);
         // False because cancel_pointer has already ended the drag, so there is nothing left to
         // cancel.
         EXPECT_FALSE(quarl::runtime::cancel_drag(w.rt));
         quarl::runtime::pointer_up(w.rt, 30, 30);
         w.step();
       },
       {"Down local 10,10 delta 0,0 start 10,10 clicks 1",
        "Up local 10,10 delta 0,0 start 10,10 clicks 1 cancelled"}},
      {"a second press within the interval counts two",
       [](MotionWindow& w) {
         quarl::runtime::pointer_down(w.rt, 30, 30);
         quarl::runtime::pointer_up(w.rt, 30, 30);
         w.step();
         // 0.05 s after the first press and one point away, so it counts as two; the drag still
         // starts afresh, with its own start point and a zero delta.
         quarl::runtime::pointer_down(w.rt, 31, 31);
         quarl::runtime::pointer_up(w.rt, 31, 31);
         w.step();
       },
       {"Down local 10,10 delta 0,0 start 10,10 clicks 1",
        "Up local 10,10 delta 0,0 start 10,10 clicks 1",
        "Down local 11,11 delta 0,0 start 11,11 clicks 2",
        "Up local 11,11 delta 0,0 start 11,11 clicks 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<std::vector<std::string>>();
    // A new window for each case, so that click counts and held presses do not carry over.
    MotionWindow w(log);
    c.act(w);
    EXPECT_EQ(*log, c.heard);
    // However the case ended, by release, Escape or cancel, no press may be left behind.
    EXPECT_FALSE(drive::input(w.rt).pressed.has_value());
  }
}

TEST(PointerMotion, TheClickSlopIsFourPointsOnAnAxis) {
  // Each axis is measured alone and 4 itself still belongs to the slop. Moving 3.9 on both axes is
  // about 5.5 points in a straight line and yet does not count as moved.
  for (const auto& [dx, dy, moved] :
       std::initializer_list<std::tuple<float, float, bool>>{{4.0f, 0, false},
                                                             {4.01f, 0, true},
                                                             {0, -4.0f, false},
                                                             {0, -4.01f, true},
                                                             {3.9f, 3.9f, false}}) {
    // Each row starts with a fresh window, since `moved` belongs to a press and the rows must not
    // see each other's.
    auto log = std::make_shared<std::vector<std::string>>();
    MotionWindow w(log);
    quarl::runtime::pointer_down(w.rt, 40, 40);
    quarl::runtime::move_pointer(w.rt, 40 + dx, 40 + dy, true);
    EXPECT_EQ(drive::input(w.rt).press_flags.moved, moved) << dx << " " << dy;
  }
}

TEST(PointerMotion, LeavingWhilePressedKeepsThePressUntilTheRelease) {
  auto log = std::make_shared<std::vector<std::string>>();
  MotionWindow w(log);
  quarl::runtime::pointer_down(w.rt, 30, 30);
  quarl::runtime::move_pointer(w.rt, -10, 30, true);
  // Leaving does not clear the pointer while a press is held; it sets a flag instead, and the
  // release outside the window makes up for it.
  quarl::runtime::pointer_leave(w.rt);
  EXPECT_TRUE(drive::input(w.rt).pressed.has_value());
  EXPECT_TRUE(drive::pointer(w.rt).has_value());
  EXPECT_TRUE(drive::input(w.rt).press_flags.left_while_pressed);
  quarl::runtime::pointer_up(w.rt, -12, 30);
  w.step();
  // With the press over, the postponed leave takes effect: the pointer is gone and the flag is
  // cleared.
  EXPECT_FALSE(drive::pointer(w.rt).has_value());
  EXPECT_FALSE(drive::input(w.rt).press_flags.left_while_pressed);
  ASSERT_FALSE(log->empty());
  // Positions outside the window are passed on as they are: -12 - 20 = -32 from the element's
  // corner and -12 - 30 = -42 from the press.
  EXPECT_EQ(log->back(), "Up local -32,10 delta -42,0 start 10,10 clicks 1");
}

TEST(PointerMotion, ADragHandlerWinsOverTheSelectionUnderIt) {
  auto log = std::make_shared<std::vector<std::string>>();
  MotionWindow w(log);
  // The point lies on the label inside "dragtext", text that could otherwise start a selection.
  quarl::runtime::pointer_down(w.rt, 25, 90);
  EXPECT_FALSE(drive::input(w.rt).held.selecting);
  quarl::runtime::move_pointer(w.rt, 60, 95, true);
  quarl::runtime::pointer_up(w.rt, 60, 95);
  w.step();
  EXPECT_TRUE(drive::selection_ranges(w.rt).empty());
  // Down, one Move and Up: the release is at the place of the last move and so adds no second
  // Move.
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ((*log)[1], "Move local 40,15 delta 35,5 start 5,10 clicks 1");
}

TEST(PointerMotion, EveryWatcherUnderThePointHearsItLowestFirst) {
  auto log = std::make_shared<std::vector<std::string>>();
  MotionWindow w(log);
  // All three watchers overlap at this point, and "m1", added first, is the lowest.
  quarl::runtime::move_pointer(w.rt, 230, 50, true);
  // Sent before any frame has run, so both moves wait together; each must still arrive with its
  // own position and not be merged into the last one. At x 205 only "m1" is hit, since "m2" starts
  // at 210.
  quarl::runtime::move_pointer(w.rt, 205, 25, true);
  w.step();
  EXPECT_EQ(*log, (std::vector<std::string>{"move m1 30,30", "move m2 20,20", "move m3 10,10",
                                            "move m1 5,5"}));
}

TEST(PointerMotion, CursorTable) {
  auto log = std::make_shared<std::vector<std::string>>();
  MotionWindow w(log);
  // Texts are placed by layout, so the point is read from the drawn node: two points in from its
  // left edge, at half its height.
  const auto text_point = [&](std::string_view key) {
    const auto& n = drive::nodes(w.rt)[w.at(key)];
    return std::array<float, 2>{n.rect.x + 2, n.rect.y + n.rect.h / 2};
  };
  struct Case {
    std::string name;
    std::optional<std::array<float, 2>> at;
    CursorKind want;
  };
  // The cases share one window and run in this order, and the position of each replaces the one
  // before it.
  const Case cases[] = {
      {"no pointer", std::nullopt, CursorKind::Default},
      {"outside the window", std::array<float, 2>{-1, 10}, CursorKind::Default},
      {"nothing there", std::array<float, 2>{390, 290}, CursorKind::Default},
      {"a text input", std::array<float, 2>{210, 160}, CursorKind::Text},
      {"a text box", std::array<float, 2>{210, 200}, CursorKind::Text},
      {"a text inside a setting", text_point("gt"), CursorKind::Grab},
      {"the nearest of two settings", text_point("ct"), CursorKind::Crosshair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.at)
      quarl::runtime::move_pointer(w.rt, (*c.at)[0], (*c.at)[1], true);
    else
      quarl::runtime::pointer_leave(w.rt);
    // Asked without a frame in between: the answer has to follow from the pointer's present
    // position.
    EXPECT_EQ(quarl::runtime::cursor(w.rt).kind(), c.want);
  }
  // The window host shows what the runtime answers.
  quarl::runtime::move_pointer(w.rt, 210, 160, true);
  EXPECT_EQ(quarl::window::platform_sync::facts(w.runtime).cursor.kind(), CursorKind::Text);
  // While hover holds, the held element decides under a still pointer.
  quarl::runtime::move_pointer(w.rt, 390, 290, true);
  // The hovered element and the pointer are made to disagree: "grab" is hovered while the pointer
  // is over empty space. The hold decides which of the two counts, so ending it brings back
  // Default.
  drive::hover(w.rt, "root/grab", {390, 290});
  drive::hold_hover(w.rt, true);
  EXPECT_EQ(quarl::runtime::cursor(w.rt).kind(), CursorKind::Grab);
  drive::hold_hover(w.rt, false);
  EXPECT_EQ(quarl::runtime::cursor(w.rt).kind(), CursorKind::Default);
  // While a selection is dragged, the anchor's text decides wherever the pointer goes.
  const std::array<float, 2> from = text_point("ct");
  quarl::runtime::pointer_down(w.rt, from[0], from[1]);
  // The pointer is now over the text input, which would give Text, while the drag began on the
  // text inside "cross".
  quarl::runtime::move_pointer(w.rt, 210, 160, true);
  ASSERT_TRUE(drive::input(w.rt).held.selecting);
  EXPECT_EQ(quarl::runtime::cursor(w.rt).kind(), CursorKind::Crosshair);
  quarl::runtime::pointer_up(w.rt, 210, 160);
  // The release ends the selection drag, and the element under the pointer decides again without
  // another move.
  EXPECT_EQ(quarl::runtime::cursor(w.rt).kind(), CursorKind::Text);
}

// A source at (20, 20) that answers with text once `carry` is set, and a press handler beside.
El drag_out_scene(const Log& log, const std::shared_ptr<bool>& carry) {
  El source = placed("src", 20, 20, 100, 100);
  hs::Handlers& h = source.handlers_mut().make_mut();
  h.drag_out = hs::Handlers::DragOutSource::make(
      [carry](quarl::states::States&) -> std::optional<quarl::drag_out::DragItem> {
        // The answer is present but its item is empty, so the runtime has to look at what the item
        // holds and not only at whether there is one.
        if (!*carry) return quarl::drag_out::DragItem{};  // nothing to drag
        quarl::drag_out::DragItem item;
        item.text = "carried";
        return item;
      });
  // Shows whether the gesture ended as an ordinary press, which must not happen once a drag-out
  // has started.
  h.on_press = hs::Press::make(
      [log](quarl::states::States&, quarl::el::tx::Tx&) { log->push_back("press"); });
  return El().key("root").size(400, 300).child(std::move(source));
}

TEST(PointerMotion, DragOutTable) {
  namespace kind = quarl::runtime::action::kind;
  struct Case {
    std::string name;
    bool carry;
    std::array<float, 2> to;  // from a press at (40, 40)
    bool starts;
  };
  // The threshold is a straight distance and is exclusive: exactly 4 does not start. The diagonal
  // case moves 3 and 2.7, each within 4, but the root of 9 + 7.29 is about 4.04, so it does.
  const Case cases[] = {
      {"exactly the threshold", true, {44, 40}, false},
      {"just past it", true, {44.01f, 40}, true},
      {"past it diagonally, inside the slop on each axis", true, {43, 42.7f}, true},
      {"a source with nothing to carry", false, {60, 60}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<std::vector<std::string>>();
    auto carry = std::make_shared<bool>(c.carry);
    quarl_test::ViewWindow w([log, carry] { return drag_out_scene(log, carry); });
    // Switched on before the press, so that the entry for the start of the drag-out is recorded.
    drive::log_input(w.rt);
    quarl::runtime::pointer_down(w.rt, 40, 40);
    quarl::runtime::move_pointer(w.rt, c.to[0], c.to[1], true);
    EXPECT_EQ(drive::requests(w.rt).drag_out.has_value(), c.starts);
    // Starting a drag-out uses up the press; otherwise the press is still held after the move.
    EXPECT_EQ(drive::input(w.rt).pressed.has_value(), !c.starts);
    const bool logged =
        std::find(drive::tooling(w.rt).event_log.begin(), drive::tooling(w.rt).event_log.end(),
                  "drag-out root/src") != drive::tooling(w.rt).event_log.end();
    EXPECT_EQ(logged, c.starts);
    if (c.starts) {
      const quarl::drag_out::Pending& p = *drive::requests(w.rt).drag_out;
      EXPECT_EQ(p.start.key, "root/src");
      EXPECT_EQ(p.start.item.text, std::optional<std::string>("carried"));
      EXPECT_EQ(p.start.rect, (quarl::Rect{20, 20, 100, 100}));
      EXPECT_EQ(p.start.visible_rect, (quarl::Rect{20, 20, 100, 100}));
      // The place of the press, not the place where the threshold was passed.
      EXPECT_EQ(p.start.pointer, (std::array<float, 2>{40, 40}));
      // back() on an empty queue would be undefined, so the test stops here if nothing was queued.
      ASSERT_FALSE(drive::queued_actions(w.rt).empty());
      const auto* start = std::get_if<kind::DragStart>(&drive::queued_actions(w.rt).back().action);
      ASSERT_NE(start, nullptr);
      EXPECT_EQ(start->key, "root/src");
      // A drag-out the host never took ends cancelled at the next press.
      quarl::runtime::pointer_up(w.rt, c.to[0], c.to[1]);
      quarl::runtime::pointer_down(w.rt, 40, 40);
      EXPECT_FALSE(drive::requests(w.rt).drag_out.has_value());
      const auto ended =
          std::find_if(drive::queued_actions(w.rt).begin(), drive::queued_actions(w.rt).end(),
                       [](const auto& q) {
                         const auto* e = std::get_if<kind::DragEnd>(&q.action);
                         return e && e->key == "root/src" &&
                                e->outcome == quarl::drag_out::DragOutcome::Cancelled;
                       });
      EXPECT_NE(ended, drive::queued_actions(w.rt).end());
      // Drops the press just made, so that the frame can deliver no click from it and an empty log
      // speaks for the drag-out alone.
      quarl::runtime::cancel_pointer(w.rt);
      quarl::runtime::frame(w.rt, 0.05);
      EXPECT_TRUE(log->empty()) << "a press that dragged out never clicks";
    } else {
      // The last case moved 20 points on each axis but is still over the source, so its release
      // counts as a press.
      quarl::runtime::pointer_up(w.rt, c.to[0], c.to[1]);
      quarl::runtime::frame(w.rt, 0.05);
      EXPECT_EQ(*log, std::vector<std::string>{"press"}) << "an ordinary press";
    }
  }
}

// Three lines of text 12 points apart in one group.
El lines() {
  // The group lets one selection run over several texts, and the gap leaves room between the lines
  // that belongs to none of them.
  El g = El().key("g").selection_group().gap(12);
  g.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  g = std::move(g)
          .child(quarl::el::text("first line").key("one"))
          .child(quarl::el::text("second line").key("two"))
          .child(quarl::el::text("third line").key("three"));
  return El().key("root").child(std::move(g));
}

TEST(PointerMotion, SelectionDragsAcrossLinesAndTheGapsBetween) {
  quarl_test::ViewWindow w(lines);
  // Finds the point of a caret from the laid-out text. The extra 0.3 puts it just to the right of
  // the caret at `byte`, so that the nearest caret is that one, and the height is the middle of
  // the caret.
  const auto at = [&](std::string_view key, std::uint32_t byte) {
    const auto& n = drive::nodes(w.rt)[w.at(key)];
    const auto g =
        quarl::text::cursor::cursor_geometry(quarl::text::cursor::Caret{byte}, *n.text_layout, 1);
    return std::array<float, 2>{n.rect.x + static_cast<float>(g.x0) + 0.3f,
                                n.rect.y + static_cast<float>(g.y0 + g.y1) / 2};
  };
  // Six points below the line is the middle of the 12-point gap, clear of both lines.
  const auto gap_below = [&](std::string_view key) {
    const auto& n = drive::nodes(w.rt)[w.at(key)];
    return std::array<float, 2>{n.rect.x + 5, n.rect.y + n.rect.h + 6};
  };
  // Replaces the node index by the element's key, so the expected values do not depend on the
  // order of the nodes.
  const auto ranges = [&] {
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> out;
    for (const auto& [i, a, b] : drive::selection_ranges(w.rt))
      out.emplace_back(*drive::nodes(w.rt)[i].key, a, b);
    return out;
  };
  using R = std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>;
  const std::array<float, 2> press = at("two", 3);
  // The anchor is byte 3 of "two" and stays there for the whole table, as there is no release
  // between the moves.
  quarl::runtime::pointer_down(w.rt, press[0], press[1]);
  struct Move {
    std::string name;
    std::array<float, 2> to;
    R want;
  };
  // Each move replaces the whole range, counted from the anchor. The lines hold 10, 11 and 10
  // bytes, so dragging down from byte 3 takes 3 to 11 of "two", and dragging up takes 0 to 3. The
  // ranges are listed from top to bottom even when the drag goes upwards.
  const Move moves[] = {
      {"down across the next line", at("three", 2), {{"two", 3, 11}, {"three", 0, 2}}},
      {"back above the anchor", at("one", 4), {{"one", 4, 10}, {"two", 0, 3}}},
      {"the gap above the anchor: the start of the line below", gap_below("one"), {{"two", 0, 3}}},
      {"the gap below the anchor: the end of the line above", gap_below("two"), {{"two", 3, 11}}},
      {"below every line: the end of the last", {5, 290}, {{"two", 3, 11}, {"three", 0, 10}}},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    quarl::runtime::move_pointer(w.rt, m.to[0], m.to[1], true);
    EXPECT_EQ(ranges(), m.want);
  }
  quarl::runtime::pointer_up(w.rt, 5, 290);
  EXPECT_FALSE(drive::input(w.rt).held.selecting);
  // The release ends the drag but leaves the selection as the last move made it.
  EXPECT_EQ(ranges(), (R{{"two", 3, 11}, {"three", 0, 10}}));
}

}  // namespace
}  // namespace pointer_motion_test
