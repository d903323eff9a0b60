// Scroll holds over a 1,000-row virtual list whose rows are taller or shorter than its estimate:
// kept elements stay where they were drawn, anchoring scrollers hold their first row, and reveals
// bring rows that are not mounted on screen, below stuck headers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/sticky.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "el/virtual_rows.h"
#include "growth/growth_spec.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/scroll/caret.h"
#include "runtime/scroll/reveal.h"
#include "runtime/scroll/sticky.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/span.h"
#include "tokens/font.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::runtime::ViewContext;

// Every container in these tests stacks its children top to bottom, so the height of whatever
// comes earlier directly sets the y of what follows.
El holds_column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// The scroller "scroller" (400 high): optionally a 30-point header stuck to its top, `above`
// plain rows of `above_height`, then the virtual list "list" of rows "r0".. estimated at 40.
struct HoldsView {
  // True height of each row, by row index; its size is also the list's row count.
  std::vector<float> heights;
  // Read again on each call of view(), so a test adds or removes rows by changing it and marking
  // the window dirty.
  int above = 0;
  float above_height = 30;
  bool header = false;
  bool footer = false;  // a 20-point footer stuck to its bottom, after the list
  // Sets the scroller's scroll value to 1 instead of 0, which lets it stay stuck to its end.
  bool stick = false;
  std::optional<std::size_t> marked_row;  // a text row with the highlight "mark"

  El make_row(std::size_t i) const {
    // An empty optional compares unequal to every index, so without a marked row all rows are
    // plain boxes.
    if (marked_row != i) return El().h(heights[i]);
    El t = quarl::el::text("one two three");
    quarl::text::span::TextHighlight h;
    // Counted from 0, characters 4 to 6 of the text are "two", and 7 is the position just past
    // them.
    h.start = 4;
    h.end = 7;
    h.target = "mark";
    t.text_mut()->make_mut().highlights.push_back(h);
    // The text row takes its height from the table too, so marking a row does not shift the rows
    // after it.
    return std::move(t).h(heights[i]);
  }

  // Builds the whole tree anew from the current fields. Tests therefore change a field, mark the
  // window dirty and run a frame, rather than touching elements.
  El view() const {
    El list = holds_column().key("list").virtualize(40).growth(quarl::growth::GrowthSpec{});
    auto rows = quarl::make_rc<quarl::el::virtual_rows::RowSource>();
    rows->count = heights.size();
    // Keys come from the index within the list, so plain rows added above the list do not rename
    // its rows, and a key taken before the change still names the same row afterwards.
    rows->key = decltype(rows->key)::make(
        [](quarl::states::States&, std::size_t i) { return "r" + std::to_string(i); });
    // The callback keeps a pointer to this object and reads heights when a row is built, so the
    // object must stay in place and outlive the rows it handed out.
    rows->build = decltype(rows->build)::make(
        [this](quarl::states::States&, std::size_t i) { return make_row(i); });
    list = std::move(list).virtual_rows(std::move(rows));
    El root = holds_column().key("scroller");
    root.extras_mut().scroll = stick ? 1 : 0;
    if (header) {
      El h = El().key("header").h(30);
      h.sticky_mut() = std::make_unique<quarl::el::sticky::Sticky>();
      root = std::move(root).child(std::move(h));
    }
    // Keys count from the top, so going from 2 to 5 keeps a0 and a1 and adds a2 to a4 directly
    // before the list; going from 6 to 2 drops a2 to a5.
    for (int k = 0; k < above; ++k)
      root = std::move(root).child(El().key("a" + std::to_string(k)).h(above_height));
    root = std::move(root).child(std::move(list));
    // Last in the column, the footer would lie below all 1,000 rows; only its bottom stickiness
    // draws it inside the view.
    if (footer) {
      El foot = El().key("footer").h(20);
      foot.sticky_mut() = std::make_unique<quarl::el::sticky::Sticky>(
          quarl::el::sticky::Sticky{.edge = quarl::el::sticky::StickyEdge::Bottom});
      root = std::move(root).child(std::move(foot));
    }
    return root;
  }
};

// Rows of 20 to 79 points, seeded: the estimate of 40 is wrong for nearly every row.
std::vector<float> misestimated(std::size_t n) {
  // The standard fixes this engine's output for a given seed, and the plain remainder avoids
  // library-dependent distributions, so the heights are the same on every run and platform.
  std::mt19937 rng(91);
  std::vector<float> out(n);
  for (float& h : out) h = static_cast<float>(20 + rng() % 60);
  return out;
}

// Owns the view and the headless 300 x 400 window drawing it. The window's callback holds a
// pointer to this fixture, so the fixture must not be copied or moved. Declaring v before h means
// the view exists before the first commit and is destroyed after the window.
struct HoldsFixture {
  HoldsView v;
  quarl_test::Headless h;
  explicit HoldsFixture(HoldsView view)
      : v(std::move(view)), h([this](const ViewContext&) { return v.view(); }, 300, 400) {
    h.commit(true);
    settle();
  }
  // Frames until nothing moves, and one more to draw what settled.
  void settle() {
    // frame_split reports whether something still moves. The limit of 200 frames, a little over
    // three seconds at 60 per second, ends the loop even if motion never stops.
    for (int k = 0; k < 200 && quarl::runtime::frame_split(h.rt, 0, 1.0 / 60); ++k) {
    }
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
  }
  // Looks the index up on each call, so callers carry none over a commit. The scroller must be
  // mounted, since the result is dereferenced unchecked.
  std::uint32_t scroller() const { return *drive::node(h.rt, "scroller"); }
  // Scroll state is stored under the node's id, not its index, hence the step through the node
  // table.
  quarl::runtime::types::ScrollState& scroll() {
    return drive::scrolling(h.rt).scrolls.at(drive::nodes(h.rt)[scroller()].id.value);
  }
  // Writes the offset without limiting it to the scroll range, so callers pass a value within it;
  // settling then mounts and measures the rows found there.
  void scroll_to(double offset) {
    scroll().offset_y = offset;
    settle();
  }
  // The drawn top of the node below the scroller's drawn top; none when it is not mounted.
  std::optional<float> drawn_top(std::string_view key) const {
    // Besides an unmounted key, this covers a node that has no drawn box yet: the boxes are
    // indexed by node and may be fewer than the nodes.
    const std::optional<std::uint32_t> i = drive::node(h.rt, key);
    if (!i || *i >= drive::paint(h.rt).drawn_boxes.size()) return std::nullopt;
    return drive::paint(h.rt).drawn_boxes[*i].y - drive::paint(h.rt).drawn_boxes[scroller()].y;
  }
  // The laid-out height, not the drawn one. The key must be mounted, or the dereference is
  // invalid.
  float height_of(std::string_view key) const {
    return drive::nodes(h.rt)[*drive::node(h.rt, key)].rect.h;
  }
  // The first row drawn whole inside the scroller.
  std::string first_shown() const {
    // Rows lie in index order, so the first with a top at or below the scroller's is the answer.
    // With drawn tops of -30 and 25, the second row is returned; unmounted rows are skipped, and
    // an empty string means none qualified.
    for (std::size_t i = 0; i < v.heights.size(); ++i) {
      const std::string key = "r" + std::to_string(i);
      if (const std::optional<float> top = drawn_top(key); top && *top >= 0) return key;
    }
    return {};
  }
};

TEST(ScrollHolds, AKeptRowStaysWhereItWasDrawnWhileRowsComeAndGoAboveIt) {
  struct Case {
    const char* name;
    int above_before, above_after;
  };
  // With plain rows 30 high, the content above the list grows by 90 points in the first case and
  // shrinks by 120 in the second; the offset has to absorb exactly that.
  const Case cases[] = {{"three rows inserted above", 2, 5}, {"four rows removed above", 6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoldsView view;
    view.heights = misestimated(1000);
    view.above = c.above_before;
    HoldsFixture f(std::move(view));
    // Well past the plain rows, which take at most 180 points, so the kept element is a row of the
    // virtual list.
    f.scroll_to(1500);
    const std::string kept = f.first_shown();
    ASSERT_FALSE(kept.empty());
    const float before = *f.drawn_top(kept);
    // The keep goes into the transaction before the frame that commits the new rows, so one frame
    // sees both the request and the change.
    drive::frame_tx(f.h.rt).keep_in_place(kept);
    f.v.above = c.above_after;
    drive::mark_dirty(f.h.rt);
    quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
    // While the new rows slide in, the kept row stays put up to the device pixel (half a point)
    // that the drawn offset and the sliding rows snap to; at rest, within 1/64 point.
    for (int k = 0; k < 200 && !drive::scrolling(f.h.rt).keeps.empty(); ++k) {
      ASSERT_TRUE(f.drawn_top(kept).has_value());
      EXPECT_NEAR(*f.drawn_top(kept), before, 0.5) << k;
      quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
    }
    f.settle();
    EXPECT_NEAR(*f.drawn_top(kept), before, 1.0 / 64);
    EXPECT_TRUE(drive::scrolling(f.h.rt).keeps.empty());  // let go once the scroller settled
  }
}

TEST(ScrollHolds, AnAnchoringScrollerHoldsItsFirstRowWhileRowsAboveGrowAndLetsGoAtRest) {
  // Plain rows: virtual lists anchor themselves, so the scroller's rows here are its own.
  struct Plain {
    // Forty rows of 50 make 2,000 points, so a 400-high view can scroll up to 1,600.
    std::vector<float> heights = std::vector<float>(40, 50);
    bool anchoring = true;
    El view() const {
      El root = holds_column().key("scroller");
      root.extras_mut().scroll = 0;
      if (anchoring) root = std::move(root).scroll_anchoring();
      for (std::size_t i = 0; i < heights.size(); ++i)
        root = std::move(root).child(El().key("p" + std::to_string(i)).h(heights[i]));
      return root;
    }
  };
  // The pass without anchoring is the control: it shows that the same growth does move the row
  // when nothing holds it.
  for (const bool anchoring : {true, false}) {
    SCOPED_TRACE(anchoring);
    Plain p;
    p.anchoring = anchoring;
    quarl_test::Headless h([&p](const ViewContext&) { return p.view(); }, 300, 400);
    h.commit(true);
    const auto frames = [&h] {
      for (int k = 0; k < 200 && quarl::runtime::frame_split(h.rt, 0, 1.0 / 60); ++k) {
      }
      quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    };
    frames();
    const std::uint32_t s = *drive::node(h.rt, "scroller");
    auto& st = drive::scrolling(h.rt).scrolls.at(drive::nodes(h.rt)[s].id.value);
    // Rows are 50 high, so p12 spans 600 to 650 and p2 spans 100 to 150. The view begins 10 points
    // into p12, and p2 can grow wholly out of sight.
    st.offset_y = 610;  // p12 is the first row shown whole, p2 lies above
    st.wheel_moved = false;
    frames();
    // Cleared again after the frames, because a scroller marked as wheel-moved may not anchor, as
    // the table further down checks.
    st.wheel_moved = false;
    // Asserted in both passes: this judges the scroller's state, not whether it asked for
    // anchoring. The opt-in shows only in the keeps counted after the change.
    ASSERT_EQ(quarl::runtime::anchor_holds(drive::scrolling(h.rt), drive::layout(h.rt), s), true);
    const std::optional<std::uint32_t> row = quarl::runtime::anchor_row(
        drive::scrolling(h.rt), drive::motion(h.rt), drive::layout(h.rt), drive::paint(h.rt), s);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(drive::nodes(h.rt)[*row].key, "p12");
    const auto top = [&h, s](std::string_view key) {
      return drive::paint(h.rt).drawn_boxes[*drive::node(h.rt, key)].y -
             drive::paint(h.rt).drawn_boxes[s].y;
    };
    const float before = top("p12");
    // p2 grows from 50 to 150, which pushes everything below it down by 100 unless the offset
    // follows.
    p.heights[2] = 150;
    drive::mark_dirty(h.rt);
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    if (anchoring) {
      EXPECT_NEAR(top("p12"), before, 0.5);
    }
    EXPECT_EQ(drive::scrolling(h.rt).keeps.size(), anchoring ? 1u : 0u);  // held while p2 grows
    frames();
    EXPECT_NEAR(top("p12"), anchoring ? before : before + 100, 1.0 / 64);
    EXPECT_TRUE(drive::scrolling(h.rt).keeps.empty());  // at rest: nothing holds the scroller on
  }

  // When the scroller may anchor.
  Plain p;
  quarl_test::Headless h([&p](const ViewContext&) { return p.view(); }, 300, 400);
  h.commit(true);
  for (int k = 0; k < 50 && quarl::runtime::frame_split(h.rt, 0, 1.0 / 60); ++k) {
  }
  const std::uint32_t s = *drive::node(h.rt, "scroller");
  auto& st = drive::scrolling(h.rt).scrolls.at(drive::nodes(h.rt)[s].id.value);
  // Each case applies one change to a state that may anchor, so a refusal can only come from that
  // change.
  struct Case {
    const char* name;
    std::function<void(quarl::runtime::types::ScrollState&, quarl::runtime::WindowState&)> set;
    bool holds;
  };
  using State = quarl::runtime::types::ScrollState;
  using Rt = quarl::runtime::WindowState;
  // The first two cases bracket the smallest offset that counts as scrolled; 0.6 is also the
  // starting offset of the others, which proves the starting state itself may anchor.
  const Case cases[] = {
      {"at 0.4", [](State& x, Rt&) { x.offset_y = 0.4; }, false},
      {"at 0.6", [](State& x, Rt&) { x.offset_y = 0.6; }, true},
      {"stuck", [](State& x, Rt&) { x.stuck = true; }, false},
      {"gliding", [](State& x, Rt&) { x.glide_y = 10.0f; }, false},
      {"moving", [](State& x, Rt&) { x.moving = true; }, false},
      {"wheel-moved", [](State& x, Rt&) { x.wheel_moved = true; }, false},
      {"with momentum", [](State& x, Rt&) { x.velocity_y = 3; }, false},
      {"a keep holds it",
       [](State&, Rt& rt) {
         drive::ask_keep(rt, {"p3", "scroller"});
       },
       false},
      {"a reveal holds it",
       [](State&, Rt& rt) {
         drive::ask_reveal(rt, {"p3", "scroller"});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one scroller, so its state, keeps and reveals are reset each time. Only the
    // maximum is carried over, since a fresh state would lose it and no frame runs to work it out
    // again.
    State fresh;
    fresh.offset_y = 0.6;
    fresh.max_y = st.max_y;
    st = fresh;
    drive::drop_keeps(h.rt);
    drive::ask_reveals(h.rt, {});
    c.set(st, h.rt);
    EXPECT_EQ(quarl::runtime::anchor_holds(drive::scrolling(h.rt), drive::layout(h.rt), s),
              c.holds);
  }
}

TEST(ScrollHolds, RevealsBringTheirTargetOnScreen) {
  // Factor of the expected speed limit: a glide may run at most this many times the distance left
  // to it, so about 15,708 for 800 points.
  constexpr double kRate = 19.634954;
  struct Case {
    const char* name;
    std::string key;
    bool center, animate, instant;
    double from;
    std::optional<float> glide_before;  // a glide running toward the target
  };
  const Case cases[] = {
      {"row 800, not mounted: its bottom to the scroller's", "r800", false, false, false, 0, {}},
      {"row 800 centred", "r800", true, false, false, 0, {}},
      {"row 800 animated: the glide starts two viewports away", "r800", false, true, false, 0, {}},
      {"animated, a fast glide capped", "r800", false, true, false, 0, 1e6f},
      {"animated on a frame that must not animate: at once", "r800", false, true, true, 0, {}},
      {"row 800 from below: its top to the scroller's", "r800", false, false, false, 45000, {}},
      {"a key path inside the row", "scroller/list/r800", false, false, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoldsView view;
    view.heights = misestimated(1000);
    HoldsFixture f(std::move(view));
    // At the estimate of 40, the rows make about 40,000 points, so 45,000 is cut to the maximum.
    // Row 800, near 32,000 by that estimate, then lies above the view.
    if (c.from > 0) f.scroll_to(std::min(c.from, f.scroll().max_y));
    // Without this the later check for the mounted row would prove nothing about the reveal.
    ASSERT_FALSE(drive::node(f.h.rt, "r800").has_value());
    if (c.glide_before) f.scroll().glide_y = *c.glide_before;
    // Called directly rather than through a frame, so the checks up to settle() see what the
    // request alone did.
    quarl::runtime::reveal_row(f.h.rt, {c.key, std::nullopt, c.center, c.animate}, c.instant);
    ASSERT_TRUE(drive::node(f.h.rt, "r800").has_value());  // mounted within the request
    ASSERT_EQ(drive::scrolling(f.h.rt).reveals.size(), 1u);
    const float h = f.height_of("r800");
    // The row has its true height already, not the estimate of 40, so the reveal can align its
    // real edges.
    EXPECT_EQ(h, f.v.heights[800]);
    if (c.animate && !c.instant) {
      ASSERT_TRUE(f.scroll().glide_target_y.has_value());
      const double goal = *f.scroll().glide_target_y;
      // Mounting the rows there replaces their estimates, which moves the start a little.
      EXPECT_NEAR(goal - f.scroll().offset_y, 800, 100);
      // A new glide starts at speed 0, and a running one keeps its speed up to the limit. The -1
      // stands for no glide and matches neither expected value. The limit is taken from the full
      // 800 points, before mounting shifts the start.
      EXPECT_NEAR(f.scroll().glide_y.value_or(-1), c.glide_before ? kRate * 800 : 0, 1e-2);
    } else {
      EXPECT_FALSE(f.scroll().glide_y.has_value());
    }
    // Animated or not, the reveal must end in the same place, so the final checks do not look at
    // animate.
    f.settle();
    const std::optional<float> top = f.drawn_top("r800");
    ASSERT_TRUE(top.has_value());
    if (c.center) {
      // A row 50 high would be drawn from 175 to 225 in the 400-high view.
      EXPECT_NEAR(*top, (400 - h) / 2, 0.5);
    } else if (c.from > 0) {
      // Rows above it measured later push it down, and it stays in view.
      EXPECT_GE(*top, -0.5);
      EXPECT_LE(*top + h, 400.5);
    } else {
      EXPECT_NEAR(*top + h, 400, 0.5);
    }
  }
}

TEST(ScrollHolds, RevealsAroundStuckHeadersHighlightsAndTheEnd) {
  {
    SCOPED_TRACE("a target above the view ends below the stuck header");
    HoldsView view;
    view.heights = misestimated(1000);
    view.header = true;
    view.footer = true;
    HoldsFixture f(std::move(view));
    f.scroll_to(5000);
    ASSERT_NEAR(*f.drawn_top("header"), 0, 1e-3);    // stuck
    ASSERT_NEAR(*f.drawn_top("footer"), 380, 1e-3);  // stuck too, and no cover at the top
    // The cover is the header's 30 points, given even though r10 is not mounted; the footer adds
    // nothing to it.
    EXPECT_EQ(
        quarl::runtime::stuck_cover(drive::scrolling(f.h.rt), drive::motion(f.h.rt),
                                    drive::layout(f.h.rt), drive::paint(f.h.rt), "scroller", "r10"),
        30.0f);
    EXPECT_EQ(quarl::runtime::stuck_cover(drive::scrolling(f.h.rt), drive::motion(f.h.rt),
                                          drive::layout(f.h.rt), drive::paint(f.h.rt), "scroller",
                                          "header"),
              std::nullopt);  // on show in it
    ASSERT_FALSE(drive::node(f.h.rt, "r10").has_value());
    quarl::runtime::reveal_row(f.h.rt, {"r10", std::nullopt, false, false}, false);
    f.settle();
    // 30 rather than 0, because at 0 the stuck header would hide the row.
    EXPECT_NEAR(*f.drawn_top("r10"), 30, 0.5);
    // The header itself needs no reveal.
    const double at = f.scroll().offset_y;
    quarl::runtime::reveal_row(f.h.rt, {"header", std::nullopt, false, false}, false);
    EXPECT_EQ(f.scroll().offset_y, at);
  }
  {
    SCOPED_TRACE("the last row of a list that sticks to its end pins it there");
    HoldsView view;
    view.heights = misestimated(1000);
    view.stick = true;
    HoldsFixture f(std::move(view));
    quarl::runtime::reveal_row(f.h.rt, {"r999", std::nullopt, false, false}, false);
    // The reveal stays recorded after the call, which lets later frames correct the position as
    // rows are measured.
    ASSERT_EQ(drive::scrolling(f.h.rt).reveals.size(), 1u);
    EXPECT_TRUE(drive::scrolling(f.h.rt).reveals[0].reaches_end);
    f.settle();
    EXPECT_TRUE(f.scroll().stuck);
    EXPECT_NEAR(*f.drawn_top("r999") + f.height_of("r999"), 400, 0.5);
  }
  {
    SCOPED_TRACE("a text highlight below the view: its box to the scroller's bottom");
    HoldsView view;
    view.heights = misestimated(1000);
    view.marked_row = 14;
    HoldsFixture f(std::move(view));
    // A highlight is found through its laid-out text, so its row has to be mounted although it
    // starts below the view.
    ASSERT_TRUE(drive::node(f.h.rt, "r14").has_value());
    const auto box = quarl::runtime::highlight_target_with(
        drive::layout(f.h.rt), drive::nodes(f.h.rt), std::nullopt, "mark");
    ASSERT_TRUE(box.has_value());
    // Distance from the scroller's top to the highlight's bottom. The offset is still 0, so it is
    // also the position within the content: a bottom at 700 needs an offset of 300.
    const float bottom = box->second.y + box->second.h - drive::nodes(f.h.rt)[f.scroller()].rect.y;
    ASSERT_GT(bottom, 400);
    quarl::runtime::reveal_row(f.h.rt, {"mark", std::nullopt, false, false}, false);
    EXPECT_NEAR(f.scroll().offset_y, bottom - 400, 0.5);
    f.settle();
    EXPECT_NEAR(f.scroll().offset_y, bottom - 400, 0.5);
  }
  {
    SCOPED_TRACE("a missing target changes nothing");
    HoldsView view;
    view.heights = misestimated(1000);
    HoldsFixture f(std::move(view));
    f.scroll_to(700);
    const std::uint64_t commits = drive::commits(f.h.rt);
    // Keys end at r999, so this is one past the last. Centring and animation are both requested,
    // so a glide started by mistake would show.
    quarl::runtime::reveal_row(f.h.rt, {"r1000", std::nullopt, true, true}, false);
    EXPECT_EQ(f.scroll().offset_y, 700);
    EXPECT_FALSE(f.scroll().glide_y.has_value());
    EXPECT_TRUE(drive::scrolling(f.h.rt).reveals.empty());
    // The failed search must not rebuild the tree either.
    EXPECT_EQ(drive::commits(f.h.rt), commits);
  }
}

// While a row above it grows, the list slides the focused input down: its caret follows where the
// input is drawn, not where it was laid out.
TEST(ScrollHolds, TheCaretOfAnInputInAGrowingListSitsOnItsDrawnText) {
  struct Pane {
    quarl::edit::TextEdit edit{"abc"};
    float top = 40;
    El view() const {
      El list = holds_column().key("list").growth(quarl::growth::GrowthSpec{});
      list = std::move(list).child(El().key("g0").h(top));
      El field = quarl::el::text_input(edit, quarl::tok::Font{}).key("field");
      list = std::move(list).child(holds_column().key("g1").child(std::move(field)));
      El root = holds_column().key("pane");
      root.extras_mut().scroll = 0;
      return std::move(root).child(std::move(list));
    }
  };
  Pane p;
  // The edit's own flag is not enough: the window also needs the focused path. That path exists
  // only once a commit has mounted the field, hence a commit before asking for focus and another
  // to take it in.
  p.edit.focused = true;
  quarl_test::Headless h([&p](const ViewContext&) { return p.view(); }, 300, 400);
  h.commit(true);
  drive::ask_focus(h.rt, drive::nodes(h.rt)[*drive::node(h.rt, "field")].path);
  h.commit(true);
  for (int k = 0; k < 50 && quarl::runtime::frame_split(h.rt, 0, 1.0 / 60); ++k) {
  }
  quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
  // Measures the caret from the field's drawn top, a distance that stays constant during the slide
  // only if both move together. The motion state is passed in so that the slide can be counted.
  const auto caret_below_drawn_top = [&h] {
    const std::uint32_t f = *drive::node(h.rt, "field");
    const auto caret = quarl::runtime::frames::caret_rect(
        drive::layout(h.rt), drive::scrolling(h.rt), drive::input(h.rt), drive::nodes(h.rt), f,
        &drive::motion(h.rt));
    // EXPECT, because a failing ASSERT returns without a value and this lambda has to return a
    // float.
    EXPECT_TRUE(caret.has_value());
    return caret ? caret->y - drive::paint(h.rt).drawn_boxes[f].y : 0.0f;
  };
  const float at_rest = caret_below_drawn_top();
  const float laid = drive::nodes(h.rt)[*drive::node(h.rt, "field")].rect.y;
  // The row above grows from 40 to 140, so the field's final place is exactly 100 points lower.
  p.top = 140;
  drive::mark_dirty(h.rt);
  bool slid = false;
  for (int k = 0; k < 120; ++k) {
    const bool moving = quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    const float drawn = drive::paint(h.rt).drawn_boxes[*drive::node(h.rt, "field")].y;
    // The margins of one point leave out both resting places, so a field that jumped straight to
    // its end would not count as having slid.
    slid = slid || (drawn > laid + 1 && drawn < laid + 99);
    EXPECT_NEAR(caret_below_drawn_top(), at_rest, 1.0 / 64) << k;
    // Leaves only after the checks, so the frame that comes to rest is tested as well.
    if (!moving) break;
  }
  EXPECT_TRUE(slid);  // it was drawn between its two places
  EXPECT_NEAR(drive::paint(h.rt).drawn_boxes[*drive::node(h.rt, "field")].y, laid + 100, 1.0 / 64);
}

}  // namespace
