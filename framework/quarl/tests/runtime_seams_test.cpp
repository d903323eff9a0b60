// The runtime's seams to the subsystems around it: what each stand-in answers and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/clipboard.h"
#include "drag_out/drag_out.h"
#include "edit/keys.h"
#include "el/el.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "motion_step_with.h"
#include "node_tree.h"
#include "open_url/open_url.h"
#include "pixels/image_atlas.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "render/instance.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/drop.h"
#include "runtime/input/keys.h"
#include "runtime/input/press.h"
#include "runtime/input/wheel.h"
#include "runtime/motion/colour_tracks.h"
#include "runtime/motion/tracks.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/selection/model.h"
#include "runtime/state/action.h"
#include "runtime/state/apply_scratch.h"
#include "runtime/state/clipboard_link.h"
#include "runtime/state/event_log.h"
#include "runtime/state/hit.h"
#include "runtime/state/key_index.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_records.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/route.h"
#include "runtime/state/timer_wake.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "titlebar/caption.h"
#include "tooling/commit_why.h"

namespace {

namespace drive = quarl_test::drive;

namespace rt_ns = quarl::runtime;
namespace types = quarl::runtime::types;
namespace scene = quarl_motion::scene;
using quarl::runtime::WindowState;
using types::NodeId;

TEST(EventLog, The513thLineLeaves257) {
  std::vector<std::string> log;
  for (int i = 0; i < 512; ++i) rt_ns::event_log::push(log, "line " + std::to_string(i));
  EXPECT_EQ(log.size(), 512u);
  EXPECT_EQ(log.front(), "line 0");
  rt_ns::event_log::push(log, "line 512");
  ASSERT_EQ(log.size(), 257u);
  EXPECT_EQ(log.front(), "line 256");
  EXPECT_EQ(log.back(), "line 512");
}

TEST(EventLog, TraceEventWritesOnlyWhileTracing) {
  WindowState rt;
  quarl::runtime::trace_event(drive::of(rt).motion(), drive::of(rt).tooling(), "press a");
  EXPECT_TRUE(drive::tooling(rt).event_log.empty());
  drive::trace(rt);
  quarl::runtime::trace_event(drive::of(rt).motion(), drive::of(rt).tooling(), "press b");
  EXPECT_EQ(drive::tooling(rt).event_log, (std::vector<std::string>{"press b"}));
}

TEST(ActionQueue, StampsWithTheInputTimeAndRetainsInOrder) {
  rt_ns::action::ActionQueue queue;
  queue.push(rt_ns::action::kind::WindowFocus{true});
  const auto at = std::chrono::steady_clock::time_point(std::chrono::seconds(5));
  {
    const auto scope = quarl::input::time::scope(at);
    queue.push(rt_ns::action::kind::Layout{"a", {1, 2, 3, 4}});
    queue.push(rt_ns::action::kind::Layout{"b", {}});
  }
  queue.push(rt_ns::action::kind::Layout{"a", {5, 6, 7, 8}});
  ASSERT_EQ(queue.size(), 4u);
  EXPECT_FALSE(queue.entries()[0].at);
  EXPECT_EQ(queue.entries()[1].at, at);
  EXPECT_FALSE(queue.entries()[3].at);
  // A fresh screen report replaces the queued one of the same key path.
  queue.retain([](const rt_ns::action::Queued& q) {
    const auto* r = std::get_if<rt_ns::action::kind::Layout>(&q.action);
    return !r || r->key != "a";
  });
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.entries()[0].action.index(), 0u);
  EXPECT_EQ(std::get<rt_ns::action::kind::Layout>(queue.entries()[1].action).key, "b");

  // Taken entries put back in front keep their order and stamps; extend stamps them all alike.
  std::vector<rt_ns::action::Queued> taken = queue.take();
  {
    const auto scope = quarl::input::time::scope(at);
    queue.extend(
        {rt_ns::action::kind::WindowFocus{false}, rt_ns::action::kind::HoverChange{"h", true}});
  }
  queue.prepend(std::move(taken));
  ASSERT_EQ(queue.size(), 4u);
  EXPECT_EQ(std::get<rt_ns::action::kind::Layout>(queue.entries()[1].action).key, "b");
  EXPECT_EQ(queue.entries()[1].at, at);
  EXPECT_EQ(queue.entries()[3].at, at);
  EXPECT_EQ(std::get<rt_ns::action::kind::HoverChange>(queue.remove(3)).key, "h");
  EXPECT_EQ(queue.size(), 3u);
}

TEST(TimerWake, FramePolled) {
  const struct {
    std::optional<double> resting;
    bool due;
    std::optional<double> polled;
  } cases[] = {{2.5, false, 2.5}, {2.5, true, std::nullopt}, {std::nullopt, false, std::nullopt}};
  for (const auto& c : cases) {
    rt_ns::timer_wake::TimerWake wake;
    wake.resting = c.resting;
    wake.polled = 9.0;
    EXPECT_EQ(wake.frame_polled(c.due), c.polled);
    EXPECT_EQ(wake.polled, c.polled);
    EXPECT_FALSE(wake.resting);
  }
}

TEST(CommitWhy, NamesLowestBitFirst) {
  using quarl::tooling::commit_why::CommitWhy;
  EXPECT_EQ(CommitWhy{0}.names(), "");
  EXPECT_EQ((CommitWhy{CommitWhy::kRoute | CommitWhy::kInput | CommitWhy::kRead}.names()),
            "input, read, route");
  EXPECT_EQ(CommitWhy{0xffff}.names(),
            "poll, input, layout, read, dirty, relayout, settle, virtual, route, instant");
}

TEST(DesktopSeams, RecordWhatTheyAreAsked) {
  // On screen (no memory clipboard) the headless flush answers nothing and takes nothing.
  quarl::runtime::WindowState board_rt;
  quarl::clipboard::Pending& pending = drive::requests(board_rt).clipboard_pending;
  pending.write = quarl::clipboard::ClipboardWrite{
      quarl::clipboard::ClipboardContent::make("copied"), std::nullopt, nullptr};
  pending.read_ids = {1, 2};
  quarl::runtime::clipboard_link::flush_memory(board_rt);
  EXPECT_TRUE(pending.write.has_value());
  EXPECT_TRUE(drive::requests(board_rt).actions.empty());
  drive::clipboard(board_rt, std::make_shared<quarl::clipboard::Memory>());
  quarl::runtime::clipboard_link::flush_memory(board_rt);
  ASSERT_EQ(drive::requests(board_rt).actions.size(), 2u);
  const auto* second = std::get_if<quarl::runtime::action::kind::ClipboardData>(
      &drive::requests(board_rt).actions.entries()[1].action);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->read_id, 2u);
  EXPECT_EQ(second->content.text, "copied");
  EXPECT_FALSE(pending.write);
  EXPECT_TRUE(pending.read_ids.empty());

  quarl::drag_out::started().clear();
  std::optional<quarl::drag_out::DragOutcome> ended;
  quarl::drag_out::DragOutStart row{"row-1", {}};
  row.item.files = {"/tmp/a.txt"};
  quarl::drag_out::begin(row, std::nullopt, [&](quarl::drag_out::DragOutcome o) { ended = o; });
  EXPECT_EQ(ended, quarl::drag_out::DragOutcome::Cancelled);
  ASSERT_EQ(quarl::drag_out::started().size(), 1u);
  EXPECT_EQ(quarl::drag_out::started()[0].key, "row-1");

  quarl::file_dialog::Request request;
  request.kind = quarl::file_dialog::FileDialogKind::Save;
  request.options.title = "Save";
  const quarl::file_dialog::Call call(std::move(request));
  const quarl::file_dialog::Call shared = call;
  const auto taken = shared.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->kind, quarl::file_dialog::FileDialogKind::Save);
  EXPECT_FALSE(call.take());

  // The motion step closes the atlas's frame after the paint build, every frame: what the build
  // drew counts as used in the next frame, and then no more.
  WindowState rt;
  quarl::pixels::Pixels image;
  image.set(2, 2, std::vector<std::uint8_t>(16, 255));
  int built = 0;
  quarl_tests::step_motion_with(rt, false, 0, [&](WindowState& r) {
    ++built;
    EXPECT_TRUE(drive::of(r).paint().images.place(image, {2, 2}));
    EXPECT_TRUE(drive::paint(r).images.pages().at(0).touched);
  });
  ASSERT_EQ(drive::paint(rt).images.pages().size(), 1u);
  EXPECT_TRUE(drive::paint(rt).images.pages()[0].used);
  EXPECT_FALSE(drive::paint(rt).images.pages()[0].touched);
  quarl::runtime::step_motion(rt, false, 1.0 / 60);
  EXPECT_EQ(built, 1);
  ASSERT_EQ(drive::paint(rt).images.pages().size(), 1u);  // page 0 keeps its slot
  EXPECT_FALSE(drive::paint(rt).images.pages()[0].used);
}

TEST(Caption, KindTwoLeavesTheRoot) {
  quarl::el::El root = quarl::el::El().key("app");
  using quarl::titlebar::caption::FrameMode;
  using quarl::titlebar::caption::State;
  const quarl::el::El same = quarl::titlebar::caption::frame(
      std::move(root), State{.mode = FrameMode::Native}, {}, false, 2);
  EXPECT_EQ(same.get_key(), "app");
  const quarl::el::El framed = quarl::titlebar::caption::frame(
      quarl::el::El().key("app"), State{.mode = FrameMode::Captioned}, {}, false, 2);
  EXPECT_EQ(framed.get_key(), "quarl-frame");
  EXPECT_EQ(framed.get_children()[0].get_key(), "app");
}

// Three nodes: root, a child and a grandchild keyed "x", all in the scene.
struct Tree : quarl_tests::NodeTree {
  Tree() {
    add(std::nullopt, "root", {0, 0, 100, 100});
    add(0, "root/x", {10, 20, 30, 40});
    add(1, "root/x/x", {15, 25, 5, 5});
    drive::reindex(rt);
    drive::index_keys(rt);
  }
};

TEST(Routing, NodeIndexOfFocusAndLocalPoints) {
  Tree t;
  EXPECT_EQ(drive::node(t.rt, "x"), 1u);
  EXPECT_EQ(drive::node(t.rt, "root/x/x"), 2u);
  EXPECT_EQ(drive::node(t.rt, "nothing"), std::nullopt);
  EXPECT_EQ(drive::layout(t.rt).index_of(std::string_view("root/x/x")), 2u);
  EXPECT_EQ(drive::layout(t.rt).index_of(std::string_view("x")),
            std::nullopt);  // keys are laid out by path
  // A node leaving the scene, or under a parent that left it, is not found.
  drive::hand_scene(t.rt).unmount(drive::nodes(t.rt)[1].id);
  EXPECT_EQ(drive::node(t.rt, "x"), std::nullopt);
  EXPECT_EQ(quarl::runtime::to_local(drive::layout(t.rt), drive::paint(t.rt), 1, {15, 30}),
            (std::array<float, 2>{5, 10}));
  // Drawn at (10, 20) and scale 2, then at scale 0 (read as 0.0001) and NaN (the same).
  std::vector<quarl::runtime::PaintRecord> drawn(2);
  drawn[1].drawn = {10, 20, 4, 4};
  for (const auto& [scale, local] : {std::pair{2.0f, std::array<float, 2>{2.5f, 5}},
                                     std::pair{0.0f, std::array<float, 2>{50000, 100000}},
                                     std::pair{NAN, std::array<float, 2>{50000, 100000}}}) {
    drawn[1].scale = scale;
    drive::drawn(t.rt, drawn);
    EXPECT_EQ(quarl::runtime::to_local(drive::layout(t.rt), drive::paint(t.rt), 1, {15, 30}), local)
        << scale;
  }

  // Without text inputs or a focus-loss handler no move reports a change; the ring mode follows
  // every move.
  EXPECT_FALSE(quarl::runtime::set_focus(t.rt, "root/x", true));
  EXPECT_EQ(drive::focus(t.rt), "root/x");
  EXPECT_TRUE(drive::input(t.rt).focus_ring);
  EXPECT_FALSE(quarl::runtime::set_focus(t.rt, "root/x", false));
  EXPECT_FALSE(drive::input(t.rt).focus_ring);
  EXPECT_FALSE(quarl::runtime::set_focus(t.rt, std::nullopt, true));
  EXPECT_FALSE(drive::focus(t.rt));
  EXPECT_TRUE(drive::input(t.rt).focus_ring);

  quarl::runtime::routing::report_hover(drive::of(t.rt).input(), drive::of(t.rt).requests(),
                                        "root/x", true);
  EXPECT_EQ(drive::input(t.rt).within_reported, std::vector<std::string>{"root/x"});
  quarl::runtime::routing::report_hover(drive::of(t.rt).input(), drive::of(t.rt).requests(),
                                        "root/x", false);
  EXPECT_TRUE(drive::input(t.rt).within_reported.empty());
  quarl::edit::keys::KeyEvent key;
  key.key.text.assign("a");
  quarl::runtime::queue_key(t.rt, std::move(key), true);
  ASSERT_EQ(drive::queued_actions(t.rt).size(), 3u);
  EXPECT_FALSE(
      std::get<rt_ns::action::kind::HoverChange>(drive::queued_actions(t.rt)[1].action).hovered);
  EXPECT_TRUE(std::get<rt_ns::action::kind::Key>(drive::queued_actions(t.rt)[2].action).to_stage);
  drive::set_clock(t.rt, 2);
  quarl::runtime::InputState::Pressed captured;
  captured.key = "root/x";
  drive::press(t.rt, captured);
  quarl::runtime::arm_press_repeat(drive::of(t.rt).input(), drive::of(t.rt).motion(),
                                   drive::of(t.rt).requests(), "root/x", {0, 500'000'000});
  EXPECT_EQ(drive::input(t.rt).press_repeat, (std::pair<std::string, double>{"root/x", 2.5}));

  quarl::el::tx::Tx tx;
  EXPECT_FALSE(quarl::runtime::route_key(t.rt, {}, false, tx));
  EXPECT_FALSE(quarl::runtime::drop_target(t.rt, {"/tmp/f"}, std::array<float, 2>{1, 1}));
  EXPECT_FALSE(
      quarl::runtime::focused_input(drive::input(t.rt), drive::motion(t.rt), drive::layout(t.rt)));
  EXPECT_EQ(quarl::runtime::call_wheel(t.rt, "root", {{0, 1}, {1, 1}}, tx),
            quarl::runtime::WheelAnswer::NoHandler);
  EXPECT_TRUE(drive::selection_ranges(t.rt).empty());
}

TEST(Routing, KeyIndexNamesByOwnKeyAndTails) {
  Tree t;  // root, root/x, root/x/x: two nodes with the own key "x"
  t.add(0, "root/#1", {0, 0, 1, 1});
  drive::hand_node(t.rt, 3).key.reset();  // a positional segment: named by its whole path only
  namespace ki = rt_ns::key_index;
  const ki::KeyIndex index = ki::KeyIndex::of(drive::nodes(t.rt));
  struct Case {
    const char* target;
    std::optional<std::uint32_t> first;
  };
  const Case cases[] = {
      {"x", 1u},         // the bare key: the earlier in node order
      {"root/x", 1u},    // through its tail "x", under "root"
      {"x/x", 2u},       // only the inner one lies under an "x"
      {"root/x/x", 2u},  // the whole path
      {"root", 0u},
      {"other/x", std::nullopt},  // a tail whose head names no parent
      {"root/", std::nullopt},    // the empty tail names nothing
      {"gone", std::nullopt},
      {"root/#1", 3u},
      {"#1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ki::scan_first(drive::nodes(t.rt), c.target), c.first) << c.target;
    EXPECT_EQ(ki::KeyIndex::first(&index, drive::nodes(t.rt), c.target), c.first) << c.target;
  }
  EXPECT_EQ(ki::tails("a/b/c"), (std::vector<std::string_view>{"a/b/c", "b/c", "c"}));
  EXPECT_EQ(ki::tails("a"), (std::vector<std::string_view>{"a"}));
  // Made for another list, it answers by scan.
  const std::vector<types::Node> other(drive::nodes(t.rt).begin(), drive::nodes(t.rt).begin() + 1);
  EXPECT_EQ(ki::KeyIndex::first(&index, other, "root"), 0u);
  EXPECT_EQ(ki::KeyIndex::first(&index, other, "x"), std::nullopt);
}

TEST(Routing, TheRuntimesKeyIndexIsBuiltForManyLookupsOrALastingList) {
  Tree t;
  namespace ki = rt_ns::key_index;
  ki::KeyIndex index;
  const std::uint64_t generation = 7;
  index.prepare(drive::nodes(t.rt), generation, 8);  // a fresh list, 8 lookups: scans serve them
  EXPECT_FALSE(index.describes(drive::nodes(t.rt), generation));
  EXPECT_EQ(ki::KeyIndex::first(&index, drive::nodes(t.rt), "x"), 1u);
  index.prepare(drive::nodes(t.rt), generation, 1);  // the same list again: built
  EXPECT_TRUE(index.describes(drive::nodes(t.rt), generation));
  // A new node list (the next apply's generation) is not served by the old maps.
  EXPECT_FALSE(index.describes(drive::nodes(t.rt), generation + 1));
  index.prepare(drive::nodes(t.rt), generation + 1, 9);  // nine lookups: built at once
  EXPECT_TRUE(index.describes(drive::nodes(t.rt), generation + 1));
}

TEST(PaintBuild, DrawnBoxesOpacityAndPaintedFlags) {
  Tree t;
  drive::window(t.rt, {.viewport = {{200, 200}}});
  drive::hand_node(t.rt, 1).paint.fill_color = {1, 0, 0, 1};
  drive::hand_node(t.rt, 2).paint.fill_color = {0, 0, 1, 1};
  drive::hand_scene(t.rt).set(drive::nodes(t.rt)[2].id, scene::kOpacity, 0, 0.0f);
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  drive::hand_node(t.rt, 0).rect = {1, 1, 1, 1};  // drawn from the scene, not from the node
  EXPECT_FALSE(quarl::runtime::build(t.rt));
  EXPECT_EQ(drive::paint(t.rt).drawn_boxes[0], (quarl_motion::value::Rect{0, 0, 100, 100}));
  EXPECT_EQ(drive::paint(t.rt).painted,
            (std::vector<std::uint8_t>{0, 1, 0}));  // no fill; red; transparent
  EXPECT_EQ(drive::paint(t.rt).drawn[2].opacity, 0.0f);
  ASSERT_EQ(drive::paint(t.rt).instances.size(), 1u);
  EXPECT_EQ(drive::paint(t.rt).instances[0].rect.z, 30.0f);

  // A node the scene does not hold is skipped: its tables keep their defaults and it has no
  // record by id. The layer order picks and orders.
  drive::hand_scene(t.rt).unmount(drive::nodes(t.rt)[1].id);
  drive::layer_order(t.rt, {drive::nodes(t.rt)[1].id.value, 999});
  quarl::runtime::build(t.rt);
  EXPECT_EQ(drive::paint(t.rt).drawn_boxes[1], (quarl_motion::value::Rect{}));
  EXPECT_EQ(drive::paint(t.rt).painted, (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_TRUE(drive::paint(t.rt).instances.empty());
  EXPECT_EQ(drive::paint(t.rt).paint_record(drive::nodes(t.rt)[1].id), nullptr);

  rt_ns::paint_tracks::LastBuild& last = drive::hand_last_build(t.rt);
  EXPECT_EQ(last.find(drive::nodes(t.rt)[0].id), 0u);
  EXPECT_EQ(last.find(drive::nodes(t.rt)[2].id), 2u);
  EXPECT_EQ(last.find(drive::nodes(t.rt)[1].id), 1u);
  EXPECT_EQ(last.find(NodeId{999}), std::nullopt);
}

// The records by id follow the drawn nodes when one id gives way to another (the map is updated
// in place only while it holds exactly the drawn ids), and slot hints naming other nodes' slots
// are not taken.
TEST(PaintBuild, TheRecordsByIdFollowTheDrawnIds) {
  Tree t;
  const auto ids = [&] {
    std::vector<std::uint64_t> out;
    for (const std::uint64_t id : drive::paint(t.rt).records.ids()) out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
  };
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  quarl::runtime::build(t.rt);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3}));
  quarl::runtime::build(t.rt);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3}));

  // Node 3 is now 7, drawn elsewhere by the scene; every hint names another node's slot.
  drive::hand_scene(t.rt).unmount(NodeId{3});
  quarl_motion::scene::Insertion in;
  in.parent = NodeId{2};
  in.frame = {50, 60, 7, 8};
  drive::hand_scene(t.rt).insert(NodeId{7}, in, false);
  drive::hand_node(t.rt, 2).id = NodeId{7};
  drive::reindex(t.rt);
  const std::uint32_t s1 = *drive::scene(t.rt).slot(NodeId{1}),
                      s2 = *drive::scene(t.rt).slot(NodeId{2});
  drive::slot_hints(t.rt, {s2, s1, s1});
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  quarl::runtime::build(t.rt);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 7}));
  for (std::uint32_t i = 0; i < 3; ++i) {
    const quarl::runtime::PaintRecord* p =
        drive::paint(t.rt).paint_record(drive::nodes(t.rt)[i].id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->drawn, drive::scene(t.rt).presented(drive::nodes(t.rt)[i].id)->rect);
    EXPECT_EQ(drive::paint(t.rt).drawn_boxes[i], p->drawn);
  }
  EXPECT_EQ(drive::paint(t.rt).drawn_boxes[2].x, drive::scene(t.rt).presented(NodeId{7})->rect.x);
}

TEST(PaintBuild, CommitPaint) {
  Tree t;
  const quarl_motion::props::PropId channel{64};
  const quarl::color::Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  const auto near = [&](NodeId id, const quarl::color::Color& c) {
    const auto shown = drive::scene(t.rt).get<quarl::color::Color>(id, channel);
    return shown && std::abs(shown->r - c.r) < 1e-3f && std::abs(shown->g - c.g) < 1e-3f &&
           std::abs(shown->b - c.b) < 1e-3f && std::abs(shown->a - c.a) < 1e-3f;
  };
  // An instant change without a track leaves the static colour.
  quarl::runtime::commit_paint(drive::of(t.rt).motion(),
                               {drive::nodes(t.rt)[1].id, channel, green, red, true, 0.3f, 0});
  EXPECT_FALSE(drive::scene(t.rt).get<quarl::color::Color>(drive::nodes(t.rt)[1].id, channel));
  // Without a track the earlier colour shows first and the spring runs from it.
  const NodeId id = drive::nodes(t.rt)[2].id;
  quarl::runtime::commit_paint(drive::of(t.rt).motion(),
                               {id, channel, green, blue, false, 0.3f, 0});
  EXPECT_TRUE(near(id, green));
  drive::hand_scene(t.rt).set_time(5);
  drive::hand_scene(t.rt).frame();
  EXPECT_TRUE(near(id, blue));
}

}  // namespace
