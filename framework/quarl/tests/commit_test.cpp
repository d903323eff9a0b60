// The commit pass end to end through a headless runtime: which pass runs, how often the view is
// called, what a relayout yields, discards, duplicate keys, the budget line and the playground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/tx.h"
#include "pixels/pixels.h"
#include "platform/scroll_bars.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/drive.h"
#include "runtime/state/types.h"
#include "shape/shape.h"
#include "theme/theme.h"
#include "titlebar/frame_mode.h"
#include "tooling/commit_why.h"
#include "tooling/perf_warn.h"

namespace {

using quarl::el::El;
using quarl::el::anchor::Anchor;
using quarl::el::anchor::Side;
using quarl::runtime::ViewContext;
using quarl::runtime::types::Node;
using quarl_test::Headless;
namespace drive = quarl_test::drive;

El column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// Rows whose widths and wrapped texts follow the window's width.
El rows(int count) {
  El root = column();
  for (int i = 0; i < count; ++i) {
    El row = El().key("row" + std::to_string(i)).w_full().padding(4);
    row = std::move(row).child(
        quarl::el::text("Some words that wrap across a few lines " + std::to_string(i)).wrap());
    row = std::move(row).child(El().grow(1).h(10));
    root = std::move(root).child(std::move(row));
  }
  return root;
}

// A list state whose empty window falls short of its scrolled viewport: a relayout gives up.
void short_window_list(Headless& h) { drive::short_virtual_window(h.rt, "#0/list", "#0"); }

// Two runtimes show the same view. `fast` takes the resize on its own and must not call the view;
// `full` is given the same size and committed with commit(true) as the reference. The two node
// lists are then compared index by index.
TEST(CommitRelayout, AResizeRelaysOutWithoutTheViewAsAFullPassWould) {
  Headless fast([](const ViewContext&) { return rows(6); }, 400, 300);
  Headless full([](const ViewContext&) { return rows(6); }, 400, 300);
  fast.commit(true);
  full.commit(true);
  // The sizes follow one another in the same runtimes, so each relayout starts from the result of
  // the one before: 400 wide shrinks to 260, grows to 640, then shrinks to 120. Texts have to both
  // gain and lose lines.
  for (auto [w, h] : {std::pair{260.0f, 300.0f}, {640.0f, 200.0f}, {120.0f, 500.0f}}) {
    const std::uint64_t views = fast.views();
    fast.resize(w, h);
    EXPECT_EQ(fast.views(), views) << w;
    drive::window(full.rt, {.viewport = {{w, h}}});
    drive::ask_relayout(full.rt);
    full.commit(true);
    // The loop below indexes both lists with `fast`'s count, so a mismatch must end the test here
    // rather than read past the end of the other list.
    ASSERT_EQ(drive::nodes(fast.rt).size(), drive::nodes(full.rt).size());
    for (std::size_t i = 0; i < drive::nodes(fast.rt).size(); ++i) {
      const Node& a = drive::nodes(fast.rt)[i];
      const Node& b = drive::nodes(full.rt)[i];
      EXPECT_EQ(a.path, b.path);
      EXPECT_EQ(a.id.value, b.id.value);
      EXPECT_EQ(a.rect, b.rect) << w << " " << a.path;
      // Once this holds, checking `a` alone is enough to know that both nodes have a text layout
      // to measure.
      ASSERT_EQ(bool(a.text_layout), bool(b.text_layout)) << a.path;
      if (a.text_layout) {
        EXPECT_EQ(drive::text_width(a), drive::text_width(b)) << a.path;
        EXPECT_EQ(drive::line_count(a), drive::line_count(b));
      }
    }
    // The resize must also use up its request; one left standing would lay the window out again on
    // the next frame.
    EXPECT_FALSE(drive::needs_relayout(fast.rt));
  }
}

// Each case starts from a committed 400 by 300 window and narrows it to 300 under a condition that
// rules a relayout out. The count must rise by exactly one: zero would mean stale elements were
// laid out, two would mean the fallback ran the view again.
TEST(CommitRelayout, EachRefusalAndGiveUpCallsTheViewOnce) {
  // Only the width is set, so the height is the automatic side. The pixel buffer has four bytes
  // for each of the 4 by 2 pixels, 32 in all.
  auto image = [] {
    El e = El().w(50);
    quarl::pixels::Pixels px;
    px.set(4, 2, std::vector<std::uint8_t>(4 * 2 * 4));
    e.paint_mut().visual.make_mut().image = px;
    return e;
  };
  auto fitted = [] {
    El e = El().size(40, 40);
    e.fit_room_mut() = 1.5f;
    return e;
  };
  // The anchor names "row0", a key that rows(2) supplies, so the pop-up has something to attach to
  // in this tree.
  auto popup = [] {
    El e = El().size(40, 40);
    e.anchor_mut() = Anchor{.key = "row0", .fit = true};
    return e;
  };
  struct Case {
    const char* name;
    std::function<El()> extra;                     // an element the tree gains, or none
    std::function<void(Headless&)> before_resize;  // what the frame changed besides the size
  };
  const std::vector<Case> cases = {
      {"image with one automatic side", image, {}},
      {"fitted element", fitted, {}},
      {"keep-inside pop-up", popup, {}},
      {"scale change", {}, [](Headless& h) { drive::window(h.rt, {.scale = 3}); }},
      {"moved reads", {}, [](Headless& h) { drive::reads_moved(h.rt); }},
      {"instant request", {}, [](Headless& h) { h.tx.instant = true; }},
      {"virtual list gives up", {}, short_window_list},
  };
  for (const Case& c : cases) {
    Headless h(
        [extra = c.extra](const ViewContext&) {
          El root = rows(2);
          // Cases without an extra element leave the function empty, and calling an empty
          // std::function throws, so it is tested first. The same goes for before_resize.
          if (extra) root = std::move(root).child(extra());
          return root;
        },
        400, 300);
    h.commit(true);
    if (c.before_resize) c.before_resize(h);
    // The count is read after before_resize has run, so the difference covers the resize alone.
    const std::uint64_t views = h.views();
    h.resize(300, 300);
    EXPECT_EQ(h.views(), views + 1) << c.name;
    // The root's width shows that the full pass also applied the new size; the view count alone
    // would not.
    EXPECT_EQ(drive::nodes(h.rt).front().rect.w, 300) << c.name;
  }
  // The very first commit, asked as a relayout, is a full pass.
  Headless first([](const ViewContext&) { return rows(2); }, 400, 300);
  // The keys are declared steady and a relayout is asked for, yet no earlier pass has left nodes
  // to lay out again, so the view still has to run.
  drive::keys_steady(first.rt, true);
  drive::ask_relayout(first.rt);
  drive::commit(first.rt, first.tx);
  EXPECT_EQ(first.views(), 1u);
}

// The anchor spans near to far along one axis of a window of length extent. A limit comes back
// only when the pop-up fits on neither side; an empty optional means its own size can stand.
TEST(CommitSolve, KeepInsideLimits) {
  struct Case {
    const char* name;
    float near, far, gap, size, zoom, extent;
    std::optional<float> limit;
  };
  const float nan = std::nanf("");
  // In the first case the space after the anchor is 600 - 270 - 4 = 326 and the space before is
  // 250 - 4 = 246. A size of 318 still fits after, while 400 fits nowhere and is limited to 317.
  // The limit is in units before zoom, so zoom 2 gives 317 / 2 = 158.5 and zoom 0, taken as 0.001,
  // gives 317000. A NaN space before is passed over and the space after decides; with no space on
  // either side the limit stops at 0 instead of going negative.
  const Case cases[] = {
      {"fits neither side", 250, 270, 4, 400, 1, 600, 317},
      {"fits after", 250, 270, 4, 318, 1, 600, std::nullopt},
      {"fits only before", 500, 520, 4, 300, 1, 600, std::nullopt},
      {"zoom 2 halves the limit", 250, 270, 4, 400, 2, 600, 158.5f},
      {"zoom 0 counts as 0.001", 250, 270, 4, 400000, 0, 600, 317000},
      {"no room at all", 0, 600, 0, 10, 1, 600, 0},
      {"NaN space before", nan, 270, 4, 400, 1, 600, 317},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drive::keep_inside_limit(c.near, c.far, c.gap, c.size, c.zoom, c.extent), c.limit)
        << c.name;
  }
}

// The anchor covers 250 to 270 vertically with a gap of 4, the numbers of the first
// KeepInsideLimits case when the window is 600 high. The nodes come out as root, anchor, pop-up,
// so the pop-up is node 2.
El popup_screen(float popup_height) {
  El pop = El().absolute(0, 0).size(100, popup_height);
  pop.anchor_mut() = Anchor{.key = "anchor", .gap = 4, .fit = true, .side = Side::Below};
  return El().child(El().key("anchor").absolute(0, 250).size(100, 20)).child(std::move(pop));
}

TEST(CommitSolve, APopUpThatFitsNeitherSideIsLimitedWithOneMoreRun) {
  // At 400 the pop-up exceeds the room below, so one run finds that out and a second applies the
  // 317 limit. At 300 it fits under 318 and the first run stands.
  for (auto [height, runs, shown] : {std::tuple{400.0f, 2u, 317.0f}, {300.0f, 1u, 300.0f}}) {
    Headless h([height](const ViewContext&) { return popup_screen(height); }, 800, 600);
    // The counter keeps adding up over a runtime's life, so the test compares the difference
    // across the commit.
    const std::uint64_t before = drive::layout_runs(h.rt);
    h.commit(true);
    EXPECT_EQ(drive::layout_runs(h.rt) - before, runs) << height;
    const Node& pop = drive::nodes(h.rt)[2];
    EXPECT_EQ(pop.rect.h, shown);
    EXPECT_EQ(pop.rect.y, 274);  // below the anchor and its gap
  }
}

// The commits are interleaved with checks of both counters: a total shared between runtimes would
// show up in `b` after `a` commits, or in `a` after `b` does.
TEST(CommitSolve, TwoWindowsCountTheirOwnLayoutRuns) {
  Headless a([](const ViewContext&) { return popup_screen(400); }, 800, 600);
  Headless b([](const ViewContext&) { return popup_screen(300); }, 800, 600);
  a.commit(true);
  EXPECT_EQ(drive::layout_runs(a.rt), 2u);
  EXPECT_EQ(drive::layout_runs(b.rt), 0u);
  b.commit(true);
  EXPECT_EQ(drive::layout_runs(a.rt), 2u);
  EXPECT_EQ(drive::layout_runs(b.rt), 1u);
}

TEST(CommitSolve, AWindowFittingItsContentGetsItsContentsHeight) {
  // The column stacks 123 and 7, so the content is 130 high, well short of the 300 viewport. A
  // root that took the viewport's height would be told apart at once.
  Headless h([](const ViewContext&) { return column().child(El().h(123)).child(El().h(7)); }, 400,
             300);
  drive::window(h.rt, {.fits_content = true});
  h.commit(true);
  EXPECT_EQ(drive::nodes(h.rt).front().rect.h, 130);
  h.resize(200, 300);  // the relayout keeps the root's height automatic
  EXPECT_EQ(drive::nodes(h.rt).front().rect.h, 130);
  EXPECT_EQ(drive::nodes(h.rt).front().rect.w, 200);
}

// The view count is used to see how many measuring passes a commit took. A pass that changes the
// focus or moves the caret needs another, because the view was built with the old values; the
// count must then settle instead of growing on each commit.
TEST(CommitRemeasure, FocusAndCaretMeasureOnceMoreEachNeverAThirdTime) {
  // Static storage lets the on_edit lambda, which has no captures, return a reference to it.
  static quarl::edit::TextEdit edit;
  // Set before the first commit so that the field itself claims the focus; no request is made for
  // it.
  edit.focused = true;
  float top = 0;
  Headless h(
      [&top](const ViewContext&) {
        return column()
            .child(El().h(top))
            .child(El().key("b").size(20, 20))
            .child(quarl::el::text_input(edit, quarl::tok::Font{})
                       .key("field")
                       .on_edit([](Headless::State&) -> quarl::edit::TextEdit& { return edit; }));
      },
      400, 300);
  h.commit(true);
  EXPECT_EQ(h.views(), 3u);  // the edit claimed the focus, then the caret appeared
  EXPECT_EQ(drive::focus(h.rt), "#0/field");
  h.commit();
  EXPECT_EQ(h.views(), 4u);  // nothing moved
  // The spacer above the field grows by 30, pushing the field and its caret down in the same
  // commit that moves the focus. Both changes must be settled by a single extra pass, taking the
  // count from 4 to 6.
  top = 30;
  drive::ask_focus(h.rt, "#0/b");
  h.commit(true);
  EXPECT_EQ(h.views(), 6u);  // focus changed, and the field's caret went with it
  EXPECT_EQ(drive::focus(h.rt), "#0/b");
  h.commit(true);
  // One more view for one more commit shows that nothing was left pending.
  EXPECT_EQ(h.views(), 7u);
}

// A value copy of what a discarded pass must leave alone: each node's path, id, rectangles and
// input flag, and its frame in the scene. Text layouts are held as bare addresses, compared for
// identity and not owned, so a layout rebuilt with equal content at another address counts as a
// change.
struct CommitSnapshot {
  std::vector<std::tuple<std::string, std::uint64_t, quarl_motion::value::Rect,
                         quarl_motion::value::Rect, bool, const void*>>
      nodes;
  std::vector<std::optional<quarl_motion::value::Rect>> frames;
  // With `layouts` false the addresses are stored as null, which lets two snapshots match even if
  // the text layouts were released between them. Compare only snapshots taken with the same flag.
  static CommitSnapshot of(const quarl::runtime::WindowState& rt, bool layouts) {
    CommitSnapshot s;
    for (const Node& n : drive::nodes(rt)) {
      s.nodes.emplace_back(n.path, n.id.value, n.rect, n.layout_box, bool(n.input),
                           layouts ? static_cast<const void*>(n.text_layout.get()) : nullptr);
      // A node without a scene frame is recorded as an empty optional, so a frame that appears or
      // vanishes also breaks equality.
      s.frames.push_back(drive::scene_frame(rt, n.id.value));
    }
    return s;
  }
  bool operator==(const CommitSnapshot&) const = default;
};

TEST(CommitDiscard, DiscardsAndGiveUpsLeaveNodesAndSceneAsTheyWere) {
  static quarl::edit::TextEdit edit;
  int variant = 0;
  Headless h(
      [&variant](const ViewContext&) {
        El root = rows(3 + variant);
        return std::move(root).child(quarl::el::text_input(edit, quarl::tok::Font{}).key("field"));
      },
      400, 300);
  h.commit(true);
  // The same state is taken twice because the passes below keep different promises: some must
  // preserve the text layouts, another may release them.
  const CommitSnapshot with_layouts = CommitSnapshot::of(h.rt, true);
  const CommitSnapshot plain = CommitSnapshot::of(h.rt, false);
  // A relayout made and discarded, then one that gives up.
  {
    drive::window(h.rt, {.viewport = {{250, 300}}});
    ASSERT_TRUE(drive::relayout_and_discard(h.rt));
    EXPECT_TRUE(CommitSnapshot::of(h.rt, true) == with_layouts);
    short_window_list(h);
    EXPECT_FALSE(drive::relayout_and_discard(h.rt));
    // Removes the list state that forced the give-up, and the viewport is set back to 400 by 300
    // below, so the passes that follow differ from the first commit only in their tree.
    drive::forget_virtual_lists(h.rt);
    EXPECT_TRUE(CommitSnapshot::of(h.rt, true) == with_layouts);
    drive::window(h.rt, {.viewport = {{400, 300}}});
  }
  // A trial pass of a changed tree keeps even the text layouts; a pass for apply releases them.
  variant = 2;
  std::size_t changed = 0;
  // Trial has to come first. The apply pass releases the text layouts, after which no comparison
  // with with_layouts could succeed.
  for (const drive::Pass mode : {drive::Pass::Trial, drive::Pass::Apply}) {
    changed = drive::measure_and_discard(h.rt, h.tx, mode);
    // Two more rows of three nodes each make the measured tree six nodes larger, which proves the
    // pass saw the new tree although the runtime still holds the old one.
    EXPECT_GT(changed, with_layouts.nodes.size());
    EXPECT_TRUE(CommitSnapshot::of(h.rt, false) == plain) << int(mode);
    if (mode == drive::Pass::Trial) {
      EXPECT_TRUE(CommitSnapshot::of(h.rt, true) == with_layouts);
    }
  }
  // The runtime is whole again: the next commit applies the changed tree.
  h.commit(true);
  EXPECT_EQ(drive::nodes(h.rt).size(), changed);
}

// The view records the thread's colour blending and scroll bar scope while it runs. Both a commit
// and a discarded trial pass must install the window's settings for that time and restore the
// previous values afterwards.
TEST(CommitMeasure, TheViewRunsInTheWindowsScopesWhichArePutBack) {
  std::vector<std::pair<bool, quarl::platform::scroll_bars::ViewScope>> seen;
  Headless h(
      [&seen](const ViewContext&) {
        seen.emplace_back(quarl::theme::blends_srgb(), quarl::platform::scroll_bars::view_scope());
        return rows(1);
      },
      100, 100);
  drive::settings(h.rt, {.blend_mode = false, .scroll_bars_paging = true});
  const bool before = quarl::theme::blends_srgb();
  h.commit(true);
  drive::measure_and_discard(h.rt, h.tx, drive::Pass::Trial);
  // One entry from the commit and one from the trial pass. An empty list would let the loop below
  // pass without checking anything.
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& [srgb, bars] : seen) {
    EXPECT_FALSE(srgb);
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->first.paging, 1);
    EXPECT_EQ(bars->second, drive::scroll_bar_host_id(h.rt));
  }
  EXPECT_EQ(quarl::theme::blends_srgb(), before);
  EXPECT_FALSE(quarl::platform::scroll_bars::view_scope());
}

TEST(CommitMeasure, ThePreviousFramesRectanglesAreMadeOnlyWhenAskedFromTheNodesLastApplied) {
  int count = 3;
  Headless h([&count](const ViewContext&) { return rows(count); }, 120, 200);
  h.commit(true);
  count = 2;
  // A resize of these rows lays them out without the view, so the drop to two rows takes effect in
  // the commit after it. The rectangles must come from that last applied tree, not from the
  // three-row one.
  h.resize(90, 200);
  h.commit(true);
  const drive::PreviousRects m = drive::previous_rects(h.rt);
  EXPECT_TRUE(m.empty_before_asked);
  const auto& rects = m.rects;
  // Equal counts together with a match for every node's path rule out both missing and left-over
  // entries.
  ASSERT_EQ(rects.size(), drive::nodes(h.rt).size());
  for (const Node& n : drive::nodes(h.rt)) {
    const auto it = std::ranges::find(rects, n.path, &std::pair<std::string, drive::Rect>::first);
    ASSERT_NE(it, rects.end()) << n.path;
    EXPECT_EQ(it->second, n.rect) << n.path;
  }
  // The row the second frame dropped left nothing behind.
  EXPECT_TRUE(std::none_of(rects.begin(), rects.end(), [](const auto& entry) {
    return entry.first.find("row2") != std::string::npos;
  }));
  EXPECT_TRUE(m.same_when_asked_again);
}

TEST(CommitMeasure, TheKeyCastPassMeasuresForApplyAndPutsTheThreadsValuesBack) {
  std::vector<std::pair<bool, quarl::platform::scroll_bars::ViewScope>> seen;
  Headless h(
      [&seen](const ViewContext&) {
        seen.emplace_back(quarl::theme::blends_srgb(), quarl::platform::scroll_bars::view_scope());
        return rows(2);
      },
      100, 100);
  h.commit(true);
  // Drops the entry of the ordinary commit, leaving just the two measure_and_apply passes to be
  // counted.
  seen.clear();
  drive::settings(h.rt, {.blend_mode = false, .scroll_bars_overlay = true});
  const quarl::platform::scroll_bars::SystemScrollBars outer{0, 1, 2};
  {
    // Values set by an enclosing pass come back as they were, nested or not.
    const quarl::theme::Scope srgb = quarl::theme::scope(true);
    const quarl::platform::scroll_bars::Scope bars = quarl::platform::scroll_bars::scope(outer, 77);
    const std::size_t before = drive::nodes(h.rt).size();
    const drive::Measured m = drive::measure_and_apply(h.rt, h.tx);
    EXPECT_EQ(m.mode, drive::Pass::Apply);
    EXPECT_EQ(m.nodes, before);
    EXPECT_TRUE(quarl::theme::blends_srgb());
    EXPECT_EQ(quarl::platform::scroll_bars::view_scope(),
              quarl::platform::scroll_bars::ViewScope(std::pair(outer, 77)));
  }
  // The same pass with no scope around it must leave the thread with no scroll bar scope, rather
  // than the last one used.
  drive::measure_and_apply(h.rt, h.tx);
  EXPECT_FALSE(quarl::platform::scroll_bars::view_scope());
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& [srgb, bars] : seen) {
    EXPECT_FALSE(srgb);
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->first.overlay_style, 1);
    EXPECT_EQ(bars->second, drive::scroll_bar_host_id(h.rt));
  }
}

// Each case compares the complete list of node paths in order, so an extra wrapper, a missing
// button or a changed order all fail.
TEST(CommitMeasure, TheCaptionKindWrapsTheViewInTheFrameInTheAppearancesColour) {
  using quarl::titlebar::caption::FrameMode;
  struct Case {
    FrameMode kind;
    bool dark;
    std::vector<std::string> paths;
    quarl::color::Color colour;
    std::optional<quarl::color::Color> view_sets{};  // the caption colour the view asks for
  };
  // Parents come before their children and the view before the caption bar. That makes the close
  // button's glyph the last node, which the colour check below depends on.
  const std::vector<std::string> captioned = {"quarl-frame",
                                              "quarl-frame/#0",
                                              "quarl-frame/#0/row0",
                                              "quarl-frame/#0/row0/#0",
                                              "quarl-frame/#0/row0/#1",
                                              "quarl-frame/quarl-caption",
                                              "quarl-frame/quarl-caption/quarl-caption-minimize",
                                              "quarl-frame/quarl-caption/quarl-caption-minimize/#0",
                                              "quarl-frame/quarl-caption/quarl-caption-maximize",
                                              "quarl-frame/quarl-caption/quarl-caption-maximize/#0",
                                              "quarl-frame/quarl-caption/quarl-caption-close",
                                              "quarl-frame/quarl-caption/quarl-caption-close/#0"};
  // Without a colour from the view, a dark appearance gives a white glyph and a light one a black
  // glyph. The colour is checked for captioned windows only, so the other kinds leave it empty.
  const std::vector<Case> cases = {
      {FrameMode::Native, true, {"#0", "#0/row0", "#0/row0/#0", "#0/row0/#1"}, {}},
      {FrameMode::Captioned, true, captioned, {1, 1, 1, 1}},
      {FrameMode::Captioned, false, captioned, {0, 0, 0, 1}},
      // The view's caption colour wins over the appearance's.
      {FrameMode::Captioned, true, captioned, {0.9f, 0.2f, 0.1f, 1}, {{0.9f, 0.2f, 0.1f, 1}}},
      // A frame without a caption bar holds only the view.
      {FrameMode::Bare,
       false,
       {"quarl-frame", "quarl-frame/#0", "quarl-frame/#0/row0", "quarl-frame/#0/row0/#0",
        "quarl-frame/#0/row0/#1"},
       {}},
  };
  for (const Case& c : cases) {
    Headless h(
        [&c](ViewContext& cx) {
          cx.caption_colour = c.view_sets;
          return rows(1);
        },
        200, 100);
    drive::settings(h.rt, {.dark = c.dark, .caption = c.kind});
    h.commit(true);
    std::vector<std::string> paths;
    for (const Node& n : drive::nodes(h.rt)) paths.push_back(n.path);
    EXPECT_EQ(paths, c.paths) << int(c.kind);
    if (c.kind == FrameMode::Captioned) {
      // The close glyph is drawn in the caption colour.
      const auto& glyph = drive::nodes(h.rt).back().paint.visual;
      // Stops the test before the glyph's visual and shape are dereferenced. The first drawing
      // operation must then be a stroke, since std::get throws for any other alternative.
      ASSERT_TRUE(glyph.is_some() && glyph->shape);
      EXPECT_EQ(std::get<quarl::shape::Stroke>(glyph->shape->ops.at(0)).color, c.colour);
    }
  }
}

TEST(CommitDiscardDeathTest, APassDroppedWithoutApplyOrDiscardStops) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked in debug builds";
#endif
  // The statement runs in a child process, so the stop ends that process and not the test run; the
  // text is matched against what the child wrote to stderr.
  EXPECT_DEATH(
      {
        Headless h([](const ViewContext&) { return rows(1); }, 100, 100);
        drive::drop_measured(h.rt, h.tx);
      },
      "a measured pass was dropped without being applied or discarded");
}

TEST(CommitKeys, DuplicateSiblingKeysWarnOncePerKeyText) {
  auto view = [](const ViewContext&) {
    return El().child(El().key("twin-commit")).child(El().key("twin-commit"));
  };
  Headless h(view, 100, 100);
  // The capture spans two commits of the same tree, so the single newline expected below shows
  // that the second one did not repeat the warning.
  testing::internal::CaptureStderr();
  h.commit(true);
  h.commit(true);
  const std::string err = testing::internal::GetCapturedStderr();
  // Only the start and the end are compared; the places named between them depend on where the
  // elements are written in the source.
  EXPECT_TRUE(
      err.starts_with("quarl: duplicate sibling key \"twin-commit\" under \"#0\": first at "))
      << err;
  EXPECT_TRUE(
      err.ends_with("; give siblings unique keys; the later one is renamed \"twin-commit#dupN\"\n"))
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  // Nodes are root, first twin, second twin. The first keeps its key and the later one gets the
  // suffix with N as 1, so paths stay unique.
  EXPECT_EQ(drive::nodes(h.rt)[2].path, "#0/twin-commit#dup1");
  // With the tooling's collector nothing is printed and the collector holds the message.
  Headless collected(
      [](const ViewContext&) { return El().child(El().key("pair-c")).child(El().key("pair-c")); },
      100, 100);
  // The collector starts with an old entry. Finding exactly one message afterwards shows that the
  // commit replaced the contents instead of adding to them. The key is a new one too, so the
  // warning already given for the first key cannot explain the silence on stderr.
  drive::collect_apply_keys(collected.rt, {"stale"});
  testing::internal::CaptureStderr();
  collected.commit(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(drive::apply_keys(collected.rt)->size(), 1u);
  EXPECT_TRUE(
      drive::apply_keys(collected.rt)->front().starts_with("duplicate sibling key \"pair-c\""));
}

TEST(CommitBudget, OverBudgetLinesOnTheInjectedClock) {
  // The budget's thread state is per thread: a fresh thread starts clean.
  std::thread([] {
    double clock = 0;
    std::uint64_t reads = 0;
    drive::commit_budget([] { return std::optional<double>(5.0); });
    // Time moves only when the test adds to `clock`, and reads are counted for the last check. The
    // lambda refers to locals of this thread's body, so it must not be called once the body has
    // ended.
    drive::commit_clock([&] {
      ++reads;
      return clock;
    });
    Headless h(
        [&clock](const ViewContext&) {
          clock += 10;  // a view of 10 ms
          return rows(1);
        },
        100, 100);
    quarl::tooling::commit_why::CommitWhy why;
    why.bits = quarl::tooling::commit_why::CommitWhy::kInput |
               quarl::tooling::commit_why::CommitWhy::kDirty;
    drive::commit_reason(h.rt, why);
    testing::internal::CaptureStderr();
    h.commit(true);
    std::string err = testing::internal::GetCapturedStderr();
    // Only the view advances the clock, so the whole 10 ms falls in the first phase and the others
    // are exactly zero. That is 10 against a budget of 5, enough for a line.
    std::array<double, 6> phases{10, 0, 0, 0, 0, 0};
    EXPECT_EQ(err, quarl::tooling::perf_warn::budget::report(phases, drive::commit_reason(h.rt), 0,
                                                             10, 5) +
                       "\n");
    EXPECT_TRUE(err.ends_with("; committed for input, dirty\n")) << err;
    // Half a second later: held back. A second after the first: printed with the count.
    clock += 500;
    testing::internal::CaptureStderr();
    h.commit(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    clock += 500;
    testing::internal::CaptureStderr();
    h.commit(true);
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.ends_with(" (1 more over budget since the last line)\n")) << err;
    // A commit inside another prints nothing of its own; its time reaches the outer one's phases.
    clock += 2000;
    // Declared before `outer`, whose view commits it, so that it is destroyed after `outer`.
    Headless inner(
        [&clock](const ViewContext&) {
          clock += 10;
          return rows(1);
        },
        100, 100);
    Headless outer(
        [&](const ViewContext&) {
          inner.commit(true);
          return rows(1);
        },
        100, 100);
    testing::internal::CaptureStderr();
    outer.commit(true);
    err = testing::internal::GetCapturedStderr();
    // Both commits are over budget and 2000 ms have passed since the last line, so a second
    // newline could only come from the inner commit reporting on its own.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_GE(quarl::tooling::perf_warn::budget::times()[1], 20);
    // Without the budget no clock is read.
    drive::commit_budget([] { return std::optional<double>(); });
    // Reset just before the commit. The view still adds to `clock` directly, but that does not go
    // through the counted lambda.
    reads = 0;
    h.commit(true);
    EXPECT_EQ(reads, 0u);
  }).join();
}

// `builds` counts how often the memo's builder really runs, which shows from outside whether the
// cache was hit. Opening the playground must empty the cache and drop a focus on the app, while a
// replay must keep a focus that lies under "playground-side".
TEST(CommitPlayground, OpeningClearsFocusAndMemosAReplayInTheSidePanelKeepsFocus) {
  int builds = 0;
  Headless h(
      [&builds](const ViewContext&) {
        return El()
            .child(drive::memo("cached", 1,
                               [&builds] {
                                 ++builds;
                                 return El().key("inside").size(10, 10);
                               }))
            .child(El().key("playground-side").child(El().key("search").size(10, 10)))
            .child(El().key("app").size(10, 10));
      },
      200, 200);
  drive::Playground pg = drive::script_playground(h.rt);
  h.commit(true);
  h.commit(true);
  EXPECT_EQ(builds, 1);
  drive::focus_on(h.rt, "#0/app");
  // Queuing alone changes nothing that is checked here; the effects are looked for after the next
  // commit.
  pg.queue_open();
  h.commit(true);
  EXPECT_EQ(drive::focus(h.rt), std::nullopt);
  EXPECT_EQ(builds, 2);  // the memo cache was cleared
  drive::focus_on(h.rt, "#0/playground-side/search");
  // Asks again for the focus already held, so the replay meets a pending request as well as a
  // current focus inside the panel.
  drive::ask_focus(h.rt, drive::focus(h.rt));
  pg.queue_replay();
  h.commit(true);
  EXPECT_EQ(drive::focus(h.rt), "#0/playground-side/search");
}

TEST(CommitMemo, EntriesUsedInThisCommitSurviveTrialPassesAndUnusedOnesGo) {
  bool show_b = true;
  Headless h(
      [&show_b](const ViewContext&) {
        El root = El().child(drive::memo("a", 1, [] { return El().key("a").size(5, 5); }));
        if (show_b)
          root =
              std::move(root).child(drive::memo("b", 1, [] { return El().key("b").size(5, 5); }));
        return root;
      },
      100, 100);
  h.commit(true);
  // Trial passes move the memo's stamps on without a commit.
  for (int i = 0; i < 3; ++i) drive::measure_and_discard(h.rt, h.tx, drive::Pass::Trial);
  show_b = false;
  // This commit uses "a" but not "b", so just the latter may leave the cache.
  h.commit(true);
  EXPECT_TRUE(drive::memo_holds(h.rt, "a"));
  EXPECT_FALSE(drive::memo_holds(h.rt, "b"));
}

}  // namespace

namespace {

TEST(CommitSelection, KeptAndSameKeyedPath) {
  // The index is a byte offset into UTF-8 text, and the text before it must be unchanged: "abc"
  // and "abd" agree up to 2 but not up to 3. A current text shorter than the saved one is refused
  // even at 0, as is an index past the end. In "h\xc3\xa9llo" offset 2 falls inside the two-byte
  // letter and is refused, while 3 lies just after it.
  const std::vector<std::tuple<std::string, std::string, std::size_t, bool>> kept = {
      {"abc", "abcd", 0, true},
      {"abc", "ab", 0, false},
      {"abc", "abd", 2, true},
      {"abc", "abd", 3, false},
      {"abc", "abc", 4, false},
      {"h\xc3\xa9llo", "h\xc3\xa9llo", 2, false},
      {"h\xc3\xa9llo", "h\xc3\xa9llx", 3, true},
  };
  for (const auto& [saved, current, i, want] : kept) {
    EXPECT_EQ(drive::kept(saved, current, i), want) << saved << " " << current << " " << i;
  }
  // Index segments ahead of the last key are ignored, so "x/#0/a" matches "#3/x/a". Those after
  // the last key must agree, which is why "#0/a/#1" and "#0/a/#2" differ. A path without a key
  // never matches, not even itself.
  const std::vector<std::tuple<std::string, std::string, bool>> paths = {
      {"#0/#1/label", "#0/#2/label", true},
      {"x/#0/a", "#3/x/a", true},
      {"#0/a/#1", "#0/a/#2", false},
      {"#0/#1", "#0/#1", false},
      {"x/a", "y/a", false},
      {"a/b/#0", "a/#4/b/#0", true},
  };
  for (const auto& [a, b, want] : paths)
    EXPECT_EQ(drive::same_keyed_path(a, b), want) << a << " " << b;
}

TEST(CommitSelection, AfterApplyTheSelectionIsKeptReboundOrDropped) {
  struct Scene {
    std::string text = "Hello world";
    int before = 0;  // unkeyed siblings ahead of the labelled ones
    int copies = 1;
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
    std::optional<std::string> anchor;  // none: dropped
    std::string anchor_text;
  };
  // The selection is held at byte 5, just after "Hello". "Hello there" keeps those bytes; "Help
  // world" differs from byte 3 on and loses the selection. With one sibling ahead, the label moves
  // to "#0/#1/label" and is found by its key. With two copies, "#0/#1/label" and "#0/#2/label"
  // both match, and an ambiguous match is dropped rather than guessed.
  const std::vector<Case> cases = {
      {"unchanged", [](Scene&) {}, "#0/#0/label", "Hello world"},
      {"changed after the index", [](Scene& s) { s.text = "Hello there"; }, "#0/#0/label",
       "Hello there"},
      {"changed before the index", [](Scene& s) { s.text = "Help world"; }, std::nullopt, ""},
      {"gone", [](Scene& s) { s.copies = 0; }, std::nullopt, ""},
      {"re-keyed above its keyed segment", [](Scene& s) { s.before = 1; }, "#0/#1/label",
       "Hello world"},
      {"two candidates", [](Scene& s) { s.before = 1, s.copies = 2; }, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    Scene scene;
    Headless h(
        [&scene](const ViewContext&) {
          El root = column();
          for (int i = 0; i < scene.before; ++i) root = std::move(root).child(El().h(4));
          for (int i = 0; i < scene.copies; ++i) {
            root = std::move(root).child(El().child(quarl::el::text(scene.text).key("label")));
          }
          return root;
        },
        200, 100);
    h.commit(true);
    // The selection and the heard paths are set against the applied first tree, before the scene
    // changes, so the second commit has to carry them over.
    drive::hold_selection(h.rt, "#0/#0/label", scene.text, 5);
    drive::heard_by(h.rt, {"#0/#0/label", "#0/#0"});
    c.change(scene);
    h.commit(true);
    const drive::HeldSelection held = drive::held_selection(h.rt);
    EXPECT_EQ(held.anchor, c.anchor) << c.name;
    if (!c.anchor) continue;
    EXPECT_EQ(held.anchor_text, c.anchor_text) << c.name;
    // What handlers heard moves with the anchor and its parent.
    const std::string parent = c.anchor->substr(0, c.anchor->rfind('/'));
    std::vector<std::string> heard = drive::heard_by(h.rt);
    // Sorting makes the comparison independent of the order in which the paths are stored. The
    // parent is a prefix of the anchor and therefore always sorts first.
    std::ranges::sort(heard);
    EXPECT_EQ(heard, (std::vector<std::string>{parent, *c.anchor})) << c.name;
  }
}

}  // namespace
