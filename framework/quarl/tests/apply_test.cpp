// Apply end to end on the real motion scene: the first commit snaps, an unchanged frame writes
// nothing, clean spans and the fast path refuse every kind of change, hidden passwords snap the
// commit and leave no clear text behind, the fitted height, and what stacks keep of their rows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/tx.h"
#include "growth/group.h"
#include "growth/track.h"
#include "quarl_base/secret.h"
#include "quarl_test/drive.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"

namespace {

using quarl::el::El;
using quarl::runtime::ViewContext;
using quarl::runtime::types::Node;
using quarl_motion::props::NodeId;
using quarl_motion::value::Rect;
using quarl_test::Headless;
using CleanSpan = quarl_test::drive::Span;
using MovedSpan = quarl_test::drive::Span;
namespace drive = quarl_test::drive;
namespace node_flag = quarl::runtime::types::node_flag;

El column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// A root (id 1) and `count - 1` rows of 10 points under it (ids 2, 3, ...).
std::vector<Node> tree(std::size_t count) {
  // Positions, ids and paths run on different counts: list[3] has id 4 and path "r/3". The tests
  // change nodes by position in the list but ask the scene about them by id, so an index and an id
  // one apart usually mean the same node.
  std::vector<Node> list(count);
  for (std::size_t i = 0; i < count; ++i) {
    Node& n = list[i];
    n.id = NodeId{i + 1};
    n.path = i == 0 ? "r" : "r/" + std::to_string(i);
    if (i == 0) {
      // The root is as high as count rows although it holds one fewer: tree(4) gives a root 40
      // high over rows at 0, 10 and 20.
      n.rect = n.layout_box = {0, 0, 400, static_cast<float>(count * 10)};
    } else {
      // The parent is a position in the list, not an id: 0 is the root, whose id is 1.
      n.parent = 0;
      // The rectangle and the layout box start equal. Tests that move or resize a node change
      // both, so that the two never disagree by accident.
      n.rect = n.layout_box = {0, static_cast<float>((i - 1) * 10), 400, 10};
      n.paint.fill_color = {0.2f, 0.4f, 0.6f, 1};
      n.paint.radii = {2, 2, 2, 2};
    }
  }
  return list;
}

// A runtime that applies hand-made node lists, as the commit hands them over.
struct Applied {
  quarl_test::Bare bare;
  // A reference into bare, so bare has to be declared first, and a copied Applied would still
  // point at the runtime of the one it was copied from.
  quarl::runtime::WindowState& rt = bare.rt;
  quarl::el::tx::Tx tx;
  std::vector<MovedSpan> spans;
  bool reduced = false;

  // Spans and the transaction serve one commit: the spans are swapped for an empty list and tx is
  // reset afterwards, so a test sets them again before each commit that needs them. The reduced
  // flag is not reset and holds for later commits too.
  void commit(std::vector<Node> list) {
    drive::apply(rt, std::move(list), std::exchange(spans, {}), reduced, tx);
    tx = {};
  }
  // The count runs over the life of the runtime, so tests compare it with a value read earlier.
  std::uint64_t writes() const { return drive::scene_writes(rt); }
  bool running(std::uint64_t id) const { return drive::animating(rt, id); }
};

TEST(Apply, TheFirstCommitSnapsEverythingAndFindsNoCleanSpans) {
  Applied a;
  // A span claims rows 1 to 5 are unchanged, but before the first commit there is no earlier list
  // to match them with, so none may come out clean.
  a.spans = {MovedSpan{1, 1, 5}};
  a.commit(tree(10));
  EXPECT_TRUE(drive::clean_spans(a.rt).empty());
  EXPECT_TRUE(drive::nothing_running(a.rt));
  // The frames are compared exactly and without stepping the motion, which holds only if each
  // value was set at once rather than started on its way.
  for (const Node& n : drive::nodes(a.rt)) {
    EXPECT_TRUE(drive::present(a.rt, n.id.value));
    EXPECT_EQ(*drive::scene_frame(a.rt, n.id.value),
              Rect(n.layout_box.x, n.layout_box.y, n.layout_box.w, n.layout_box.h));
  }
  EXPECT_EQ(drive::commits(a.rt), 1u);
  EXPECT_EQ(drive::ids_indexed(a.rt), 10u);
  // A later change animates.
  std::vector<Node> moved = tree(10);
  // Position 3 is id 4. Its neighbour, id 5, keeps its place and so must stay still.
  moved[3].rect.x = moved[3].layout_box.x = 50;
  a.commit(std::move(moved));
  EXPECT_TRUE(a.running(4));
  EXPECT_FALSE(a.running(5));
  EXPECT_TRUE(drive::layout_moving(a.rt));
}

TEST(Apply, AnUnchangedFiveHundredNodeFrameWritesNothingToTheScene) {
  // Through the real commit: the view rebuilds the same tree.
  Headless h(
      [](const ViewContext&) {
        El root = column();
        for (int i = 0; i < 249; ++i) {
          root = std::move(root).child(
              El().key("row" + std::to_string(i)).h(4).fill({0.1f, 0.2f, 0.3f, 1}).rounded(1));
          root = std::move(root).child(quarl::el::text("label " + std::to_string(i)));
        }
        // The 249 pairs of box and label make 498 nodes; the root and this last box bring the list
        // to the 500 checked below.
        root = std::move(root).child(El().h(4));
        return root;
      },
      400, 3000);
  h.commit(true);
  ASSERT_EQ(drive::nodes(h.rt).size(), 500u);
  drive::scene_step(h.rt);
  // The baseline is read after a scene step, so that what the first commit and that step write is
  // left out of the comparison.
  const std::uint64_t before = drive::scene_writes(h.rt);
  h.commit(true);
  drive::step_motion(h.rt, true, 1.0 / 60);
  h.commit();
  EXPECT_EQ(drive::scene_writes(h.rt), before);
  EXPECT_EQ(drive::nodes(h.rt).size(), 500u);
  // Nothing is presented anew either, even when the motion step restates its settings.
  EXPECT_EQ(drive::scene_step(h.rt, true), 0u);
  // The view has to have run again for the zero writes to mean anything; a skipped view would pass
  // the checks above without comparing two trees.
  EXPECT_GE(h.views(), 3u);

  // The same list handed over directly, with and without a clean span over it.
  Applied a;
  a.commit(tree(500));
  const std::uint64_t first = a.writes();
  a.commit(tree(500));
  // Covers positions 1 to 499, which is every node but the root. The root is compared outside the
  // span.
  a.spans = {MovedSpan{1, 1, 499}};
  a.commit(tree(500));
  // One count covers both repeats: the commit that compares node by node and the one that is given
  // a span.
  EXPECT_EQ(a.writes(), first);
  ASSERT_EQ(drive::clean_spans(a.rt).size(), 1u);
  EXPECT_EQ(drive::clean_spans(a.rt)[0].len, 499u);
}

TEST(Apply, EachChangeTakesTheFullUpdate) {
  // Memo-reused spans are trusted for what memo reuse compares, so a colour or a parent change is
  // shown without a span over it (the fast path's own checks).
  struct Case {
    const char* what;
    std::function<void(Applied&, std::vector<Node>&)> change;
    bool spanned;
    std::uint64_t at_least;  // scene writes of the second commit
  };
  const auto nothing = [](Applied&, std::vector<Node>&) {};
  const auto ulp = [](Applied&, std::vector<Node>& l) {
    // The width goes from 400 to the next float above it, the smallest change there is. It must
    // still be written, so rectangles are compared exactly, with no tolerance.
    l[5].rect.w = std::nextafter(l[5].rect.w, 1000.0f);
    l[5].layout_box.w = l[5].rect.w;
  };
  // The spanned cases hold only changes that must get through a span: a rectangle, and the two
  // switches that concern the whole commit. With 20 nodes in the tree, at least 20 writes means
  // the whole list was written and not just one node.
  const Case cases[] = {
      {"nothing", nothing, false, 0},
      {"nothing, in a span", nothing, true, 0},
      {"a rectangle one ulp off", ulp, false, 1},
      {"a rectangle one ulp off, in a span", ulp, true, 1},
      {"a reparented node with the same rectangle",
       [](Applied&, std::vector<Node>& l) { l[6].parent = 5; }, false, 1},
      {"a colour", [](Applied&, std::vector<Node>& l) { l[7].paint.fill_color.r = 1; }, false, 1},
      {"a reduced-motion switch", [](Applied& a, std::vector<Node>&) { a.reduced = true; }, true,
       20},
      {"an instant request", [](Applied& a, std::vector<Node>&) { a.tx.instant = true; }, true, 20},
  };
  for (const Case& c : cases) {
    Applied a;
    a.commit(tree(20));
    // Asked between the two commits, so that it is still pending when the second one decides
    // whether to keep it.
    drive::ask_flight(a.rt, "a", "b");
    std::vector<Node> next = tree(20);
    c.change(a, next);
    const std::uint64_t before = a.writes();
    if (c.spanned) a.spans = {MovedSpan{1, 1, 19}};
    // Read before the commit, because the commit resets tx and the instant flag would then read
    // false.
    const bool whole_commit = a.reduced || a.tx.instant;
    a.commit(std::move(next));
    const std::uint64_t written = a.writes() - before;
    // Zero is an exact demand, while any other number is only a lower bound, since one change may
    // take several writes.
    if (c.at_least == 0) {
      EXPECT_EQ(written, 0u) << c.what;
    } else {
      EXPECT_GE(written, c.at_least) << c.what;
    }
    // The whole-commit switches find no clean span; an instant request drops pending text flights.
    if (c.spanned) {
      // The one-ulp case still has clean nodes: the span is cut at position 5, which leaves
      // positions 1 to 4. Only the reduced-motion and instant cases lose the whole span.
      EXPECT_EQ(drive::clean_spans(a.rt).empty(), whole_commit) << c.what;
    }
    // Compares two truths, so it also checks the opposite: in the other cases, the reduced-motion
    // switch among them, the flight must still be pending.
    EXPECT_EQ(drive::flights_asked(a.rt) == 0, std::string(c.what) == "an instant request")
        << c.what;
  }
}

TEST(Apply, AMovedNodeKeepsItsPaintUnlessItChangedOrEnteredAgain) {
  // Node 6 moves down 3 points in the second commit; its fill and radius are what the scene
  // shows or heads for afterwards. Only a changed fill runs as a track: else the node's own colour
  // is painted.
  using quarl::color::Color;
  using quarl_motion::value::Corners;
  struct Case {
    const char* what;
    bool unmounted;  // gone from the scene before the commit
    bool recoloured;
  };
  const Case cases[] = {
      {"same paint", false, false},
      {"a new fill", false, true},
      {"entered again", true, false},
  };
  for (const Case& c : cases) {
    Applied a;
    a.commit(tree(10));
    // Id 6 is the node at position 5, the one that is moved below.
    if (c.unmounted) drive::unmount(a.rt, 6);
    std::vector<Node> next = tree(10);
    next[5].rect.y += 3;
    next[5].layout_box.y += 3;
    if (c.recoloured) next[5].paint.fill_color = {1, 0, 0, 1};
    // Copied out here because the list is moved into the commit on the next line.
    const Color fill = next[5].paint.fill_color;
    a.commit(std::move(next));
    // Colours are kept in the store's own space: equal to a few ulps.
    const std::optional<Color> heading = drive::fill_heading(a.rt, 6);
    // A heading exists only while a fill track runs, so its absence shows that the unchanged fill,
    // and the one of a node that entered again, started no track.
    ASSERT_EQ(heading.has_value(), c.recoloured) << c.what;
    if (heading) {
      EXPECT_NEAR(heading->r, fill.r, 1e-5) << c.what;
      EXPECT_NEAR(heading->g, fill.g, 1e-5) << c.what;
      EXPECT_NEAR(heading->b, fill.b, 1e-5) << c.what;
      EXPECT_NEAR(heading->a, fill.a, 1e-5) << c.what;
    }
    const std::optional<Corners> radius = drive::radius(a.rt, 6);
    // The radius is the same in all three cases, so a node that entered again must have been given
    // its corners anew.
    EXPECT_EQ(radius, (Corners{2, 2, 2, 2})) << c.what;
    // Only the two cases that stayed mounted are held to a moving layout; the unmounted one passes
    // either way.
    EXPECT_TRUE(drive::layout_moving(a.rt) || c.unmounted) << c.what;
  }
}

TEST(Apply, FlightsCloseToTheirPlaceLandInTheCommit) {
  struct Case {
    float offset;  // of the flight's start from the laid place, held there
    bool lands;
  };
  // The list does not change between the commits, so only the distance of the flight decides: 0.05
  // points off counts as arrived, 30 points off stays in the air.
  for (const Case c : {Case{0.05f, true}, Case{30, false}}) {
    Applied a;
    a.commit(tree(5));
    // Id 3 is position 2, laid at y 10, so the second rectangle is its laid place and the flight
    // is off in x alone.
    drive::in_flight(a.rt, 3, {c.offset, 10, 400, 10}, Rect{0, 10, 400, 10});
    a.commit(tree(5));
    EXPECT_EQ(drive::in_air(a.rt) == 0, c.lands) << c.offset;
  }
}

TEST(Apply, CleanSpans) {
  struct Case {
    const char* what;
    std::vector<MovedSpan> spans;
    std::function<void(std::vector<Node>&)> change;
    std::vector<CleanSpan> want;
  };
  const auto none = [](std::vector<Node>&) {};
  // Spans are new start, old start and length. {1, 1, 4} covers positions 1 to 4, so {5, 5, 6}
  // follows on in both lists and the two become one of length 10, while {6, 6, 3} leaves position
  // 5 out and stays apart. {1, 15, 8} starts beyond the 12 old nodes. A change at position 4 cuts
  // {1, 1, 8} to the 3 nodes before it, and a change at position 1, the head, leaves nothing.
  const Case cases[] = {
      {"one span", {{1, 1, 8}}, none, {{1, 1, 8}}},
      {"two parts that follow on are one span", {{1, 1, 4}, {5, 5, 6}}, none, {{1, 1, 10}}},
      {"parts apart stay apart", {{1, 1, 4}, {6, 6, 3}}, none, {{1, 1, 4}, {6, 6, 3}}},
      {"an empty span", {{1, 1, 0}}, none, {}},
      {"a span outside the old list", {{1, 15, 8}}, none, {}},
      {"cut at the first changed node",
       {{1, 1, 8}},
       [](std::vector<Node>& l) { l[4].layout_box.y += 1; },
       {{1, 1, 3}}},
      {"nothing when the head changed",
       {{1, 1, 8}},
       [](std::vector<Node>& l) { l[1].layout_box.h = 11; },
       {}},
      {"a head flagged changed this frame",
       {{1, 1, 8}},
       [](std::vector<Node>& l) { l[1].motion_flags = node_flag::kChanged; },
       {}},
  };
  for (const Case& c : cases) {
    Applied a;
    a.commit(tree(12));
    std::vector<Node> next = tree(12);
    c.change(next);
    a.spans = c.spans;
    a.commit(std::move(next));
    const std::vector<CleanSpan> got = drive::clean_spans(a.rt);
    // Stops the test on a wrong count, since the loop below reads c.want at each index of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].new_start, c.want[i].new_start) << c.what;
      EXPECT_EQ(got[i].old_start, c.want[i].old_start) << c.what;
      EXPECT_EQ(got[i].len, c.want[i].len) << c.what;
    }
  }
  std::vector<CleanSpan> merged;
  // The second call joins the first because 0 + 2 is its new start and 10 + 2 its old one, giving
  // length 5. The third would have to start at 15 in the old list to join as well, but it starts
  // at 16 and opens a second entry.
  drive::append_clean_span(merged, 0, 10, 2);
  drive::append_clean_span(merged, 2, 12, 3);
  drive::append_clean_span(merged, 5, 16, 1);  // follows in the new list only
  // Follows on in both lists but has no length, so it must not add a third entry.
  drive::append_clean_span(merged, 6, 17, 0);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].len, 5u);
  EXPECT_EQ(merged[1].old_start, 16u);
}

// Every wipe's bytes, checked to be zero while they are still there.
std::vector<std::size_t>* g_apply_wipes = nullptr;
// Reports through a global pointer to the list that the running test owns. While the pointer is
// null the bytes are still checked but no size is kept.
void apply_record_wipe(const void* data, std::size_t size) {
  // A failed ASSERT returns from this function, so the size of a buffer that was not zeroed is
  // never recorded.
  for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(static_cast<const char*>(data)[i], 0);
  if (g_apply_wipes) g_apply_wipes->push_back(size);
}

// Drawn text that contains the secret always counts. The field's own edit buffer has to keep the
// password to stay editable, so it counts only when neither the edit nor the drawn text is marked
// concealed.
bool holds(const Node& n, const std::string& secret) {
  if (n.text && (*n.text)->content.view().find(secret) != std::string_view::npos) return true;
  return n.input && n.input->edit.text.view().find(secret) != std::string_view::npos &&
         !n.input->edit.concealed() && !(n.text && (*n.text)->concealed);
}

TEST(Apply, APasswordHiddenAgainSnapsTheCommitAndLeavesNoClearText) {
  const std::string secret = "correct horse battery staple";
  // The password field (id 3, shown in clear or not) and a box that moves (id 2).
  const auto list = [&](bool shown, float x) {
    std::vector<Node> l = tree(4);
    l[1].rect.x = l[1].layout_box.x = x;
    Node& pw = l[2];
    pw.input.emplace(quarl::el::InputSpec{});
    pw.input->edit = quarl::edit::TextEdit(secret);
    pw.input->edit.secure = true;
    // The edit and the text spec each carry a revealed flag. Both are set from the same argument
    // so that the field and its drawn text agree.
    pw.input->edit.revealed = shown;
    quarl::el::text_spec::TextSpec spec(secret);
    spec.concealed = true;
    spec.revealed = shown;
    pw.text.emplace(std::move(spec));
    return l;
  };
  // The run without hiding is the control: the same box moves and the same span is given, so any
  // difference comes from the password alone.
  for (const bool hide : {false, true}) {
    Applied a;
    // Both runs start with the password in clear, so the list that becomes the previous one really
    // has something to remove.
    a.commit(list(true, 0));
    std::vector<std::size_t> wipes;
    g_apply_wipes = &wipes;
    quarl::set_wipe_observer(apply_record_wipe);
    // Covers the password at position 2 and the row after it, but not the moving box at position
    // 1. Without hiding, nothing in the span changes and it comes out clean.
    a.spans = {MovedSpan{2, 2, 2}};
    a.commit(list(!hide, 40));
    // The observer goes first, then the pointer, both before wipes leaves scope; otherwise a later
    // wipe would write into a vector that is gone.
    quarl::set_wipe_observer(nullptr);
    g_apply_wipes = nullptr;
    // Hiding snaps every value, including the moving box's frame; showing animates it.
    EXPECT_EQ(a.running(2), !hide) << hide;
    EXPECT_EQ(drive::clean_spans(a.rt).empty(), hide) << hide;
    if (!hide) continue;
    bool wiped = false;
    // A wiped buffer may be larger than the text it held, so any size from the 28 bytes of the
    // secret upwards counts.
    for (const std::size_t w : wipes) wiped |= w >= secret.size();
    EXPECT_TRUE(wiped);
    for (const Node& n : drive::nodes(a.rt)) EXPECT_FALSE(holds(n, secret)) << n.path;
    // The runtime also keeps the list of the commit before, which was handed over with the
    // password shown, so it is searched as well.
    for (const Node& n : drive::previous_nodes(a.rt)) EXPECT_FALSE(holds(n, secret)) << n.path;
    // The three bytes are one bullet in UTF-8: the drawn text now starts with a mask character
    // instead of the first letter.
    EXPECT_EQ((*drive::nodes(a.rt)[2].text)->content.view().substr(0, 3), "\xE2\x80\xA2");
  }
}

TEST(Apply, TheFittedHeightIsAskedOfTheHost) {
  struct Case {
    const char* what;
    float scale;
    float height;
    float want;
    bool later;  // on a later commit, not the first
    bool immediate;
    bool reduced;
    bool animated;
  };
  // Heights round up to whole device pixels and are given back in points. At scale 2, 100.2 points
  // are 200.4 pixels, which become 201 and so 100.5 points. At scale 3, 10.0003 points are 30.0009
  // pixels, near enough to 30 to stay at 10 points. A height of 0 still asks for 1.
  const Case cases[] = {
      {"scale 1", 1, 100.2f, 101, false, false, false, false},
      {"scale 2", 2, 100.2f, 100.5f, false, false, false, false},
      {"scale 3 within a thousandth of a pixel", 3, 10.0003f, 10, false, false, false, false},
      {"never below one point", 2, 0, 1, false, false, false, false},
      {"later commit animates", 2, 80.1f, 80.5f, true, false, false, true},
      {"immediate request", 2, 80.1f, 80.5f, true, true, false, false},
      {"reduced motion", 2, 80.1f, 80.5f, true, false, true, false},
  };
  for (const Case& c : cases) {
    Applied a;
    drive::window(a.rt, {.viewport = {{400, 300}}, .scale = c.scale, .fits_content = true});
    if (c.later) a.commit(tree(3));
    std::vector<Node> l = tree(3);
    // Only the root grows; its rows keep their places, so the request has to follow the root's own
    // height.
    l[0].rect.h = l[0].layout_box.h = c.height;
    a.tx.immediate_resize = c.immediate;
    // Every case is given a spring, so where no duration is asked for, that is due to the first
    // commit, the immediate request or reduced motion, not to a missing spring.
    a.tx.spring = quarl_motion::spring::Spring(0.5f, 0);
    drive::settings(a.rt, {.reduced_motion = c.reduced});
    // Reduced motion is set twice: in the window's settings and in the flag that is passed to
    // apply.
    a.reduced = c.reduced;
    a.commit(std::move(l));
    const drive::FitRequest fit = drive::fit_request(a.rt);
    ASSERT_TRUE(fit.resize) << c.what;
    // Index 1 is the height. The wanted values are whole or half points, which a float holds
    // exactly, so plain equality is enough.
    EXPECT_EQ((*fit.resize)[1], c.want) << c.what;
    EXPECT_EQ(*fit.pending_height, c.want) << c.what;
    EXPECT_EQ(fit.spring_duration.has_value(), c.animated) << c.what;
    if (c.animated) {
      EXPECT_EQ(*fit.spring_duration, 0.5f) << c.what;
    }
  }
}

TEST(Apply, ChildrenLeaveWithTheirParentsExitOverride) {
  Applied a;
  std::vector<Node> l = tree(4);
  a.commit(l);
  quarl_motion::transition::Transition fade;
  fade.exit.opacity = 0;
  fade.exit_spring = quarl_motion::spring::Spring(0.7f, 0);
  // One row fewer than before: id 4 is missing from the new list and therefore leaves.
  std::vector<Node> next = tree(3);
  // The override sits on the root, not on the row that leaves. The unusual duration of 0.7 shows
  // below that the row took its exit spring from there.
  next[0].cold.make_mut().exit_override = quarl::Box<quarl_motion::transition::Transition>(fade);
  a.commit(std::move(next));
  const std::optional<float> exit_spring = drive::exit_spring_duration(a.rt, 4);
  ASSERT_TRUE(exit_spring);
  EXPECT_TRUE(drive::exiting(a.rt, 4));
  EXPECT_EQ(*exit_spring, 0.7f);
}

TEST(Apply, StacksKeepLeavingRowsAndTrimTheirRowMaps) {
  Applied a;
  const auto list = [](std::size_t rows) {
    std::vector<Node> l = tree(rows + 1);
    // The growth spec is what makes the root a stack; a plain tree has none.
    l[0].cold.make_mut().growth =
        quarl::Box<quarl::growth::GrowthSpec>(quarl::growth::GrowthSpec{});
    return l;
  };
  a.commit(list(4));
  const auto& stack = drive::stack(a.rt, 1);
  EXPECT_EQ(stack.rows.size(), 4u);
  // Id 3 is the second row, so it starts 10 points down, after one row of 10.
  EXPECT_EQ(stack.row_offsets.at(3), 10);
  // Row 5 still opens when it leaves: it keeps its place until it settles; row 4 is gone for good.
  drive::growing(a.rt, 5, 6, 10);
  drive::growing(a.rt, 4, 0, 0);
  // Keeps ids 1 to 3, so rows 4 and 5 both leave in the same commit and differ only in the growth
  // set above.
  std::vector<Node> next = list(2);
  a.commit(std::move(next));
  const auto& after = drive::stack(a.rt, 1);
  // The two present rows, ids 2 and 3, come first and the leaving row 5 after them.
  ASSERT_EQ(after.rows.size(), 3u);
  EXPECT_EQ(after.rows[2].first, 5u);
  ASSERT_TRUE(after.rows[2].second);
  // The leaving row carries a time 0.15 past the motion clock.
  EXPECT_DOUBLE_EQ(*after.rows[2].second, drive::motion_clock(a.rt) + 0.15);
  EXPECT_FALSE(drive::grows(a.rt, 4));
  EXPECT_EQ(after.row_sizes.size(), 2u);    // present rows only
  EXPECT_EQ(after.row_offsets.size(), 3u);  // present and leaving rows
  EXPECT_TRUE(after.row_offsets.contains(5));
  EXPECT_FALSE(after.row_offsets.contains(4));
  // An empty stack drops both maps.
  a.commit(list(0));
  EXPECT_TRUE(drive::stack(a.rt, 1).row_sizes.empty());
}

TEST(Apply, StickToBottomSlackLandsWhenTheCommitSetsEverythingAtOnce) {
  struct Case {
    const char* what;
    bool snap = false;
    bool instant = false;
    bool lands;
  };
  const Case cases[] = {
      {"an animated commit keeps it", false, false, false},
      {"a snapped commit lands it", true, false, true},
      {"an instant commit lands it", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Applied a;
    // The same duration and bounce are put into the slack by hand below, so that the last checks
    // find them unchanged whether or not the slack landed.
    drive::settings(a.rt, {.slack_spring = std::pair{0.5f, 0.1f}});
    std::vector<Node> l = tree(4);
    l[0].cold.make_mut().scroll = quarl::runtime::types::ScrollViewport::SticksToBottom;
    l[1].cold.make_mut().scroll =
        quarl::runtime::types::ScrollViewport::Free;  // keeps whatever it has
    // The nodes are committed once before their scroll state is edited by id, and the same list is
    // committed again afterwards, so no layout change plays a part.
    a.commit(l);
    for (const std::uint64_t id : {1, 2}) {
      drive::stick_to_bottom(a.rt, id, [](quarl::runtime::scroll_bottom::Slack& slack) {
        slack.duration = 0.5f;
        slack.bounce = 0.1f;
        slack.track.height = 30;
        slack.lag = -30;
        slack.phase = 2;
        slack.moving = true;
      });
    }
    // Set only now, because the first commit has already cleared tx.
    a.tx.snap = c.snap;
    a.tx.instant = c.instant;
    a.commit(l);
    const auto& slack = drive::scroller(a.rt, 1).slack;
    // Landing clears the amount, lag, phase and moving flag together and leaves the spring's
    // duration and bounce alone.
    EXPECT_EQ(slack.amount(), c.lands ? 0 : 30);
    EXPECT_EQ(slack.lag, c.lands ? 0 : -30);
    EXPECT_EQ(slack.phase, c.lands ? 0 : 2);
    EXPECT_EQ(slack.moving, !c.lands);
    EXPECT_EQ(slack.duration, 0.5f);
    EXPECT_EQ(slack.bounce, 0.1f);
    // The free scroller keeps its 30 in all three cases, so a snapped or instant commit lands only
    // the slack of the one that sticks to the bottom.
    EXPECT_EQ(drive::scroller(a.rt, 2).slack.amount(), 30);
  }
}

TEST(Apply, NamedGrowthMarksTheFirstNamedChildInsideItsScope) {
  // A stack (id 1) of rows "r/1" .. "r/4" (ids 2 to 5); rows 3 and 4 are named "note".
  const auto list = [](std::size_t rows) {
    std::vector<Node> l = tree(rows + 1);
    l[0].cold.make_mut().growth =
        quarl::Box<quarl::growth::GrowthSpec>(quarl::growth::GrowthSpec{});
    for (Node& n : l) {
      if (n.id.value == 3 || n.id.value == 4) n.cold.make_mut().static_name = "note";
    }
    return l;
  };
  struct Case {
    const char* what;
    std::vector<quarl::el::tx::NamedGrowth> requests;
    std::optional<std::uint64_t> want;
  };
  // A request is a name and an optional scope, and the wanted value is an id. Ids 3 and 4 are both
  // named "note", so without a scope id 3 wins. Scope "3" matches the path "r/3", which belongs to
  // id 4. "r/2" is a path and not a name, so it finds nothing.
  const Case cases[] = {
      {"no request", {}, std::nullopt},
      {"the first child bearing the name", {{"note", std::nullopt}}, 3},
      {"the first inside the scope", {{"note", "3"}}, 4},
      {"none inside the scope", {{"note", "elsewhere"}}, std::nullopt},
      {"a name no child bears", {{"r/2", std::nullopt}, {"other", "r"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Applied a;
    a.tx.named_growth = c.requests;
    a.commit(list(4));
    EXPECT_EQ(drive::stack(a.rt, 1).grows_from, c.want);
  }
  // The mark stays through commits without requests and goes with its row.
  Applied a;
  a.commit(list(4));
  // The commit below uses this request up, so the one after it runs without any and shows that the
  // mark is kept.
  a.tx.named_growth = {{"note", std::nullopt}};
  a.commit(list(4));
  a.commit(list(4));
  EXPECT_EQ(drive::stack(a.rt, 1).grows_from, 3u);
  // Leaves only ids 1 and 2, so the marked row 3 is gone and its mark with it.
  a.commit(list(1));
  EXPECT_EQ(drive::stack(a.rt, 1).grows_from, std::nullopt);
}

TEST(Apply, NamedGrowthRequestsAreMergedLikeTheOtherLists) {
  quarl::el::tx::Tx into;
  into.named_growth = {{"a", std::nullopt}};
  quarl::el::tx::Tx done;
  done.named_growth = {{"b", "s"}};
  // The later transaction's requests are appended after those already there, so their order is
  // kept.
  drive::merge(into, std::move(done));
  EXPECT_EQ(into.named_growth,
            (std::vector<quarl::el::tx::NamedGrowth>{{"a", std::nullopt}, {"b", "s"}}));
}

TEST(Playground, StageIds) {
  struct Case {
    const char* id;
    bool stage;
  };
  // After the prefix comes at most one plus sign and then only digits, leading zeros allowed, up
  // to 4294967295, the largest 32-bit unsigned value. One more, a minus, a space, a trailing
  // letter or no digit at all is refused, and so is anything in front of the prefix.
  const Case cases[] = {
      {"playground-stage-0", true},           {"playground-stage-+7", true},
      {"playground-stage-4294967295", true},  {"playground-stage-007", true},
      {"playground-stage-4294967296", false}, {"playground-stage-", false},
      {"playground-stage--1", false},         {"playground-stage-1x", false},
      {"playground-stage-+", false},          {"playground-stage-++1", false},
      {"playground-stage- 1", false},         {"playground-side", false},
      {"xplayground-stage-1", false},         {"playground-stage-99999999999999999999", false},
  };
  for (const Case& c : cases) EXPECT_EQ(drive::is_stage(c.id), c.stage) << c.id;
}

TEST(Apply, TheOpenPlaygroundLearnsItsStageRoot) {
  Applied a;
  drive::Playground shown = drive::script_playground(a.rt);
  shown.set_open(true);
  std::vector<Node> l = tree(5);
  // The first two keys are no stage ids and the last two are, so the root found is the first
  // match, at position 3. The result is a position in the list and not an id, which would be 4.
  l[1].key = "playground-side";
  l[2].key = "playground-stage-x";
  l[3].key = "playground-stage-+2";
  l[4].key = "playground-stage-3";
  a.commit(l);
  EXPECT_EQ(shown.stage_root(), 3u);
  EXPECT_EQ(drive::window_focus_root(a.rt), 3u);
  // Without a stage, and while closed, there is none: window focus goes to the root again.
  std::vector<Node> bare = tree(5);
  a.commit(bare);
  EXPECT_EQ(shown.stage_root(), std::nullopt);
  // Brings the stage back first, so that closing the playground has something to clear.
  a.commit(l);
  shown.set_open(false);
  a.commit(l);
  EXPECT_EQ(shown.stage_root(), std::nullopt);
  EXPECT_EQ(drive::window_focus_root(a.rt), 0u);
}

}  // namespace
