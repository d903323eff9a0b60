// The runtime's motion steps: growth and scrolling, holds, element and text flights, word reveal
// and the record-rewind step, on a runtime whose node list and records the tests set directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flight/select.h"
#include "flight/text_flight.h"
#include "runtime/motion/words.h"
#include "runtime/runtime.h"
#include "runtime/scroll_bottom.h"
#include "runtime/scroll_offset.h"

namespace {

using quarl::runtime::NodeMotion;
using quarl::runtime::Runtime;
using quarl::runtime::ScrollAxes;
using quarl::runtime::ScrollKind;
using quarl::runtime::types::Node;
using quarl::runtime::types::ScrollState;
using quarl_motion::props::NodeId;
using quarl_motion::value::Rect;
using quarl_motion::value::Vec2;
namespace tracks = quarl::runtime::tracks;

constexpr float kStep = quarl::growth::kStep;

// A runtime whose nodes are laid out in window coordinates; the scene gets each node's frame
// relative to its parent.
struct Fixture {
  Runtime rt;
  std::uint64_t next_id = 1;

  std::uint32_t add(std::optional<std::uint32_t> parent, std::string key, Rect rect, NodeMotion m = {}) {
    Node n;
    n.parent = parent;
    n.path = (parent ? rt.nodes[*parent].path + "/" : std::string()) + key;
    n.key = key;
    n.id = NodeId{next_id++};
    n.rect = {rect.x, rect.y, rect.w, rect.h};
    quarl_motion::scene::Insertion ins;
    Rect rel = rect;
    if (parent) {
      ins.parent = rt.nodes[*parent].id;
      rel.x -= rt.nodes[*parent].rect[0];
      rel.y -= rt.nodes[*parent].rect[1];
    }
    ins.frame = rel;
    rt.scene.insert(n.id, ins, false);
    rt.nodes.push_back(std::move(n));
    rt.reindex();
    rt.motion.back() = std::move(m);
    return static_cast<std::uint32_t>(rt.nodes.size() - 1);
  }
  NodeId id(std::uint32_t i) const { return rt.nodes[i].id; }
  ScrollState& scroll(std::uint32_t i) { return rt.scroll_states[rt.nodes[i].id.value]; }
};

// ---- Small helpers ----

TEST(MotionHelpers, EaseOutTable) {
  const std::pair<float, float> rows[] = {{0.5f, 0.875f}, {-1, 0}, {0, 0}, {1, 1}, {3, 1}};
  for (const auto& [t, want] : rows) EXPECT_FLOAT_EQ(tracks::ease_out(t), want) << t;
}

TEST(MotionHelpers, WordStarts) {
  struct Case {
    std::string_view text;
    std::size_t from;
    std::vector<std::uint32_t> want;
  };
  const Case cases[] = {
      {"  ab cd", 0, {2, 5}},
      {"  ab cd", 3, {3, 5}},  // the first scanned character starts a word
      {"  ab cd", 7, {}},
      {"a\u00a0b\u3000c", 0, {0, 3, 7}},  // no-break and ideographic spaces are White_Space
      {"\u00e9t\u00e9 x", 0, {0, 6}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> got;
    tracks::word_starts(c.text, c.from, got);
    EXPECT_EQ(got, c.want) << c.text << " from " << c.from;
  }
  std::vector<std::uint32_t> out;
  EXPECT_DEATH(tracks::word_starts("\u00e9", 1, out), "^byte index 1 is not a char boundary\n$");
}

TEST(MotionHelpers, RevealStaggers) {
  // A single new word, nothing else pending.
  tracks::WordReveal one;
  one.revealed = 3;
  double latest = 0;
  one.update("abc def", 0.2f, 10.0, false, false, latest);
  ASSERT_EQ(one.words.size(), 1u);
  EXPECT_EQ(one.words[0].first, 4u);
  EXPECT_DOUBLE_EQ(one.words[0].second, 10.0);  // A = now is not earlier than G = now
  // 24 or more pending: 5.5 ms apart.
  tracks::WordReveal many;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "w ";
  double latest_many = 0;
  many.update(text, 0.2f, 1.0, false, false, latest_many);
  ASSERT_EQ(many.words.size(), 30u);
  EXPECT_NEAR(many.words[1].second - many.words[0].second, 0.0055, 1e-12);
  EXPECT_DOUBLE_EQ(latest_many, many.words.back().second);
  // Another text revealing while the first still runs queues after it with a stagger.
  tracks::WordReveal next;
  double latest_next = 1.01;
  next.update("x", 0.2f, 1.0, false, false, latest_next);
  // pending = 1 + floor(0.01 / 0.0055) = 2
  EXPECT_NEAR(next.words[0].second, 1.01 + (0.02 - 0.0145 * 2 / 24.0), 1e-12);
  // A lone new word behind another text: 0.02 - 0.0145/24.
  tracks::WordReveal lone;
  double latest_lone = 1.003;
  lone.update("y", 0.2f, 1.0, false, false, latest_lone);
  EXPECT_NEAR(lone.words[0].second - 1.003, 0.02 - 0.0145 / 24, 1e-12);
  // Reduced motion: no stagger; a shrink shows everything.
  tracks::WordReveal reduced;
  double l = 0;
  reduced.update("a b c", 0.2f, 1.0, true, false, l);
  EXPECT_EQ(reduced.words[2].second, reduced.words[0].second);
  reduced.update("a b", 0.2f, 1.0, true, false, l);
  EXPECT_TRUE(reduced.words.empty());
  EXPECT_EQ(reduced.revealed, 3u);
  // Opacity: nothing before its time, then eased; duration 0 shows at once.
  tracks::WordReveal w;
  w.words = {{0, 1.0}, {4, 2.0}};
  EXPECT_EQ(w.alpha(5, 0.2f, 1.5), 0.0f);
  EXPECT_FLOAT_EQ(w.alpha(5, 0.2f, 2.1), tracks::ease_out(0.5f));
  EXPECT_EQ(w.alpha(5, 0.0f, 2.0), 1.0f);
  EXPECT_EQ(w.alpha(1, 0.2f, 5.0), 1.0f);
}

TEST(MotionHelpers, FlightKeySelection) {
  EXPECT_TRUE(quarl::flight::selects("list/item", "#0/list/#3/item", "item"));
  EXPECT_FALSE(quarl::flight::selects("list/item", "#0/other/item", "item"));
  EXPECT_FALSE(quarl::flight::selects("item", "#0/list/item", std::nullopt));
}

TEST(MotionHelpers, PropertyNames) {
  using quarl::runtime::property_name;
  using quarl_motion::props::PropId;
  const std::pair<std::uint16_t, std::string_view> rows[] = {
      {0, "opacity"},        {11, "travel"},      {12, "custom"},   {64, "fill-color"},
      {69, "shadow-color"},  {72, "shadow-color"}, {76, "gradient-color"}, {78, "border-bottom-color"},
      {80, "radial-color"},  {87, "radial-color"}, {88, "icon-turn"}, {89, "scale"},
      {93, "shadow"},        {95, "trim"},        {96, "custom"},   {63, "custom"}};
  for (const auto& [id, name] : rows) EXPECT_EQ(property_name(PropId{id}), name) << id;
}

// ---- Growth ----

TEST(GrowthStep, FixedStepsPerFrameCappedAt240) {
  struct Case {
    float dt;
    int steps;
    float remainder;
  };
  const Case cases[] = {{1.0f / 60, 4, 0}, {1.0f / 100, 2, 1.0f / 600}, {10.0f, 240, 0}};
  for (const Case& c : cases) {
    Fixture f;
    NodeMotion list;
    list.growth = quarl::growth::GrowthSpec{};
    const auto l = f.add(std::nullopt, "list", {0, 0, 100, 100}, list);
    const auto row = f.add(l, "row", {0, 0, 100, 0});
    auto& group = f.rt.growth_groups[f.id(l).value];
    group.rows = {f.id(row)};
    auto& track = f.rt.growth_tracks[f.id(row).value];
    track.opening = true;
    track.retarget(1e6f);
    EXPECT_TRUE(f.rt.step_growth(c.dt));
    EXPECT_NEAR(track.motion_time / kStep, c.steps, 1e-3) << c.dt;
    // Ten seconds leave whatever single-precision division leaves, less than one step.
    EXPECT_NEAR(f.rt.growth_remainder, c.remainder, c.dt < 1 ? 1e-6f : kStep) << c.dt;
    EXPECT_GT(group.grown, 0);
    EXPECT_TRUE(group.growing);
  }
}

TEST(GrowthStep, RemovalsCloseThenLeaveAndCollapseAtOnceInReducedMotion) {
  for (const bool reduced : {false, true}) {
    Fixture f;
    f.rt.reduced_motion = reduced;
    NodeMotion list;
    list.growth = quarl::growth::GrowthSpec{};
    const auto l = f.add(std::nullopt, "list", {0, 0, 100, 100}, list);
    const auto a = f.add(l, "a", {0, 0, 100, 40});
    const auto b = f.add(l, "b", {0, 40, 100, 40});
    auto& group = f.rt.growth_groups[f.id(l).value];
    group.rows = {f.id(a), f.id(b)};
    group.gap = 2;
    group.padding_before = 3;
    group.padding_after = 5;
    for (auto r : {a, b}) f.rt.growth_tracks[f.id(r).value].height = f.rt.growth_tracks[f.id(r).value].target = 40;
    EXPECT_EQ(*f.rt.stack_extent(l), 3 + 40 + 2 + 40 + 5);
    group.pending_removals = {{f.id(a), 0.0}};
    int frames = 0;
    while (f.rt.growth_groups[f.id(l).value].rows.size() == 2 && frames < 200) {
      f.rt.motion_time += 1.0 / 60;
      f.rt.step_growth(1.0f / 60);
      ++frames;
    }
    EXPECT_EQ(group.rows, std::vector<NodeId>{f.id(b)});
    EXPECT_TRUE(group.pending_removals.empty());
    EXPECT_FALSE(f.rt.growth_tracks.contains(f.id(a).value));
    if (reduced) {
      EXPECT_EQ(frames, 1);
    } else {
      EXPECT_GT(frames, 5);
    }
    EXPECT_EQ(*f.rt.stack_extent(l), 3 + 40 + 5);
  }
}

// ---- Scrolling ----

// A vertical scroller at (0, 0, 100, 100) with one child of the given height.
struct Scroller : Fixture {
  std::uint32_t s, child;
  explicit Scroller(float content, ScrollKind kind = ScrollKind::kOrdinary) {
    NodeMotion m;
    m.scroll = kind;
    s = add(std::nullopt, "scroller", {0, 0, 100, 100}, m);
    child = add(s, "content", {0, 0, 100, content});
    scroll(s);
  }
};

TEST(ScrollStep, MomentumDecaysAtTheExactRate) {
  Scroller f(1000);
  f.scroll(f.s).velocity_y = 100;
  f.scroll(f.s).offset_y = 10;
  EXPECT_TRUE(f.rt.step_scroll(1.0f / 60));
  const float e = std::exp(-2.002f / 60);
  EXPECT_NEAR(f.scroll(f.s).offset_y, 10 + (1 - e) * 100 / 2.002, 1e-4);
  EXPECT_FLOAT_EQ(f.scroll(f.s).velocity_y, 100 * e);
  EXPECT_EQ(f.scroll(f.s).max_y, 900);
  EXPECT_TRUE(f.scroll(f.s).moved);
  // Exactly 1 point per second is at rest.
  f.scroll(f.s).velocity_y = 1;
  const double at = f.scroll(f.s).offset_y;
  EXPECT_FALSE(f.rt.step_scroll(1.0f / 60));
  EXPECT_EQ(f.scroll(f.s).velocity_y, 0);
  EXPECT_EQ(f.scroll(f.s).offset_y, at);
  // Momentum stops at the end.
  f.scroll(f.s).offset_y = 899.9;
  f.scroll(f.s).velocity_y = 500;
  f.rt.step_scroll(1.0f / 60);
  EXPECT_EQ(f.scroll(f.s).offset_y, 900);
  EXPECT_EQ(f.scroll(f.s).velocity_y, 0);
}

TEST(ScrollStep, ZeroDtClampsToNewMaximaOnly) {
  Scroller f(1000);
  f.scroll(f.s).offset_y = 800;
  f.rt.nodes[f.child].rect[3] = 300;  // a commit shrank the content
  f.rt.scene.set(f.id(f.child), quarl_motion::scene::kFrame, 0, Rect{0, 0, 100, 300});
  f.rt.step_scroll(0);
  EXPECT_EQ(f.scroll(f.s).max_y, 200);
  EXPECT_EQ(f.scroll(f.s).offset_y, 200);
  EXPECT_EQ(f.scroll(f.s).velocity_y, 0);
}

TEST(ScrollStep, StickToBottomCatchesAndHolds) {
  Scroller f(1000, ScrollKind::kStickToBottom);
  struct Case {
    double offset;
    float velocity;
    bool stuck;
  };
  for (const Case c : {Case{899.6, 0, true}, Case{899.4, 0, false}, Case{899.6, 50, false}}) {
    f.scroll(f.s) = {};
    f.scroll(f.s).offset_y = c.offset;
    f.scroll(f.s).velocity_y = c.velocity;
    f.rt.step_scroll(0);
    EXPECT_EQ(f.scroll(f.s).stuck, c.stuck) << c.offset;
  }
  // Growth of the content keeps a stuck container at the bottom.
  f.scroll(f.s) = {};
  f.scroll(f.s).offset_y = 900;
  f.rt.step_scroll(0);
  ASSERT_TRUE(f.scroll(f.s).stuck);
  f.rt.nodes[f.child].rect[3] = 1250;
  f.rt.step_scroll(1.0f / 60);
  EXPECT_EQ(f.scroll(f.s).offset_y, 1150);
  // A NaN overflow is a maximum of 0, never a stop.
  f.rt.nodes[f.child].rect[3] = std::nanf("");
  f.rt.step_scroll(1.0f / 60);
  EXPECT_EQ(f.scroll(f.s).max_y, 0);
  EXPECT_EQ(f.scroll(f.s).offset_y, 0);
}

TEST(ScrollHelpers, GlidesAndTouch) {
  // glide_axis settles exactly on its target.
  double offset = 0;
  std::optional<float> glide = 0.0f;
  int frames = 0;
  while (quarl::runtime::scroll_offset::glide_axis(offset, glide, {}, 100, 1.0f / 60)) ++frames;
  EXPECT_EQ(offset, 100);
  EXPECT_FALSE(glide);
  EXPECT_GT(frames, 5);
  // The bottom glide above the range stops at the range; at the bottom it ends at once.
  ScrollState st;
  st.max_y = 50;
  st.glide_y = 0.0f;
  st.glide_target_y = 500;
  while (quarl::runtime::scroll_bottom::glide(st, 1.0f / 60)) {
  }
  EXPECT_EQ(st.offset_y, 50);
  EXPECT_FALSE(st.glide_target_y);
  st.glide_y = 3.0f;
  EXPECT_FALSE(quarl::runtime::scroll_bottom::glide(st, 1.0f / 60));
  EXPECT_FALSE(st.glide_y);
  const auto landed = quarl::runtime::scroll_bottom::Slack::landed(0.25f, 0.1f);
  EXPECT_EQ(landed.duration, 0.25f);
  EXPECT_EQ(landed.lag, 0.0f);
  EXPECT_EQ(landed.amount(), 0.0f);

  // A touch scroll released beyond the end springs back onto it.
  Scroller f(1000);
  f.rt.touch = {f.id(f.s), 0, true};
  f.scroll(f.s).offset_y = 950;
  EXPECT_EQ(f.rt.step_touch_scroll(f.id(f.s), false, 900, 1.0f / 60).first, 0);
  EXPECT_EQ(f.scroll(f.s).offset_y, 950);  // held by the finger
  EXPECT_EQ(f.rt.step_touch_scroll(f.id(f.s), true, 900, 1.0f / 60).first, 2);
  f.rt.touch.finger_down = false;
  int status = 1;
  for (int i = 0; i < 600 && status == 1; ++i) status = f.rt.step_touch_scroll(f.id(f.s), false, 900, 1.0f / 60).first;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(f.scroll(f.s).offset_y, 900);
  EXPECT_FALSE(f.rt.touch.axis);
}

// ---- Holds ----

TEST(Holds, SubtreeEnd) {
  Fixture f;
  const auto a = f.add(std::nullopt, "a", {});
  const auto b = f.add(a, "b", {});
  const auto c = f.add(b, "c", {});
  const auto d = f.add(a, "d", {});
  using quarl::runtime::landing_hold::subtree_end;
  const auto n = static_cast<std::uint32_t>(f.rt.nodes.size());
  EXPECT_EQ(subtree_end(f.rt.nodes, n, a), n);
  EXPECT_EQ(subtree_end(f.rt.nodes, n, c), d);  // a leaf followed by a sibling of its parent
  EXPECT_EQ(subtree_end(f.rt.nodes, n, b), d);
  EXPECT_EQ(subtree_end(f.rt.nodes, n, d), n);
  EXPECT_DEATH(subtree_end(f.rt.nodes, n, n), "index out of bounds");
}

TEST(Holds, LandingHoldsFromHalfAPoint) {
  for (const auto& [gap, held] : {std::pair{0.4f, false}, std::pair{0.5f, true}}) {
    Fixture f;
    NodeMotion hold;
    hold.hold = true;
    const auto e = f.add(std::nullopt, "e", {10, 0, 100, 20}, hold);
    const auto child = f.add(e, "child", {10, 0, 50, 20});
    // The frame is still heading for a width `gap` away from the laid width.
    f.rt.scene.animate(f.id(e), quarl_motion::scene::kFrame, 0, Rect{14, 0, 100 + gap, 20},
                       quarl_motion::spring::Spring(0.3f, 0));
    f.rt.hold_landing(true);
    EXPECT_EQ(f.rt.landing_holds.holds(f.id(e)), held);
    EXPECT_EQ(f.rt.landing_holds.holds(f.id(child)), held);
    if (held) {
      ASSERT_EQ(f.rt.held_offsets.size(), 1u);
      EXPECT_EQ(f.rt.held_offsets[0].first, e);
      EXPECT_FLOAT_EQ(f.rt.held_offsets[0].second, 10 - 14);
    }
    f.rt.landing_holds.clear();
    f.rt.landing_holds.clear();
    EXPECT_EQ(f.rt.landing_holds.size(), 0u);
  }
}

TEST(Holds, FoldingRowsHandTheirHoldsToAStuckEnd) {
  struct Case {
    float to_go;
    bool stuck;
    bool dropped;
  };
  for (const Case c : {Case{4, true, false}, Case{6, true, true}, Case{6, false, false}}) {
    Scroller f(1000, ScrollKind::kStickToBottom);
    f.scroll(f.s).stuck = c.stuck;
    const auto row = f.add(f.child, "row", {0, 0, 100, 40});
    auto& t = f.rt.growth_tracks[f.id(row).value];
    t.height = 10 + c.to_go;
    t.target = 10;
    t.fold_share = 0.9f;
    f.rt.growth_row_keys[f.id(row).value] = "row";
    f.rt.sticky_keeps.push_back({"scroller/content/row/x", "scroller", "row", 0});
    f.rt.sticky_keeps.push_back({"scroller/content/y", "scroller", std::nullopt, 0});
    f.rt.end_takes_over();
    EXPECT_EQ(f.rt.sticky_keeps.size(), c.dropped ? 1u : 2u) << c.to_go;
  }
  // ride_from_end drops a container's holds, or only those before a position.
  Scroller f(1000);
  const auto a = f.add(f.child, "a", {});
  const auto b = f.add(f.child, "b", {});
  f.rt.sticky_keeps = {{"scroller/content/a", "scroller", {}, 0}, {"scroller/content/b", "scroller", {}, 0},
                       {"elsewhere/c", "other", {}, 0}};
  f.rt.ride_from_end("scroller", b);
  ASSERT_EQ(f.rt.sticky_keeps.size(), 2u);
  EXPECT_EQ(f.rt.sticky_keeps[0].path, "scroller/content/b");
  f.rt.ride_from_end("scroller", std::nullopt);
  EXPECT_EQ(f.rt.sticky_keeps.size(), 1u);
  (void)a;
}

// ---- Element flights ----

TEST(ElementFlights, MatchedIdsWarnOnDuplicatesAndFlyWithTheDefaultSpring) {
  Fixture f;
  f.rt.warnings.emplace();
  NodeMotion matched;
  matched.matched = "card \"x\"";
  const auto root = f.add(std::nullopt, "root", {0, 0, 400, 400});
  const auto old_card = f.add(root, "old", {10, 10, 50, 50}, matched);
  f.rt.match_elements({}, true);
  ASSERT_EQ(f.rt.matched.size(), 1u);
  const auto previous = f.rt.nodes;
  // The next commit: the old card is gone from the list (still exiting in the scene is not
  // enough: it must still be present), and two new elements claim the id.
  f.rt.nodes.erase(f.rt.nodes.begin() + old_card);
  f.rt.motion.erase(f.rt.motion.begin() + old_card);
  f.rt.reindex();
  const auto first = f.add(root, "first", {200, 200, 50, 50}, matched);
  const auto second = f.add(root, "second", {300, 300, 50, 50}, matched);
  f.rt.scene.frame();
  // Both new nodes are fresh only once they are in the scene; matching sees them as new when
  // they are entering: mark them so by removing and reinserting is not needed here.
  (void)first;
  f.rt.match_elements(previous, true);
  ASSERT_EQ(f.rt.warnings->size(), 1u);
  EXPECT_EQ((*f.rt.warnings)[0],
            "duplicate matched id \"card \\\"x\\\"\": the last element in tree order is matched; give each "
            "element its own id");
  EXPECT_EQ(f.rt.matched[0].second, f.id(second));
}

TEST(ElementFlights, LaunchesCarryTheirSourceAndLand) {
  // Launches: drawn samples on two surfaces give no velocity; a lead span of 1e-4 adds nothing.
  Fixture f;
  const auto root = f.add(std::nullopt, "root", {0, 0, 400, 400});
  const auto badge = f.add(root, "badge", {100, 100, 20, 20});
  quarl::runtime::flights::Launched record;
  record.node = f.id(badge);
  record.launch_offset = {0, -50};
  record.lead = {7, 7};
  record.lead_span = {1e-4f, 1e-4f};
  f.rt.launches.launched.push_back(record);
  auto& launches = f.rt.launches;
  // Without travel the correction is zero but the sample is kept.
  EXPECT_EQ(launches.offset_fix(f.rt.scene, f.id(badge), {0, -10}, 1, 1.0).x, 0.0f);
  launches.offset_fix(f.rt.scene, f.id(badge), {0, -20}, 2, 1.1);
  EXPECT_EQ(launches.find(f.id(badge))->drawn_velocity.y, 0.0f);
  launches.offset_fix(f.rt.scene, f.id(badge), {0, -30}, 2, 1.2);
  EXPECT_NEAR(launches.find(f.id(badge))->drawn_velocity.y, -100.0f, 1e-3);
  const auto carried = launches.carried(f.rt.scene, f.id(badge));
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->y, 0.0f);  // no travel: the vertical remainder counts as 0, no lead
  EXPECT_FALSE(launches.carried(f.rt.scene, NodeId{999}));
  EXPECT_TRUE(launches.flying(f.id(badge)));
  launches.keep({});
  EXPECT_FALSE(launches.flying(f.id(badge)));

  // Reduced motion drops every request; a node that was already there launches nothing.
  for (const bool reduced : {true, false}) {
    f.rt.reduced_motion = reduced;
    f.rt.launches.requests = {{"badge", {0, 0}}};
    f.rt.launch_elements(f.rt.nodes, true);
    EXPECT_TRUE(f.rt.launches.requests.empty());
    EXPECT_TRUE(f.rt.in_air.empty());
  }
}

TEST(ElementFlights, LandOnlyWithinAQuarterDevicePixel) {
  struct Case {
    float scale;
    float offset;
    bool lands;
  };
  for (const Case c : {Case{2, 0.125f, true}, Case{2, 0.13f, false}, Case{1, 0.25f, true},
                       Case{0.5f, 0.25f, true}, Case{0.5f, 0.3f, false}}) {
    Fixture f;
    f.rt.pixel_scale = c.scale;
    f.rt.scene.set_pixel_scale(c.scale);
    const auto n = f.add(std::nullopt, "n", {0, 0, 10, 10});
    quarl_motion::scene::LayoutAnim anim;
    anim.x.curve = quarl_motion::curve::Curve(quarl_motion::spring::Spring(0.4f, 0));
    anim.y = anim.x;
    anim.travel = true;
    f.rt.scene.launch(f.id(n), {c.offset, 0, 10, 10}, anim);
    f.rt.in_air.emplace_back(f.id(n), Rect{0, 0, 10, 10});
    // Hold the travel at its start: the offset is all that is left and the speed is 0.
    f.rt.scene.set(f.id(n), quarl_motion::scene::kTravel, 1, Vec2{0, 0});
    f.rt.landing_flights();
    EXPECT_EQ(f.rt.in_air.empty(), c.lands) << c.scale << " " << c.offset;
  }
}

// ---- Text flights ----

TEST(TextFlight, CrossfadeRowsAndTransform) {
  using quarl::flight::TextFlight;
  const Rect from{0, 0, 100, 20};
  TextFlight f("a", "b", from, {0, 0, 100, 20}, {}, 2, 1.0);
  struct Case {
    float landing_h;
    bool reduced;
    double now;
  };
  for (const Case c : {Case{22, false, 1.05}, Case{22.5f, false, 1.05}, Case{20, false, 1.2},
                       Case{30, true, 1.075}}) {
    const Rect landing{50, 50, 100, c.landing_h};
    const float p = f.progress(c.reduced, c.now).first;
    const auto [out, in] = f.alphas(landing, c.reduced, c.now);
    if (c.reduced) {
      EXPECT_FLOAT_EQ(p, 0.5f);
      EXPECT_FLOAT_EQ(out, 0.5f);
      EXPECT_FLOAT_EQ(in, 0.5f);
    } else if (c.landing_h - from.h > 2) {
      EXPECT_FLOAT_EQ(out, std::clamp(1 - 4 * p, 0.0f, 1.0f));
      EXPECT_FLOAT_EQ(in, std::clamp((p - 0.1f) / 0.3f, 0.0f, 1.0f));
    } else {  // exactly 2 points apart uses the crossfade row
      EXPECT_FLOAT_EQ(out, std::clamp(1 - p / 0.4f, 0.0f, 1.0f));
      EXPECT_FLOAT_EQ(in, std::clamp(2 * p, 0.0f, 1.0f));
    }
    EXPECT_EQ(f.departure_alpha(), out);
  }
  // Reduced motion: in place over 0.15 s, done when the crossfade completes.
  EXPECT_FALSE(f.measure({50, 50, 100, 20}, true, 1.1).first);
  EXPECT_EQ(f.current().x, 50);
  EXPECT_TRUE(f.measure({50, 50, 100, 20}, true, 1.15).first);
  // Otherwise the rectangle follows the progress and ends with the spring.
  TextFlight g("a", "b", from, {0, 0, 100, 20}, {}, 1, 0.0);
  const auto [done, settle] = g.measure({100, 0, 200, 40}, false, 0.1);
  EXPECT_FALSE(done);
  EXPECT_GT(g.current().x, 0);
  EXPECT_LT(g.current().x, 100);
  EXPECT_TRUE(g.measure({100, 0, 200, 40}, false, settle).first);
  EXPECT_EQ(g.current().w, 200);

  quarl::render::Instance glyph;
  glyph.rect = {20, 10, 8, 12};  // device pixels at scale 2
  glyph.fill = {0.5f, 0.5f, 0.5f, 1};
  const auto moved = quarl::flight::transformed(glyph, {0, 0, 50, 10}, {10, 20, 100, 20}, {0, 0, 200, 100},
                                                std::nullopt, 2, 0.5f);
  // k = 2: origin 2 * (2 * (10 - 0) + 10) = 60 and 2 * (2 * 5 + 20) = 60; size doubled.
  EXPECT_FLOAT_EQ(moved.rect.x, 60);
  EXPECT_FLOAT_EQ(moved.rect.y, 60);
  EXPECT_FLOAT_EQ(moved.rect.z, 16);
  EXPECT_FLOAT_EQ(moved.uv.z, 8);
  EXPECT_FLOAT_EQ(moved.uv.w, 12);
  EXPECT_FLOAT_EQ(moved.fill.w, 0.5f);
  EXPECT_FLOAT_EQ(moved.clip.z, 400);
}

}  // namespace
