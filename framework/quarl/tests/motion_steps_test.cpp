// The runtime's motion steps: growth and scrolling, holds, element and text flights, word reveal
// and the record-rewind step, on a runtime whose node list and records the tests set directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flight/select.h"
#include "flight/text_flight.h"
#include "growth/group.h"
#include "growth/track.h"
#include "motion_step_with.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "render/instance.h"
#include "rewind/rewind.h"
#include "rewind/tape.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/fold_hold.h"
#include "runtime/motion/landing_hold.h"
#include "runtime/motion/scroll_bottom.h"
#include "runtime/motion/scroll_offset.h"
#include "runtime/motion/text_flights.h"
#include "runtime/motion/tracks.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/selection/selection.h"
#include "runtime/state/content_slide.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_records.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::runtime::NodeMotion;
using quarl::runtime::PaintRecord;
using quarl::runtime::ScrollAxes;
using quarl::runtime::ScrollKind;
using quarl::runtime::WindowState;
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
  WindowState rt;
  std::uint64_t next_id = 1;

  std::uint32_t add(std::optional<std::uint32_t> parent, std::string key, Rect rect,
                    NodeMotion m = {}) {
    Node n;
    n.parent = parent;
    n.path = (parent ? drive::nodes(rt)[*parent].path + "/" : std::string()) + key;
    n.key = key;
    n.id = NodeId{next_id++};
    n.rect = {rect.x, rect.y, rect.w, rect.h};
    quarl_motion::scene::Insertion ins;
    Rect rel = rect;
    if (parent) {
      ins.parent = drive::nodes(rt)[*parent].id;
      rel.x -= drive::nodes(rt)[*parent].rect.x;
      rel.y -= drive::nodes(rt)[*parent].rect.y;
    }
    ins.frame = rel;
    return drive::append_node(rt, std::move(n), ins, std::move(m));
  }
  NodeId id(std::uint32_t i) const { return drive::nodes(rt)[i].id; }
  ScrollState& scroll(std::uint32_t i) {
    return drive::hand_scroll(rt, drive::nodes(rt)[i].id.value);
  }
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
      {0, "opacity"},         {11, "travel"},
      {12, "custom"},         {64, "fill-color"},
      {69, "shadow-color"},   {72, "shadow-color"},
      {76, "gradient-color"}, {78, "border-bottom-color"},
      {80, "radial-color"},   {87, "radial-color"},
      {88, "icon-turn"},      {89, "scale"},
      {93, "shadow"},         {95, "trim"},
      {96, "custom"},         {63, "custom"}};
  for (const auto& [id, name] : rows) EXPECT_EQ(property_name(PropId{id}), name) << id;
}

// ---- Growth ----

// A growing list with one opening row.
struct OneRow : Fixture {
  std::uint32_t list, row;
  OneRow() {
    NodeMotion m;
    m.growth = quarl::growth::GrowthSpec{};
    list = add(std::nullopt, "list", {0, 0, 100, 100}, m);
    row = add(list, "row", {0, 0, 100, 0});
    group().rows = {id(row)};
    track().opening = true;
  }
  quarl::growth::GrowthGroup& group() { return drive::hand_growth_group(rt, id(list).value); }
  quarl::growth::GrowTrack& track() { return drive::hand_growth(rt, id(row).value); }
};

TEST(GrowthStep, FixedStepsPerFrameCappedAt240) {
  struct Case {
    float dt;
    int steps;
    float remainder;
  };
  const Case cases[] = {{1.0f / 60, 4, 0}, {1.0f / 100, 2, 1.0f / 600}, {10.0f, 240, 0}};
  for (const Case& c : cases) {
    OneRow f;
    auto& group = f.group();
    auto& track = f.track();
    track.retarget(1e6f);
    EXPECT_TRUE(quarl::runtime::tracks::step_growth(drive::layout(f.rt), drive::of(f.rt).motion(),
                                                    drive::of(f.rt).scrolling(), c.dt));
    EXPECT_NEAR(track.motion_time / kStep, c.steps, 1e-3) << c.dt;
    // Ten seconds leave whatever single-precision division leaves, less than one step.
    EXPECT_NEAR(drive::motion(f.rt).growth_remainder, c.remainder, c.dt < 1 ? 1e-6f : kStep)
        << c.dt;
    EXPECT_GT(group.grown, 0);
    EXPECT_TRUE(group.growing);
  }
}

TEST(GrowthStep, RemovalsCloseThenLeaveAndCollapseAtOnceInReducedMotion) {
  for (const bool reduced : {false, true}) {
    Fixture f;
    drive::settings(f.rt, {.reduced_motion = reduced});
    NodeMotion list;
    list.growth = quarl::growth::GrowthSpec{};
    const auto l = f.add(std::nullopt, "list", {0, 0, 100, 100}, list);
    const auto a = f.add(l, "a", {0, 0, 100, 40});
    const auto b = f.add(l, "b", {0, 40, 100, 40});
    auto& group = drive::hand_growth_group(f.rt, f.id(l).value);
    group.rows = {f.id(a), f.id(b)};
    group.gap = 2;
    group.padding_before = 3;
    group.padding_after = 5;
    for (auto r : {a, b})
      drive::hand_growth(f.rt, f.id(r).value).height =
          drive::hand_growth(f.rt, f.id(r).value).target = 40;
    EXPECT_EQ(*quarl::runtime::tracks::stack_extent(drive::layout(f.rt), drive::motion(f.rt), l),
              3 + 40 + 2 + 40 + 5);
    group.pending_removals = {{f.id(a), 0.0}};
    int frames = 0;
    while (drive::motion(f.rt).growth_groups[f.id(l).value].rows.size() == 2 && frames < 200) {
      drive::advance_motion_clock(f.rt, 1.0 / 60);
      quarl::runtime::tracks::step_growth(drive::layout(f.rt), drive::of(f.rt).motion(),
                                          drive::of(f.rt).scrolling(), 1.0f / 60);
      ++frames;
    }
    EXPECT_EQ(group.rows, std::vector<NodeId>{f.id(b)});
    EXPECT_TRUE(group.pending_removals.empty());
    EXPECT_FALSE(drive::motion(f.rt).growths.contains(f.id(a).value));
    if (reduced) {
      EXPECT_EQ(frames, 1);
    } else {
      EXPECT_GT(frames, 5);
    }
    EXPECT_EQ(*quarl::runtime::tracks::stack_extent(drive::layout(f.rt), drive::motion(f.rt), l),
              3 + 40 + 5);
  }
}

TEST(GrowthStep, DeferredRetargetsApplyFromTheirTime) {
  OneRow f;
  auto& group = f.group();
  auto& t = f.track();
  group.deferred = quarl::growth::GrowthGroup::Deferred{0.05, {{f.id(f.row), 30.0f}}};
  drive::set_motion_clock(f.rt, 1.0 / 60);
  quarl::runtime::tracks::step_growth(drive::layout(f.rt), drive::of(f.rt).motion(),
                                      drive::of(f.rt).scrolling(), 1.0f / 60);
  EXPECT_EQ(t.target, 0);  // not yet
  for (int i = 2; i <= 4; ++i) {
    drive::set_motion_clock(f.rt, i / 60.0);
    quarl::runtime::tracks::step_growth(drive::layout(f.rt), drive::of(f.rt).motion(),
                                        drive::of(f.rt).scrolling(), 1.0f / 60);
  }
  EXPECT_EQ(t.target, 30);
  EXPECT_FALSE(group.deferred);
}

TEST(ContentSlides, FollowTheGrowthThenSpringToRest) {
  quarl::runtime::content_slide::ContentSlides slides;
  quarl::growth::GrowTrack owner;
  owner.height = 10;
  owner.target = 50;
  // A child jumped up 20 while its owner still grows 40: the slide carries the jump.
  EXPECT_EQ(slides.follow(NodeId{2}, NodeId{1}, owner, -20), 0.0f);
  EXPECT_EQ(slides.offset(NodeId{2}), -20.0f);
  // A jump along the remaining growth is the caller's.
  EXPECT_EQ(slides.follow(NodeId{3}, NodeId{1}, owner, 5), 5.0f);
  owner.height = 30;  // half the growth done: half the offset left
  EXPECT_TRUE(slides.step(NodeId{1}, owner, 4, 0.3f, 0));
  EXPECT_FLOAT_EQ(slides.offset(NodeId{2}), -10.0f);
  owner.height = 50;
  slides.step(NodeId{1}, owner, 4, 0.3f, 0);
  EXPECT_FALSE(slides.step(NodeId{1}, owner, 240, 0.3f, 0));
  EXPECT_TRUE(slides.slides().empty());
  slides.follow(
      NodeId{2}, NodeId{1},
      {0, 0.3f, 0, quarl::growth::RowGrowth::None, 0, false, 0, false, 0, 0, {}, 0, 0, 10}, -3);
  const NodeId others[] = {NodeId{9}};
  slides.keep(others);
  EXPECT_TRUE(slides.slides().empty());
}

TEST(MotionHelpers, TouchedTracksAndColours) {
  Fixture f;
  const auto n = f.add(std::nullopt, "card", {0, 0, 10, 10});
  const quarl::color::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  const quarl_motion::props::PropId fill{64};
  EXPECT_EQ(drive::motion(f.rt).color(f.id(n), fill, 5, blue), blue);
  drive::hand_scene(f.rt).set(f.id(n), fill, 5, red);
  drive::hand_scene(f.rt).animate(f.id(n), fill, 5, blue, quarl_motion::spring::Spring(0.3f, 0));
  drive::hand_scene(f.rt).set(NodeId{77}, quarl_motion::scene::kOpacity, 3,
                              0.5f);  // not a scene node: ignored
  drive::hand_scene(f.rt).set_time(0.05);
  drive::hand_scene(f.rt).frame();
  const auto mid = drive::motion(f.rt).color(f.id(n), fill, 5, quarl::color::Color{});
  EXPECT_GT(mid.r, 0.0f);
  EXPECT_GT(mid.b, 0.0f);
  const auto touched = quarl::runtime::touched_tracks(drive::motion(f.rt), drive::layout(f.rt));
  ASSERT_FALSE(touched.empty());
  EXPECT_EQ(touched[0].element, "card");
  EXPECT_EQ(touched[0].property, "fill-color");
  EXPECT_TRUE(touched[0].running);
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
  EXPECT_TRUE(quarl::runtime::tracks::step_scroll(drive::layout(f.rt), drive::of(f.rt).motion(),
                                                  drive::of(f.rt).scrolling(), 1.0f / 60));
  const float e = std::exp(-2.002f / 60);
  EXPECT_NEAR(f.scroll(f.s).offset_y, 10 + (1 - e) * 100 / 2.002, 1e-4);
  EXPECT_FLOAT_EQ(f.scroll(f.s).velocity_y, 100 * e);
  EXPECT_EQ(f.scroll(f.s).max_y, 900);
  EXPECT_TRUE(f.scroll(f.s).moved);
  // Exactly 1 point per second is at rest.
  f.scroll(f.s).velocity_y = 1;
  const double at = f.scroll(f.s).offset_y;
  EXPECT_FALSE(quarl::runtime::tracks::step_scroll(drive::layout(f.rt), drive::of(f.rt).motion(),
                                                   drive::of(f.rt).scrolling(), 1.0f / 60));
  EXPECT_EQ(f.scroll(f.s).velocity_y, 0);
  EXPECT_EQ(f.scroll(f.s).offset_y, at);
  // Momentum stops at the end.
  f.scroll(f.s).offset_y = 899.9;
  f.scroll(f.s).velocity_y = 500;
  quarl::runtime::tracks::step_scroll(drive::layout(f.rt), drive::of(f.rt).motion(),
                                      drive::of(f.rt).scrolling(), 1.0f / 60);
  EXPECT_EQ(f.scroll(f.s).offset_y, 900);
  EXPECT_EQ(f.scroll(f.s).velocity_y, 0);
}

TEST(ScrollStep, ZeroDtClampsToNewMaximaOnly) {
  Scroller f(1000);
  f.scroll(f.s).offset_y = 800;
  drive::hand_node(f.rt, f.child).rect.h = 300;  // a commit shrank the content
  drive::hand_scene(f.rt).set(f.id(f.child), quarl_motion::scene::kFrame, 0, Rect{0, 0, 100, 300});
  quarl::runtime::tracks::step_scroll(drive::layout(f.rt), drive::of(f.rt).motion(),
                                      drive::of(f.rt).scrolling(), 0);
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
    quarl::runtime::tracks::step_scroll(drive::layout(f.rt), drive::of(f.rt).motion(),
                                        drive::of(f.rt).scrolling(), 0);
    EXPECT_EQ(f.scroll(f.s).stuck, c.stuck) << c.offset;
  }
  // Growth of the content keeps a stuck container at the bottom.
  f.scroll(f.s) = {};
  f.scroll(f.s).offset_y = 900;
  quarl::runtime::tracks::step_scroll(drive::layout(f.rt), drive::of(f.rt).motion(),
                                      drive::of(f.rt).scrolling(), 0);
  ASSERT_TRUE(f.scroll(f.s).stuck);
  drive::hand_node(f.rt, f.child).rect.h = 1250;
  quarl::runtime::tracks::step_scroll(drive::layout(f.rt), drive::of(f.rt).motion(),
                                      drive::of(f.rt).scrolling(), 1.0f / 60);
  EXPECT_EQ(f.scroll(f.s).offset_y, 1150);
  // A NaN overflow is a maximum of 0, never a stop.
  drive::hand_node(f.rt, f.child).rect.h = std::nanf("");
  quarl::runtime::tracks::step_scroll(drive::layout(f.rt), drive::of(f.rt).motion(),
                                      drive::of(f.rt).scrolling(), 1.0f / 60);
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
  using quarl::runtime::scroll_x::Axis;
  using Touch = quarl::runtime::TouchStep::State;
  Scroller f(1000);
  drive::touch_hold(f.rt, f.id(f.s), Axis::Vertical, true);
  f.scroll(f.s).offset_y = 950;
  EXPECT_EQ(quarl::runtime::tracks::step_touch_scroll(drive::of(f.rt).scrolling(), f.id(f.s), false,
                                                      900, 1.0f / 60)
                .state,
            Touch::RestingOrHeld);
  EXPECT_EQ(f.scroll(f.s).offset_y, 950);  // held by the finger
  EXPECT_EQ(quarl::runtime::tracks::step_touch_scroll(drive::of(f.rt).scrolling(), f.id(f.s), true,
                                                      900, 1.0f / 60)
                .state,
            Touch::NotThisAxis);
  drive::lift_finger(f.rt);
  Touch status = Touch::Moving;
  for (int i = 0; i < 600 && status == Touch::Moving; ++i)
    status = quarl::runtime::tracks::step_touch_scroll(drive::of(f.rt).scrolling(), f.id(f.s),
                                                       false, 900, 1.0f / 60)
                 .state;
  EXPECT_EQ(status, Touch::RestingOrHeld);
  EXPECT_EQ(f.scroll(f.s).offset_y, 900);
  EXPECT_FALSE(drive::scrolling(f.rt).touch_hold.axis);
  // A released momentum of 100 points per second rests after about 2.3 s and 49.5 points.
  drive::touch_hold(f.rt, f.id(f.s), Axis::Vertical, false);
  f.scroll(f.s).offset_y = 100;
  f.scroll(f.s).velocity_y = 100;
  int moving = 0;
  while (quarl::runtime::tracks::step_touch_scroll(drive::of(f.rt).scrolling(), f.id(f.s), false,
                                                   900, 1.0f / 60)
             .state == Touch::Moving)
    ++moving;
  EXPECT_NEAR((moving + 1) / 60.0, 2.3, 0.02);
  EXPECT_NEAR(f.scroll(f.s).offset_y - 100, 49.5, 0.1);
}

// ---- Holds ----

TEST(Holds, SubtreeEnd) {
  Fixture f;
  const auto a = f.add(std::nullopt, "a", {});
  const auto b = f.add(a, "b", {});
  const auto c = f.add(b, "c", {});
  const auto d = f.add(a, "d", {});
  using quarl::runtime::landing_hold::subtree_end;
  const auto n = static_cast<std::uint32_t>(drive::nodes(f.rt).size());
  EXPECT_EQ(subtree_end(drive::nodes(f.rt), n, a), n);
  EXPECT_EQ(subtree_end(drive::nodes(f.rt), n, c),
            d);  // a leaf followed by a sibling of its parent
  EXPECT_EQ(subtree_end(drive::nodes(f.rt), n, b), d);
  EXPECT_EQ(subtree_end(drive::nodes(f.rt), n, d), n);
  EXPECT_DEATH(subtree_end(drive::nodes(f.rt), n, n), "index out of bounds");
}

TEST(Holds, LandingHoldsFromHalfAPoint) {
  for (const auto& [gap, held] : {std::pair{0.4f, false}, std::pair{0.5f, true}}) {
    Fixture f;
    NodeMotion hold;
    hold.hold = true;
    const auto e = f.add(std::nullopt, "e", {10, 0, 100, 20}, hold);
    const auto child = f.add(e, "child", {10, 0, 50, 20});
    // The frame is still heading for a width `gap` away from the laid width.
    drive::hand_scene(f.rt).animate(f.id(e), quarl_motion::scene::kFrame, 0,
                                    Rect{14, 0, 100 + gap, 20},
                                    quarl_motion::spring::Spring(0.3f, 0));
    quarl::runtime::landing_hold::hold_landing(drive::of(f.rt).motion(), drive::layout(f.rt),
                                               drive::paint(f.rt), true);
    EXPECT_EQ(drive::motion(f.rt).landing_holds.holds(f.id(e)), held);
    EXPECT_EQ(drive::motion(f.rt).landing_holds.holds(f.id(child)), held);
    if (held) {
      ASSERT_EQ(drive::motion(f.rt).held_offsets.size(), 1u);
      EXPECT_EQ(drive::motion(f.rt).held_offsets[0].first, e);
      EXPECT_FLOAT_EQ(drive::motion(f.rt).held_offsets[0].second, 10 - 14);
    }
    drive::release_landings(f.rt);
    drive::release_landings(f.rt);
    EXPECT_EQ(drive::motion(f.rt).landing_holds.size(), 0u);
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
    auto& t = drive::hand_growth(f.rt, f.id(row).value);
    t.height = 10 + c.to_go;
    t.target = 10;
    t.fold_share = 0.9f;
    drive::growth_row_key(f.rt, f.id(row).value, "row");
    drive::ask_keep(f.rt, {"scroller/content/row/x", "scroller", "row", 0});
    drive::ask_keep(f.rt, {"scroller/content/y", "scroller", std::nullopt, 0});
    quarl::runtime::fold_hold::end_takes_over(drive::of(f.rt).scrolling(), drive::motion(f.rt),
                                              drive::layout(f.rt));
    EXPECT_EQ(drive::scrolling(f.rt).keeps.size(), c.dropped ? 1u : 2u) << c.to_go;
  }
  // ride_from_end drops a container's holds, or only those before a position.
  Scroller f(1000);
  const auto a = f.add(f.child, "a", {});
  const auto b = f.add(f.child, "b", {});
  drive::ask_keeps(f.rt, {{"scroller/content/a", "scroller", {}, 0},
                          {"scroller/content/b", "scroller", {}, 0},
                          {"elsewhere/c", "other", {}, 0}});
  quarl::runtime::fold_hold::ride_from_end(drive::of(f.rt).scrolling(), drive::layout(f.rt),
                                           "scroller", b);
  ASSERT_EQ(drive::scrolling(f.rt).keeps.size(), 2u);
  EXPECT_EQ(drive::scrolling(f.rt).keeps[0].node_key, "scroller/content/b");
  quarl::runtime::fold_hold::ride_from_end(drive::of(f.rt).scrolling(), drive::layout(f.rt),
                                           "scroller", std::nullopt);
  EXPECT_EQ(drive::scrolling(f.rt).keeps.size(), 1u);
  (void)a;
}

// ---- Element flights ----

TEST(ElementFlights, MatchedIdsWarnOnDuplicatesAndFlyWithTheDefaultSpring) {
  Fixture f;
  drive::collect_warnings(f.rt);
  NodeMotion matched;
  matched.matched = "card \"x\"";
  const auto root = f.add(std::nullopt, "root", {0, 0, 400, 400});
  const auto old_card = f.add(root, "old", {10, 10, 50, 50}, matched);
  quarl::runtime::flights::match_elements(drive::of(f.rt).motion(), drive::layout(f.rt),
                                          drive::paint(f.rt), drive::of(f.rt).tooling(), {}, true);
  ASSERT_EQ(drive::motion(f.rt).matched.size(), 1u);
  const auto previous = drive::nodes(f.rt);
  // The next commit: the old card is gone from the list (still exiting in the scene is not
  // enough: it must still be present), and two new elements claim the id.
  drive::drop_node(f.rt, old_card);
  drive::reindex(f.rt);
  const auto first = f.add(root, "first", {200, 200, 50, 50}, matched);
  const auto second = f.add(root, "second", {300, 300, 50, 50}, matched);
  drive::hand_scene(f.rt).frame();
  // Both new nodes are fresh only once they are in the scene; matching sees them as new when
  // they are entering: mark them so by removing and reinserting is not needed here.
  (void)first;
  quarl::runtime::flights::match_elements(drive::of(f.rt).motion(), drive::layout(f.rt),
                                          drive::paint(f.rt), drive::of(f.rt).tooling(), previous,
                                          true);
  ASSERT_EQ(drive::tooling(f.rt).warnings->size(), 1u);
  EXPECT_EQ((*drive::tooling(f.rt).warnings)[0],
            "duplicate matched id \"card \\\"x\\\"\": the last element in tree order is matched; "
            "give each "
            "element its own id");
  EXPECT_EQ(drive::motion(f.rt).matched[0].second, f.id(second));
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
  drive::launched(f.rt, record);
  auto& launches = drive::hand_launches(f.rt);
  // Without travel the correction is zero but the sample is kept.
  EXPECT_EQ(launches.offset_fix(drive::motion(f.rt).scene, f.id(badge), {0, -10}, 1, 1.0).x, 0.0f);
  launches.offset_fix(drive::motion(f.rt).scene, f.id(badge), {0, -20}, 2, 1.1);
  EXPECT_EQ(launches.find(f.id(badge))->drawn_velocity.y, 0.0f);
  launches.offset_fix(drive::motion(f.rt).scene, f.id(badge), {0, -30}, 2, 1.2);
  EXPECT_NEAR(launches.find(f.id(badge))->drawn_velocity.y, -100.0f, 1e-3);
  const auto carried = launches.carried(drive::motion(f.rt).scene, f.id(badge));
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->y, 0.0f);  // no travel: the vertical remainder counts as 0, no lead
  EXPECT_FALSE(launches.carried(drive::motion(f.rt).scene, NodeId{999}));
  EXPECT_TRUE(launches.flying(f.id(badge)));
  launches.keep({});
  EXPECT_FALSE(launches.flying(f.id(badge)));

  // Reduced motion drops every request; a node that was already there launches nothing.
  for (const bool reduced : {true, false}) {
    drive::settings(f.rt, {.reduced_motion = reduced});
    drive::launch_requests(f.rt, {{"badge", {0, 0}}});
    quarl::runtime::flights::launch_elements(drive::of(f.rt).motion(), drive::layout(f.rt),
                                             drive::paint(f.rt), drive::nodes(f.rt), true);
    EXPECT_TRUE(drive::motion(f.rt).launches.requests.empty());
    EXPECT_TRUE(drive::motion(f.rt).in_air.empty());
  }
}

TEST(ElementFlights, RestartKeepsTheCarriedOffset) {
  Fixture f;
  const auto n = f.add(std::nullopt, "n", {100, 100, 10, 10});
  quarl_motion::scene::LayoutAnim anim;
  anim.x.curve = quarl_motion::curve::Curve(quarl_motion::spring::Spring(0.4f, 0));
  anim.y = anim.x;
  anim.travel = true;
  drive::hand_scene(f.rt).launch(f.id(n), {0, 0, 10, 10}, anim);
  drive::hand_scene(f.rt).set(f.id(n), quarl_motion::scene::kTravel, 1, Vec2{0.5f, 0.25f});
  quarl::runtime::flights::Launched record;
  record.node = f.id(n);
  record.launch_offset = {0, 0};
  drive::launched(f.rt, record);
  auto& launches = drive::hand_launches(f.rt);
  // Drawn under a container scrolled by 40 since the launch.
  const Vec2 fix = launches.offset_fix(drive::motion(f.rt).scene, f.id(n), {0, -40}, 1, 0.0);
  EXPECT_FLOAT_EQ(fix.y, (1 - 0.25f) * 40);
  const Vec2 before = *launches.carried(drive::motion(f.rt).scene, f.id(n));
  EXPECT_FLOAT_EQ(before.y, 30);
  const auto blend = launches.restart(drive::motion(f.rt).scene, f.id(n));
  ASSERT_TRUE(blend);
  EXPECT_FLOAT_EQ(blend->first.y, 30);
  const auto* l = launches.find(f.id(n));
  EXPECT_FLOAT_EQ(l->lead_span.y, 0.75f);
  EXPECT_FLOAT_EQ(l->launch_offset.y, -40);
  // Nothing jumps: the whole offset is now carried by the lead, fading as the new path runs.
  const Vec2 after = *launches.carried(drive::motion(f.rt).scene, f.id(n));
  EXPECT_FLOAT_EQ(after.y, before.y);
  drive::hand_scene(f.rt).set(f.id(n), quarl_motion::scene::kTravel, 1, Vec2{1, 0.625f});
  EXPECT_FLOAT_EQ(launches.carried(drive::motion(f.rt).scene, f.id(n))->y, 30 * 0.5f);
  EXPECT_FALSE(launches.restart(drive::motion(f.rt).scene, NodeId{99}));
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
    drive::window(f.rt, {.scale = c.scale});
    drive::hand_scene(f.rt).set_pixel_scale(c.scale);
    const auto n = f.add(std::nullopt, "n", {0, 0, 10, 10});
    quarl_motion::scene::LayoutAnim anim;
    anim.x.curve = quarl_motion::curve::Curve(quarl_motion::spring::Spring(0.4f, 0));
    anim.y = anim.x;
    anim.travel = true;
    drive::hand_scene(f.rt).launch(f.id(n), {c.offset, 0, 10, 10}, anim);
    drive::airborne(f.rt, f.id(n), Rect{0, 0, 10, 10});
    // Hold the travel at its start: the offset is all that is left and the speed is 0.
    drive::hand_scene(f.rt).set(f.id(n), quarl_motion::scene::kTravel, 1, Vec2{0, 0});
    quarl::runtime::flights::landing_flights(drive::of(f.rt).motion(), drive::layout(f.rt));
    EXPECT_EQ(drive::motion(f.rt).in_air.empty(), c.lands) << c.scale << " " << c.offset;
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
  const auto moved = quarl::flight::transformed(glyph, {0, 0, 50, 10}, {10, 20, 100, 20},
                                                {0, 0, 200, 100}, std::nullopt, 2, 0.5f);
  // k = 2: origin 2 * (2 * (10 - 0) + 10) = 60 and 2 * (2 * 5 + 20) = 60; size doubled.
  EXPECT_FLOAT_EQ(moved.rect.x, 60);
  EXPECT_FLOAT_EQ(moved.rect.y, 60);
  EXPECT_FLOAT_EQ(moved.rect.z, 16);
  EXPECT_FLOAT_EQ(moved.uv.z, 8);
  EXPECT_FLOAT_EQ(moved.uv.w, 12);
  EXPECT_FLOAT_EQ(moved.fill.w, 0.5f);
  EXPECT_FLOAT_EQ(moved.clip.z, 400);
}

// ---- A scripted run over a real scene: a growing list stuck to the bottom of its scroller,
// element flights under a scrolling container, a text flight, then the same in reduced motion ----

constexpr float kFrame = 1.0f / 60;

struct Run : Fixture {
  int frames = 0;

  Run() {
    drive::window(rt, {.scale = 2});
    drive::window(rt, {.viewport = {{400, 300}}});
    drive::hand_scene(rt).set_pixel_scale(2);
  }

  std::optional<std::uint32_t> at(std::string_view key) const {
    for (std::uint32_t i = 0; i < drive::nodes(rt).size(); ++i) {
      if (drive::nodes(rt)[i].key == key) return i;
    }
    return std::nullopt;
  }

  // The paint build's records: containers' scroll offsets, launch corrections, drawn rectangles.
  void paint(WindowState& r) {
    quarl::runtime::PaintState& painted = drive::of(r).paint();
    painted.records.clear();
    painted.instances.clear();
    std::vector<Vec2> translation(drive::layout(r).nodes.size());
    for (std::uint32_t i = 0; i < drive::layout(r).nodes.size(); ++i) {
      const Node& n = drive::layout(r).nodes[i];
      Vec2 t;
      if (n.parent) {
        t = translation[*n.parent];
        if (const auto st =
                drive::scrolling(r).scrolls.find(drive::layout(r).nodes[*n.parent].id.value);
            st != drive::scrolling(r).scrolls.end()) {
          t.x -= static_cast<float>(st->second.offset_x);
          t.y -= static_cast<float>(st->second.offset_y);
        }
      }
      const Vec2 fix = drive::of(r).motion().launches.offset_fix(drive::motion(r).scene, n.id, t, 1,
                                                                 drive::motion(r).motion_clock);
      translation[i] = {t.x + fix.x, t.y + fix.y};
      const auto shown = drive::motion(r).scene.presented(n.id);
      PaintRecord rec;
      rec.translation = translation[i];
      rec.drawn = shown ? shown->rect : Rect{n.rect.x, n.rect.y, n.rect.w, n.rect.h};
      rec.drawn.x += translation[i].x;
      rec.drawn.y += translation[i].y;
      rec.opacity = shown ? shown->opacity : 1;
      rec.text_origin = Vec2{rec.drawn.x, rec.drawn.y};
      painted.records[n.id.value] = rec;
    }
  }

  // One frame: the commit's steps (when `commit`), the scroll step at dt 0, the motion step.
  bool frame(const std::vector<Node>* previous = nullptr, float dt = kFrame) {
    if (previous) {
      quarl::runtime::flights::match_elements(drive::of(rt).motion(), drive::layout(rt),
                                              drive::paint(rt), drive::of(rt).tooling(), *previous,
                                              true);
      quarl::runtime::flights::launch_elements(drive::of(rt).motion(), drive::layout(rt),
                                               drive::paint(rt), *previous, true);
      quarl::runtime::landing_hold::hold_landing(drive::of(rt).motion(), drive::layout(rt),
                                                 drive::paint(rt), true);
      drive::painted_since_commit(rt, false);
    }
    quarl::runtime::flights::landing_flights(drive::of(rt).motion(), drive::layout(rt));
    quarl::runtime::tracks::step_scroll(drive::layout(rt), drive::of(rt).motion(),
                                        drive::of(rt).scrolling(), 0);
    ++frames;
    drive::advance_clock(rt, dt);
    return quarl_tests::step_motion_with(rt, previous != nullptr, dt,
                                         [this](WindowState& r) { paint(r); });
  }
};

// ---- A growing list stuck to the bottom of its scroller ----

struct Feed : Run {
  std::uint32_t scroller, list;
  int rows = 0;

  explicit Feed(bool reduced) {
    drive::settings(rt, {.reduced_motion = reduced});
    drive::hand_scene(rt).set_reduced_motion(reduced);
    const auto root = add(std::nullopt, "root", {0, 0, 400, 300});
    NodeMotion s;
    s.scroll = ScrollKind::kStickToBottom;
    scroller = add(root, "scroller", {0, 0, 400, 300}, s);
    NodeMotion l;
    l.growth = quarl::growth::GrowthSpec{};
    list = add(scroller, "list", {0, 0, 400, 0}, l);
    drive::hand_growth_group(rt, id(list).value);
    for (int i = 0; i < 10; ++i) add_row(false);
    drive::hand_scroll(rt, id(scroller).value).stuck = true;
  }
  // A row of 40 points appended to the list, opening from 0 unless `open`.
  std::uint32_t add_row(bool opening = true) {
    const float y = drive::nodes(rt)[list].rect.h;
    const auto r = add(list, "row" + std::to_string(rows++), {0, y, 400, 40});
    drive::hand_node(rt, list).rect.h += 40;
    drive::hand_scene(rt).set(id(list), quarl_motion::scene::kFrame, 0,
                              Rect{0, 0, 400, drive::nodes(rt)[list].rect.h});
    drive::hand_growth_group(rt, id(list).value).rows.push_back(id(r));
    auto& t = drive::hand_growth(rt, id(r).value);
    if (opening) {
      t.opening = true;
      t.retarget(40);
    } else {
      t.height = t.target = 40;
    }
    drive::growth_row_key(rt, id(r).value, *drive::nodes(rt)[r].key);
    return r;
  }
  ScrollState& state() { return drive::hand_scroll(rt, id(scroller).value); }
};

TEST(MotionRun, GrowingListStuckToTheBottomWithHolds) {
  Feed f(false);
  drive::record_rewind(f.rt, 2.0, 1 << 20);
  f.frame();
  ASSERT_TRUE(f.state().stuck);
  EXPECT_EQ(f.state().offset_y, 100);  // 10 rows of 40 in a 300 point scroller

  // When the rows fold: a held node in row 3, which folds with its whole shrink shifting the
  // hold, and one in row 5, folding with half of it: a stuck end takes that one over.
  const auto r3 = *f.at("row3"), r5 = *f.at("row5");

  double last_offset = f.state().offset_y;
  float fastest = 0;
  std::vector<quarl::runtime::sticky::Keep>
      last_keeps;  // as the last frame that held any left them
  for (int frame = 1; frame <= 240; ++frame) {
    if (frame == 10 || frame == 20 || frame == 30) f.add_row();
    if (frame == 60) {
      for (const auto& [row, share] : {std::pair{r3, 1.0f}, std::pair{r5, 0.5f}}) {
        auto& t = drive::hand_growth(f.rt, f.id(row).value);
        drive::hand_growth_group(f.rt, f.id(f.list).value)
            .pending_removals.emplace_back(f.id(row), drive::motion_clock(f.rt));
        t.set_kind(true, false, {});
        t.retarget(0);
        t.fold_share = share;
      }
      drive::ask_keep(f.rt, {drive::nodes(f.rt)[r3].path + "/x", "scroller", "row3", 0});
      drive::ask_keep(f.rt, {drive::nodes(f.rt)[r5].path + "/x", "scroller", "row5", 0});
    }
    f.frame();
    if (!drive::scrolling(f.rt).keeps.empty()) last_keeps = drive::scrolling(f.rt).keeps;
    const auto& st = f.state();
    // The extent follows the rows' current heights, and the stuck scroller stays at its end.
    EXPECT_NEAR(st.max_y,
                std::max(*quarl::runtime::tracks::stack_extent(drive::layout(f.rt),
                                                               drive::motion(f.rt), f.list) -
                             300,
                         0.0),
                1e-9)
        << frame;
    EXPECT_TRUE(st.stuck) << frame;
    EXPECT_EQ(st.offset_y, st.max_y) << frame;
    fastest = std::max(fastest, static_cast<float>(std::abs(st.offset_y - last_offset)));
    last_offset = st.offset_y;
  }
  // Rows open no faster than their speed cap: no frame jumps.
  EXPECT_LE(fastest, 690.0f / 60 * 1.01f);
  const auto& group = drive::motion(f.rt).growth_groups[f.id(f.list).value];
  EXPECT_EQ(group.rows.size(), 11u);  // 10 + 3 opened - 2 folded
  EXPECT_FALSE(group.moving);
  EXPECT_EQ(f.state().offset_y, 11 * 40 - 300);
  // The fold moved the row-3 hold by its whole shrink; the row-5 hold was taken over by the end.
  // Both lasted only while the scroller settled.
  ASSERT_EQ(last_keeps.size(), 1u);
  EXPECT_EQ(last_keeps[0].growth_row, "row3");
  EXPECT_NEAR(last_keeps[0].screen_offset, 40, 0.05);
  EXPECT_TRUE(drive::scrolling(f.rt).keeps.empty());

  // The tape recorded every frame of the last two seconds.
  auto tape = drive::tooling(f.rt).rewind_tape->lock();
  EXPECT_GE(tape->marks().size(), 119u);
  EXPECT_LE(tape->marks().size(), 121u);
  EXPECT_EQ(tape->names()[0], "root");
}

TEST(MotionRun, LiftsMoveAnUnstuckScrollerAndItsHolds) {
  Feed f(false);
  f.state().stuck = false;
  drive::scrolls(f.rt, f.scroller, {});
  f.state().offset_y = 40;
  f.frame();
  // A row above the visible part rides up first; its lift is handed to the scroller when the
  // ride ends, and the holds at or before it move the other way.
  const auto row = f.add_row();
  auto& t = drive::hand_growth(f.rt, f.id(row).value);
  t.ride_up(10);
  drive::ask_keep(f.rt, {drive::nodes(f.rt)[*f.at("row2")].path, "scroller", std::nullopt, 0});
  drive::ask_keep(f.rt, {"scroller/elsewhere", "other", std::nullopt, 0});
  // The scroller itself slowly grows a point taller: it settles all along, so its hold lasts.
  const Rect tall{0, 0, 400, 301};
  drive::hand_scene(f.rt).animate(f.id(f.scroller), quarl_motion::scene::kFrame, 0, tall,
                                  quarl_motion::spring::Spring(60, 0));
  double lifted = 0;
  for (int i = 0; i < 120; ++i) {
    const double before = f.state().offset_y;
    f.frame();
    lifted += f.state().offset_y - before;
    if (i == 0) {
      ASSERT_EQ(drive::scrolling(f.rt).keeps.size(),
                1u);  // no scroller bears "other": its hold is gone at once
    }
  }
  EXPECT_GT(lifted, 20);
  ASSERT_EQ(drive::scrolling(f.rt).keeps.size(), 1u);
  EXPECT_NEAR(drive::scrolling(f.rt).keeps[0].screen_offset, -lifted, 1e-3);
  // Settled: the hold is dropped.
  drive::hand_scene(f.rt).set(f.id(f.scroller), quarl_motion::scene::kFrame, 0, tall);
  f.frame();
  EXPECT_TRUE(drive::scrolling(f.rt).keeps.empty());
  EXPECT_GE(f.state().max_y, f.state().offset_y);
}

TEST(MotionRun, ReducedMotionCollapsesRemovalsAtOnce) {
  Feed f(true);
  f.frame();
  const auto r = *f.at("row4");
  drive::hand_growth_group(f.rt, f.id(f.list).value)
      .pending_removals.emplace_back(f.id(r), drive::motion_clock(f.rt));
  f.frame();
  EXPECT_EQ(drive::motion(f.rt).growth_groups[f.id(f.list).value].rows.size(), 9u);
  EXPECT_EQ(*quarl::runtime::tracks::stack_extent(drive::layout(f.rt), drive::motion(f.rt), f.list),
            9 * 40);
}

// ---- Element flights under a scrolling container ----

struct Flights : Run {
  std::uint32_t root, scroller, content;
  Flights() {
    root = add(std::nullopt, "root", {0, 0, 400, 300});
    NodeMotion s;
    s.scroll = ScrollKind::kOrdinary;
    scroller = add(root, "scroller", {0, 100, 400, 200}, s);
    content = add(scroller, "content", {0, 100, 400, 1000});
    drive::hand_scroll(rt, id(scroller).value);
  }
};

TEST(MotionRun, MatchedAndLaunchedFlightsLandUnderScrolling) {
  Flights f;
  NodeMotion card;
  card.matched = "card";
  const auto old_card = f.add(f.root, "old", {10, 10, 50, 50}, card);
  f.frame(&drive::nodes(f.rt));
  const std::vector<Node> previous = drive::nodes(f.rt);

  // The commit: the card moves into the scrolled content and a badge is launched from a point.
  drive::drop_node(f.rt, old_card);
  drive::reindex(f.rt);
  const auto card_at = f.add(f.content, "card", {20, 300, 50, 50}, card);
  const auto badge = f.add(f.content, "badge", {200, 500, 20, 20});
  drive::ask_launch(f.rt, {"badge", {300, 50}});
  // Nothing drawn since this commit yet: the matched flight starts from the old node's place.
  drive::painted_since_commit(f.rt, false);
  f.frame(&previous, 0);
  ASSERT_EQ(drive::motion(f.rt).in_air.size(), 2u);
  // No matched-id spring and no transaction spring: the card travels on a 0.4 s spring.
  {
    const auto& store = drive::scene(f.rt).store();
    const auto travel = store.find(f.id(card_at), quarl_motion::scene::kTravel);
    ASSERT_TRUE(travel);
    EXPECT_EQ(store.lane_last_curve(store.first_lane(*travel)),
              quarl_motion::curve::Curve(quarl_motion::spring::Spring(0.4f, 0)));
  }
  EXPECT_TRUE(drive::motion(f.rt).launches.is_launched(f.id(badge)));

  // The badge starts where its source was seen.
  {
    const PaintRecord* p = drive::paint(f.rt).paint_record(f.id(badge));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->drawn.x, 300, 0.5);
    EXPECT_NEAR(p->drawn.y, 50, 0.5);
  }
  // The container scrolls 100 points while both fly.
  drive::hand_scroll(f.rt, f.id(f.scroller).value).velocity_y = 300;
  std::vector<NodeId> landed;
  for (int i = 0; i < 240 && !drive::motion(f.rt).in_air.empty(); ++i) {
    const auto before = drive::motion(f.rt).in_air;
    f.frame();

    for (const auto& [node, rect] : before) {
      if (std::ranges::find(drive::motion(f.rt).in_air, node,
                            &quarl::runtime::flights::InAir::first) !=
          drive::motion(f.rt).in_air.end()) {
        continue;
      }
      landed.push_back(node);
      // Landed within a quarter device pixel of the laid place.
      const auto shown = drive::scene(f.rt).presented(node);
      ASSERT_TRUE(shown);
      const auto i_node = *drive::layout(f.rt).index_of(node);
      EXPECT_NEAR(shown->rect.x, drive::nodes(f.rt)[i_node].rect.x, 0.125);
      EXPECT_NEAR(shown->rect.y, drive::nodes(f.rt)[i_node].rect.y, 0.125);
    }
  }
  EXPECT_EQ(landed.size(), 2u);
  EXPECT_TRUE(drive::motion(f.rt).in_air.empty());
  EXPECT_FALSE(drive::motion(f.rt).launches.flying(f.id(badge)));
  const double scrolled = drive::scroller(f.rt, f.id(f.scroller).value).offset_y;
  EXPECT_GT(scrolled, 50);
  // Drawn at the laid place under the scroll once landed.
  const PaintRecord* p = drive::paint(f.rt).paint_record(f.id(card_at));
  EXPECT_NEAR(p->drawn.y, 300 - scrolled, 0.25);
}

TEST(MotionRun, ReducedMotionLaunchesNothing) {
  Flights f;
  drive::settings(f.rt, {.reduced_motion = true});
  drive::hand_scene(f.rt).set_reduced_motion(true);
  f.frame(&drive::nodes(f.rt));
  const std::vector<Node> previous = drive::nodes(f.rt);
  f.add(f.content, "badge", {200, 500, 20, 20});
  drive::ask_launch(f.rt, {"badge", {300, 50}});
  f.frame(&previous);
  EXPECT_TRUE(drive::motion(f.rt).in_air.empty());
  EXPECT_TRUE(drive::motion(f.rt).launches.requests.empty());
}

// ---- A text flight ----

struct Words : Run {
  std::uint32_t from, to;
  explicit Words(bool reduced) {
    drive::text_system(rt, std::make_unique<quarl::text::TextSystem>(
                               std::span<const std::span<const std::uint8_t>>{},
                               quarl::text::families::Pair{"Inter", "monospace"}));
    quarl::text::TextSystem& text = *drive::layout(rt).text;
    drive::settings(rt, {.reduced_motion = reduced});
    drive::hand_scene(rt).set_reduced_motion(reduced);
    const auto root = add(std::nullopt, "root", {0, 0, 400, 300});
    from = add(root, "from", {10, 10, 200, 20});
    to = add(root, "to", {100, 200, 300, 40});
    quarl::tok::Font small, large;
    small.size = 14;
    large.size = 28;
    drive::hand_node(rt, from).text_layout =
        text.layout_rich("Hello world", {}, small, 2, std::nullopt);
    drive::hand_node(rt, to).text_layout =
        text.layout_rich("Hello world", {}, large, 2, std::nullopt);
    frame();
    drive::ask_flight(rt, "from", "to");
    quarl::runtime::text_flights::capture_flights(drive::of(rt).motion(), drive::layout(rt),
                                                  drive::paint(rt));
  }
};

// The departing and landing glyph records drawn this frame, told apart by their alphas.
std::pair<std::vector<quarl::render::Instance>, std::vector<quarl::render::Instance>> split(
    const WindowState& rt, std::size_t departing) {
  std::vector<quarl::render::Instance> out(drive::paint(rt).instances.begin(),
                                           drive::paint(rt).instances.end());
  if (departing > out.size()) departing = 0;
  return {{out.begin(), out.end() - static_cast<std::ptrdiff_t>(out.size() - departing)},
          {out.begin() + static_cast<std::ptrdiff_t>(departing), out.end()}};
}

TEST(MotionRun, TextFlightMovesGlyphsWhileTheAlphasCross) {
  Words w(false);
  ASSERT_EQ(drive::motion(w.rt).text_flights.size(), 1u);
  const auto captured = drive::motion(w.rt).text_flights[0].glyphs();
  ASSERT_FALSE(captured.empty());
  // Captured at the departing text's place, in device pixels.
  EXPECT_NEAR(captured.front().rect.x, 2 * 10, 4);
  EXPECT_GT(captured.front().rect.y, 2 * 10 - 2);

  float last_out = 2, last_in = -1;
  bool saw_departing = false;
  float first_x = NAN, last_x = NAN;
  quarl::render::Vec4 landing_glyph{};
  for (int i = 0; i < 120 && !drive::motion(w.rt).text_flights.empty(); ++i) {
    const float out_before = drive::motion(w.rt).text_flights[0].departure_alpha();
    w.frame();
    if (drive::motion(w.rt).text_flights.empty()) break;
    const auto& flight = drive::motion(w.rt).text_flights[0];
    EXPECT_LE(flight.departure_alpha(), last_out);
    EXPECT_GE(flight.arrival_alpha(), last_in);
    last_out = flight.departure_alpha();
    last_in = flight.arrival_alpha();
    const std::size_t departing = flight.departure_alpha() > 0 ? captured.size() : 0;
    const auto [dep, arr] = split(w.rt, departing);
    if (!dep.empty()) {
      saw_departing = true;
      EXPECT_NEAR(dep.front().fill.w, flight.departure_alpha(), 1e-6);
      if (std::isnan(first_x)) first_x = dep.front().rect.x;
      last_x = dep.front().rect.x;
    }
    ASSERT_FALSE(arr.empty());
    landing_glyph = arr.front().rect;
    EXPECT_NEAR(arr.front().fill.w, flight.arrival_alpha(), 1e-6);
    (void)out_before;
  }
  EXPECT_TRUE(saw_departing);
  EXPECT_GT(last_in, 0.99f);
  EXPECT_TRUE(drive::motion(w.rt).text_flights.empty());
  // The departing glyphs left the from rectangle towards the landing one (x 10 to 100 points,
  // device pixels at scale 2), and the landing glyphs ended on the landing text.
  EXPECT_GT(first_x, 2 * 10 - 4);
  EXPECT_GT(last_x, first_x);  // fades out within the first quarter of the progress
  EXPECT_NEAR(landing_glyph.x, 2 * 100, 4);
  EXPECT_GT(landing_glyph.y, 2 * 200 - 2);
  EXPECT_LT(landing_glyph.y, 2 * 240);
}

TEST(MotionRun, TextOutsideItsClipIsNotCaptured) {
  Words w(false);
  drive::end_text_flights(w.rt);
  // The departing text scrolled wholly out of its container's clip (device pixels).
  drive::paint_clip(w.rt, w.id(w.from).value, {0, 200, 800, 400});
  drive::ask_flight(w.rt, "from", "to");
  drive::ask_flight(w.rt, "nothing", "to");
  quarl::runtime::text_flights::capture_flights(drive::of(w.rt).motion(), drive::layout(w.rt),
                                                drive::paint(w.rt));
  EXPECT_TRUE(drive::motion(w.rt).text_flights.empty());
  EXPECT_TRUE(drive::motion(w.rt).flight_requests.empty());
}

TEST(MotionRun, ReducedMotionTextFlightCrossfadesInPlace) {
  Words w(true);
  ASSERT_EQ(drive::motion(w.rt).text_flights.size(), 1u);
  int frames = 0;
  while (!drive::motion(w.rt).text_flights.empty() && frames < 60) {
    w.frame();
    ++frames;
    if (drive::motion(w.rt).text_flights.empty()) break;
    const auto& flight = drive::motion(w.rt).text_flights[0];
    // In place: the current rectangle is the landing one.
    EXPECT_EQ(flight.current().x, flight.landing().x);
    EXPECT_EQ(flight.current().y, flight.landing().y);
  }
  EXPECT_GE(frames, 9);  // 0.15 s at 60 frames a second
  EXPECT_LE(frames, 10);
}

}  // namespace
