// Hover over frames the real build drew, in virtual time: the hovered element and hover focus,
// hover-within reports with their delays, the hold while layout carries rows under a still
// pointer, an element removed while hovered, exclusive and grouped hover, and the press amounts.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "quarl_base/rc.h"
#include "quarl_motion/props.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/view_window.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/hover.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace hover_test {
namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
namespace hs = quarl::el::handler_set;
using HoverLog = std::shared_ptr<std::vector<std::string>>;

// Property ids by which the tests read the hover and press amounts back from the scene. The reads
// fall back through value_or, so an id the runtime never writes looks like the resting amount (0
// for hover, 1 for the scale) instead of failing by itself.
constexpr quarl_motion::props::PropId kHoverProp{73}, kPressScaleProp{79};

// The position counts from the parent's corner: a button at (150, 5) in a row at (20, 20) covers x
// 170 to 210 and y 25 to 55 of the window, so a pointer at (180, 30) hits it.
El box_at(std::string key, float x, float y, float w, float h) {
  return El().key(key).absolute(x, y).size(w, h);
}

// Reports entering and leaving to the log, after the given delays.
El within(El e, const HoverLog& log, std::string name, float enter = 0, float leave = 0) {
  hs::Handlers& h = e.handlers_mut().make_mut();
  // The handler captures the shared pointer by value, so the log stays alive for as long as the
  // handler does, even when that is longer than the tree it was set on.
  h.on_hover_change =
      hs::FlagFn::make([log, name](quarl::states::States&, bool on, quarl::el::tx::Tx&) {
        log->push_back(name + (on ? " in" : " out"));
      });
  h.hover_enter_delay = enter;
  h.hover_leave_delay = leave;
  return e;
}

// Logs becoming the hovered element, and nothing on leaving. Unlike `within`, which also covers
// the pointer being over a descendant, this is for the topmost element alone; an element given
// both shows the two kinds of report side by side.
El hovering(El e, const HoverLog& log, std::string name) {
  e.handlers_mut().make_mut().on_hover = hs::Press::make(
      [log, name](quarl::states::States&, quarl::el::tx::Tx&) { log->push_back("hover " + name); });
  return e;
}

// Gives the element a hover look at full strength, so its settled amount is exactly 0 or 1.
// Elements with the same `group` light up together; an `exclusive` one goes dark when the pointer
// is over another exclusive element inside it.
El looks(El e, std::optional<std::string> group = std::nullopt, bool exclusive = false) {
  auto& v = e.paint_mut().visual.make_mut();
  v.hover_strength = 1;
  v.exclusive_hover = exclusive;
  if (group) v.hover_group = quarl::make_rc<const std::string>(*group);
  return e;
}

struct HoverWindow : quarl_test::ViewWindow {
  using ViewWindow::ViewWindow;
  // Frames of `dt` seconds.
  void run(double dt, int frames = 1) {
    for (int k = 0; k < frames; ++k) quarl::runtime::frame(rt, dt);
  }
  // Takes the full path, such as "root/a", not the bare key. An element whose amount was never set
  // reads as 0.
  float hover_of(std::string_view key) {
    return drive::scene(rt).get<float>(drive::nodes(rt)[at(key)].id, kHoverProp).value_or(0.0f);
  }
};

// Each case drives a fresh window and is judged by its whole log, so a report that is missing,
// doubled or out of order fails alike.
TEST(Hover, DelaysInVirtualTime) {
  struct Case {
    std::string name;
    std::function<void(HoverWindow&)> act;
    std::vector<std::string> heard;
  };
  // "quick" reports at once; "slow" waits 0.1 s to enter and to leave.
  const auto at_quick = [](HoverWindow& w) { quarl::runtime::move_pointer(w.rt, 30, 30, true); };
  const auto at_slow = [](HoverWindow& w) { quarl::runtime::move_pointer(w.rt, 230, 30, true); };
  // Inside the 400 by 300 root but outside both boxes, so this leaves the boxes without leaving
  // the window.
  const auto away = [](HoverWindow& w) { quarl::runtime::move_pointer(w.rt, 390, 290, true); };
  const Case cases[] = {
      {"no delay reports entering and leaving at once",
       [&](HoverWindow& w) {
         at_quick(w);
         w.run(0.01);
         away(w);
         w.run(0.01);
       },
       {"quick in", "quick out"}},
      {"an enter delay is not crossed at 0.09 s and is at 0.11 s",
       [&](HoverWindow& w) {
         at_slow(w);
         w.run(0.09);
         // Only 0.09 s of the 0.1 s delay has passed; the next step brings the total to 0.11 s and
         // the report falls due.
         EXPECT_TRUE(drive::input(w.rt).within_reported.empty());
         w.run(0.02);
       },
       {"slow in"}},
      {"a leave delay likewise",
       [&](HoverWindow& w) {
         at_slow(w);
         w.run(0.11);
         away(w);
         w.run(0.09);
         // The pointer is already away, yet the element counts as reported until its leave delay
         // has run out and its handler has heard of it.
         EXPECT_EQ(drive::input(w.rt).within_reported, std::vector<std::string>{"root/slow"});
         w.run(0.02);
       },
       {"slow in", "slow out"}},
      {"crossing faster than the delay reports nothing",
       [&](HoverWindow& w) {
         at_slow(w);
         w.run(0.05);
         away(w);
         // Four more frames of 0.1 s give a timer left over from the entry ample time to show
         // itself.
         w.run(0.1, 4);
       },
       {}},
      {"a replaced pending delay never fires",
       [&](HoverWindow& w) {
         at_slow(w);
         w.run(0.05);
         away(w);
         w.run(0.01);
         // Time stands at 0.06 s here, and a new 0.1 s delay starts.
         at_slow(w);  // due 0.16 s from the start, not the first one's 0.1
         w.run(0.05);
         // At 0.11 s the first entry's deadline has passed without a report. The next step reaches
         // 0.17 s, past the second deadline, and the frames after it would expose a second report.
         EXPECT_TRUE(drive::input(w.rt).within_reported.empty());
         w.run(0.06);
         w.run(0.1, 3);
       },
       {"slow in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<std::vector<std::string>>();
    HoverWindow w([log] {
      return El()
          .key("root")
          .size(400, 300)
          .child(within(box_at("quick", 20, 20, 100, 60), log, "quick"))
          .child(within(box_at("slow", 220, 20, 100, 60), log, "slow", 0.1f, 0.1f));
    });
    c.act(w);
    EXPECT_EQ(*log, c.heard);
  }
}

TEST(Hover, TheHoveredElementIsTheTopmostAndHoverFocusFollowsHighlights) {
  auto log = std::make_shared<std::vector<std::string>>();
  HoverWindow w([log] {
    // The row has both handlers, so entering it logs "row in" and "hover row". The button is its
    // child, which lets the pointer be over the button and within the row at once.
    El row = within(hovering(box_at("row", 20, 20, 200, 40), log, "row"), log, "row");
    row = std::move(row).child(
        within(hovering(box_at("button", 150, 5, 40, 30), log, "button"), log, "button"));
    El item = hovering(box_at("item", 20, 100, 200, 30), log, "item")
                  .focusable(true)
                  .focus_highlight(quarl::color::Color{0, 0, 1, 1});
    return El().key("root").size(400, 300).child(std::move(row)).child(std::move(item));
  });
  quarl::runtime::move_pointer(w.rt, 30, 30, true);
  quarl::runtime::move_pointer(w.rt, 40, 30, true);  // still the row: nothing new
  w.run(0.01);
  quarl::runtime::move_pointer(w.rt, 180, 30, true);
  w.run(0.01);
  // Two moves over the row give one "hover row", and there is no "row out", since the button lies
  // inside the row.
  EXPECT_EQ(*log, (std::vector<std::string>{"row in", "hover row", "button in", "hover button"}));
  EXPECT_EQ(drive::input(w.rt).hovered->key, "root/row/button");
  EXPECT_EQ(drive::input(w.rt).within_reported,
            (std::vector<std::string>{"root/row", "root/row/button"}));

  // A highlighted item takes focus by hover, without the ring; leaving it keeps the focus but
  // ends the hover focus.
  log->clear();
  quarl::runtime::move_pointer(w.rt, 30, 110, true);
  w.run(0.01);
  // Both elements are left in one move, and the outer one is told first.
  EXPECT_EQ(*log, (std::vector<std::string>{"row out", "button out", "hover item"}));
  EXPECT_EQ(drive::focus(w.rt), "root/item");
  EXPECT_FALSE(drive::input(w.rt).focus_ring);
  EXPECT_TRUE(drive::input(w.rt).hover_focus);
  quarl::runtime::move_pointer(w.rt, 390, 290, true);
  w.run(0.01);
  EXPECT_EQ(drive::focus(w.rt), "root/item");
  EXPECT_FALSE(drive::input(w.rt).hover_focus);
  EXPECT_FALSE(drive::input(w.rt).hovered);
}

TEST(Hover, AnElementRemovedWhileWithinHearsLeavingOnceThroughItsOwnHandler) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto shown = std::make_shared<bool>(true);
  HoverWindow w([log, shown] {
    El root = El().key("root").size(400, 300);
    // The build reads the flag each time it runs, so clearing the flag and rebuilding yields a
    // tree without the box.
    if (*shown) root = std::move(root).child(within(box_at("gone", 20, 20, 100, 60), log, "gone"));
    return root;
  });
  quarl::runtime::move_pointer(w.rt, 30, 30, true);
  w.run(0.01);
  *shown = false;
  w.rebuild();
  // The new tree has no handler for the box, so "gone out" has to come through the one kept from
  // the earlier build. Five frames leave room for a second call, which the log would show.
  w.run(0.1, 5);
  EXPECT_EQ(*log, (std::vector<std::string>{"gone in", "gone out"}));
  // Once leaving is reported, nothing may stay behind for the removed key, the saved handler
  // included.
  EXPECT_TRUE(drive::input(w.rt).within_keys.empty());
  EXPECT_TRUE(drive::input(w.rt).within_reported.empty());
  EXPECT_TRUE(drive::input(w.rt).saved_hover_handlers.empty());
}

TEST(Hover, ExclusiveAndGroupedHover) {
  HoverWindow w([] {
    // In window coordinates the outer box spans 10 to 210, the inner 20 to 120 and the leaf 30 to
    // 70 on both axes. So (35, 35) lies in all three and (15, 150) in the outer one alone.
    El inner = looks(box_at("inner", 10, 10, 100, 100), std::nullopt, true)
                   .child(looks(box_at("leaf", 10, 10, 40, 40)));
    El outer = looks(box_at("outer", 10, 10, 200, 200), std::nullopt, true).child(std::move(inner));
    return El()
        .key("root")
        .size(400, 300)
        .child(std::move(outer))
        .child(looks(box_at("a", 250, 10, 40, 40), "pair"))
        .child(looks(box_at("b", 250, 100, 40, 40), "pair"))
        .child(looks(box_at("c", 250, 200, 40, 40), "other"));
  });
  struct Case {
    std::string name;
    std::array<float, 2> at;
    std::vector<std::pair<std::string, float>> want;
  };
  // The cases share one window and run in order, so they also check that amounts fall back: the
  // inner box goes from 1 to 0 in the second case, the outer one in the third.
  const Case cases[] = {
      {"the inner exclusive element and what lies inside it",
       {35, 35},
       {{"outer", 0}, {"outer/inner", 1}, {"outer/inner/leaf", 1}, {"a", 0}}},
      {"the outer one alone", {15, 150}, {{"outer", 1}, {"outer/inner", 0}}},
      {"a group shows together", {260, 20}, {{"a", 1}, {"b", 1}, {"c", 0}, {"outer", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quarl::runtime::move_pointer(w.rt, c.at[0], c.at[1], true);
    // Half a second of frames lets the amounts settle, which the exact comparison below relies on.
    w.run(0.25, 2);
    for (const auto& [key, amount] : c.want) EXPECT_EQ(w.hover_of("root/" + key), amount) << key;
  }
}

TEST(Hover, RowsSlidingUnderAStillPointerKeepTheHoverUntilTheySettle) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto first = std::make_shared<bool>(false);
  HoverWindow w([log, first] {
    El column = El().key("list").size(200, 300);
    column.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
    // The new row takes y 0 to 40 and moves r1 to 40 to 80, so the pointer resting at y 20 ends up
    // over it. It has no hover handler or look, hence no hovered element once the rows settle.
    if (*first) column = std::move(column).child(El().key("new").size(200, 40));
    for (const char* k : {"r1", "r2", "r3"})
      column = std::move(column).child(looks(hovering(El().key(k).size(200, 40), log, k)));
    return El().key("root").size(400, 300).child(std::move(column));
  });
  quarl::runtime::move_pointer(w.rt, 20, 20, true);
  w.run(0.01);
  ASSERT_EQ(drive::input(w.rt).hovered->key, "root/list/r1");
  // A row inserted above pushes the rows down under the pointer.
  *first = true;
  drive::mark_dirty(w.rt);
  // 0.06 s is short enough to catch the rows in mid-slide. The assertion below confirms it, since
  // the hold means nothing if layout is already still.
  w.run(0.02, 3);
  ASSERT_TRUE(quarl::runtime::layout_in_motion(drive::motion(w.rt), drive::layout(w.rt)))
      << "the rows slide";
  EXPECT_TRUE(drive::input(w.rt).hover_hold);
  EXPECT_EQ(drive::input(w.rt).hovered->key, "root/list/r1");
  w.run(0.25, 8);
  EXPECT_FALSE(drive::input(w.rt).hover_hold);
  EXPECT_FALSE(drive::input(w.rt).hovered) << "the new row has no hover of its own";
  // Holding r1 through the slide does not report it a second time.
  EXPECT_EQ(*log, std::vector<std::string>{"hover r1"});

  // Moving the pointer while rows slide re-targets at once.
  *first = false;
  drive::mark_dirty(w.rt);
  w.run(0.02, 3);
  ASSERT_TRUE(quarl::runtime::layout_in_motion(drive::motion(w.rt), drive::layout(w.rt)));
  // No frame runs between this move and the checks, so it is the move itself that releases the
  // hold.
  quarl::runtime::move_pointer(w.rt, 20, 60, true);
  EXPECT_TRUE(drive::input(w.rt).hold_released);
  EXPECT_FALSE(drive::input(w.rt).hover_hold);
}

TEST(Hover, AnElementWhoseHoverFollowsFocusShowsItWhileTheRingIsOnItOrInside) {
  HoverWindow w([] {
    El card = looks(box_at("card", 20, 20, 200, 100))
                  .child(box_at("field", 10, 10, 50, 20).focusable(true));
    card = std::move(card).focusable(true);
    card.paint_mut().visual.make_mut().hover_follows_focus = true;
    return El()
        .key("root")
        .size(400, 300)
        .child(std::move(card))
        .child(box_at("other", 250, 20, 50, 20).focusable(true));
  });
  struct Case {
    std::string name;
    std::string focus;
    bool ring;
    float want;
  };
  const Case cases[] = {
      {"the ring on it", "root/card", true, 1},
      {"the ring inside it", "root/card/field", true, 1},
      {"focus without the ring", "root/card", false, 0},
      {"the ring elsewhere", "root/other", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer never moves in this test, so the amount comes from focus alone. The window is
    // shared: in the third case the card keeps focus but loses the ring, and must drop from 1 to
    // 0.
    quarl::runtime::set_focus(w.rt, c.focus, c.ring);
    // Reads the value the store is heading for, not the animated one, so no frames are needed.
    EXPECT_EQ(drive::scene(w.rt)
                  .store()
                  .target<float>(drive::nodes(w.rt)[w.at("root/card")].id, kHoverProp)
                  .value_or(0.0f),
              c.want);
  }
}

TEST(InteractionAmounts, PressScaleFollowsItsSpringsAndStaysStillWithReducedMotion) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion");
    quarl_test::ViewWindow w([] {
      return El().key("root").size(400, 300).child(
          box_at("b", 20, 20, 100, 40)
              .press_scale(0.9f)
              .on_press([](quarl_test::ViewWindow::State&) {}));
    });
    drive::settings(w.rt, {.reduced_motion = reduced});
    const quarl_motion::props::NodeId id = drive::nodes(w.rt)[w.at("root/b")].id;
    // Sets the scene's clock by hand and ticks its store, so the scale is read at an exact time
    // instead of at a frame boundary.
    const auto scale_at = [&](double t) {
      drive::hand_scene(w.rt).set_time(t);
      drive::hand_scene(w.rt).store().tick();
      return drive::scene(w.rt).get<float>(id, kPressScaleProp).value_or(1.0f);
    };
    // Pressing springs in over 0.1 s; releasing bounces back over 0.25 s.
    struct Phase {
      bool down;
      quarl_motion::spring::Spring spring;
      float from, to;
    };
    // The order matters: the release starts from the 0.9 at which the press settled.
    for (const Phase& p :
         {Phase{true, {0.1f, 0.0f}, 1.0f, 0.9f}, Phase{false, {0.25f, 0.15f}, 0.9f, 1.0f}}) {
      if (p.down)
        quarl::runtime::pointer_down(w.rt, 30, 30);
      else
        quarl::runtime::pointer_up(w.rt, 30, 30);
      // Reports whether there is motion to run; with reduced motion the scale stays at 1 and there
      // is none.
      EXPECT_EQ(quarl::runtime::update_interaction(w.rt, std::nullopt), !reduced);
      const double start = drive::scene(w.rt).store().now();
      for (const float t : {0.02f, 0.04f, 0.07f}) {
        // The expected curve is sampled straight from the spring, so a wrong duration, bounce or
        // start value shows up in mid-flight and not just at the end.
        const float want = reduced ? 1.0f : p.spring.sample(p.from, 0.0f, p.to, t).value;
        EXPECT_NEAR(scale_at(start + t), want, 1e-4f) << p.down << " " << t;
      }
      // Two seconds is far beyond either spring, and it also leaves the scale at rest for the next
      // phase.
      EXPECT_NEAR(scale_at(start + 2.0), reduced ? 1.0f : p.to, 1e-5f) << "settled";
    }
  }
}

}  // namespace
}  // namespace hover_test
