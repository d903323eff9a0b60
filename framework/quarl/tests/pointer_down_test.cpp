// The primary press over a frame the real build drew, driven in virtual time at scale 1 and 2:
// what it queues, where focus goes and how clicks count; and hit testing over a hand-made hit list
// with a turned layer, checked against a brute-force polygon test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "playground_base/request.h"
#include "playground_base/widths.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/pointer.h"
#include "runtime/focus/targets.h"
#include "runtime/paint/regions.h"
#include "runtime/state/action.h"
#include "runtime/state/help.h"
#include "runtime/state/hit.h"
#include "runtime/state/inherit.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace drive = quarl_test::drive;

namespace pointer_down_test {

using quarl::el::El;
using quarl::runtime::WindowState;
namespace kind = quarl::runtime::action::kind;
using quarl_test::App;
using quarl_test::down;
using quarl_test::Driver;
using quarl_test::PointerStep;
using quarl_test::up;

// "root/btn" gives "btn". Without a slash, rfind returns npos, adding 1 wraps to 0, and the whole
// string comes back.
std::string last_segment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What a queued action means here, its element named by its own key.
std::string describe(const quarl::runtime::action::Action& a) {
  // Tries the kinds one after another and turns a match into a short string that a table can
  // compare. A kind not listed becomes "other", so an unexpected action shows up in the result
  // instead of being dropped.
  if (const auto* p = std::get_if<kind::Press>(&a)) return "press " + last_segment(p->key);
  if (const auto* p = std::get_if<kind::DoublePress>(&a)) return "double " + last_segment(p->key);
  if (const auto* p = std::get_if<kind::Focus>(&a)) return "focus " + last_segment(p->key);
  if (std::holds_alternative<kind::Blur>(a)) return "blur";
  if (const auto* p = std::get_if<kind::Dismiss>(&a)) return "dismiss " + last_segment(p->key);
  if (const auto* p = std::get_if<kind::InputClick>(&a)) return "input " + last_segment(p->key);
  // A drag is described by its phase and click count and not by its key, as in "drag Down 2", so
  // the table can follow the count over repeated presses.
  if (const auto* p = std::get_if<kind::Drag>(&a))
    return "drag " + std::string(quarl::el::debug_name(p->drag.phase)) + " " +
           std::to_string(p->drag.clicks);
  return "other";
}

// The input starts from an empty TextEdit, and its edits go to the application's field. All inputs
// made here share that one field, so the tests tell them apart by key only.
quarl::el::El input_in(std::string_view key) {
  return quarl::el::text_input(quarl::edit::TextEdit{}, quarl::tok::Font{})
      .key(key)
      .size(60, 16)
      .on_edit([](App& s) -> quarl::edit::TextEdit& { return s.field; });
}

// The frame tests' application with pointer targets beside it (window points, x from 200).
App pointer_app() {
  // Absolute positions let the tables press at fixed points: "dbl", for example, covers x 200 to
  // 240 and y 0 to 40. Moving or resizing an element here means checking the coordinates in every
  // test that builds on this application.
  App app;
  app.extra = [](El& column, std::uint64_t) {
    // The handlers do nothing because the tests read the queued actions. They must still be set,
    // since having a handler is what makes these elements answer a press.
    auto noop = [](App&, quarl::el::tx::Tx&) {};
    // The label has no handler of its own. It lies inside "btn", so a press on it shows whether
    // the press finds its way to the button.
    El lbl = quarl::el::text("label").key("lbl");
    // The wrapper is 80 by 40 and its input 60 by 16, which leaves room to press the wrapper
    // beside the input. The table uses (270, 210) for that.
    El wrap1 = El().key("wrap1").absolute(200, 180).size(80, 40).child(input_in("in1"));
    wrap1.set_role("textbox");
    El wrap2 = El().key("wrap2").absolute(290, 180).size(80, 40);
    // With two inputs inside, the wrapper has no single input to hand a press to; this is the
    // counterpart of "wrap1".
    wrap2 = std::move(wrap2).child(input_in("in2")).child(input_in("in3"));
    wrap2.set_role("textbox");
    // The column is moved through the chain and has to be assigned back to the reference, or the
    // caller would be left with the moved-from element.
    column =
        std::move(column)
            .child(
                El().key("dbl").absolute(200, 0).size(40, 40).on_press_tx(noop).on_double_press_tx(
                    noop))
            .child(El().key("btn").absolute(250, 0).size(60, 30).on_press_tx(noop).child(
                std::move(lbl)))
            .child(El().key("drag").absolute(320, 0).size(40, 40).on_drag(
                [](App&, quarl::el::Drag&, quarl::el::tx::Tx&) {}))
            .child(El().key("bar").absolute(200, 60).size(100, 20).titlebar_region())
            .child(El().key("focusable").absolute(200, 100).size(40, 40).focusable(true))
            .child(El().key("owner")
                       .absolute(250, 100)
                       .size(100, 60)
                       .focusable(true)
                       .on_key([](App&, const quarl::edit::keys::KeyEvent&, quarl::el::tx::Tx&) {
                         // The body is of no interest; the handler is there so that "owner" is a
                         // container that handles keys, which the focus row for "plain" depends
                         // on.
                         return false;
                       })
                       .child(El().key("plain").size(20, 20).on_press_tx(noop)))
            .child(std::move(wrap1))
            .child(std::move(wrap2));
  };
  return app;
}

// One row of the press table: steps in window points and virtual seconds, and what they should
// lead to. An empty `focus` means that nothing may have focus at the end. Rows that expect a blur
// set `focused_before`, since there must be a focus to lose.
struct Row {
  const char* name;
  std::vector<PointerStep> steps;
  std::vector<std::string> queued;   // by every step, in order
  std::optional<std::string> focus;  // own key of the focused element at the end
  std::optional<std::string> focused_before = std::nullopt;
};

TEST(PointerDown, PressTable) {
  // The double press rows sit on both sides of the limits. The time runs from press to press: with
  // presses at 1 and 1.51 and the release at 1.05, the gap from the release is only 0.46 s, yet
  // two single presses are expected. The distance is also taken between presses: 4 points still
  // count and 4.5 do not. The drag row shows that the count goes on past two.
  const Row rows[] = {
      {"a single press on a button", {down(10, 10, 1), up(10, 10, 1.1)}, {"press k"}, {}},
      {"a double press 4 points away",
       {down(210, 10, 1), up(210, 10, 1.05), down(214, 10, 1.3), up(214, 10, 1.35)},
       {"press dbl", "press dbl", "double dbl"},
       {}},
      {"4.5 points away is two presses",
       {down(210, 10, 1), up(210, 10, 1.05), down(214.5f, 10, 1.3), up(214.5f, 10, 1.35)},
       {"press dbl", "press dbl"},
       {}},
      {"0.49 s apart is a double press",
       {down(210, 10, 1), up(210, 10, 1.05), down(210, 10, 1.49), up(210, 10, 1.5)},
       {"press dbl", "press dbl", "double dbl"},
       {}},
      {"0.51 s apart is two presses",
       {down(210, 10, 1), up(210, 10, 1.05), down(210, 10, 1.51), up(210, 10, 1.52)},
       {"press dbl", "press dbl"},
       {}},
      {"third and fourth presses keep counting",
       {down(330, 10, 1), up(330, 10, 1.01), down(330, 10, 1.1), up(330, 10, 1.11),
        down(330, 10, 1.2), up(330, 10, 1.21), down(330, 10, 1.3), up(330, 10, 1.31)},
       {"drag Down 1", "drag Up 1", "drag Down 2", "drag Up 2", "drag Down 3", "drag Up 3",
        "drag Down 4", "drag Up 4"},
       {}},
      {"a release outside the element is no press", {down(10, 10, 1), up(150, 10, 1.1)}, {}, {}},
      {"a press on a button's selectable label presses the button",
       {down(255, 5, 1), up(255, 5, 1.1)},
       {"press btn"},
       {}},
      {"a role textbox over one input presses the input",
       {down(270, 210, 1), up(270, 210, 1.1)},
       {"input in1"},
       "in1"},
      {"a role textbox over two inputs presses nothing and blurs",
       {down(365, 215, 1), up(365, 215, 1.1)},
       {"blur"},
       {},
       "focusable"},
      {"a focusable element takes focus",
       {down(210, 110, 1), up(210, 110, 1.1)},
       {"focus focusable"},
       "focusable"},
      {"a plain element inside a key-handling container focuses the container",
       {down(255, 105, 1), up(255, 105, 1.1)},
       {"focus owner", "press plain"},
       "owner"},
      {"a press on empty window space blurs",
       {down(390, 290, 1), up(390, 290, 1.1)},
       {"blur"},
       {},
       "focusable"},
      {"a titlebar region moves the window and queues nothing",
       {down(210, 70, 1), up(210, 70, 1.1)},
       {},
       {}},
  };
  // The steps are in window points and the expected strings are the same at both scales, so a
  // missing or doubled conversion to device pixels would break the rows at scale 2.
  for (const float scale : {1.0f, 2.0f}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " at scale " + std::to_string(scale));
      // Each row gets its own driver, so that no click count, focus or queue from one row reaches
      // the next.
      Driver d(pointer_app(), 400, 300, scale);
      // Set before the first frame, so that the frame the presses land on is already built with
      // it.
      d.app().bind_field = true;
      // The presses need a drawn frame, and find() below needs its nodes.
      d.frame();
      if (row.focused_before) drive::focus_on(d.rt, d.find(*row.focused_before)->path);
      std::vector<std::string> queued;
      // After each step the queue is read first, and then a frame of zero seconds runs. That frame
      // has to take the actions off the queue, or the next step would list them a second time; its
      // zero length keeps the row's own times exact.
      quarl_test::play(
          d.rt, [&](double s) { return d.frame(s); }, row.steps,
          [&](const PointerStep&) {
            // The actions become strings at once, because the frame that follows consumes the
            // queue.
            for (const auto& q : drive::queued_actions(d.rt)) queued.push_back(describe(q.action));
            d.frame(0);
          });
      EXPECT_EQ(queued, row.queued);
      // Focus is held as a path, while the rows name only the element's own key.
      const std::optional<std::string> focus =
          drive::focus(d.rt) ? std::optional(last_segment(*drive::focus(d.rt))) : std::nullopt;
      EXPECT_EQ(focus, row.focus);
    }
  }
}

TEST(PointerDown, TitlebarPressesMoveThenZoom) {
  Driver d(pointer_app());
  d.frame();
  // The band covers y 0 to 28. The "bar" element lies at y 60 to 80, below it, so the presses
  // there count because of its titlebar region and not because of the band.
  drive::titlebar_height(d.rt, 28);
  quarl::runtime::pointer_down(d.rt, 210, 70);
  EXPECT_EQ(drive::requests(d.rt).titlebar.press_outcome, false)
      << "a region press moves the window";
  quarl::runtime::pointer_up(d.rt, 210, 70);
  // 0.2 s, 3 points across and 2 down stay inside the double press limits that PressTable checks.
  drive::advance_clock(d.rt, 0.2);
  quarl::runtime::pointer_down(d.rt, 213, 72);
  EXPECT_EQ(drive::requests(d.rt).titlebar.press_outcome, true) << "its double press zooms";
  quarl::runtime::pointer_up(d.rt, 213, 72);
  // Empty space inside the band counts too; below the band nothing happens.
  drive::advance_clock(d.rt, 1);
  // The whole second passed just before makes this a first press again. At x 390 it is also to the
  // right of every element that pointer_app places.
  quarl::runtime::pointer_down(d.rt, 390, 10);
  EXPECT_FALSE(drive::requests(d.rt).titlebar.press_outcome);
  quarl::runtime::pointer_up(d.rt, 390, 10);
  drive::advance_clock(d.rt, 0.1);
  // 0.1 s later and one point away on each axis, so this is the second press of a pair, and it is
  // the one that gives the outcome.
  quarl::runtime::pointer_down(d.rt, 391, 11);
  EXPECT_EQ(drive::requests(d.rt).titlebar.press_outcome, true);
  quarl::runtime::pointer_up(d.rt, 391, 11);
  drive::advance_clock(d.rt, 1);
  quarl::runtime::pointer_down(d.rt, 390, 290);
  quarl::runtime::pointer_up(d.rt, 390, 290);
  drive::advance_clock(d.rt, 0.1);
  // The same timing as the pair inside the band, but at y 290: a double press alone is not enough,
  // the place decides.
  quarl::runtime::pointer_down(d.rt, 390, 290);
  EXPECT_FALSE(drive::requests(d.rt).titlebar.press_outcome);
}

TEST(PointerDown, OutsideAModalOnlyItsDismissWhenItAsks) {
  // The flag is both handed to modal() and used to choose the expected queue, so the two runs
  // differ in nothing else.
  for (const bool outside : {true, false}) {
    SCOPED_TRACE(outside ? "dismisses on outside press" : "keeps on outside press");
    App app;
    // The flag is captured by value because the application is moved into the driver and the
    // function runs later, while frames are built.
    app.extra = [outside](El& column, std::uint64_t) {
      column = std::move(column).child(El().key("sheet").absolute(200, 100).size(100, 100).modal(
          [](App&, quarl::el::tx::Tx&) {}, outside));
    };
    Driver d(std::move(app));
    d.frame();
    quarl::runtime::pointer_down(d.rt, 10, 10);  // on "k", outside the modal
    std::vector<std::string> queued;
    for (const auto& q : drive::queued_actions(d.rt)) queued.push_back(describe(q.action));
    // The queue is read straight after the press, with no frame between. The button "k" must not
    // appear in either run, even though the point lies on it.
    EXPECT_EQ(queued,
              outside ? std::vector<std::string>{"dismiss sheet"} : std::vector<std::string>{});
    // Nothing may be held either, or a later release over "k" could still complete a press behind
    // the modal.
    EXPECT_FALSE(drive::pressing(d.rt));
  }
}

// A hand-made hit list over the real nodes: the whole column (not a target), "dbl", "btn" with its
// label above it, and "drag" clipped to its left half; "dbl" lies in a turned layer when asked.
struct HitFixture {
  Driver d;
  // The frame comes first because entry() looks up node ids by key. The drawn hit list is then
  // replaced, in order from bottom to top, and the turns are emptied so that rectangles count as
  // they stand until turn_dbl is called.
  HitFixture(float scale) : d(pointer_app(), 400, 300, scale) {
    d.frame();
    WindowState& rt = d.rt;
    drive::hit_list(rt, {entry("column", 0, 0, 400, 300), entry("dbl", 200, 0, 240, 40),
                         entry("btn", 250, 0, 310, 30), entry("lbl", 250, 0, 280, 15),
                         entry("drag", 320, 0, 340, 40)});
    drive::turns(rt, {});
  }
  quarl::runtime::paint::HitEntry entry(std::string_view key, float x0, float y0, float x1,
                                        float y1) {
    // The corners stay in window points at either scale. The key must belong to a node of the last
    // frame, since the result of find() is dereferenced.
    return {d.find(key)->id, {x0, y0}, {x1, y1}};
  }
  std::optional<std::string> top(float x, float y) {
    // top_target answers with an index into the node list, not with a node id, so the path can be
    // read directly.
    const std::optional<std::uint32_t> t = quarl::runtime::top_target(
        drive::input(d.rt), drive::motion(d.rt), drive::layout(d.rt), drive::paint(d.rt), x, y);
    return t ? std::optional(last_segment(drive::nodes(d.rt)[*t].path)) : std::nullopt;
  }
  // "dbl" turned by `angle` and scaled by `by` about (220, 20), its layer bounded by `bounds`
  // (window points).
  void turn_dbl(float angle, float by, quarl::Edges bounds) {
    WindowState& rt = d.rt;
    // The turn is stored in device pixels, so the centre and the bounds are multiplied by the
    // scale; `c` and `n` are the cosine and sine with the scaling already in them.
    const float s = drive::scale(rt), c = std::cos(angle) * by, n = std::sin(angle) * by;
    quarl::runtime::turn::Turn t;
    const float px = 220 * s, py = 20 * s;
    // A point maps to (c x - n y + m4, n x + c y + m5), and the last two entries are chosen so
    // that the centre maps to itself. With angle 0, `by` 1.25 and scale 1, m4 is 220 - 275 = -55,
    // and the left edge moves from 200 to 250 - 55 = 195.
    t.matrix = {c, -n, n, c, px - (c * px - n * py), py - (n * px + c * py)};
    t.clip = {bounds.left * s, bounds.top * s, bounds.right * s, bounds.bottom * s};
    // The list is replaced and not extended, so a second call leaves just the new turn.
    drive::turns(rt, {t});
    drive::in_turn(rt, *drive::node(rt, "dbl"), 1);
  }
};

TEST(HitTest, TopTargetTable) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HitFixture f(scale);
    struct Case {
      const char* name;
      float x, y;
      std::optional<std::string> target;
    };
    // Rectangles include their left and top edges and leave out the right and bottom ones: x 200
    // hits "dbl" and x 240 does not, so neighbours sharing an edge never both claim a point.
    // "drag" is 40 wide from 320, but its entry stops at 340, which is why 345 misses. A NaN
    // coordinate must miss everything, including the column that covers the window.
    const Case cases[] = {
        {"inside", 210, 10, "dbl"},
        {"on the left and top edges", 200, 0, "dbl"},
        {"on the right edge (outside)", 240, 10, std::nullopt},
        {"on the bottom edge (outside)", 210, 40, std::nullopt},
        {"the label above its button wins", 255, 5, "lbl"},
        {"the button below the label", 255, 20, "btn"},
        {"a clipped child outside its clip", 345, 10, std::nullopt},
        {"inside the clip", 325, 10, "drag"},
        {"the column is no target: nothing", 100, 200, std::nullopt},
        {"NaN", NAN, 10, std::nullopt},
        {"NaN y", 210, NAN, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(f.top(c.x, c.y), c.target) << c.name;
    // A press on the label addresses its button; the button is no selectable text.
    const std::optional<std::uint32_t> p =
        quarl::runtime::primary_target(drive::input(f.d.rt), drive::motion(f.d.rt),
                                       drive::layout(f.d.rt), drive::paint(f.d.rt), 255, 5);
    // The same point gave "lbl" in the table above: top_target answers with the topmost element,
    // primary_target with the one that a press acts on.
    ASSERT_TRUE(p);
    EXPECT_EQ(last_segment(drive::nodes(f.d.rt)[*p].path), "btn");
    // An id the node list does not know is passed over.
    drive::add_hit(f.d.rt, {quarl::runtime::NodeId{999999}, {0, 0}, {400, 300}});
    // The unknown entry covers the whole window and was added last, so a search that stopped at it
    // would not get down to "dbl".
    EXPECT_EQ(f.top(210, 10), "dbl");
  }
}

TEST(HitTest, HiddenAndOutOfModalNodesPassThrough) {
  HitFixture f(1);
  WindowState& rt = f.d.rt;
  // The rectangle is the hand-made one of "dbl", not the place where "k" was drawn, so the two
  // overlap exactly and whatever removes "k" uncovers "dbl".
  drive::add_hit(rt, f.entry("k", 200, 0, 240, 40));  // above "dbl"
  EXPECT_EQ(f.top(210, 10), "k");
  drive::hand_node(rt, *drive::node(rt, "k")).hidden = true;
  EXPECT_EQ(f.top(210, 10), "dbl") << "hidden";
  // Undone before the next step, so that the modal scope alone has to explain why "k" is passed
  // over.
  drive::hand_node(rt, *drive::node(rt, "k")).hidden = false;
  drive::modal_scope(rt, drive::node(rt, "dbl"));
  // One byte per node, indexed like the node list: 1 blocks the node and 0 lets it through. Here
  // only "dbl" stays open.
  std::vector<std::uint8_t> blocked(drive::nodes(rt).size(), 1);
  blocked[*drive::node(rt, "dbl")] = 0;
  drive::modal_blocked(rt, std::move(blocked));
  EXPECT_EQ(f.top(210, 10), "dbl") << "outside the modal scope";
  drive::modal_scope(rt, std::nullopt);
  // The scope and the mask were set as a pair and are cleared as a pair; "k" on top again confirms
  // that nothing of the modal state is left.
  drive::modal_blocked(rt, {});
  EXPECT_EQ(f.top(210, 10), "k");
  // Takes the element out of the scene while its node and its hit entry stay, which is the state
  // of an element on its way out. The key must still name a node, since its index is dereferenced.
  const auto leave = [&](std::string_view key) {
    drive::hand_scene(rt).remove(drive::nodes(rt)[*drive::node(rt, key)].id);
    drive::new_node_generation(rt);
  };
  leave("k");
  EXPECT_EQ(f.top(210, 10), "dbl") << "exiting";
  // Checked before "btn" leaves, so the misses below are due to that removal and not to the one of
  // "k".
  EXPECT_EQ(f.top(255, 5), "lbl");
  leave("btn");
  // Only "btn" is named in the removal, yet its label stops being a target as well, and the search
  // does not fall back to the column.
  EXPECT_EQ(f.top(255, 5), std::nullopt) << "the label of an exiting button";
  EXPECT_EQ(f.top(255, 20), std::nullopt) << "the exiting button";
}

TEST(PointerDown, EveryPressSuppressesTheTipAndEndsTheHoverHold) {
  // The flag is also the expected value of `dismissed` below: with no tip there is nothing to
  // dismiss, and the press must not claim that there was.
  for (const bool tip : {true, false}) {
    SCOPED_TRACE(tip ? "a tip pending" : "no tip");
    Driver d(pointer_app());
    d.frame();
    WindowState& rt = d.rt;
    if (tip) {
      drive::help(rt, {.kind = quarl::runtime::help::Kind::Element,
                       .shown = quarl::runtime::help::Tip{"tip", {0, 0, 10, 10}, false}});
    }
    // The ring, the hover hold and the layout movement are all set by hand first, so that the
    // checks after the press show a change and not a state that was there from the start.
    drive::focus_look(rt, {.ring = true});
    drive::hold_hover(rt, true);
    drive::layout_moves(rt, true);
    // Empty window space is pressed on purpose: what follows comes from the press itself and not
    // from an element's handler.
    quarl::runtime::pointer_down(rt, 390, 290);
    EXPECT_EQ(drive::input(rt).help.dismissed, tip);
    EXPECT_FALSE(drive::input(rt).help.shown);
    EXPECT_FALSE(drive::input(rt).focus_ring);
    EXPECT_FALSE(drive::input(rt).hover_hold);
    EXPECT_TRUE(drive::input(rt).hold_released) << "pressed while layout moved";
    EXPECT_EQ(drive::pointer(rt), (std::array<float, 2>{390, 290}));
    quarl::runtime::pointer_up(rt, 390, 290);
  }
  // Layout at rest: the hold ends and is not released.
  Driver d(pointer_app());
  d.frame();
  // The counterpart of the loop above: the hold still ends, but with the layout at rest
  // `hold_released` stays false.
  drive::hold_hover(d.rt, true);
  drive::layout_moves(d.rt, false);
  quarl::runtime::pointer_down(d.rt, 390, 290);
  EXPECT_FALSE(drive::input(d.rt).hover_hold);
  EXPECT_FALSE(drive::input(d.rt).hold_released);
}

// An open playground with stored column widths that remembers what it was told.
class Playground final : public quarl::runtime::playground_host::Playground {
 public:
  // The sidebar width comes first and the side column second, the order in which clamp_pair takes
  // them.
  std::pair<float, float> stored{200, 264};
  std::vector<std::optional<std::string>> seen;
  std::vector<quarl::playground::Request> queued;
  // Handed out by reference, so requests added by a caller stay in this object.
  std::vector<quarl::playground::Request>& requests() override { return queued; }
  bool apply(quarl::runtime::AppState&, double) override { return false; }
  bool open() const override { return true; }
  float speed() const override { return 1; }
  bool continuous() const override { return false; }
  std::pair<float, float> widths() const override { return stored; }
  bool see_focus(const std::optional<std::string>& key) override {
    // Keeps every key it is told, including an empty one, so a test can check both the value and
    // the number of calls.
    seen.push_back(key);
    return true;
  }
};

TEST(PointerDown, APressHandsTheKeyboardToItsPlaygroundRegion) {
  struct Case {
    float width;
    std::pair<float, float> stored;
    float x;
    quarl::runtime::playground_host::Region region;
  };
  constexpr auto kList = quarl::runtime::playground_host::Region::List;
  constexpr auto kStage = quarl::runtime::playground_host::Region::Stage;
  constexpr auto kSide = quarl::runtime::playground_host::Region::Side;
  // 800 wide keeps 200 and 264: the list below 201, the side column from 536. At 500 the columns
  // shrink to 150 and 180: the list below 151, the side column from 320.
  const Case cases[] = {
      {800, {200, 264}, 0, kList},      {800, {200, 264}, 200.5f, kList},
      {800, {200, 264}, 201, kStage},   {800, {200, 264}, 535.9f, kStage},
      {800, {200, 264}, 536, kSide},    {800, {200, 264}, 799, kSide},
      {500, {200, 264}, 150.9f, kList}, {500, {200, 264}, 151, kStage},
      {500, {200, 264}, 320, kSide},    {800, {700, 100}, 400, kList},
      {800, {700, 100}, 419, kStage},   {800, {700, 100}, 620, kSide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide, x " + std::to_string(c.x));
    Driver d(pointer_app(), c.width, 300);
    d.frame();
    auto owned = std::make_unique<Playground>();
    // The reference stays valid after the unique_ptr is moved into the window, until the
    // playground is set to nullptr at the end of the loop; `pg` must not be used after that.
    Playground& pg = *owned;
    pg.stored = c.stored;
    // A value that no row expects, so that the first press is a change of region in every row, the
    // list rows too.
    pg.region = static_cast<quarl::runtime::playground_host::Region>(9);
    drive::playground(d.rt, std::move(owned));
    drive::focus_on(d.rt, "somewhere");
    // Cleared just before the press, so that the flag seen afterwards can only come from it.
    drive::mark_dirty(d.rt, false);
    quarl::runtime::pointer_down(d.rt, c.x, 290);
    EXPECT_EQ(pg.region, c.region);
    // Exactly one call, with the key that had focus when the press came.
    EXPECT_EQ(pg.seen, std::vector<std::optional<std::string>>{"somewhere"});
    EXPECT_TRUE(drive::dirty(d.rt)) << "a new region redraws";
    quarl::runtime::pointer_up(d.rt, c.x, 290);
    drive::mark_dirty(d.rt, false);
    // A whole second keeps the next press from counting as a double press, so what is compared is
    // the same single press again.
    drive::advance_clock(d.rt, 1);
    quarl::runtime::pointer_down(d.rt, c.x, 290);
    EXPECT_FALSE(drive::dirty(d.rt)) << "the same region again";
    drive::playground(d.rt, nullptr);
  }
}

TEST(PlaygroundWidths, ClampPair) {
  struct Case {
    float sidebar, side, total;
    std::pair<float, float> shown;
  };
  // The side column is limited first, to at most the total minus 352, and the sidebar then gets
  // the total minus the side column minus 202. For 400, 400 and 900 that is 900 - 400 - 202 = 298.
  // At 600 the side column is cut to 248 and 600 - 248 - 202 leaves 150. At 100 both results would
  // be negative, and the minima win.
  const Case cases[] = {
      {200, 264, 1200, {200, 264}},  // room for both
      {700, 700, 2000, {520, 560}},  // the limits
      {0, 0, 1200, {150, 180}},
      {400, 400, 900, {298, 400}},  // the side column first, the sidebar gets what is left
      {400, 400, 800, {198, 400}},  // side maximum 800 - 352 = 448
      {300, 300, 600, {150, 248}},  // side maximum 248
      {300, 300, 100, {150, 180}},  // a window too narrow keeps the minima
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarl::playground::widths::clamp_pair(c.sidebar, c.side, c.total), c.shown)
        << c.sidebar << " " << c.side << " " << c.total;
}

// Whether the screen point lies in `rect` (window points, unturned) as the turn draws it: inside
// the convex quadrilateral of its mapped corners. Points within `margin` of an edge are unsure.
std::optional<bool> polygon_hit(const quarl::runtime::turn::Turn& t, float s, quarl::Edges r,
                                float x, float y, float margin) {
  // The matrix works in device pixels, so the point is scaled up before it and divided by the
  // scale after it. The result is in window points, like x and y.
  const auto map = [&](float px, float py) {
    const std::array<float, 6>& m = t.matrix;
    return std::array<double, 2>{(m[0] * px * s + m[1] * py * s + m[4]) / s,
                                 (m[2] * px * s + m[3] * py * s + m[5]) / s};
  };
  // The corners go round clockwise on a screen whose y grows downwards, and the sign test below
  // relies on that order. The turn's clip plays no part here; the caller adds it.
  const std::array<std::array<double, 2>, 4> q{map(r.left, r.top), map(r.right, r.top),
                                               map(r.right, r.bottom), map(r.left, r.bottom)};
  bool in = true;
  for (int i = 0; i < 4; ++i) {
    const auto& a = q[i];
    const auto& b = q[(i + 1) % 4];
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    // The signed distance from the edge's line in points, positive on the inner side. For an
    // unturned top edge from (200, 0) to (240, 0), the point (210, 10) gives 40 * 10 / 40 = 10.
    // Dividing by the length is what makes it comparable with `margin`.
    const double side = (ex * (y - a[1]) - ey * (x - a[0])) / std::hypot(ex, ey);
    // This measures against the endless line and not just the edge, so points well outside the
    // shape can also come back as unsure.
    if (std::abs(side) < margin) return std::nullopt;
    in = in && side > 0;
  }
  return in;
}

TEST(HitTest, TurnedLayerMatchesTheDrawnShape) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HitFixture f(scale);
    WindowState& rt = f.d.rt;
    // Turned by 0.5 and enlarged by 1.25, "dbl" reaches from about 186.1 to 253.9 in x and from
    // -13.9 to 53.9 in y. The bounds therefore cut off only the tip of its top corner, and the
    // middles of all four edges stay inside.
    const quarl::Edges bounds{180, -10, 260, 60};
    f.turn_dbl(0.5f, 1.25f, bounds);
    const quarl::runtime::turn::Turn& t = drive::paint(rt).turns[0];
    const quarl::Edges r{200, 0, 240, 40};
    const quarl::runtime::NodeId id = drive::nodes(rt)[*drive::node(rt, "dbl")].id;
    // Just inside and just outside the middle of each edge, mapped to the screen.
    const auto screen = [&](float px, float py) {
      const std::array<float, 6>& m = t.matrix;
      return std::array<float, 2>{(m[0] * px * scale + m[1] * py * scale + m[4]) / scale,
                                  (m[2] * px * scale + m[3] * py * scale + m[5]) / scale};
    };
    // Each row is the middle of an edge of the unturned rectangle followed by the unit normal that
    // points inwards.
    const std::array<std::array<float, 4>, 4> edges{
        {{220, 0, 0, 1}, {240, 20, -1, 0}, {220, 40, 0, -1}, {200, 20, 1, 0}}};
    for (const auto& [ex, ey, nx, ny] : edges) {
      // The step is taken before the mapping, so 0.05 becomes 0.0625 points on the screen. For the
      // top edge the two points are (220, 0.05) and (220, -0.05) before they are mapped.
      const auto in = screen(ex + nx * 0.05f, ey + ny * 0.05f);
      const auto out = screen(ex - nx * 0.05f, ey - ny * 0.05f);
      EXPECT_TRUE(quarl::runtime::hit_contains_turned(drive::layout(rt), drive::paint(rt), id, r,
                                                      in[0], in[1]))
          << ex << "," << ey;
      EXPECT_FALSE(quarl::runtime::hit_contains_turned(drive::layout(rt), drive::paint(rt), id, r,
                                                       out[0], out[1]))
          << ex << "," << ey;
      // The search through the whole hit list has to agree with the direct test, so it must take
      // the turn into account too.
      EXPECT_EQ(f.top(in[0], in[1]), "dbl");
    }
    // Inside the unturned rectangle but outside the turned shape, and the reverse.
    EXPECT_FALSE(
        quarl::runtime::hit_contains_turned(drive::layout(rt), drive::paint(rt), id, r, 201, 1));
    // Seeded points over the layer and around it against the polygon; never outside the bounds.
    std::mt19937 rng(7);
    // The ranges reach 10 points past the bounds on every side, so the points fall in the shape,
    // around it and outside the layer; the fixed seed gives the same ones on every run.
    std::uniform_real_distribution<float> ux(170, 270), uy(-20, 70);
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
      const float x = ux(rng), y = uy(rng);
      // The bounds are half open like the hit rectangles. They are combined with the polygon here
      // because polygon_hit ignores them.
      const bool in_bounds =
          bounds.left <= x && x < bounds.right && bounds.top <= y && y < bounds.bottom;
      const std::optional<bool> expect = polygon_hit(t, scale, r, x, y, 1e-3f);
      // This close to an edge, rounding may decide either way, so the point proves nothing.
      if (!expect) continue;
      ++checked;
      EXPECT_EQ(
          quarl::runtime::hit_contains_turned(drive::layout(rt), drive::paint(rt), id, r, x, y),
          *expect && in_bounds)
          << x << "," << y;
    }
    // Keeps the skipping honest: if most points were unsure, the loop would pass without having
    // compared much.
    EXPECT_GT(checked, 1900);
    // The layer's bounds cut the shape: a point of the shape outside them hits nothing.
    f.turn_dbl(0.5f, 1.25f, {180, -10, 220, 60});
    // The point maps to about (236.5, 29), which is inside the turned shape but to the right of
    // the new bound at 220.
    const auto right = screen(235, 20);
    EXPECT_FALSE(quarl::runtime::hit_contains_turned(drive::layout(rt), drive::paint(rt), id, r,
                                                     right[0], right[1]));
    // Local points run through the turn: the middle of "dbl" is (20, 20) in its own units.
    f.turn_dbl(0.5f, 1.25f, bounds);
    // This is the centre of the turn, so it maps to itself; less the element's corner at (200, 0),
    // that leaves (20, 20) at both scales.
    const auto mid = screen(220, 20);
    // to_local takes the index of the node, where hit_contains_turned takes its id.
    const std::array<float, 2> local =
        quarl::runtime::to_local(drive::layout(rt), drive::paint(rt), *drive::node(rt, "dbl"), mid);
    EXPECT_NEAR(local[0], 20, 1e-3);
    EXPECT_NEAR(local[1], 20, 1e-3);
  }
}

}  // namespace pointer_down_test
