// Frames after a solve, and where anchored elements go.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/sticky.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/commit.h"
#include "quarl_test/drive.h"
#include "quarl_test/headless.h"
#include "runtime/commit/system_text.h"
#include "runtime/state/place.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

using quarl::el::El;
using quarl::el::anchor::Align;
using quarl::el::anchor::Anchor;
using quarl::el::anchor::Side;
using quarl::runtime::types::Node;
namespace anchor = quarl::runtime::anchor;
namespace commit = quarl::runtime::commit;
using quarl_layout::engine::AvailableSpace;

// A random tree of rows and columns; `wide` widens the first leaf, which moves what follows it.
El random_tree(std::mt19937& rng, int depth, bool& first_leaf, float wide) {
  El e;
  // At depth 0 the range for children is 0 to 0, which ends the recursion with a leaf.
  std::uniform_int_distribution<int> kids(0, depth > 0 ? 3 : 0), size(5, 40), pad(0, 6);
  e.style_mut().set_padding_all(float(pad(rng)));
  if (rng() % 2) e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  const int n = kids(rng);
  if (n == 0) {
    // The width is drawn whether or not wide is added, so the same seed yields the same tree for
    // any value of wide. Drawing it in its own statement also fixes its order before the height,
    // which function arguments would not.
    const float w = float(size(rng)) + (first_leaf ? wide : 0.0f);
    first_leaf = false;
    return std::move(e).size(w, float(size(rng)));
  }
  // first_leaf is passed on by reference, so only the first leaf met in the whole depth-first walk
  // is widened, not one in each branch.
  for (int i = 0; i < n; ++i) e = std::move(e).child(random_tree(rng, depth - 1, first_leaf, wide));
  return e;
}

// Runs the two steps in the order they depend on each other: compute_layout fills the slots
// starting from the root's, then place turns those results into frames in the window.
void lay_out(quarl_test::CommitDriver& d, quarl::text::TextSystem& text) {
  // The id state is new on each call, so what one layout can pass on to the next is kept in the
  // driver, whose store holds the earlier results.
  commit::PathIds ids;
  std::uint64_t next = 1;
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> index;
  quarl::runtime::text_layout::compute_layout(
      d.store, d.nodes.front().layout_slot,
      {AvailableSpace::definite(800), AvailableSpace::definite(600)}, d.nodes, text, 2);
  commit::place(d.nodes, {.store = &d.store,
                          .ids = &ids,
                          .next_id = &next,
                          .index_of_id = &index,
                          .viewport_width = 800,
                          .viewport_height = 600});
}

// The same driver lays out a tree three times with only one leaf changed, so the later rounds can
// reuse results in its store. A fresh driver has nothing to reuse, and its frames must be equal; a
// stale cached place would show as a difference.
TEST(CommitPlace, FramesAreParentOriginPlusSlotLocationAfterCacheHits) {
  quarl::text::TextSystem text{{}, {"Inter", "monospace"}};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    quarl_test::CommitDriver d;
    for (float wide : {0.0f, 30.0f, 7.5f}) {
      // Seeded again for each width, so the three trees differ only in their first leaf.
      std::mt19937 rng(seed);
      bool first = true;
      d.commit([&] { return random_tree(rng, 4, first, wide); });
      lay_out(d, text);
      // The same tree laid out in a fresh store gives the same frames.
      quarl_test::CommitDriver fresh;
      std::mt19937 again(seed);
      bool first_again = true;
      fresh.commit([&] { return random_tree(again, 4, first_again, wide); });
      lay_out(fresh, text);
      ASSERT_EQ(d.nodes.size(), fresh.nodes.size());
      for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        const Node& n = d.nodes[i];
        // In computed, entries 4 and 5 are the place relative to the parent, and 6 and 7 are the
        // width and height.
        const float* c = d.store.slot(n.layout_slot).computed;
        // The parent's frame is already in window coordinates, so adding one offset is enough. The
        // root has no parent and starts from 0.
        const float ox = n.parent ? d.nodes[*n.parent].rect.x : 0.0f;
        const float oy = n.parent ? d.nodes[*n.parent].rect.y : 0.0f;
        EXPECT_EQ(n.rect.x, ox + c[4]) << seed << " " << wide << " " << i;
        EXPECT_EQ(n.rect.y, oy + c[5]) << seed << " " << wide << " " << i;
        // layout_box keeps the place relative to the parent, unlike rect.
        EXPECT_EQ(n.layout_box, (quarl_motion::value::Rect{c[4], c[5], c[6], c[7]}));
        EXPECT_EQ(n.rect, fresh.nodes[i].rect) << seed << " " << wide << " " << i;
      }
    }
  }
}

// Nodes are numbered in tree order: root 0, button 1, pop 2, late 3 and after 4. An anchor is
// looked up among the nodes already placed, so the button is found and "after" is not.
TEST(CommitPlace, AnchoredNodesGoNextToTheirAnchor) {
  quarl::text::TextSystem text{{}, {"Inter", "monospace"}};
  quarl_test::CommitDriver d;
  d.commit([] {
    El pop = El().size(50, 20);
    pop.anchor_mut() = Anchor{.key = "button", .gap = 4, .side = Side::Below};
    El late = El().size(10, 10);
    late.anchor_mut() = Anchor{.key = "after"};
    return El()
        .padding(10)
        .child(El().key("button").size(100, 30))
        .child(std::move(pop))
        .child(std::move(late))
        .child(El().key("after").size(5, 5));
  });
  lay_out(d, text);
  const Node& button = d.nodes[1];
  const Node& pop = d.nodes[2];
  EXPECT_EQ(pop.rect.x, button.rect.x);
  // 30 is the height of the button and 4 the gap.
  EXPECT_EQ(pop.rect.y, button.rect.y + 30 + 4);
  // Anchoring moves rect, so layout_box has to follow and still give the offset from the parent.
  EXPECT_EQ(pop.layout_box.x, pop.rect.x - d.nodes[0].rect.x);
  EXPECT_EQ(pop.layout_box.y, pop.rect.y - d.nodes[0].rect.y);
  // An anchor later in node order is not found: the layout's place stays.
  const float* c = d.store.slot(d.nodes[3].layout_slot).computed;
  // Compares a place relative to the root with a frame in the window, which works because the root
  // lies at x = 0.
  EXPECT_EQ(d.nodes[3].rect.x, c[4]);
}

// Covers the choice of side first, then the alignment along that side, then clamping and rounding.
// The results show a margin of 8 to the window's edges, so the usable area is 8 to 392 across and
// 8 to 292 down.
TEST(CommitPlace, AnchorPositionTable) {
  struct Case {
    const char* name;
    Side side;
    Align align;
    // The anchor's left, top, right and bottom edges, not a place and a size.
    anchor::Corners rect;
    // w and h belong to the element being placed, and gap is its distance from the anchor.
    float w, h, gap;
    bool round;
    std::array<float, 2> at;
  };
  // "below flips above" ends at 260 + 4 + 40 = 304, past 292, so it moves to 240 - 4 - 40 = 196.
  // When above is short as well, the element stays at 50 + 4 = 54 and runs off the bottom.
  const float W = 400, H = 300;
  // "right flips left" would end at 380 + 2 + 60 = 442, so it goes to 350 - 2 - 60 = 288. "start
  // switches to end" would reach 430, so it lines up with the right edge at 390 - 60 = 330.
  // "centre never flips" starts at 10 - 30 = -20 and is clamped to 8. An element 500 wide fits
  // neither way and also starts at 8.
  const Case cases[] = {
      {"below", Side::Below, Align::Start, {100, 100, 150, 120}, 60, 40, 4, false, {100, 124}},
      {"below flips above",
       Side::Below,
       Align::Start,
       {100, 240, 150, 260},
       60,
       40,
       4,
       false,
       {100, 196}},
      {"below stays when above is short",
       Side::Below,
       Align::Start,
       {100, 30, 150, 50},
       60,
       280,
       4,
       false,
       {100, 54}},
      {"above", Side::Above, Align::Start, {100, 100, 150, 120}, 60, 40, 4, false, {100, 56}},
      {"above flips below only when it fits",
       Side::Above,
       Align::Start,
       {100, 20, 150, 40},
       60,
       40,
       4,
       false,
       {100, 44}},
      {"above stays raised to the margin",
       Side::Above,
       Align::Start,
       {100, 20, 150, 40},
       60,
       270,
       4,
       false,
       {100, 8}},
      {"right flips left",
       Side::Right,
       Align::Start,
       {350, 100, 380, 120},
       60,
       20,
       2,
       false,
       {288, 100}},
      {"left", Side::Left, Align::End, {200, 100, 250, 120}, 60, 30, 0, false, {140, 90}},
      {"centre never flips, only clamps",
       Side::Below,
       Align::Center,
       {0, 100, 20, 120},
       60,
       10,
       0,
       false,
       {8, 120}},
      {"end switches to start",
       Side::Below,
       Align::End,
       {10, 100, 30, 120},
       60,
       10,
       0,
       false,
       {10, 120}},
      {"start switches to end",
       Side::Below,
       Align::Start,
       {370, 100, 390, 120},
       60,
       10,
       0,
       false,
       {330, 120}},
      {"wider than the window",
       Side::Below,
       Align::Start,
       {100, 100, 120, 120},
       500,
       10,
       0,
       false,
       {8, 120}},
      {"round up",
       Side::Below,
       Align::Start,
       {100.5f, 100, 120, 120.25f},
       10,
       10,
       0,
       true,
       {101, 120}},
      {"round down",
       Side::Below,
       Align::Start,
       {100.49f, 100, 120, 120},
       10,
       10,
       0,
       true,
       {100, 120}},
  };
  for (const Case& c : cases) {
    const Anchor a{.key = "k", .gap = c.gap, .round = c.round, .align = c.align, .side = c.side};
    EXPECT_EQ(anchor::anchor_position(a, c.rect, c.w, c.h, W, H), c.at) << c.name;
  }
}

TEST(CommitPlace, InheritedZoomAndZoomedRect) {
  // Built by hand, without a layout: node 0 zooms by 2, node 1 is the anchor inside it, and nodes
  // 2 and 3 are anchored to node 1.
  std::vector<Node> nodes(4);
  nodes[0].zoom.first = 2;
  nodes[0].rect = {0, 0, 100, 100};
  nodes[1].parent = 0;
  nodes[1].key = "a";
  nodes[1].rect = {10, 10, 20, 20};
  nodes[2].parent = 0;
  nodes[2].cold.make_mut().anchor = Anchor{.key = "a"};
  nodes[3].parent = 0;
  nodes[3].cold.make_mut().anchor = Anchor{.key = "a", .unzoomed = true};
  // The zoom comes from what surrounds the anchor. The checks below show the three ways to be left
  // out, each giving 1.
  EXPECT_EQ(anchor::inherited_zoom(nodes, 2), 2.0f);
  EXPECT_EQ(anchor::inherited_zoom(nodes, 3), 1.0f);  // unzoomed
  nodes[2].zoom.first = 1.5f;
  EXPECT_EQ(anchor::inherited_zoom(nodes, 2), 1.0f);  // a zoom of its own
  EXPECT_EQ(anchor::inherited_zoom(nodes, 1), 1.0f);  // not anchored
  // The root zooms 2 about its centre (50, 50).
  const anchor::Corners r = anchor::zoomed_rect(nodes, {}, 1, {10, 10, 30, 30}, 400, 300);
  // A zoom about 50 keeps the centre and doubles the distance from it: 10 goes to 50 + 2 * (10 -
  // 50) = -30, and 30 goes to 50 + 2 * (30 - 50) = 10.
  EXPECT_EQ(r, (anchor::Corners{-30, -30, 10, 10}));
  // The gap grows with its surroundings, 4 * 2 = 8, so it looks the same beside the zoomed anchor.
  EXPECT_EQ(anchor::zoomed_gap(Anchor{.key = "", .gap = 4}, 2).gap, 8.0f);
}

// Where scrolling, sticking and anchoring put nodes, from layout alone: a header stuck to the top
// of a scrolled column, a pop-over anchored below it and the pop-over's child, a footer stuck to
// the bottom, and a column stuck to the left of a horizontal scroller.
TEST(CommitPlace, AnchoredTargetsFollowScrollsStickersAndAnchors) {
  using quarl::el::sticky::Sticky;
  using quarl::el::sticky::StickyEdge;
  using quarl::runtime::types::ScrollViewport;
  std::vector<Node> nodes(7);
  // Scroll offsets are looked up by id, so the two scrollers need ids that differ.
  for (std::uint32_t i = 0; i < nodes.size(); ++i) nodes[i].id.value = i + 1;
  nodes[0].rect = {0, 0, 200, 300};
  nodes[0].cold.make_mut().scroll = ScrollViewport::Free;
  nodes[1].parent = 0;
  nodes[1].key = "h";
  nodes[1].rect = {0, 50, 200, 20};
  nodes[1].cold.make_mut().sticky.emplace(Sticky{});
  nodes[2].parent = 0;
  nodes[2].rect = {0, 70, 60, 40};
  nodes[2].cold.make_mut().anchor = Anchor{.key = "h", .gap = 4, .side = Side::Below};
  nodes[3].parent = 2;
  nodes[3].rect = {5, 75, 10, 10};
  nodes[4].parent = 0;
  nodes[4].rect = {0, 500, 200, 20};
  nodes[4].cold.make_mut().sticky.emplace(Sticky{.offset = 6, .edge = StickyEdge::Bottom});
  nodes[5].rect = {0, 0, 200, 100};
  nodes[5].cold.make_mut().scroll = ScrollViewport::Free;
  nodes[5].cold.make_mut().scroll_x_kind = quarl::runtime::types::ScrollXKind::SoleChild;
  nodes[6].parent = 5;
  nodes[6].rect = {30, 0, 40, 100};
  nodes[6].cold.make_mut().sticky.emplace(Sticky{.offset = 10, .edge = StickyEdge::Left});
  anchor::Scrolls scrolls;
  // Scrolled by 100, the header would be at 50 - 100 = -50 and the footer at 500 - 100 = 400. Both
  // are outside the 300 high viewport, so both must stick.
  scrolls[nodes[0].id.value].offset_y = 100;
  // The column would be at 30 - 50 = -20, left of its sticking place at 10.
  scrolls[nodes[5].id.value].offset_x = 50;
  const auto at = [&](std::uint32_t i) {
    return quarl::runtime::sticky::anchored_target(nodes, scrolls, i, 400, 300);
  };
  EXPECT_EQ(at(1), (anchor::Corners{0, 0, 200, 20}));     // stuck at the top
  // The top is the stuck header's bottom edge plus the gap, 20 + 4 = 24. The left edge is moved
  // from 0 to the margin of 8.
  EXPECT_EQ(at(2), (anchor::Corners{8, 24, 68, 64}));     // below the stuck header
  // Laid out 5 right of and 5 below the pop-over's corner, and it keeps that distance: 8 + 5 = 13
  // and 24 + 5 = 29.
  EXPECT_EQ(at(3), (anchor::Corners{13, 29, 23, 39}));    // with its pop-over
  // The viewport's bottom less the offset and the height: 300 - 6 - 20 = 274.
  EXPECT_EQ(at(4), (anchor::Corners{0, 274, 200, 294}));  // 6 above the bottom
  EXPECT_EQ(at(6), (anchor::Corners{10, 0, 50, 100}));    // 10 from the left
  EXPECT_EQ(quarl::runtime::sticky::target_shift(nodes, scrolls, 1, 0, false), 100.0f);
  // Scrolled back to the top the header rests where it was laid out, and the pop-over with it.
  scrolls[nodes[0].id.value].offset_y = 0;
  EXPECT_EQ(at(1), (anchor::Corners{0, 50, 200, 70}));
  // The header now ends at 70, so the pop-over starts at 70 + 4 = 74.
  EXPECT_EQ(at(2), (anchor::Corners{8, 74, 68, 114}));
  // A missing anchor leaves the anchored element where it was laid out: it escapes the scroll.
  nodes[1].key = "other";
  scrolls[nodes[0].id.value].offset_y = 100;
  // The top stays at 70 although the scroller has moved by 100, and the left edge stays at 0
  // without the margin of 8.
  EXPECT_EQ(at(2), (anchor::Corners{0, 70, 60, 110}));
}

// A pop-up that fits on neither side of its anchor is shrunk to the larger side's room, less half
// a point, floored, over the zoom it inherits from its anchor's pinch-zoomed surroundings.
TEST(CommitPlace, FittedPopUpsGetTheLargerSidesRoomOverTheirZoom) {
  // At zoom 1 the anchor spans 140 to 160, leaving 300 - 160 - 8 = 132 below and 140 - 8 = 132
  // above; less a half and floored that is 131. At zoom 2 about the centre 150 it spans 130 to
  // 170, leaving 122, which gives 121, and 121 / 2 = 60.5. The floor comes before the division, or
  // the result would be 60.75 or a whole number.
  struct Case {
    float zoom;
    float height;
  };
  for (const Case c : {Case{1, 131}, Case{2, 60.5f}}) {
    SCOPED_TRACE(c.zoom);
    quarl_test::Headless h(
        [c](const quarl::runtime::ViewContext&) {
          El frame = El().key("zoomed").size(400, 300);
          frame.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
          frame.extras_mut().unit_pair = {c.zoom, 1};
          // Puts the anchor in the middle of the 300 high frame, 140 from both edges, so both
          // sides have equal room.
          El spacer = El().size(100, 140);
          frame = std::move(frame).child(std::move(spacer)).child(El().key("b").size(100, 20));
          // 500 is taller than the window, so the pop-up can't fit on either side and has to be
          // shrunk.
          El pop = El().key("pop").size(100, 500);
          pop.anchor_mut() = Anchor{.key = "b", .fit = true, .side = Side::Below};
          El root;
          root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
          // The pop-up is a sibling of the zoomed frame, not a child, so its zoom can only come
          // through its anchor. It is added after the frame because an anchor must come earlier in
          // node order.
          return std::move(root).child(std::move(frame)).child(std::move(pop));
        },
        400, 300);
    h.commit(true);
    const Node& b = quarl_test::drive::nodes(h.rt)[*quarl_test::drive::node(h.rt, "b")];
    // The worked heights depend on this place. It is the same for both zooms because the zoom does
    // not change the layout's own frames.
    ASSERT_EQ(b.rect.y, 140);
    EXPECT_EQ(anchor::inherited_zoom(quarl_test::drive::nodes(h.rt),
                                     *quarl_test::drive::node(h.rt, "pop")),
              c.zoom);
    EXPECT_EQ(quarl_test::drive::nodes(h.rt)[*quarl_test::drive::node(h.rt, "pop")].rect.h,
              c.height);
  }
}

}  // namespace
