/*
 * Tests of the state behind a window: which nodes count as clean for apply, when the caret counts
 * as moved, and what a new runtime starts with. The first two tests work on a default WindowState;
 * the others build a Runtime through with_text, create or runtime_for and reach its WindowState
 * with drive::of. That state is used by reference, so a test that holds on to the reference also
 * keeps the Runtime in a variable for as long. Checks within a test often build on what earlier
 * ones left behind, so their order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "el/el.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "live/source.h"
#include "playground/live.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/commit/apply.h"
#include "runtime/motion/live_latch.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/runtime_for.h"
#include "runtime/scroll/caret.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/memo.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "tooling/commit_why.h"

namespace {

namespace drive = quarl_test::drive;

namespace types = quarl::runtime::types;
namespace scene = quarl_motion::scene;
using quarl::runtime::Runtime;
using quarl::runtime::WindowState;

// Sets just the id and the layout box. Two calls with equal arguments therefore give nodes that
// pass as unchanged, and a test dirties one aspect at a time on top.
types::Node node(std::uint64_t id, quarl_motion::value::Rect box = {0, 0, 10, 10}) {
  types::Node n;
  n.id = types::NodeId{id};
  n.layout_box = box;
  return n;
}

// Prepares one node per scene state: 1 is inserted and at rest, 2 is exiting, 3 has an opacity
// animation running. The two ASSERTs confirm that setup, since the later expectations on nodes 2
// and 3 would otherwise say nothing about exiting or animating.
TEST(RuntimeApply, NodeCleanForApply) {
  WindowState rt;
  drive::hand_scene(rt).insert(types::NodeId{1}, scene::Insertion{}, false);
  drive::hand_scene(rt).insert(types::NodeId{2}, scene::Insertion{}, false);
  drive::hand_scene(rt).remove(types::NodeId{2});
  ASSERT_TRUE(drive::scene(rt).phase(types::NodeId{2})->is_exiting());
  drive::hand_scene(rt).insert(types::NodeId{3}, scene::Insertion{}, false);
  drive::hand_scene(rt).animate(types::NodeId{3}, scene::kOpacity, 0, 0.0f,
                                quarl_motion::spring::Spring(0.3f, 0));
  ASSERT_TRUE(drive::scene(rt).store().is_node_animating(types::NodeId{3}));

  // Captures rt by reference and fetches motion and layout on each call, so changes made to rt
  // further down are seen without rebuilding the lambda.
  const auto clean = [&rt](const types::Node& now, const types::Node& previous, bool animating) {
    return quarl::runtime::node_clean_for_apply(drive::motion(rt), drive::layout(rt), now, previous,
                                                animating);
  };
  const types::Node a = node(1);
  EXPECT_TRUE(clean(a, node(1), true));
  EXPECT_FALSE(clean(a, node(9), true));  // another id
  // The box is compared without a tolerance: a height of 10.001 against 10 is enough to make the
  // node dirty.
  EXPECT_FALSE(clean(a, node(1, {0, 0, 10, 10.001f}), true));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN compares unequal to itself, so a box holding one is not clean even against an identical
  // box. The ids match here, which leaves the box to decide.
  EXPECT_FALSE(clean(node(1, {nan, 0, 1, 1}), node(1, {nan, 0, 1, 1}), true));
  // Passing false turns the animation check off, as the node 3 pair below shows, so the exiting
  // phase has to be what rejects node 2.
  EXPECT_FALSE(clean(node(2), node(2), false));  // leaving
  EXPECT_FALSE(clean(node(7), node(7), false));  // the scene holds no such node
  EXPECT_FALSE(clean(node(3), node(3), true));   // animating
  EXPECT_TRUE(clean(node(3), node(3), false));   // ... unless that is allowed

  types::Node held = node(1);
  // The hold sits on the node and is read from the previous side. Swapping the arguments gives the
  // opposite answer, so callers must keep the order of now and previous.
  held.apply_hold = 1;
  EXPECT_FALSE(clean(a, held, true));
  EXPECT_TRUE(clean(held, a, true));  // only the previous node's hold counts

  // A named spring or a loop spec on the current node makes it dirty, while a label in the same
  // cold part does not. The mere presence of cold data must therefore not decide the result.
  types::Node named = node(1);
  named.cold.make_mut().named_spring.emplace(quarl::make_rc<const std::string>("n"), std::nullopt);
  EXPECT_FALSE(clean(named, a, true));
  types::Node looping = node(1);
  looping.cold.make_mut().looping.emplace(quarl_motion::looping::LoopSpec{});
  EXPECT_FALSE(clean(looping, a, true));
  types::Node labelled = node(1);
  labelled.cold.make_mut().label = "rare but harmless";
  EXPECT_TRUE(clean(labelled, a, true));

  // From here the node is compared with itself, so the result can change only through state kept
  // outside the node.
  drive::entering_restarts(rt, {{types::NodeId{1}, quarl_motion::value::Rect{}}});
  EXPECT_FALSE(clean(a, a, true));
  // Emptying the restarts first makes the next check depend on the aspect change alone.
  drive::entering_restarts(rt, {});
  drive::aspect_changed(rt, {types::NodeId{1}});
  EXPECT_FALSE(clean(a, a, true));
  // Node 1 is used again for the text checks, which expect a clean result, so this list has to be
  // empty by then.
  drive::aspect_changed(rt, {});

  // Text: clean unless width-limited; then only with an empty record of the same length.
  types::Node text = node(1);
  text.text.emplace(quarl::el::text_spec::TextSpec("hello"));
  EXPECT_TRUE(clean(text, a, true));
  text.text->make_mut().line_factor = 80;
  EXPECT_FALSE(clean(text, a, true));  // no record
  // "hello" has length 5, so an empty record of length 5 is clean and one of length 4 is not. The
  // last record has the right length but holds an entry, which also makes the node dirty.
  drive::text_record(rt, 1, {}, 5);
  EXPECT_TRUE(clean(text, a, true));
  drive::text_record(rt, 1, {}, 4);
  EXPECT_FALSE(clean(text, a, true));
  drive::text_record(rt, 1, {7}, 5);
  EXPECT_FALSE(clean(text, a, true));
}

// Walks caret_moved through a sequence on one WindowState. Each call compares with the caret
// stored by the call before, so moving or removing a call changes what the later ones should
// return.
TEST(RuntimeCaret, CaretMovedKeepsTheFirstFocusedInput) {
  WindowState rt;
  std::vector<types::Node> nodes(3);
  nodes[1].path = "#0/#0";
  nodes[2].path = "#0/#1";
  // Both inputs are focused, while node 0 has no input at all. The search has to pass over node 0
  // and stop at node 1.
  for (int i : {1, 2}) {
    nodes[i].input.emplace(quarl::el::InputSpec{});
    nodes[i].input->edit.focused = true;
  }
  quarl_motion::value::Rect rect{10, 2, 1.5f, 14};
  // Returns the shared rect, captured by reference, so assigning rect.x below moves the caret. It
  // also fails the test if asked about a node other than 1, which proves that the second focused
  // input is not consulted.
  auto rect_of = [&](const std::vector<types::Node>&,
                     std::size_t i) -> std::optional<quarl_motion::value::Rect> {
    if (i != 1) ADD_FAILURE() << "asked for node " << i;
    return rect;
  };
  EXPECT_TRUE(quarl::runtime::caret_moved(drive::of(rt).input(), nodes, rect_of));
  // The stored caret pairs the path of the node with its rectangle.
  EXPECT_EQ(drive::input(rt).caret, (quarl::runtime::Caret{{"#0/#0", rect}}));
  EXPECT_FALSE(quarl::runtime::caret_moved(drive::of(rt).input(), nodes, rect_of));
  rect.x = 11;
  EXPECT_TRUE(quarl::runtime::caret_moved(drive::of(rt).input(), nodes, rect_of));
  EXPECT_FALSE(quarl::runtime::caret_moved(drive::of(rt).input(), nodes, rect_of));
  // A focused input without a caret rectangle counts as no caret.
  EXPECT_TRUE(quarl::runtime::caret_moved(
      drive::of(rt).input(), nodes,
      [](const auto&, std::size_t) { return std::optional<quarl_motion::value::Rect>(); }));
  EXPECT_FALSE(drive::input(rt).caret);
  // With no focused input there is no caret, and none was stored either, so nothing has moved even
  // though rect_of could still supply a rectangle.
  nodes[1].input->edit.focused = nodes[2].input->edit.focused = false;
  EXPECT_FALSE(quarl::runtime::caret_moved(drive::of(rt).input(), nodes, rect_of));
  rect.x = std::numeric_limits<float>::quiet_NaN();
  nodes[1].input->edit.focused = true;
  EXPECT_TRUE(quarl::runtime::caret_moved(drive::of(rt).input(), nodes, rect_of));
  EXPECT_TRUE(quarl::runtime::caret_moved(drive::of(rt).input(), nodes,
                                          rect_of));  // a NaN rectangle never equals the stored one
}

// ---- The record and its construction ----

struct App {
  // A marker value: fresh and created pass 3 and one test passes 7, which shows that the state
  // handed in is the one the runtime holds.
  int clicks = 0;
};

// Passes an empty list of byte spans and two different families, "Inter" and "monospace". The
// result is returned by value, so each runtime made with it gets a text system of its own.
quarl::text::TextSystem built_in_text() {
  return quarl::text::TextSystem(std::span<const std::span<const std::uint8_t>>{},
                                 quarl::text::families::Pair{"Inter", "monospace"});
}

// The state of 3 clicks, the 640 by 480 viewport, the scale of 2 and the dark default are repeated
// as expectations in expect_fresh; change them together.
Runtime fresh(bool dark = true) {
  return Runtime::with_text(
      App{3}, [](App&, const quarl::runtime::ViewContext&) { return quarl::el::El(); }, dark,
      built_in_text(), 640, 480, 2);
}

// A runtime made as the key-cast overlay makes one.
Runtime created(std::uint32_t setting = 1) {
  // Takes a setting where with_text takes a dark flag and a text system. expect_fresh still
  // expects the result to be dark and to own a text system, so create has to supply both itself.
  return Runtime::create(
      App{3}, [](App&, const quarl::runtime::ViewContext&) { return quarl::el::El(); }, setting,
      640, 480, 2);
}

// Holds the starting values shared by both ways of construction, so a new default that differs
// between with_text and create cannot be added here as one fixed value.
void expect_fresh(const WindowState& rt) {
  // Despite its name this holds minus infinity, the starting time of type-ahead.
  const float inf = -std::numeric_limits<double>::infinity();
  // The last two colours repeat the first two with a fourth component of 0.5 in place of 1.
  const std::array<quarl::color::Color, 4> colours{
      quarl::color::Color{0, 0.194618f, 1, 1}, quarl::color::Color{0.003035f, 0.23074f, 1, 1},
      quarl::color::Color{0, 0.194618f, 1, 0.5f},
      quarl::color::Color{0.003035f, 0.23074f, 1, 0.5f}};
  // The conditions are evaluated while the table is built, before the loop reports on them. A
  // condition that follows a pointer therefore needs its own null test in front, as the
  // drag-outcome entry has.
  const struct {
    const char* what;
    bool holds;
  } cases[] = {
      {"dirty", drive::dirty(rt)},
      {"time_scale 1.0", drive::motion(rt).time_scale == 1.0f},
      {"drag_threshold 4.0", drive::input(rt).drag_threshold == 4.0f},
      {"type_select time minus infinity",
       drive::input(rt).type_ahead.last == inf && drive::input(rt).type_ahead.buffer.empty()},
      {"blend mode never applied", !drive::layout(rt).applied_blend_mode},
      {"wake_armed", drive::motion(rt).wake_armed},
      {"scroll-bar flags true, false, true", drive::scroll_bars(rt).overlay &&
                                                 !drive::scroll_bars(rt).paging &&
                                                 drive::scroll_bars(rt).automatic},
      {"system colours", drive::paint(rt).system_colours == colours},
      {"no clock_start", !drive::frame_clock_start(rt)},
      {"no nodes", drive::nodes(rt).empty() && drive::previous_nodes(rt).empty() &&
                       drive::layout(rt).index_of_id.empty()},
      {"empty action queue", drive::queued_actions(rt).empty()},
      {"viewport and scale given",
       drive::viewport(rt) == std::array<float, 2>{640, 480} && drive::scale(rt) == 2},
      {"dark given", drive::dark(rt) && !drive::transparent(rt)},
      {"state moved in", const_cast<WindowState&>(rt).state.as<App>().clicks == 3},
      {"text system owned", drive::layout(rt).text != nullptr},
      {"a live wake and token",
       drive::live_wake(rt) != nullptr && drive::motion(rt).live_token != nullptr},
      {"an empty drag-outcome list",
       drive::requests(rt).drag_outcomes && drive::requests(rt).drag_outcomes->empty()},
      {"virtual time at 0",
       drive::clock(rt) == 0 && drive::motion_clock(rt) == 0 && drive::commits(rt) == 0},
      {"no commit reasons", drive::tooling(rt).commit_reasons.empty() &&
                                drive::tooling(rt).current_commit_reason.empty()},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.holds) << c.what;
}

TEST(RuntimeRecord, FreshRuntime) {
  {
    // The inner block ends this trace before the second one starts, so a failure in the create
    // part is not also labelled with_text.
    SCOPED_TRACE("with_text");
    // The temporary Runtime lives until the end of this full expression, which covers the call.
    // Storing the reference from drive::of instead would leave it dangling.
    expect_fresh(drive::of(fresh()));
  }
  SCOPED_TRACE("create");
  expect_fresh(drive::of(created()));
}

TEST(RuntimeRecord, CreateStoresTheSettingAndHoldsInterInBothFamilySlots) {
  const Runtime made_a = created(1);
  const Runtime made_b = created(7);
  const WindowState& a = drive::of(made_a);
  const WindowState& b = drive::of(made_b);
  EXPECT_EQ(drive::setting(a), 1u);
  EXPECT_EQ(drive::setting(b), 7u);
  EXPECT_NE(drive::scroll_bar_host_id(a), drive::scroll_bar_host_id(b));
  // Both slots hold "Inter" here, unlike the "Inter" and "monospace" pair of built_in_text, so the
  // test can tell the two constructions apart.
  const quarl::text::families::Pair inter{"Inter", "Inter"};
  EXPECT_EQ(drive::layout(a).text->family_slots(), inter);
  EXPECT_EQ(drive::layout(a).text->applied(), inter);
  EXPECT_EQ(drive::motion(a).media_clock.clock(), 0);
  EXPECT_EQ(drive::motion(a).media_clock.clock(), 0);
  // with_text is given no setting, and the stored value is then 0.
  EXPECT_EQ(drive::setting(drive::of(fresh())), 0u);
}

TEST(RuntimeRecord, ConstructionStartsItsHeadlessClocksAtZero) {
  const Runtime made = fresh();
  const WindowState& rt = drive::of(made);
  EXPECT_EQ(drive::motion(rt).media_clock.clock(), 0);
  EXPECT_EQ(drive::motion(rt).media_clock.clock(), 0);
}

// Runtime a gets a clock of 0.5, a memo generation of 7 and one text record before b exists. State
// shared between the two would show up either as a reset in a or as leftovers in b.
TEST(RuntimeRecord, TwoRuntimesKeepTheirOwnClocksAndCaches) {
  Runtime made_a = fresh();
  WindowState& a = drive::of(made_a);
  quarl::runtime::frames::advance_clock(drive::of(a).motion(), 0.5);
  drive::memo_generation(a, 7);
  drive::text_record(a, 1, {}, 3);
  Runtime made_b = fresh();  // a second window leaves the first one's clocks and caches alone
  WindowState& b = drive::of(made_b);
  EXPECT_EQ(drive::motion(a).media_clock.clock(), 0.5);
  EXPECT_EQ(drive::motion(a).media_clock.clock(), 0.5);
  EXPECT_EQ(drive::motion(b).media_clock.clock(), 0);
  EXPECT_EQ(drive::motion(b).media_clock.clock(), 0);
  // Moving b as well covers the other direction: b reads 0.25 while a stays at 0.5.
  quarl::runtime::frames::advance_clock(drive::of(b).motion(), 0.25);
  EXPECT_EQ(drive::motion(a).media_clock.clock(), 0.5);
  EXPECT_EQ(drive::motion(b).media_clock.clock(), 0.25);
  EXPECT_EQ(drive::layout(a).memo.generation, 7u);
  EXPECT_EQ(drive::layout(b).memo.generation, 0u);
  EXPECT_EQ(drive::layout(a).text_records.size(), 1u);
  EXPECT_TRUE(drive::layout(b).text_records.empty());
}

// Without a playground installed the browser is null. Once one is installed, a queued Toggle makes
// the first apply return true and empties the queue, and the next apply returns false.
TEST(RuntimeRecord, PlaygroundIsOptional) {
  Runtime made = fresh();
  WindowState& rt = drive::of(made);
  EXPECT_EQ(drive::playground(rt).browser, nullptr);
  drive::playground(rt, std::make_unique<quarl::playground::live::Live<App>>());
  drive::ask_playground(rt, quarl::playground::request::Toggle{});
  EXPECT_TRUE(drive::apply_playground(rt, 1.5));
  EXPECT_TRUE(drive::playground_requests(rt).empty());
  EXPECT_FALSE(drive::apply_playground(rt, 2));
}

TEST(RuntimeRecord, ViewSeesTheStateItWasGiven) {
  Runtime made = Runtime::with_text(
      App{7},
      [](App& app, const quarl::runtime::ViewContext&) {
        // Turns the state into the element's key, so that the test can read back from the view's
        // result what the view saw: 7 clicks give "7".
        return quarl::el::El().key(std::to_string(app.clicks));
      },
      false, built_in_text(), 10, 10, 1);
  WindowState& rt = drive::of(made);
  quarl::runtime::ViewContext cx;
  EXPECT_EQ(*drive::view(rt, cx).get_key(), "7");
  EXPECT_FALSE(drive::dark(rt));
}

TEST(RuntimeRecord, HostIdsCountUpAcrossRuntimes) {
  const Runtime made_a = fresh();
  const Runtime made_b = fresh();
  const WindowState& a = drive::of(made_a);
  const WindowState& b = drive::of(made_b);
  // A lower bound rather than an exact number, because other tests in the same process may have
  // taken ids before this one.
  EXPECT_GE(drive::scroll_bar_host_id(a), 1u);
  // Holds because the two runtimes are made directly after one another; a further runtime made in
  // between would take the id.
  EXPECT_EQ(drive::scroll_bar_host_id(b), drive::scroll_bar_host_id(a) + 1);
}

TEST(RuntimeRecord, HostIdsAreDistinctAcrossThreads) {
  std::array<std::vector<std::uint64_t>, 8> ids;
  {
    // The inner block makes the jthreads join as they are destroyed, so the vectors are complete
    // before they are read below.
    std::vector<std::jthread> threads;
    // Each thread appends to its own vector, so no lock is needed. The array does not move its
    // elements, which keeps the captured references valid.
    for (auto& mine : ids) {
      threads.emplace_back([&mine] {
        for (int i = 0; i < 100; ++i) {
          const Runtime made = Runtime::with_text(
              App{}, [](App&, const quarl::runtime::ViewContext&) { return quarl::el::El(); }, true,
              built_in_text(), 1, 1, 1);
          const WindowState& rt = drive::of(made);
          mine.push_back(drive::scroll_bars(rt).id);
        }
      });
    }
  }
  std::set<std::uint64_t> all;
  for (const auto& mine : ids) all.insert(mine.begin(), mine.end());
  // 8 threads with 100 runtimes each make 800 ids. A set drops duplicates, so a smaller size would
  // mean that two runtimes got the same id.
  EXPECT_EQ(all.size(), 800u);
  EXPECT_GE(*all.begin(), 1u);
}

// Only the exact text "light" gives a light window in these cases. No theme, "dark" and the
// capitalised "Light" all end up dark.
TEST(RuntimeRecord, RuntimeForTheme) {
  const auto view = [](App&, const quarl::runtime::ViewContext&) { return quarl::el::El(); };
  const struct {
    std::optional<std::string> theme;
    bool dark;
  } cases[] = {{std::nullopt, true}, {"light", false}, {"dark", true}, {"Light", true}};
  for (const auto& c : cases) {
    quarl::runtime::WindowFor window{c.theme, "Settings", 300, 200, 2, {}};
    const auto made = quarl::runtime::runtime_for(App{}, view, window, [] {});
    // Points into the runtime held by made, so it is valid until the end of this iteration.
    const quarl::runtime::WindowState* rt = &drive::of(*made);
    EXPECT_EQ(drive::dark(*rt), c.dark) << c.theme.value_or("none");
    EXPECT_EQ(drive::title(*rt), "Settings");
    EXPECT_FALSE(drive::title_pending(*rt));  // the initial title is not a change
    EXPECT_EQ(drive::viewport(*rt), (std::array<float, 2>{300, 200}));
  }
}

TEST(RuntimeRecord, LiveValueBeforeTheWakerWakesNothing) {
  Runtime made = fresh();
  WindowState& rt = drive::of(made);
  int woken = 0;
  quarl::live::Live<float> early;
  // Subscribes before a waker is set, using the same live wake that the later subscription uses.
  const auto early_sub = early.source()->subscribe(drive::live_wake(rt));
  EXPECT_TRUE(early.set(1.0f));  // the initial waker does nothing
  quarl::runtime::set_live_waker(drive::of(rt).motion(), drive::of(rt).layout(),
                                 [&woken] { ++woken; });
  // Setting the waker does not make up for the earlier change: the count stays 0 until a value is
  // set afterwards, which then brings it to 1.
  EXPECT_EQ(woken, 0);
  quarl::live::Live<float> later;
  const auto later_sub = later.source()->subscribe(drive::live_wake(rt));
  EXPECT_TRUE(later.set(2.0f));
  EXPECT_EQ(woken, 1);
}

}  // namespace
