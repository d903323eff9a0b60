// The motion gate's region checks over synthetic raster grids: cells that change with no element
// to explain them, joined into regions, and the elements, tooltips and findings that explain them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "motion_gate/check/check.h"
#include "motion_gate/check/regions.h"
#include "motion_gate_builder.h"

namespace motion_gate_regions_test {
namespace {

using motion_gate_builder::Builder;
namespace check = motion_gate_builder::check;
using check::Finding;
using check::Rect;
using check::paint::Paint;
using check::raster::Grid;

using Cell = std::array<std::int16_t, 3>;
// Feeds hand-made pixel grids, one a frame, to the region checks and compares the findings as
// text. Patches of cells change colour at chosen frames, while tracks, tooltips, inputs or earlier
// findings are added to explain the change or fail to. The grids and the tracks are set up
// separately, so a cell can change with no element behind it, which is the case these checks exist
// for. The last two tests cover the search for the topmost element and the full check that merges
// all rules.
constexpr std::uint32_t kCols = 27, kRows = 20;  // 320 x 240 points
constexpr std::size_t kLast = 39;

// Cells hold OKLab in fixed point with 8192 for 1, so a grey is its lightness with both colour
// axes at 0; grey(1) is white.
Cell grey(float l) { return {static_cast<std::int16_t>(l * 8192), 0, 0}; }

// The cells of a block of w x h cells from (col, row).
std::vector<std::size_t> block(std::uint32_t col, std::uint32_t row, std::uint32_t w = 2,
                               std::uint32_t h = 2) {
  // Indices run row by row, so block(2, 2) gives 56, 57, 83 and 84 on a grid 27 cells wide.
  std::vector<std::size_t> out;
  for (std::uint32_t r = row; r < row + h; ++r)
    for (std::uint32_t c = col; c < col + w; ++c) out.push_back(std::size_t{r} * kCols + c);
  return out;
}

// The colour covers the listed cells from the first frame to the last, with both ends counted.
struct Patch {
  std::vector<std::size_t> cells;
  std::size_t from, to;  // frames, inclusive
  Cell colour;
};

// A grid a frame over 0..=kLast, black under the patches, later patches over earlier ones;
// frames that look alike share one grid, as the sampler's do.
void grids(Builder& b, const std::vector<Patch>& patches) {
  // The frame count is set to match the grids pushed below, one for each frame; a case that wants
  // a mismatch makes it afterwards.
  auto& r = b.frames(kLast + 1).recording();
  std::shared_ptr<const Grid> last;
  for (std::size_t f = 0; f <= kLast; ++f) {
    Grid g;
    g.cols = kCols;
    g.rows = kRows;
    g.cells.assign(std::size_t{kCols} * kRows, Cell{});
    // A later patch overwrites an earlier one, which lets a ramp be written as patches that all
    // run to the last frame.
    for (const Patch& p : patches)
      if (p.from <= f && f <= p.to)
        for (const std::size_t c : p.cells) g.cells[c] = p.colour;
    // The comparison is by content, and g is moved from only once it is known to differ.
    if (!last || !(*last == g)) last = std::make_shared<const Grid>(std::move(g));
    r.grids.push_back(last);
  }
}

// Cells of `where` white from frame 20 on.
void white_from_20(Builder& b, const std::vector<std::size_t>& where) {
  grids(b, {{where, 20, kLast, grey(1)}});
}

Paint filled(float l) {
  Paint p;
  p.fill = {l, l, l, 1};
  return p;
}

// The build step may also add findings, which stand for what the element rules reported before the
// region check runs.
struct Case {
  const char* name;
  std::function<void(Builder&, std::vector<Finding>&)> build;
  std::vector<std::string> want;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Builder b;
    std::vector<Finding> so_far;
    c.build(b, so_far);
    EXPECT_EQ(motion_gate_builder::lines(check::regions::regions(b.recording(), {}, so_far)),
              c.want)
        << c.name;
  }
}

// Cells are 12 points wide, so the block of 2 x 2 from cell (2, 2) covers 24 to 48 both ways. With
// no element over it the finding names the window.
const std::string kWindowSnap =
    "snap window (pixels) @20: 4 cells (24×24 pt at 24,24) #000000ff → #ffffffff over frames "
    "19–20";

TEST(MotionGateRegions, CellsNoElementExplains) {
  const auto plain = [](Builder& b, std::vector<Finding>&) { white_from_20(b, block(2, 2)); };
  // The block with an element over it that an earlier rule reported.
  const auto found_over = [&](Builder& b, std::vector<Finding>& f, std::string_view rule,
                              std::size_t frame) {
    // The element lies inside the block but has no paint of its own, so only the finding pushed
    // for it can explain the change.
    plain(b, f);
    b.add("root/hopper").still(0, kLast, {30, 30, 10, 10});
    f.push_back({"root/hopper", "x", rule, frame});
  };
  // A jump explains the cells on its own frame's neighbour but not two frames off, and a flash
  // finding explains nothing even on the same frame.
  run({
      {"a block that snaps", plain, {kWindowSnap}},
      {"a missing grid",
       [&](Builder& b, std::vector<Finding>& f) {
         plain(b, f);
         // One missing grid is enough for no findings at all, although frame 5 is far from the
         // change at 20.
         b.recording().grids[5] = nullptr;
       },
       {}},
      {"a grid list short of the frames",
       [&](Builder& b, std::vector<Finding>& f) {
         plain(b, f);
         // This makes 41 frames against 40 grids.
         b.frames(kLast + 2);
       },
       {}},
      {"a grid of another shape",
       [&](Builder& b, std::vector<Finding>& f) {
         plain(b, f);
         // Grids are const and shared between frames that look alike, so the odd one is a copy and
         // only frame 30 gets it.
         Grid odd = *b.recording().grids[30];
         odd.cols = 1;
         b.recording().grids[30] = std::make_shared<const Grid>(std::move(odd));
       },
       {}},
      {"one cell",
       [](Builder& b, std::vector<Finding>&) { white_from_20(b, block(2, 2, 1, 1)); },
       {}},
      {"a diagonal pair",
       [](Builder& b, std::vector<Finding>&) {
         // The cells touch only at a corner. Regions join across edges, so these stay two single
         // cells, each too small to report.
         white_from_20(b, {block(2, 2, 1, 1)[0], block(3, 3, 1, 1)[0]});
       },
       {}},
      {"an input a frame before",
       [&](Builder& b, std::vector<Finding>& f) { plain(b, f), b.input(19); },
       {}},
      {"an input two frames before",
       [&](Builder& b, std::vector<Finding>& f) { plain(b, f), b.input(18); },
       {kWindowSnap}},
      {"an instant commit",
       [&](Builder& b, std::vector<Finding>& f) { plain(b, f), b.instant(20); },
       {}},
      {"two frames after a load",
       [&](Builder& b, std::vector<Finding>& f) { plain(b, f), b.load(18); },
       {}},
      {"out and back",
       [](Builder& b, std::vector<Finding>&) {
         grids(b, {{block(2, 2, 3, 1), 20, 20, grey(1)}});
       },
       {"flash window (pixels) @20: 3 cells (36×12 pt at 24,24) #000000ff → #ffffffff → "
        "#000000ff over frames 19–22"}},
      {"a tooltip over it",
       [&](Builder& b, std::vector<Finding>& f) {
         plain(b, f);
         // Tips are indexed by frame, so 21 entries are needed to reach the one at 20, the frame
         // of the change.
         b.recording().tips.resize(21);
         b.recording().tips[20] = Rect{44, 44, 20, 20};  // 12 pt beyond: over 32..76
       },
       {}},
      {"a tooltip 13 pt away",
       [&](Builder& b, std::vector<Finding>& f) {
         plain(b, f);
         b.recording().tips.resize(21);
         b.recording().tips[20] = Rect{61, 61, 20, 20};  // from 49: past the block's 48
       },
       {kWindowSnap}},
      {"a jump over it a frame before",
       [&](Builder& b, std::vector<Finding>& f) { found_over(b, f, "jump", 19); },
       {}},
      {"a jump over it two frames before",
       [&](Builder& b, std::vector<Finding>& f) { found_over(b, f, "jump", 18); },
       {kWindowSnap}},
      {"a flash finding over it",
       [&](Builder& b, std::vector<Finding>& f) { found_over(b, f, "flash", 20); },
       {kWindowSnap}},
  });
}

// A button over the block that turns white at 20 (and back at 21 when it blinks).
void button(Builder& b, bool blinks) {
  // Paint ranges include both ends, so without a blink the last one runs from 40 to 39 and covers
  // no frame.
  b.add("root/button")
      .still(0, kLast, {24, 24, 24, 24})
      .paint(0, 19, filled(0))
      .paint(20, blinks ? 20 : kLast, filled(1))
      .paint(blinks ? 21 : kLast + 1, kLast, filled(0));
}

TEST(MotionGateRegions, ElementsThatExplainTheirCells) {
  // The block's lightness in two ramps of four steps with a rest of two frames between.
  std::vector<Patch> twice{{block(2, 2), 0, kLast, grey(0.5f)}};
  // Steps 1 to 4 start at frames 20 to 23 and steps 5 to 8 at frames 26 to 29, taking the
  // lightness from 0.5 to 0.7 and then to 0.9.
  for (std::size_t k = 1; k <= 8; ++k)
    twice.push_back({block(2, 2), (k <= 4 ? 19 : 21) + k, kLast, grey(0.5f + 0.05f * k)});
  // Two cells of column `col` snap beside an element sliding down 2 pt a frame at `x`.
  const auto mover = [](Builder& b, std::uint32_t col, float x) {
    // The cells span y 48 to 72 and the mover spans 50 to 74 at frame 20, so the two are level
    // when the cells change and only the distance in x decides.
    white_from_20(b, block(col, 4, 1, 2));
    auto t = b.add("root/mover");
    for (std::size_t f = 0; f <= kLast; ++f) t.at(f, {x, 10 + 2 * static_cast<float>(f), 24, 24});
  };
  // The middle colour, aeaeae, is lightness 0.75, which the block takes at frame 26, the first
  // step of the second ramp.
  const std::string kTwice =
      "changes-twice root/button (pixels) @26: 4 cells (24×24 pt at 24,24) #636363ff → "
      "#aeaeaeff → #dededeff over frames 19–29";
  run({
      {"a button's own change",
       [](Builder& b, std::vector<Finding>&) {
         white_from_20(b, block(2, 2));
         button(b, false);
       },
       {}},
      {"a button's own blink",
       [](Builder& b, std::vector<Finding>&) {
         // The button's paint changes at both 20 and 21, just as the cells do, yet the blink is
         // still reported, now under the button's name. Its change for good in the case before is
         // excused.
         grids(b, {{block(2, 2), 20, 20, grey(1)}});
         button(b, true);
       },
       {"flash root/button (pixels) @20: 4 cells (24×24 pt at 24,24) #000000ff → #ffffffff → "
        "#000000ff over frames 19–22"}},
      {"a change in two goes",
       [&](Builder& b, std::vector<Finding>&) {
         grids(b, twice);
         // The button's paint stays the same throughout, so it gives the region its name but
         // doesn't explain the change.
         b.add("root/button").still(0, kLast, {24, 24, 24, 24}).paint(0, kLast, filled(0.5f));
       },
       {kTwice}},
      {"a change in two goes across an input",
       [&](Builder& b, std::vector<Finding>&) {
         grids(b, twice);
         // Frame 22 falls inside the first ramp.
         b.input(22);
       },
       {}},
      {"a button's own change in two goes",
       [&](Builder& b, std::vector<Finding>&) {
         grids(b, twice);
         auto t = b.add("root/button").still(0, kLast, {24, 24, 24, 24});
         // The paint steps on the same frames as the cells: f - 19 gives 1 to 4 over frames 20 to
         // 23, 4 holds for 24 and 25, and f - 21 gives 5 to 8 from frame 26, where the minimum
         // stops it.
         for (std::size_t f = 0; f <= kLast; ++f)
           t.paint(f,
                   filled(0.5f + 0.05f * static_cast<float>(std::min<std::size_t>(f < 20   ? 0
                                                                                  : f < 24 ? f - 19
                                                                                  : f < 26 ? 4
                                                                                           : f - 21,
                                                                                  8))));
       },
       {}},
      {"a smooth mover 12 pt away",
       [&](Builder& b, std::vector<Finding>&) { mover(b, 3, 48); },  // cells at x 36..48
       {}},
      {"a smooth mover 13 pt away",
       [&](Builder& b, std::vector<Finding>&) { mover(b, 2, 49); },  // cells at x 24..36
       {"snap window (pixels) @20: 2 cells (12×24 pt at 24,48) #000000ff → #ffffffff over "
        "frames 19–20"}},
  });
}

TEST(MotionGateRegions, TheTopPainterAndItsChanges) {
  Builder b;
  b.add("root").still(0, 2, {0, 0, 320, 240}).paint(0, 2, filled(0.1f));
  auto card = b.add("root/card").still(0, 2, {20, 20, 40, 40}).paint(0, 2, filled(0.5f));
  b.add("root/ghost").still(0, 2, {20, 20, 40, 40}, 0.01f).paint(0, 2, filled(1));
  // The reference follows the recording, so paints set further down are seen by the later checks.
  const auto& tracks = b.recording().tracks;
  // The card's centre is inside, edges closed; the faded ghost never counts.
  EXPECT_EQ(check::regions::top(tracks, 1, {30, 30, 10, 10}), 1u);
  // This rect's centre is (60, 60), exactly the card's far corner, and it still counts as inside.
  EXPECT_EQ(check::regions::top(tracks, 1, {50, 50, 20, 20}), 1u);
  // Only the root covers this place.
  EXPECT_EQ(check::regions::top(tracks, 1, {200, 200, 10, 10}), 0u);
  // The tracks hold frames 0 to 2, so at frame 5 there is nothing to find.
  EXPECT_EQ(check::regions::top(tracks, 5, {30, 30, 10, 10}), std::nullopt);
  // Equal places in paint order: the later track.
  Paint high = filled(0.5f);
  // Root and card both get place 3, so only their order in the track list can decide.
  high.z_order = 3;
  b.get(0).paint(1, high);
  card.paint(1, high);
  EXPECT_EQ(check::regions::top(tracks, 1, {30, 30, 10, 10}), 1u);

  // Each call compares a frame with the one before it, and frame 0 has none.
  EXPECT_FALSE(check::regions::painted_differs(tracks[1], 0));
  EXPECT_TRUE(check::regions::painted_differs(tracks[1], 1)) << "its place in paint order";
  Paint nan = filled(0.5f);
  // The same NaN is set on frames 1 and 2. NaN is unequal even to itself, so the pair must count
  // as a difference.
  nan.radius = std::numeric_limits<float>::quiet_NaN();
  card.paint(1, nan).paint(2, nan);
  EXPECT_TRUE(check::regions::painted_differs(tracks[1], 2)) << "NaN is no value";
  card.paint(1, filled(0.5f)).paint(2, filled(0.5f));
  EXPECT_FALSE(check::regions::painted_differs(tracks[1], 2));
  Paint mixed = filled(0.5f);
  // The fill stays equal; only the blend amount and the marks differ from frame 1.
  mixed.fill_mix = 0.5f;
  mixed.inherited_flags = 0x40;
  card.paint(2, mixed);
  EXPECT_FALSE(check::regions::painted_differs(tracks[1], 2)) << "blends and marks show nothing";
}

// The driver: region findings join the element rules' in frame and rule order, after an
// element's declared motion took its own finding back.
TEST(MotionGateRegions, TheDriverJoinsThem) {
  // Without the mark the hopper's move at frame 20 is reported; with 0x10 it counts as declared
  // and its finding goes.
  for (const std::uint16_t flags : {0, 0x10}) {
    Builder b;
    // The block lies at 24 to 48 and the hopper at y 100 to 140, too far apart for the jump to
    // explain the cells, so the window's finding stays in both runs.
    white_from_20(b, block(2, 2));
    Paint p = filled(0.5f);
    p.inherited_flags = flags;
    b.add("root/hopper")
        .still(0, 19, {16, 100, 40, 40})
        .still(20, kLast, {56, 100, 40, 40})
        .paint(0, kLast, p);
    std::vector<std::string> want = {kWindowSnap};
    if (flags == 0)
      want.insert(want.begin(), "jump root/hopper @20: x 16.0 → 56.0 (+40.0 pt) in one frame");
    EXPECT_EQ(motion_gate_builder::lines(check::check(b.recording())), want) << flags;
  }
}

}  // namespace
}  // namespace motion_gate_regions_test
