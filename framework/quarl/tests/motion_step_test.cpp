// The motion step over a node list the test fills and a real scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/handler_set.h"
#include "el/tx.h"
#include "live/source.h"
#include "node_tree.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "render/instance.h"
#include "rewind/rewind.h"
#include "rewind/tape.h"
#include "runtime/motion/order.h"
#include "runtime/motion/tracks.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/pipeline/pipeline.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/memo.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/pixel_snap.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace types = quarl::runtime::types;
namespace scene = quarl_motion::scene;
namespace act = quarl::runtime::action;
using quarl::runtime::WindowState;
using types::NodeId;

struct StepTree : quarl_tests::NodeTree {
  int builds = 0;
  StepTree() { quarl_test::drive::window(rt, {.viewport = {{400, 300}}}); }
  std::uint32_t add(std::optional<std::uint32_t> parent, std::string path,
                    quarl_motion::value::Rect rect) {
    const auto i = NodeTree::add(parent, std::move(path), rect);
    quarl_test::drive::reindex(rt);
    return i;
  }
  // The runtime's own build, counted.
  bool step(double dt = 1.0 / 60, bool committed = false) {
    const std::uint64_t before = quarl_test::drive::paint(rt).build_count;
    const bool running = quarl::runtime::step_motion(rt, committed, dt);
    builds += static_cast<int>(quarl_test::drive::paint(rt).build_count - before);
    return running;
  }
  quarl::el::handler_set::Reports& reports(std::uint32_t i) {
    auto& h = quarl_test::drive::hand_node(rt, i).handlers.make_mut();
    if (!h.reports) h.reports.emplace({});
    return *h.reports;
  }
  template <class K>
  std::vector<K> queued() const {
    return quarl_tests::queued_actions<K>(rt);
  }
};

TEST(MotionStep, ClockTable) {
  struct Case {
    double dt;
    float time_scale;
    float carry;
    double clock_after;
    float scroll_dt;
  };
  const Case cases[] = {
      {0, 1, 0, 1, 0},                  // dt 0: the clock stays, the scene and the build still run
      {0.1, 0.5f, 0, 1.05, 0.05f},      // half speed
      {0.1, 0.5f, 0.02f, 1.05, 0.07f},  // scroll time carried from earlier in the frame
      {0.2, 1, 0, 1.2, 0.2f},
  };
  for (const Case& c : cases) {
    StepTree s;
    s.add(std::nullopt, "root", {0, 0, 100, 100});
    quarl_test::drive::set_motion_clock(s.rt, 1);
    quarl_test::drive::pending_motion(s.rt, 0.3);
    quarl_test::drive::settings(s.rt, {.time_scale = c.time_scale});
    quarl_test::drive::scroll_carry(s.rt, c.carry);
    s.step(c.dt);
    EXPECT_DOUBLE_EQ(quarl_test::drive::motion_clock(s.rt), c.clock_after) << c.dt;
    EXPECT_DOUBLE_EQ(quarl_test::drive::scene(s.rt).time(), c.clock_after);
    EXPECT_FLOAT_EQ(quarl_test::drive::scrolling(s.rt).scroll_dt, c.scroll_dt);
    EXPECT_EQ(quarl_test::drive::scrolling(s.rt).scroll_time_carry, 0);
    EXPECT_EQ(quarl_test::drive::motion(s.rt).pending_motion_dt, 0);
    EXPECT_DOUBLE_EQ(quarl_test::drive::motion(s.rt).last_motion_dt, c.dt * c.time_scale);
    EXPECT_EQ(s.builds, 1);
    EXPECT_EQ(quarl_test::drive::paint(s.rt).drawn.size(), 1u);  // built: the scene framed the node
  }
}

// An exiting node faded below 1/512 is unmounted at once; while travelling it is left to finish.
TEST(MotionStep, UnseenExitsTable) {
  for (const bool travelling : {false, true}) {
    StepTree s;
    quarl_test::drive::retire_unseen(s.rt, true);
    const auto root = s.add(std::nullopt, "root", {0, 0, 100, 100});
    const auto gone = s.add(root, "root/gone", {0, 0, 50, 50});
    s.add(root, "root/stays", {0, 50, 50, 50});
    for (std::uint32_t i = 0; i < quarl_test::drive::nodes(s.rt).size(); ++i)
      quarl_test::drive::hand_node(s.rt, i).paint.fill_color = {1, 1, 1, 1};
    s.step();
    const NodeId id = quarl_test::drive::nodes(s.rt)[gone].id;
    quarl_test::drive::hand_scene(s.rt).remove(id);
    if (travelling) quarl_test::drive::travels(s.rt, id);
    s.step();
    ASSERT_TRUE(quarl_test::drive::scene(s.rt).phase(id)->is_exiting());
    quarl_test::drive::drawn_opacity(s.rt, gone, 1.0f / 1024);  // faded out by the last build
    s.step();
    EXPECT_EQ(quarl_test::drive::scene(s.rt).contains(id), travelling) << travelling;
    EXPECT_EQ(quarl_test::drive::layout(s.rt).index_of(id).has_value(), travelling);
    EXPECT_EQ(quarl_test::drive::nodes(s.rt).size(), travelling ? 3u : 2u);
  }
}

// After exits end, indices, the id map, the per-node maps and the memo's node ranges follow the
// shorter list.
TEST(MotionStep, PruningKeepsEveryPerNodeMapInStep) {
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 100, 300});
  const auto a = s.add(root, "root/a", {0, 0, 100, 50});
  const auto a1 = s.add(a, "root/a/a1", {0, 0, 100, 20});
  const auto b = s.add(root, "root/b", {0, 50, 100, 50});
  const auto b1 = s.add(b, "root/b/b1", {0, 50, 100, 20});
  const NodeId ida = quarl_test::drive::nodes(s.rt)[a].id,
               ida1 = quarl_test::drive::nodes(s.rt)[a1].id,
               idb = quarl_test::drive::nodes(s.rt)[b].id,
               idb1 = quarl_test::drive::nodes(s.rt)[b1].id;
  quarl_test::drive::scrolled(s.rt, ida.value, {.offset_y = 3});
  quarl_test::drive::scrolled(s.rt, idb.value, {.offset_y = 7});
  quarl_test::drive::reveal_words(s.rt, ida1.value, {});
  quarl_test::drive::text_nodes(s.rt, {{ida1.value, a1}, {idb1.value, b1}});
  quarl_test::drive::reveal_fade(s.rt, b, 0.25f);
  quarl_test::drive::hover(s.rt, "root/a", {});
  quarl_test::drive::memo_span(s.rt, 1, b, 2);  // b and its child
  quarl_test::drive::memo_span(s.rt, 2, a, 2);  // the removed span
  const auto& flat = quarl_test::drive::layout(s.rt).memo.flattened;
  s.step();
  quarl_test::drive::hand_scene(s.rt).remove(ida1);
  quarl_test::drive::hand_scene(s.rt).remove(ida);
  for (int i = 0; i < 60 && quarl_test::drive::nodes(s.rt).size() == 5; ++i) s.step();
  ASSERT_EQ(quarl_test::drive::nodes(s.rt).size(), 3u);
  std::vector<std::string> paths;
  for (const auto& n : quarl_test::drive::nodes(s.rt)) paths.push_back(n.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"root", "root/b", "root/b/b1"}));
  EXPECT_EQ(quarl_test::drive::nodes(s.rt)[2].parent, 1u);
  EXPECT_EQ(quarl_test::drive::layout(s.rt).index_of(idb), 1u);
  EXPECT_EQ(quarl_test::drive::layout(s.rt).index_of(idb1), 2u);
  EXPECT_FALSE(quarl_test::drive::layout(s.rt).index_of(ida));
  EXPECT_EQ(quarl_test::drive::layout(s.rt).index_of_id.size(), 3u);
  EXPECT_FALSE(quarl_test::drive::scrolling(s.rt).scrolls.contains(ida.value));
  EXPECT_EQ(quarl_test::drive::scroller(s.rt, idb.value).offset_y, 7);
  EXPECT_FALSE(quarl_test::drive::motion(s.rt).reveal_states.contains(ida1.value));
  EXPECT_EQ(quarl_test::drive::layout(s.rt).text_index,
            (decltype(quarl_test::drive::layout(s.rt).text_index){{idb1.value, 2}}));
  ASSERT_EQ(quarl_test::drive::motion(s.rt).per_node.size(), 3u);
  EXPECT_EQ(quarl_test::drive::motion(s.rt).per_node[1].reveal, 0.25f);
  EXPECT_FALSE(quarl_test::drive::input(s.rt).hovered);
  EXPECT_TRUE(quarl_test::drive::previous_nodes(s.rt).empty());
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat.at(1).start, 1u);
  EXPECT_EQ(quarl_test::drive::paint(s.rt).drawn.size(), 3u);
}

// After exits end, the modal scope is found again in the shorter list and the live subscriptions
// follow the nodes still in the scene.
TEST(MotionStep, PruningRefreshesTheModalScopeAndRenewsLiveSubscriptions) {
  struct Case {
    std::string leaves;
    std::optional<std::uint32_t> modal;
    std::vector<std::uint8_t> blocked;
    std::vector<std::string> subscribed;  // the sources still subscribed, by node
  };
  const Case cases[] = {
      // root, tip (anchored to "ok", inside), kept, sheet (the modal), ok
      {"root/gone", 3u, {1, 0, 1, 0, 0}, {"kept", "ok"}},
      // the modal leaves with its child: no scope
      {"root/sheet", {}, {}, {"kept", "gone"}},
  };
  for (const Case& c : cases) {
    StepTree s;
    const auto root = s.add(std::nullopt, "root", {0, 0, 400, 300});
    const auto tip = s.add(root, "root/tip", {0, 0, 10, 10});
    s.add(root, "root/kept", {0, 10, 10, 10});
    s.add(root, "root/gone", {0, 20, 10, 10});
    const auto sheet = s.add(root, "root/sheet", {50, 50, 200, 200});
    s.add(sheet, "root/sheet/ok", {60, 60, 50, 20});
    quarl_test::drive::hand_node(s.rt, tip).cold.make_mut().anchor =
        quarl::el::anchor::Anchor{.key = "ok"};
    auto& h = quarl_test::drive::hand_node(s.rt, sheet).handlers.make_mut();
    h.dismiss = decltype(h.dismiss)::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
    h.dismiss_mode = 1;
    std::map<std::string, std::shared_ptr<quarl::live::Subscription>> subscriptions;
    for (const std::string name : {"kept", "gone", "ok"}) {
      quarl::live::Live<float> value;
      const auto i = *quarl_test::drive::node(s.rt, name);
      auto bound = quarl::make_rc<std::vector<quarl::live::Bound>>();
      bound->emplace_back(value.source(), quarl::live::Target::kOpacity);
      quarl_test::drive::hand_node(s.rt, i).cold.make_mut().live = bound;
      subscriptions[name] = value.source()->subscribe(quarl_test::drive::live_wake(s.rt));
      quarl_test::drive::subscribe_live(s.rt, subscriptions[name]);
    }
    quarl::live::Live<float> unused;  // no node binds it: dropped
    quarl_test::drive::subscribe_live(
        s.rt, unused.source()->subscribe(quarl_test::drive::live_wake(s.rt)));
    s.step();
    quarl_test::drive::hand_scene(s.rt).remove(
        quarl_test::drive::nodes(s.rt)[*quarl_test::drive::node(s.rt, c.leaves)].id);
    const std::size_t before = quarl_test::drive::nodes(s.rt).size();
    for (int i = 0; i < 60 && quarl_test::drive::nodes(s.rt).size() == before; ++i) s.step();
    ASSERT_LT(quarl_test::drive::nodes(s.rt).size(), before) << c.leaves;
    EXPECT_EQ(quarl_test::drive::input(s.rt).modal_index, c.modal) << c.leaves;
    EXPECT_EQ(quarl_test::drive::input(s.rt).modal_blocked, c.blocked) << c.leaves;
    std::vector<std::string> subscribed;
    for (const auto& [name, sub] : subscriptions) {
      const bool held =
          std::ranges::find(quarl_test::drive::motion(s.rt).live_subscriptions, sub) !=
          quarl_test::drive::motion(s.rt).live_subscriptions.end();
      EXPECT_EQ(sub->active.load() == 1, held) << name;
      if (held) subscribed.push_back(name);
    }
    std::ranges::sort(subscribed);
    auto expected = c.subscribed;
    std::ranges::sort(expected);
    EXPECT_EQ(subscribed, expected) << c.leaves;
    EXPECT_EQ(quarl_test::drive::motion(s.rt).live_subscriptions.size(), c.subscribed.size())
        << c.leaves;
    EXPECT_FALSE(quarl_test::drive::motion(s.rt).live_pending);  // renewing asks for no latch
  }
}

// A node's group-rest track is dropped when it settles, and its group-fade mark cleared, even
// while another of its tracks runs.
TEST(MotionStep, SettledGroupFadesDropTheirGroupRestTrack) {
  constexpr quarl_motion::props::PropId kGroupRest{94};
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 400, 300});
  const auto a = s.add(root, "root/a", {0, 0, 10, 10});
  const auto b = s.add(root, "root/b", {0, 10, 10, 10});
  const NodeId ida = quarl_test::drive::nodes(s.rt)[a].id,
               idb = quarl_test::drive::nodes(s.rt)[b].id;
  for (const NodeId id : {ida, idb}) {
    quarl_test::drive::hand_node(s.rt, *quarl_test::drive::layout(s.rt).index_of(id))
        .motion_flags |= types::node_flag::kGroupFade;
    quarl_test::drive::hand_scene(s.rt).set(id, kGroupRest, 3, 1.0f);
    quarl_test::drive::hand_scene(s.rt).animate(id, kGroupRest, 3, 0.4f,
                                                quarl_motion::spring::Spring(0.1f, 0));
  }
  quarl_test::drive::hand_scene(s.rt).animate(idb, scene::kOpacity, 0, 0.5f,
                                              quarl_motion::spring::Spring(0.4f, 0));
  const auto& store = quarl_test::drive::scene(s.rt).store();
  bool b_kept_a_settled_track = false, b_landed_while_fading = false;
  for (int i = 0; i < 150; ++i) {
    s.step();
    if (store.find(idb, kGroupRest) && !store.is_animating(idb, kGroupRest))
      b_kept_a_settled_track = true;
    if (!store.find(idb, kGroupRest) && store.is_animating(idb, scene::kOpacity))
      b_landed_while_fading = true;
  }
  EXPECT_FALSE(b_kept_a_settled_track);
  EXPECT_TRUE(b_landed_while_fading);
  for (const NodeId id : {ida, idb}) {
    EXPECT_FALSE(store.find(id, kGroupRest)) << id.value;
    EXPECT_FALSE(quarl_test::drive::nodes(s.rt)[*quarl_test::drive::layout(s.rt).index_of(id)].has(
        types::node_flag::kGroupFade))
        << id.value;
  }
  EXPECT_EQ(quarl_test::drive::scene(s.rt).get<float>(idb, scene::kOpacity),
            0.5f);  // b's other track untouched
  // Freed, and unlinked from the node: a new group-rest value starts a fresh track.
  quarl_test::drive::hand_scene(s.rt).set(ida, kGroupRest, 3, 0.7f);
  EXPECT_EQ(store.get<float>(ida, kGroupRest), 0.7f);
  EXPECT_FALSE(store.is_node_animating(ida));
}

TEST(MotionStep, TravellingSubtreePaintsLast) {
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 300, 300});
  const auto a = s.add(root, "root/a", {0, 0, 100, 100});
  s.add(a, "root/a/x", {0, 0, 50, 50});
  s.add(root, "root/b", {0, 100, 150, 100});
  for (std::uint32_t i = 0; i < quarl_test::drive::nodes(s.rt).size(); ++i)
    quarl_test::drive::hand_node(s.rt, i).paint.fill_color = {1, 1, 1, 1};
  s.step();
  ASSERT_TRUE(quarl_test::drive::paint(s.rt).layer_order.empty());
  ASSERT_EQ(quarl_test::drive::paint(s.rt).instances.size(), 4u);
  quarl_test::drive::hand_scene(s.rt).launch(quarl_test::drive::nodes(s.rt)[a].id,
                                             {0, 200, 100, 100}, {});
  quarl_test::drive::travels(s.rt, quarl_test::drive::nodes(s.rt)[a].id);
  quarl::runtime::motion_order::update_layer_paint_order(quarl_test::drive::of(s.rt).paint(),
                                                         quarl_test::drive::layout(s.rt),
                                                         quarl_test::drive::scrolling(s.rt));
  s.step();
  std::vector<float> widths;
  for (const auto& in : quarl_test::drive::paint(s.rt).instances) widths.push_back(in.rect.z);
  // root, b, then a and its child
  EXPECT_EQ(widths, (std::vector<float>{300, 150, 100, 50}));
}

// Keeps that move a scroll position rebuild the draw list at most three more times; they last
// while their scroller settles.
TEST(MotionStep, KeepsRebuildAtMostThreeTimesAndEndWhenTheirScrollerSettles) {
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 300, 300});
  const auto scroller = s.add(root, "root/scroller", {0, 0, 300, 300});
  s.add(scroller, "root/scroller/held", {0, 2000, 300, 20});
  const auto sliding = s.add(scroller, "root/scroller/sliding", {0, 0, 300, 20});
  quarl_test::drive::scrolls(s.rt, scroller, {});
  quarl_test::drive::scrolled(s.rt, quarl_test::drive::nodes(s.rt)[scroller].id.value, {});
  // A row of the scroller still slides: the scroller settles.
  quarl_test::drive::hand_scene(s.rt).animate(
      quarl_test::drive::nodes(s.rt)[sliding].id, scene::kFrame, 0,
      quarl_motion::value::Rect{0, 40, 300, 20}, quarl_motion::spring::Spring(0.3f, 0));
  quarl_test::drive::ask_keep(s.rt, {"held", "scroller", std::nullopt, 1900});
  // No such scroller: dropped.
  quarl_test::drive::ask_keep(s.rt, {"held", "elsewhere", std::nullopt, 1900});
  s.step();
  // The stand-in build does not draw scroll offsets, so the keep never reaches its place.
  EXPECT_EQ(s.builds, 4);
  EXPECT_EQ(
      quarl_test::drive::scroller(s.rt, quarl_test::drive::nodes(s.rt)[scroller].id.value).offset_y,
      300);
  ASSERT_EQ(quarl_test::drive::scrolling(s.rt).keeps.size(), 1u);
  EXPECT_EQ(quarl_test::drive::scrolling(s.rt).keeps[0].scroller_key, "scroller");
  // Held where it is drawn: no rebuild.
  std::vector<quarl::el::hold::Keep> keeps = quarl_test::drive::scrolling(s.rt).keeps;
  keeps[0].screen_offset = 2000;
  quarl_test::drive::ask_keeps(s.rt, std::move(keeps));
  s.builds = 0;
  s.step();
  EXPECT_EQ(s.builds, 1);
  ASSERT_EQ(quarl_test::drive::scrolling(s.rt).keeps.size(), 1u);
  // The row lands: the scroller has settled and the keep is gone.
  quarl_test::drive::hand_scene(s.rt).set(quarl_test::drive::nodes(s.rt)[sliding].id, scene::kFrame,
                                          0, quarl_motion::value::Rect{0, 40, 300, 20});
  s.step();
  EXPECT_TRUE(quarl_test::drive::scrolling(s.rt).keeps.empty());
}

TEST(MotionStep, ScrollEdgeReports) {
  struct Case {
    double offset;
    std::optional<bool> at_end;     // queued, when a report is due
    std::optional<bool> remaining;  // likewise
  };
  // max 500, threshold 100; the first evaluation always reports.
  const Case cases[] = {
      {0, false, true}, {0, {}, {}},   {498.9, {}, false},
      {499, true, {}},  {500, {}, {}}, {350, false, true},
  };
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 300, 300});
  auto& r = s.reports(root);
  r.on_scroll_end = decltype(r.on_scroll_end)::make([](quarl::states::States&, bool) {});
  r.on_scroll_remaining =
      decltype(r.on_scroll_remaining)::make([](quarl::states::States&, bool) {});
  r.remaining_threshold = 100;
  const std::uint64_t scrolled = quarl_test::drive::nodes(s.rt)[root].id.value;
  quarl_test::drive::scrolled(s.rt, scrolled, {.max_y = 500});
  for (const Case& c : cases) {
    quarl_test::drive::scrolled(s.rt, scrolled, {.offset_y = c.offset});
    quarl_test::drive::drop_actions(s.rt);
    s.step(0);
    const auto ends = s.queued<act::kind::ScrollEnd>();
    const auto rest = s.queued<act::kind::ScrollRemaining>();
    ASSERT_LE(ends.size(), 1u);
    ASSERT_LE(rest.size(), 1u);
    EXPECT_EQ(ends.empty() ? std::nullopt : std::optional<bool>(ends[0].at_end), c.at_end)
        << c.offset;
    EXPECT_EQ(rest.empty() ? std::nullopt : std::optional<bool>(rest[0].beyond), c.remaining)
        << c.offset;
    for (const auto& e : ends) EXPECT_EQ(e.key, "root");
  }
}

// A moving node keeps quiet; once settled it reports its drawn box, then only moves over 0.5.
TEST(MotionStep, DrawnLayoutReportsOnceSettled) {
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 300, 300});
  const auto box = s.add(root, "root/box", {10, 10, 50, 50});
  auto& r = s.reports(box);
  r.on_drawn_layout_tx = decltype(r.on_drawn_layout_tx)::make(
      [](quarl::states::States&, quarl::Rect, quarl::el::tx::Tx&) {});
  const NodeId id = quarl_test::drive::nodes(s.rt)[box].id;
  quarl_test::drive::hand_scene(s.rt).animate(id, scene::kFrame, 0,
                                              quarl_motion::value::Rect{100, 10, 50, 50},
                                              quarl_motion::spring::Spring(0.3f, 0));
  int reports = 0;
  quarl_motion::value::Rect last{};
  for (int i = 0; i < 120; ++i) {
    quarl_test::drive::drop_actions(s.rt);
    s.step();
    const auto q = s.queued<act::kind::DrawnLayout>();
    if (q.empty()) continue;
    ++reports;
    last = q[0].rect;
    EXPECT_FALSE(quarl_test::drive::scene(s.rt).store().is_animating(id, scene::kFrame)) << i;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_FLOAT_EQ(last.x, 100);
  quarl_test::drive::hand_scene(s.rt).set(id, scene::kFrame, 0,
                                          quarl_motion::value::Rect{100.5f, 10, 50, 50});
  quarl_test::drive::drop_actions(s.rt);
  s.step();
  EXPECT_TRUE(s.queued<act::kind::DrawnLayout>().empty());
  quarl_test::drive::hand_scene(s.rt).set(id, scene::kFrame, 0,
                                          quarl_motion::value::Rect{100.6f, 10, 50, 50});
  s.step();
  EXPECT_EQ(s.queued<act::kind::DrawnLayout>().size(), 1u);
}

// Visible when at least half of the smaller of its own and the viewport's area shows.
TEST(MotionStep, VisibilityTable) {
  struct Case {
    quarl_motion::value::Rect rect;
    std::optional<bool> report;
    float visible_height = 0;  // the part of the content the host shows
    float visible_offset_y = 0;
  };
  const Case cases[] = {
      {{-60, 0, 100, 100}, {}},       // 40% shows: not visible, and nothing was reported before
      {{-50, 0, 100, 100}, true},     // exactly half
      {{-49, 0, 100, 100}, {}},       // still visible
      {{0, 251, 100, 100}, false},    // 49 of 100 rows
      {{200, 0, 800, 600}, true},     // larger than the window: exactly half the window shows
      {{200, 150, 800, 600}, false},  // a quarter of it
      {{0, 0, 100, 100}, true},
      {{0, 0, 100, 100}, false, 100, 150},   // the host shows content y 150 to 250 only
      {{0, 200, 100, 100}, true, 100, 150},  // half of it inside the shown part
      {{0, 100, 100, 100}, {}, 100, 150},    // half again, from above
      {{0, 99, 100, 100}, false, 100, 150},  // 49 rows
      {{0, 99, 100, 100}, true, 0, 150},     // no shown height: the whole viewport, offset unused
  };
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 400, 300});
  const auto box = s.add(root, "root/box", {0, 0, 100, 100});
  auto& r = s.reports(box);
  r.on_visible =
      decltype(r.on_visible)::make([](quarl::states::States&, bool, quarl::el::tx::Tx&) {});
  for (const Case& c : cases) {
    quarl_test::drive::window(
        s.rt, {.visible_height = c.visible_height, .visible_offset_y = c.visible_offset_y});
    quarl_test::drive::hand_scene(s.rt).set(quarl_test::drive::nodes(s.rt)[box].id, scene::kFrame,
                                            0, c.rect);
    quarl_test::drive::queue_action(
        s.rt, act::kind::Visible{"root/box", true});  // an older report, replaced
    s.step(0);
    const auto q = s.queued<act::kind::Visible>();
    ASSERT_EQ(q.size(), 1u) << c.rect.x;
    EXPECT_EQ(q[0].visible, c.report.value_or(true)) << c.rect.x << "," << c.rect.y;
    quarl_test::drive::drop_actions(s.rt);
  }
}

// A pending delayed start turns "tracks" off and sets the deadline the frame split wakes for.
TEST(MotionStep, DelayedStartSetsTheMotionDeadline) {
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 100, 100});
  quarl_motion::curve::Anim later;
  later.curve = quarl_motion::spring::Spring(0.3f, 0);
  later.delay = 0.5f;
  quarl_test::drive::set_clock(s.rt, 10);
  quarl_test::drive::settings(s.rt, {.time_scale = 2});
  quarl_test::drive::set_motion_clock(s.rt, 1);
  quarl_test::drive::hand_scene(s.rt).set_time(1);
  quarl_test::drive::hand_scene(s.rt).animate(quarl_test::drive::nodes(s.rt)[root].id,
                                              scene::kOpacity, 0, 0.5f, later);
  s.step(0);
  s.step(0);
  ASSERT_TRUE(quarl_test::drive::motion(s.rt).motion_deadline);
  EXPECT_DOUBLE_EQ(quarl_test::drive::motion(s.rt).motion_deadline->second, 1.5);
  EXPECT_DOUBLE_EQ(quarl_test::drive::motion(s.rt).motion_deadline->first, 10.25);
  EXPECT_FALSE(quarl_test::drive::motion(s.rt).anim_sources.bits & 1u);
  EXPECT_EQ(quarl::runtime::frames::earliest(quarl_test::drive::requests(s.rt),
                                             quarl_test::drive::motion(s.rt)),
            10.25);
  // An earlier hold stays.
  quarl_test::drive::motion_deadline(s.rt, std::pair{10.1, 1.2});
  s.step(0);
  EXPECT_DOUBLE_EQ(quarl_test::drive::motion(s.rt).motion_deadline->first, 10.1);
}

// Rectangles to hundredths of a point, opacity to thousandths, frame times to whole milliseconds.
TEST(MotionStep, RewindSamples) {
  StepTree s;
  s.add(std::nullopt, "root", {10.004f, 20.126f, 30, 40});
  quarl_test::drive::record_rewind(s.rt, 2.0, 1 << 20);
  quarl_test::drive::set_clock(s.rt, 1.23456);
  s.step();
  auto tape = quarl_test::drive::tooling(s.rt).rewind_tape->lock();
  ASSERT_EQ(tape->marks().size(), 1u);
  EXPECT_DOUBLE_EQ(tape->marks()[0].time, 1.235);
  EXPECT_EQ(std::vector<std::uint32_t>(tape->words().begin(), tape->words().end()),
            (std::vector<std::uint32_t>{31, 1000, 2013, 3000, 4000, 1000}));
  EXPECT_EQ(tape->viewport(), (std::array<float, 2>{400, 300}));
}

// A mirrored drawn box is published only when it changed.
TEST(MotionStep, LiveRectangles) {
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {1, 2, 3, 4});
  auto mirror = quarl::live::Source::create();
  quarl_test::drive::hand_node(s.rt, root).cold.make_mut().drawn_box_mirror = mirror;
  s.step();
  const auto first = mirror->snapshot();
  EXPECT_EQ(first.value, (quarl::live::Lanes{1, 2, 3, 4}));
  s.step();
  EXPECT_EQ(mirror->snapshot().version, first.version);
  quarl_test::drive::hand_scene(s.rt).set(quarl_test::drive::nodes(s.rt)[root].id, scene::kFrame, 0,
                                          quarl_motion::value::Rect{5, 2, 3, 4});
  s.step();
  EXPECT_EQ(mirror->snapshot().value, (quarl::live::Lanes{5, 2, 3, 4}));
  EXPECT_GT(mirror->snapshot().version, first.version);
}

TEST(MotionStep, AnimSourceNames) {
  struct Case {
    std::uint16_t bits;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {0, {}},
      {1, {"tracks"}},
      {0b110, {"growth", "scroll"}},
      {1u << 3 | 1u << 4, {"reveal", "loop"}},
      {1u << 5 | 1u << 6 | 1u << 7, {"scale-settle", "video", "text-flight"}},
      {1u << 8 | 1u << 9, {"live", "virtual-fill"}},
  };
  for (const Case& c : cases) EXPECT_EQ(types::AnimSource{c.bits}.names(), c.names) << c.bits;
  // A spring keeps "tracks" on until it rests.
  StepTree s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 100, 100});
  quarl_test::drive::hand_scene(s.rt).animate(quarl_test::drive::nodes(s.rt)[root].id,
                                              scene::kOpacity, 0, 0.5f,
                                              quarl_motion::spring::Spring(0.3f, 0));
  EXPECT_TRUE(s.step());
  EXPECT_EQ(quarl_test::drive::motion(s.rt).anim_sources.names(),
            (std::vector<std::string_view>{"tracks"}));
  for (int i = 0; i < 120; ++i) s.step();
  EXPECT_FALSE(s.step());
  EXPECT_EQ(quarl_test::drive::motion(s.rt).anim_sources.bits, 0);
}

// A scroll state's settle countdown loses one each step and keeps "scroll" on while it was above
// 1; every list state's per-step measure starts each step at 0.
TEST(MotionStep, SettleCountdownsAndStepMeasures) {
  struct Case {
    std::uint8_t before;
    std::uint8_t after;
    bool scroll;
  };
  const Case cases[] = {{0, 0, false}, {1, 0, false}, {2, 1, true}, {255, 254, true}};
  for (const Case& c : cases) {
    StepTree s;
    const auto root = s.add(std::nullopt, "root", {0, 0, 100, 100});
    const std::uint64_t id = quarl_test::drive::nodes(s.rt)[root]
                                 .id.value;  // not a scroller: the scroll step passes it by
    quarl_test::drive::scroll_settle(s.rt, id, c.before);
    quarl_test::drive::step_measure(s.rt, id, 12.5f);
    quarl_test::drive::step_measure(s.rt, id + 1, -3);
    const bool running = s.step();
    EXPECT_EQ(quarl_test::drive::scroller(s.rt, id).settle, c.after) << int(c.before);
    EXPECT_EQ(quarl_test::drive::motion(s.rt).anim_sources.bits, c.scroll ? 1u << 2 : 0u)
        << int(c.before);
    EXPECT_EQ(running, c.scroll);
    for (const auto& [key, stack] : quarl_test::drive::scrolling(s.rt).stacks)
      EXPECT_EQ(stack.step_measure, 0) << key;
  }
}

// "scale-settle" is on for a frame whose build used a quarter-octave scale motion or left the
// pixel snapper's glides unsettled; the step clears the build's flag, so the next quiet frame ends.
TEST(MotionStep, ScaleSettleAsksForOneMoreFrame) {
  struct Case {
    const char* what;
    bool scale_settle;
    bool unsettled;
  };
  const Case cases[] = {
      {"neither", false, false},
      {"a quarter-octave scale", true, false},
      {"glides still moving", false, true},
      {"both", true, true},
  };
  for (const Case& c : cases) {
    StepTree s;
    s.add(std::nullopt, "root", {0, 0, 100, 100});
    // The motion step's phases, the build leaving its flags as the case has them.
    namespace pipeline = quarl::runtime::pipeline;
    pipeline::Painted painted =
        pipeline::paint(s.rt, pipeline::motion(s.rt, {.committed = false, .dt = 1.0 / 60}));
    quarl_test::drive::scale_settle(s.rt, c.scale_settle);
    quarl_test::drive::glides_unsettled(s.rt, c.unsettled);
    const bool running = pipeline::report(s.rt, std::move(painted)).running;
    const bool settling = c.scale_settle || c.unsettled;
    EXPECT_EQ(running, settling) << c.what;
    EXPECT_EQ(
        quarl_test::drive::motion(s.rt).anim_sources.names(),
        settling ? std::vector<std::string_view>{"scale-settle"} : std::vector<std::string_view>{})
        << c.what;
    EXPECT_FALSE(quarl_test::drive::paint(s.rt).scale_settle) << c.what;
    quarl_test::drive::glides_unsettled(s.rt, false);  // what the next build's first snap does
    EXPECT_FALSE(s.step()) << c.what;
    EXPECT_EQ(quarl_test::drive::motion(s.rt).anim_sources.bits, 0) << c.what;
  }
}

}  // namespace
