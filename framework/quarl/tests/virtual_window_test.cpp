// Virtual lists through the real commit: misuse stops with its message, duplicate row keys are
// renamed, windows follow the scroll over 10,000 rows (row sources and child rows, heights
// misestimated on purpose), anchors keep drawn rows in place, and focused inputs outlive their
// rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "el/virtual_rows.h"
#include "growth/group.h"
#include "growth/growth_spec.h"
#include "node_tree.h"
#include "quarl_layout/full_style.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/commit/apply/virtual_rows.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/remount.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "tokens/font.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::el::virtual_list::VirtualList;
using quarl::runtime::ViewContext;
using quarl::runtime::types::Node;
using quarl_test::Headless;

El column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// A scroll viewport (the root) holding one virtual stack "list" of rows with given heights.
struct ListApp {
  // Parallel to heights: row i has keys[i] and heights[i]. A test that inserts or appends rows
  // must change both vectors alike, or make_row reads another row's height or runs past the end.
  // Only a reorder among rows of equal height can leave heights alone.
  std::vector<std::string> keys;
  std::vector<float> heights;
  // True hands the list a RowSource that builds rows on request; false gives it one keyed child
  // element per row, all made in each call of view.
  bool source = true;
  // Passed to virtualize as the expected row height. Tests set it far from the real heights to
  // make the first window too small, such as 400 for rows 1 high.
  float estimate = 20;
  std::optional<std::uint8_t> stick = 0;  // none: the root is no scroll viewport
  bool growth = true;
  // Runs on the list after its rows are attached and before it goes into the root, so it can add a
  // child or a style on top of what view set up.
  std::function<void(El&)> tweak_list;
  std::function<El(std::size_t)> row;  // replaces the plain row when set
  // Counted in the build callback, so it stays 0 when source is false: child rows call make_row
  // directly.
  std::uint64_t builds = 0;            // rows the row source built

  static ListApp of(std::size_t n, float height) {
    ListApp a;
    for (std::size_t i = 0; i < n; ++i) {
      a.keys.push_back("r" + std::to_string(i));
      a.heights.push_back(height);
    }
    return a;
  }

  // n rows of heights low .. low + spread - 1, seeded.
  static ListApp seeded(std::size_t n, std::uint32_t seed, int low, int spread, bool source) {
    // Heights start at 0 and are then drawn in row order, so equal arguments give equal lists.
    // With low 8 and spread 40, each is 8 plus a remainder of 0 to 39, so 8 to 47.
    ListApp a = of(n, 0);
    std::mt19937 rng(seed);
    for (float& x : a.heights)
      x = static_cast<float>(low + static_cast<int>(rng() % static_cast<unsigned>(spread)));
    a.source = source;
    return a;
  }

  El make_row(std::size_t i) { return row ? row(i) : El().h(heights[i]); }

  El view() {
    El list = column().key("list").virtualize(estimate);
    if (growth) list = std::move(list).growth(quarl::growth::GrowthSpec{});
    if (source) {
      auto rows = quarl::make_rc<quarl::el::virtual_rows::RowSource>();
      rows->count = keys.size();
      // The count is taken when view runs, but the callbacks read keys and heights through this
      // when they are called. The ListApp must therefore stay at its address while the source is
      // in use, and a changed row count needs a new view.
      rows->key = decltype(rows->key)::make(
          [this](quarl::states::States&, std::size_t i) { return keys[i]; });
      rows->build = decltype(rows->build)::make([this](quarl::states::States&, std::size_t i) {
        ++builds;
        return make_row(i);
      });
      list = std::move(list).virtual_rows(std::move(rows));
    } else {
      // The elements for all the rows are made here, however few the list then mounts.
      for (std::size_t i = 0; i < keys.size(); ++i)
        list = std::move(list).child(std::move(make_row(i)).key(keys[i]));
    }
    if (tweak_list) tweak_list(list);
    El root = column();
    // An empty stick leaves the root without scrolling, which is how the "no scroll viewport" case
    // is set up.
    root.extras_mut().scroll = stick;
    return std::move(root).child(std::move(list));
  }
};

// A ListApp driven by a headless window. The view lambda holds this, so a Fixture must not be
// moved or copied once built. app is declared before h, so it exists before the window that reads
// it and is destroyed after it.
struct Fixture {
  ListApp app;
  Headless h;
  explicit Fixture(ListApp a, float height = 400)
      : app(std::move(a)), h([this](const ViewContext&) { return app.view(); }, 300, height) {}

  // The root has no key and so has the path "#0"; the list's own key gives "#0/list".
  VirtualList& list() { return drive::hand_virtual_list(h.rt, "#0/list"); }
  // The way to scroll by hand: tests write offset_y or stuck here and then commit. The lookup of
  // "#0" is dereferenced unchecked, so a commit must have laid the root out first.
  quarl::runtime::types::ScrollState& scroll() {
    return drive::hand_scroll(h.rt, drive::layout(h.rt).index_of_key.find("#0")->second.value);
  }
  // Row nodes (direct children of the stack) in order.
  std::vector<const Node*> rows() const {
    // The result points into the runtime's node list, so fetch it again after a commit. It is
    // empty when no list is laid out.
    std::vector<const Node*> out;
    const auto& nodes = drive::nodes(h.rt);
    const auto stack =
        std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.path == "#0/list"; });
    if (stack == nodes.end()) return out;
    // A node's parent is an index into the same node list, so the stack's position identifies its
    // direct children; nodes nested inside a row have another parent and are skipped.
    const auto s = static_cast<std::uint32_t>(stack - nodes.begin());
    for (const Node& n : nodes) {
      if (n.parent == s) out.push_back(&n);
    }
    return out;
  }
  // Null means that the row is not mounted, even if the application still has it.
  const Node* row(std::string_view key) const {
    for (const Node* n : rows()) {
      if (n->key == key) return n;
    }
    return nullptr;
  }
  float total() const {
    float t = 0;
    for (float x : app.heights) t += x;
    return t;
  }
  // The mounted rows cover the scrolled viewport, checked one point at a time.
  void expect_covered(const char* where) {
    const float vh = drive::viewport(h.rt)[1];
    const Node* stack = nullptr;
    for (const Node& n : drive::nodes(h.rt)) {
      if (n.path == "#0/list") stack = &n;
    }
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_NE(stack, nullptr) << where;
    const float extent = stack->rect.h;
    // The furthest offset: a stack 500 high in a viewport of 400 scrolls at most 100, and one that
    // fits scrolls 0.
    const float max = std::max(0.0f, extent - vh);
    // A stuck list counts as being at its end whatever offset_y says. Without a scroll entry the
    // offset counts as 0.
    const bool stuck = scroll_state() && scroll_state()->stuck;
    const float offset =
        stuck ? max
              : std::min(max, static_cast<float>(scroll_state() ? scroll_state()->offset_y : 0));
    const auto mounted = rows();
    ASSERT_FALSE(mounted.empty()) << where;
    // Row rects are in window coordinates without the scroll applied. Taking off the root's top
    // makes them comparable with offsets into the content.
    const float top = drive::nodes(h.rt).front().rect.y;
    // Sampling stops at the end of the content, so a list shorter than the viewport passes. Rows
    // are half-open intervals: a row at 20 that is 20 high holds 39 but not 40, and a row 0 high
    // covers nothing.
    for (float y = offset; y < std::min(offset + vh, extent); y += 1.0f) {
      const bool hit = std::any_of(mounted.begin(), mounted.end(), [&](const Node* n) {
        return n->rect.y - top <= y && y < n->rect.y - top + n->rect.h;
      });
      ASSERT_TRUE(hit) << where << ": nothing mounted at " << y << " (offset " << offset << ")";
    }
  }
  // Unlike scroll(), this gives null when the root or its scroll entry is not there, so it can be
  // asked at any time.
  const quarl::runtime::types::ScrollState* scroll_state() const {
    const auto id = drive::layout(h.rt).index_of_key.find("#0");
    if (id == drive::layout(h.rt).index_of_key.end()) return nullptr;
    const auto s = drive::scrolling(h.rt).scrolls.find(id->second.value);
    return s == drive::scrolling(h.rt).scrolls.end() ? nullptr : &s->second;
  }
};

// Row 3 holds a focused text input "field".
void focused_input_in_row_3(Fixture& f, quarl::edit::TextEdit& edit) {
  // Set on the fixture's own app because the lambda reads f.app.heights. It keeps references to f
  // and edit, so both must outlive the window; the callers hold edit in a static. Call this before
  // the first commit, so that row 3 is built with the field.
  f.app.row = [&f, &edit](std::size_t i) {
    El row = El().h(f.app.heights[i]);
    // Wide enough to take the focus, empty as it is.
    if (i == 3)
      row =
          std::move(row).child(quarl::el::text_input(edit, quarl::tok::Font{}).key("field").w(100));
    return row;
  };
  // The request precedes the commit that mounts the field; the focus can be read once that commit
  // has run.
  drive::ask_focus(f.h.rt, "#0/list/r3/field");
}

// Death tests search stderr for a regular expression, so the message is escaped and anchored at
// both ends: any further output fails the match. For example, "(..)" becomes "\(\.\.\)".
std::string exact(std::string_view message) {
  std::string out = "^";
  for (char c : message) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out + "\n$";
}

TEST(VirtualWindowDeathTest, MisusedStacksStopWithTheirMessage) {
  // In this style the child process starts the test binary afresh and runs to the death statement,
  // instead of going on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void(ListApp&)> setup;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no growth", [](ListApp& a) { a.growth = false; },
       "`.virtualize(..)` at \"#0/list\" needs `.growth(GrowthSpec)` on the same element"},
      {"no scroll viewport", [](ListApp& a) { a.stick.reset(); },
       "virtual stack must be the direct child of a scroll viewport"},
      {"percent padding",
       [](ListApp& a) {
         // Only a percentage other than zero is refused; ZeroPaddingIsAccepted covers percent(0).
         a.tweak_list = [](El& l) {
           l.style_mut().modify([](quarl_layout::style::Style& s) {
             s.padding.top = quarl_layout::style::Dim::percent(0.1f);
           });
         };
       },
       "virtual stack padding must be in points"},
      {"source with children",
       [](ListApp& a) { a.tweak_list = [](El& l) { l = std::move(l).child(El()); }; },
       "`.virtual_rows(..)` at \"#0/list\" builds its own rows; it takes no children"},
      {"child row without key",
       [](ListApp& a) {
         // The source has to go: with a row source the extra child would stop with the message
         // about sources that take no children.
         a.source = false;
         a.tweak_list = [](El& l) { l = std::move(l).child(El()); };
       },
       "virtual rows require stable keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListApp app = ListApp::of(20, 10);
    c.setup(app);
    // The fixture is made inside the statement, so the move of app and the fatal commit both
    // happen in the child process.
    EXPECT_DEATH(
        {
          Fixture f(std::move(app));
          f.h.commit(true);
        },
        exact(c.message));
  }
  // A commit renames duplicate keys before they can get this far, so the check is reached by
  // calling set_keys directly.
  VirtualList list;
  EXPECT_DEATH(list.set_keys({"a", "b", "a"}, 0, false, 0),
               exact("virtual row keys must be unique"));
}

TEST(VirtualWindow, ZeroPaddingIsAccepted) {
  ListApp app = ListApp::of(50, 10);
  app.tweak_list = [](El& l) {
    l.style_mut().modify([](quarl_layout::style::Style& s) {
      s.padding.top = quarl_layout::style::Dim::percent(0);
      s.padding.bottom = quarl_layout::style::Dim::points(0);
    });
  };
  Fixture f(std::move(app));
  f.h.commit(true);
  EXPECT_EQ(f.list().pad_top, 0);
  f.expect_covered("zero padding");
}

TEST(VirtualWindow, DuplicateRowKeysAreRenamedAndToldOnceOrCollected) {
  // Child rows go first because a key text is told once per thread: the second pass reuses "a" and
  // would find stderr without the warning.
  for (bool source : {false, true}) {
    SCOPED_TRACE(source ? "row source" : "child rows");
    ListApp app = ListApp::of(6, 10);
    app.source = source;
    // The order in the list decides, not the order of these two assignments: row 1 keeps "a" and
    // row 3 becomes "a#dup1".
    app.keys[3] = "a";
    app.keys[1] = "a";
    Fixture f(std::move(app));
    testing::internal::CaptureStderr();
    f.h.commit(true);
    // The second commit meets the same duplicate again and must add no second warning.
    f.h.commit(true);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line =
        "duplicate virtual row key \"a\" under \"#0/list\"; give rows unique keys";
    if (!source) {  // the key text is told once per thread
      EXPECT_EQ(err, "quarl: " + line + "; the later one is renamed \"a#dupN\"\n");
    }
    EXPECT_NE(f.row("a#dup1"), nullptr);
    EXPECT_EQ(f.row("a#dup1")->path, "#0/list/a#dup1");
    EXPECT_NE(f.row("a"), nullptr);
    // From here the messages are gathered in apply_keys. The duplicate is reported there although
    // stderr has already been told of it.
    drive::collect_apply_keys(f.h.rt, {});
    f.h.commit(true);
    EXPECT_EQ(*drive::layout(f.h.rt).apply_keys, std::vector<std::string>{line});
  }
}

// Rows shorter than estimated: each build mounts more, and the ninth mounts every row.
TEST(VirtualWindow, MisestimatedRowsTakeMoreBuildsNeverMoreThanNine) {
  for (bool source : {true, false}) {
    SCOPED_TRACE(source ? "row source" : "child rows");
    ListApp app = ListApp::of(10'000, 1);
    app.source = source;
    // By the estimate a single row fills the 400-point viewport, while 400 rows of height 1 are
    // needed.
    app.estimate = 400;
    Fixture f(std::move(app));
    f.h.commit(true);
    EXPECT_EQ(f.h.views(), 9u);
    EXPECT_EQ(f.rows().size(), 10'000u);
    f.expect_covered("all rows");

    ListApp near = ListApp::of(10'000, 4);
    near.source = source;
    // At 20 a row, 20 rows seem to fill the viewport; at their real height of 4 they cover 80
    // points and 100 rows are needed. That takes more than one build, but the builds must converge
    // before the one that mounts everything.
    near.estimate = 20;
    Fixture g(std::move(near));
    g.h.commit(true);
    EXPECT_GT(g.h.views(), 1u);
    EXPECT_LT(g.h.views(), 9u);
    EXPECT_LT(g.rows().size(), 400u);
    g.expect_covered("a few more builds");
  }
}

TEST(VirtualWindow, ScrollingInFramesKeepsTheViewportCovered) {
  for (bool source : {true, false}) {
    SCOPED_TRACE(source ? "row source" : "child rows");
    std::mt19937 rng(7);
    Fixture f(ListApp::seeded(10'000, 7, 8, 40, source));
    f.h.commit(true);
    f.expect_covered("first");
    double offset = 0;
    for (int frame = 0; frame < 40; ++frame) {
      // Every tenth frame jumps 3000 points, far past the window; the others move 0 to 119. The
      // sum stays below 17,000, and 10,000 rows of at least 8 points are 80,000 high, so the end
      // is never reached.
      offset += frame % 10 == 9 ? 3000 : static_cast<double>(rng() % 120);
      f.scroll().offset_y = offset;
      f.h.commit();
      // A commit may correct the offset as estimated heights give way to measured ones. The next
      // step starts from the corrected value; adding to the old one would undo the correction.
      offset = f.scroll().offset_y;
      f.expect_covered(("frame " + std::to_string(frame)).c_str());
    }
  }
}

TEST(VirtualWindow, APinnedListKeepsItsWindowAtTheEndAsRowsAreAppended) {
  ListApp app = ListApp::of(10'000, 15);
  app.stick = 1;
  Fixture f(std::move(app));
  f.h.commit(true);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 25; ++i) {
      f.app.keys.push_back("n" + std::to_string(round) + "_" + std::to_string(i));
      f.app.heights.push_back(15);
    }
    f.h.commit(true);
    // The window must take in the newest row on each round, and no anchor may be set: an anchor
    // holds a drawn row in place, which would leave the appended rows out of view.
    EXPECT_EQ(f.list().end, f.app.keys.size());
    EXPECT_FALSE(f.list().anchor.has_value());
    EXPECT_NE(f.row(f.app.keys.back()), nullptr);
  }
  // Marks the list as stuck by hand and commits without an application change; the window must
  // still end at the last row.
  f.scroll().stuck = true;
  f.h.commit();
  EXPECT_EQ(f.list().end, f.app.keys.size());
  f.expect_covered("pinned");
}

TEST(VirtualWindow, RowsInsertedAboveLeaveTheVisibleRowsWhereTheyWereDrawn) {
  for (bool source : {true, false}) {
    SCOPED_TRACE(source ? "row source" : "child rows");
    Fixture f(ListApp::seeded(10'000, 3, 10, 30, source));
    f.h.commit(true);
    // With rows 10 to 39 high, this offset lies beyond row 1300 whatever the seed, so the inserts
    // at 100 and 0 are both far above the visible rows.
    f.scroll().offset_y = 52'000;
    f.h.commit();
    // Where each visible row appears, by key. The scroll offset is taken off because the commit
    // may change both the offset and the rects; only their difference has to hold still.
    auto drawn = [&] {
      std::map<std::string, float> out;
      const float offset = static_cast<float>(f.scroll().offset_y);
      for (const Node* n : f.rows()) {
        const float y = n->rect.y - offset;
        if (y + n->rect.h > 0 && y < 400) out[*n->key] = y;
      }
      return out;
    };
    const std::map<std::string, float> before = drawn();
    ASSERT_FALSE(before.empty());
    f.app.keys.insert(f.app.keys.begin() + 100, {"x0", "x1", "x2"});
    f.app.heights.insert(f.app.heights.begin() + 100, {33, 7, 90});
    // Inserted after the three others, so these end up at 101 to 103. None of the four heights
    // equals the estimate of 20, and none may show as a shift on screen.
    f.app.keys.insert(f.app.keys.begin(), "y0");
    f.app.heights.insert(f.app.heights.begin(), 45);
    f.h.commit(true);
    const std::map<std::string, float> after = drawn();
    for (const auto& [key, y] : before) {
      ASSERT_TRUE(after.contains(key)) << key;
      EXPECT_NEAR(after.at(key), y, 0.01) << key;
    }
    f.expect_covered("after the insert");
  }
}

TEST(VirtualWindow, APureReorderAnchorsOnlyWhenShownAtOnce) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> flag;
    bool anchored;
  };
  const std::vector<Case> cases = {
      {"plain", [](Fixture&) {}, false},
      {"snap", [](Fixture& f) { f.h.tx.snap = true; }, true},
      {"instant", [](Fixture& f) { f.h.tx.instant = true; }, true},
      {"immediate resize", [](Fixture& f) { f.h.tx.immediate_resize = true; }, true},
      {"reduced motion", [](Fixture& f) { drive::settings(f.h.rt, {.reduced_motion = true}); },
       true},
      // A row still drawn off its place (a slide of the last frame) vetoes the anchor.
      {"snap, a row drawn off its place",
       [](Fixture& f) {
         f.h.tx.snap = true;
         // r520 starts at 10,400, right at the lower edge of the viewport that starts at 10,000.
         // It has to be mounted already, since its node is dereferenced for the id.
         drive::hand_scene(f.h.rt).set(f.row("r520")->id, quarl_motion::scene::kOffset, 0,
                                       quarl_motion::value::Vec2{0, 3});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(ListApp::of(10'000, 20));
    f.h.commit(true);
    f.scroll().offset_y = 20 * 500;
    f.h.commit();
    // The first visible row moves 30 rows down; every other row keeps its place in the order.
    auto& keys = f.app.keys;
    // r500 goes from index 500 to 530, and r501 to r530 each move up by one. Heights are all 20,
    // so they need no matching change.
    std::rotate(keys.begin() + 500, keys.begin() + 501, keys.begin() + 531);
    // Set only after the settling commits, so that the flag acts on the reorder alone.
    c.flag(f);
    f.h.commit(true);
    // An anchored list follows r500 to its new place, 20 * 530 = 10,600; otherwise the offset
    // stays at 10,000 and other rows show there.
    EXPECT_EQ(f.scroll().offset_y, c.anchored ? 20.0 * 530 : 20.0 * 500);
    f.h.tx = {};
    drive::settings(f.h.rt, {.reduced_motion = false});
  }
}

TEST(VirtualWindow, AFocusedInputInARowScrolledAwayKeepsItsEditState) {
  // Static because the row lambda keeps a reference to it; both passes of the loop share it.
  static quarl::edit::TextEdit edit;
  edit.focused = true;
  for (bool source : {true, false}) {
    SCOPED_TRACE(source ? "row source" : "child rows");
    ListApp app = ListApp::of(10'000, 20);
    app.source = source;
    Fixture f(std::move(app));
    focused_input_in_row_3(f, edit);
    f.h.commit(true);
    EXPECT_EQ(drive::focus(f.h.rt), "#0/list/r3/field");
    // Row 5000 comes to the top, so this full pass runs without r3 in the window. The input's
    // state has to survive in the runtime, not in the row.
    f.scroll().offset_y = 20 * 5000;
    f.h.commit(true);
    EXPECT_EQ(f.row("r3"), nullptr);
    EXPECT_EQ(drive::focus(f.h.rt), "#0/list/r3/field");  // the focus stays with the row
    ASSERT_TRUE(drive::input(f.h.rt).inputs.contains("#0/list/r3/field"));
    EXPECT_TRUE(drive::input(f.h.rt).inputs.at("#0/list/r3/field")->edit.focused);
  }
}

namespace remount_tests {

// Equal node lists: paths, ids, frames, and the scene's frames.
void expect_same(const quarl::runtime::WindowState& a, const quarl::runtime::WindowState& b,
                 const std::string& where) {
  // Fatal, because the loop indexes both lists by the first one's length. A differing path is
  // fatal too: beyond it the lists no longer line up, and further comparisons would mean nothing.
  ASSERT_EQ(drive::layout(a).nodes.size(), drive::layout(b).nodes.size()) << where;
  for (std::size_t i = 0; i < drive::layout(a).nodes.size(); ++i) {
    const Node& x = drive::layout(a).nodes[i];
    const Node& y = drive::layout(b).nodes[i];
    ASSERT_EQ(x.path, y.path) << where << " at " << i;
    EXPECT_EQ(x.id, y.id) << where << " " << x.path;
    EXPECT_EQ(x.parent, y.parent) << where << " " << x.path;
    EXPECT_EQ(x.rect, y.rect) << where << " " << x.path;
    EXPECT_EQ(x.quiet_mount, y.quiet_mount) << where << " " << x.path;
    EXPECT_EQ(
        drive::motion(a).scene.get<quarl_motion::value::Rect>(x.id, quarl_motion::scene::kFrame),
        drive::motion(b).scene.get<quarl_motion::value::Rect>(y.id, quarl_motion::scene::kFrame))
        << where << " " << x.path;
  }
}

// Copies the paths, so the set stays usable after a commit has replaced the nodes.
std::set<std::string> row_paths(const Fixture& f) {
  std::set<std::string> out;
  for (const Node* n : f.rows()) out.insert(n->path);
  return out;
}

TEST(VirtualRemount, SeededScrollsRemountWithoutTheViewAsAForcedFullPassWould) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const ListApp app = ListApp::seeded(10'000, seed, 16, 9, true);  // estimate 20
    // Two copies of one application, each with its own build counter: a commits scrolls by
    // remounting, b by a forced full pass, and both must end in the same nodes.
    Fixture a(app), b(app);
    a.h.commit(true);
    b.h.commit(true);
    expect_same(a.h.rt, b.h.rt, "first");
    // A copy of the counters, compared by difference at the end. Index 0 counts remounts that went
    // through, 1 those that handed over to the full build loop, and 2 those that declined and took
    // the view.
    const auto before = drive::layout(a.h.rt).remount_outcomes;
    double offset = 0;
    for (int step = 0; step < 25; ++step) {
      offset += static_cast<double>(rng() % 70);
      if (step == 12) offset += 6000;  // a jump far beyond the window
      a.scroll().offset_y = offset;
      b.scroll().offset_y = offset;
      const std::uint64_t views = a.h.views();
      const std::uint64_t built = a.app.builds;
      const std::set<std::string> was = row_paths(a);
      // Ids are noted before the commit, since a row that leaves can no longer be looked up among
      // the nodes afterwards.
      std::map<std::string, quarl::runtime::types::NodeId> was_ids;
      for (const Node* n : a.rows()) was_ids.emplace(n->path, n->id);
      a.h.commit();
      b.h.commit(true);  // the application changed: a full pass
      const std::string where = "step " + std::to_string(step);
      EXPECT_EQ(a.h.views(), views) << where;
      const std::set<std::string> now = row_paths(a);
      std::size_t entering = 0;
      // Only rows that were not mounted before may be built; one that stays in the window must
      // keep its element. So the source's build count has to rise by exactly this number.
      for (const std::string& p : now) entering += was.contains(p) ? 0 : 1;
      EXPECT_EQ(a.app.builds - built, entering) << where;
      for (const std::string& p : was) {
        if (now.contains(p)) continue;
        // A row that left must also be gone from the scene, or its entry would stay behind under
        // an id that no node has.
        EXPECT_FALSE(drive::scene(a.h.rt).contains(was_ids.at(p))) << where << " " << p;
      }
      expect_same(a.h.rt, b.h.rt, where);
      a.expect_covered(where.c_str());
      // Both fixtures take the next step from a's corrected offset.
      offset = a.scroll().offset_y;
    }
    EXPECT_EQ(drive::layout(a.h.rt).remount_outcomes[0] - before[0], 25u);
  }
}

// Parked child rows enter without the view; a row that left after a remount declines.
TEST(VirtualRemount, ChildRowsRemountFromTheirParkedElements) {
  std::mt19937 rng(5);
  Fixture f(ListApp::seeded(10'000, 5, 14, 13, false));
  f.h.commit(true);
  const auto before = drive::layout(f.h.rt).remount_outcomes;
  double offset = 0;
  for (int step = 0; step < 20; ++step) {
    offset += static_cast<double>(rng() % 60);
    f.scroll().offset_y = offset;
    const std::uint64_t views = f.h.views();
    // Taken at each step: the view may run only when this step's remount declined, and then once
    // for each decline.
    const auto o = drive::layout(f.h.rt).remount_outcomes;
    f.h.commit();
    // A row that left the window is no element any more: its coming back takes the view.
    EXPECT_EQ(f.h.views() - views, drive::layout(f.h.rt).remount_outcomes[2] - o[2]) << step;
    f.expect_covered(("step " + std::to_string(step)).c_str());
    offset = f.scroll().offset_y;
  }
  // Steps of at most 59 points over rows 14 to 26 high mostly bring in rows that are still parked,
  // so at least 15 of the 20 must remount; none may fall into the full loop.
  EXPECT_GE(drive::layout(f.h.rt).remount_outcomes[0] - before[0], 15u);
  EXPECT_EQ(drive::layout(f.h.rt).remount_outcomes[1] - before[1], 0u);
}

TEST(VirtualRemount, RowsShorterThanEstimatedRetryAndTheFullLoopTakesOverAtBuildOne) {
  ListApp app = ListApp::of(10'000, 1);
  // The first hundred rows match the estimate and the remaining 9,900 are 1 high, so the estimate
  // holds until the viewport passes row 99.
  for (std::size_t i = 0; i < 100; ++i) app.heights[i] = 400;
  app.estimate = 400;
  Fixture f(std::move(app));
  f.h.commit(true);
  f.scroll().offset_y = 400.0 * 98;
  f.h.commit();
  // No row outside the window is still mounted, so the next commit starts from a settled list.
  ASSERT_EQ(f.rows().size(), f.list().end - f.list().start);
  const auto before = drive::layout(f.h.rt).remount_outcomes;
  const std::uint64_t views = f.h.views();
  // Row 99 spans 39,600 to 40,000, so from 39,800 it fills only half of the viewport. The other
  // 200 points take 200 rows of height 1, where the estimate sees half a row. The remount counts
  // as the first build and then gives way.
  f.scroll().offset_y = 400.0 * 99 + 200;
  f.h.commit();
  EXPECT_EQ(drive::layout(f.h.rt).remount_outcomes[1] - before[1], 1u);
  EXPECT_EQ(f.h.views() - views, 8u);  // builds 2 to 9 of the loop; the ninth mounts every row
  EXPECT_EQ(f.rows().size(), 10'000u);
  f.expect_covered("after the retry");
}

TEST(VirtualRemount, ARowHoldingANestedListDeclines) {
  ListApp app = ListApp::of(10'000, 20);
  Fixture f(std::move(app));
  // Assigned after the fixture exists, because the lambda reads the heights through f. Only row
  // 600 holds a scroller with a virtual list of its own.
  f.app.row = [&f](std::size_t i) {
    El row = El().h(f.app.heights[i]);
    if (i != 600) return row;
    El inner = column().key("inner").virtualize(5).growth(quarl::growth::GrowthSpec{});
    inner = std::move(inner).child(El().key("x").h(5));
    El scroller = column().key("scroller").h(20);
    scroller.extras_mut().scroll = 0;
    return std::move(row).child(std::move(scroller).child(std::move(inner)));
  };
  f.h.commit(true);
  // Rows 560 to 579 are visible here; at the later offset it is 590 to 609, so row 600 enters with
  // that second scroll.
  f.scroll().offset_y = 20.0 * 560;
  f.h.commit();
  const auto before = drive::layout(f.h.rt).remount_outcomes;
  const std::uint64_t views = f.h.views();
  f.scroll().offset_y = 20.0 * 590;
  f.h.commit();
  // The declined remount costs exactly one run of the view, and that pass registers the inner list
  // under its full path.
  EXPECT_EQ(drive::layout(f.h.rt).remount_outcomes[2] - before[2], 1u);
  EXPECT_EQ(f.h.views(), views + 1);
  EXPECT_NE(f.row("r600"), nullptr);
  EXPECT_TRUE(drive::scrolling(f.h.rt).virtual_lists.contains("#0/list/r600/scroller/inner"));
  // A list inside another one: the commit no longer tries the remount.
  drive::keys_steady(f.h.rt, true);
  EXPECT_EQ(quarl::runtime::commit::remount::refusal(f.h.rt, f.h.tx), "nested list");
  drive::keys_steady(f.h.rt, false);
}

TEST(VirtualRemount, AResizeThatMustChangeTheWindowMakesTheRelayoutGiveUp) {
  Fixture f(ListApp::of(10'000, 20));
  f.h.commit(true);
  f.scroll().offset_y = 20.0 * 3000;
  f.h.commit();
  // The window grows commit by commit until it no longer wants to.
  int rounds = 0;
  // Settled first, so that any view counted below comes from the resize and not from a window
  // still growing.
  while (quarl::runtime::wants_window(f.h.rt, "#0/list", f.list())) {
    ASSERT_LT(++rounds, 12);
    f.h.commit();
  }
  std::uint64_t views = f.h.views();
  f.h.resize(300, 396);  // the window still covers it
  EXPECT_EQ(f.h.views(), views);
  // At 20 a row, 2000 points need 100 rows, far more than the settled window for 400 points had to
  // cover.
  f.h.resize(300, 2000);
  // The first build still windows for the viewport node's last height; the second for the new one.
  EXPECT_EQ(f.h.views(), views + 2);
  f.expect_covered("after the give-up");
}

TEST(VirtualRemount, AFocusedInputInARowThatLeavesKeepsItsEditState) {
  static quarl::edit::TextEdit edit;
  edit.focused = true;
  Fixture f(ListApp::of(10'000, 20));
  focused_input_in_row_3(f, edit);
  f.h.commit(true);
  const std::uint64_t views = f.h.views();
  const auto before = drive::layout(f.h.rt).remount_outcomes;
  // These put rows 10, 45, 120 and 250 at the top. The commits are not forced, so r3 can leave
  // through a remount, where the earlier focus test used a full pass.
  for (double offset : {200.0, 900.0, 2400.0, 5000.0}) {
    f.scroll().offset_y = offset;
    f.h.commit();
  }
  EXPECT_GE(drive::layout(f.h.rt).remount_outcomes[0] - before[0], 1u);
  EXPECT_GT(views, 0u);
  EXPECT_EQ(f.row("r3"), nullptr);
  ASSERT_TRUE(drive::input(f.h.rt).inputs.contains("#0/list/r3/field"));
  EXPECT_TRUE(drive::input(f.h.rt).inputs.at("#0/list/r3/field")->edit.focused);
}

// After a jump the window grows frame by frame, each frame keeping the window animating with
// "virtual-fill" and committing without the view, until the list no longer wants another window.
TEST(VirtualRemount, FramesKeepComingWithVirtualFillWhileAListWantsAWindow) {
  Fixture f(ListApp::of(10'000, 20));
  f.h.commit(true);
  // One frame before counting, so that work left from the first commit is not taken for the
  // jump's.
  quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
  const std::uint64_t views = f.h.views();
  f.scroll().offset_y = 20.0 * 4000;
  int frames = 0;
  bool animating = true;
  // Ends when a frame asks for no other; the cap of 20 keeps a list that never settles from
  // hanging the test.
  while (animating && frames < 20) {
    animating = quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
    ++frames;
    const auto names = drive::motion(f.h.rt).anim_sources.names();
    const bool fill = std::find(names.begin(), names.end(), "virtual-fill") != names.end();
    const bool wants = quarl::runtime::wants_window(f.h.rt, "#0/list", f.list());
    EXPECT_EQ(fill, wants) << frames;
    if (wants) {
      EXPECT_TRUE(animating) << frames;
    }
    f.expect_covered(("frame " + std::to_string(frames)).c_str());
  }
  EXPECT_FALSE(animating);
  EXPECT_GT(frames, 1);
  EXPECT_LE(frames, 12);
  EXPECT_EQ(f.h.views(), views);
}

// Rows a tenth of their estimate: every commit after the first grows the window by a few rows
// only, so the list goes on wanting another window for many commits.
Fixture slow_filling_list() {
  ListApp app = ListApp::of(10'000, 2);
  app.estimate = 20;
  // Returned as a temporary so that it is built directly in the caller's variable. A named local
  // could be moved, and the view lambda would keep pointing at the old object.
  return Fixture(std::move(app));
}

bool virtual_fill(const quarl::runtime::WindowState& rt) {
  const auto names = drive::motion(rt).anim_sources.names();
  return std::find(names.begin(), names.end(), "virtual-fill") != names.end();
}

TEST(VirtualRemount, AListThatKeepsWantingAWindowKeepsFramesComingForAtMostTwelve) {
  Fixture f = slow_filling_list();
  // Entering rows take no entrance, so only the list keeps the frames coming.
  drive::settings(f.h.rt, {.reduced_motion = true});
  f.h.commit(true);
  f.scroll();
  const std::uint64_t views = f.h.views();
  // Runs past the limit on purpose: frames 13 to 16 still commit once each and the list still
  // wants a window, but it no longer keeps the frames coming.
  for (int frame = 1; frame <= 16; ++frame) {
    const std::uint64_t commits = drive::commits(f.h.rt);
    const bool animating = quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
    ASSERT_TRUE(quarl::runtime::wants_window(f.h.rt, "#0/list", f.list())) << frame;
    EXPECT_EQ(drive::commits(f.h.rt) - commits, 1u) << frame;
    EXPECT_EQ(animating, frame <= 12) << frame;
    EXPECT_EQ(virtual_fill(f.h.rt), frame <= 12) << frame;
  }
  EXPECT_EQ(f.h.views(), views);
}

TEST(VirtualRemount, AScrollToRequestRecommitsAtMostThreeRoundsWhileAListWantsAWindow) {
  Fixture f = slow_filling_list();
  f.h.commit(true);
  f.scroll();
  ASSERT_TRUE(quarl::runtime::wants_window(f.h.rt, "#0/list", f.list()));
  // The list still wants a window when the request arrives, so the target is applied after a
  // bounded number of rounds rather than once the list has settled.
  drive::frame_tx(f.h.rt).scroll_to.emplace_back("#0/list", 30.0f);
  std::uint64_t commits = drive::commits(f.h.rt);
  quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
  // The frame's own commit, three rounds before the target is applied and one check after it.
  EXPECT_EQ(drive::commits(f.h.rt) - commits, 5u);
  EXPECT_TRUE(quarl::runtime::wants_window(f.h.rt, "#0/list", f.list()));
  EXPECT_EQ(f.scroll().offset_y, 30.0);
  // The extra rounds belong to the request alone: the next frame is back to a single commit.
  commits = drive::commits(f.h.rt);
  quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
  EXPECT_EQ(drive::commits(f.h.rt) - commits, 1u);
}

TEST(VirtualWindow, ARowALandingHoldKeepsIsReadmittedToItsList) {
  Fixture f(ListApp::of(100, 20));
  f.h.commit(true);
  const Node* stack = nullptr;
  for (const Node& n : drive::nodes(f.h.rt)) {
    if (n.path == "#0/list") stack = &n;
  }
  ASSERT_NE(stack, nullptr);
  ASSERT_NE(f.row("r3"), nullptr);
  struct Case {
    const char* path;
    bool held;
    bool readmitted;
  };
  // Readmission needs a held landing and a path that is the list's path, a slash and one of its
  // row keys. "#0/listed/r3" shares only the leading characters, "zz" is no key of the list, and
  // "#0/list" is the stack itself.
  const Case cases[] = {
      {"#0/list/r3", true, true},   {"#0/list/r3", false, false}, {"#0/listed/r3", true, false},
      {"#0/other/r3", true, false}, {"#0/list/zz", true, false},  {"#0/list", true, false},
  };
  for (const Case& c : cases) {
    // Both resets make the cases independent: a readmission or a hold left over from the previous
    // case would decide the next one.
    f.list().mounted.clear();
    drive::release_landings(f.h.rt);
    // A copy with the real row's id and another path: the hold goes by id, the match with the list
    // by path. The stack pointer stays good because nothing commits in this loop.
    Node row = *f.row("r3");
    row.path = c.path;
    if (c.held) drive::hold_landing(f.h.rt, row.id);
    EXPECT_EQ(quarl::runtime::apply_virtual::readmit_row(
                  drive::motion(f.h.rt), drive::of(f.h.rt).scrolling(), *stack, row),
              c.readmitted)
        << c.path;
    EXPECT_EQ(f.list().mounted.contains("r3"), c.readmitted) << c.path;
  }
}

// A list with a visible-rows handler hears its visible rows when they change, once; a newer
// report replaces one still queued.
TEST(VirtualWindow, VisibleRowsAreReportedWhenTheyChange) {
  // Static because the handler captures nothing; cleared so that a repeated run of the test starts
  // empty.
  static std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
  heard.clear();
  ListApp app = ListApp::of(10'000, 20);
  app.tweak_list = [](El& list) {
    auto& h = list.handlers_mut().make_mut();
    if (!h.reports) h.reports.emplace({});
    h.reports->on_visible_rows = decltype(h.reports->on_visible_rows)::make(
        [](quarl::states::States&, std::uint64_t first, std::uint64_t end) {
          heard.emplace_back(first, end);
        });
  };
  Fixture f(std::move(app));
  quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
  quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
  using Heard = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // 400 points over rows of 20 show rows 0 to 19; the second number is one past the last row.
  EXPECT_EQ(heard, (Heard{{0, 20}}));
  // At 210 the viewport spans 210 to 610, from row 10 (200 to 220) to row 30 (600 to 620), hence
  // 10 and 31. The repeated 210 reports nothing, and 219 gives the same pair again but counts as a
  // change after 0.
  for (double offset : {210.0, 210.0, 0.0, 219.0}) {
    f.scroll().offset_y = offset;
    quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
    quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
  }
  EXPECT_EQ(heard, (Heard{{0, 20}, {10, 31}, {0, 20}, {10, 31}}));

  f.scroll().offset_y = 400;
  EXPECT_TRUE(quarl::runtime::report_visible_rows(f.h.rt));
  f.scroll().offset_y = 800;
  EXPECT_TRUE(quarl::runtime::report_visible_rows(f.h.rt));
  // The rows are those of the previous call, so there is nothing new to queue.
  EXPECT_FALSE(quarl::runtime::report_visible_rows(f.h.rt));
  const auto queued =
      quarl_tests::queued_actions<quarl::runtime::action::kind::VisibleRows>(f.h.rt);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].key, "#0/list");
  // Only the report for 800 is left: 800 / 20 = 40 and 1200 / 20 = 60. The one for 400, rows 20 to
  // 40, was replaced while it waited. The field last is again one past the final row.
  EXPECT_EQ(queued[0].first, 40u);
  EXPECT_EQ(queued[0].last, 60u);
}

// The rows a commit finds drawn: those whose drawn boxes have height and meet the scroller's
// band, scrolled or not; a row drawn 0 high and the mounted rows outside the band are not.
TEST(VirtualWindow, DrawnRowsAreTheRowsDrawnInsideTheScrollersBand) {
  ListApp app = ListApp::of(100, 20);
  // With r2 flat, each later row sits 20 higher than its index suggests: row i starts at 20 * (i -
  // 1).
  app.heights[2] = 0;
  Fixture f(std::move(app));
  f.h.commit(true);
  struct Case {
    double offset;
    std::size_t first, last;  // rows first..last drawn, r2 left out
  };
  // At 0 the band ends at 400, where r20 (380 to 400) is the last row inside. At 110 it runs to
  // 510: r6 (100 to 120) is cut by its top edge and r26 (500 to 520) by its bottom edge.
  for (const Case c : {Case{0, 0, 20}, Case{110, 6, 26}}) {
    f.scroll().offset_y = c.offset;
    // Frames until the window settles, and one to draw it.
    for (int k = 0; k < 30 && quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60); ++k) {
    }
    quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
    ASSERT_EQ(f.list().start, 0u) << c.offset;  // r2 stays mounted
    // A commit over the node list last drawn (one whose window moves finds no drawn boxes of
    // its own list, and draws again).
    for (int k = 0; k < 5; ++k) {
      const std::size_t drawn = drive::nodes(f.h.rt).size();
      f.h.commit();
      // An unchanged node count is taken as the sign that the window did not move, so the drawn
      // boxes still belong to this node list. Otherwise a frame draws the new list and the commit
      // is tried again, up to five times.
      if (drive::nodes(f.h.rt).size() == drawn) break;
      quarl::runtime::frame_split(f.h.rt, 0, 1.0 / 60);
    }
    std::vector<std::string> expected;
    for (std::size_t i = c.first; i <= c.last; ++i) {
      if (i != 2) expected.push_back("r" + std::to_string(i));
    }
    EXPECT_EQ(f.list().drawn_rows, expected) << c.offset;
    // Shows that the check above has something to leave out: rows mounted below the band must be
    // missing from drawn_rows.
    EXPECT_GT(f.list().end, c.last + 1) << c.offset;  // more rows are mounted than drawn
  }
}

}  // namespace remount_tests

}  // namespace
