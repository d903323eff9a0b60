// The draw-list build on the device-pixel grid: boxes at rest snapped edge by edge, moving boxes
// gliding to their destination's pixels, layered content kept rigid while its layer moves, an
// anchored subtree drawn at its anchor's zoom, and a parent's pending opacity on its first child.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/anchor.h"
#include "el/el.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/value.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/settled.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/pixel_snap.h"
#include "runtime/state/window.h"

namespace {
namespace snap_build {

using quarl::color::Color;
using quarl::el::El;
using quarl::render::Instance;
namespace kind = quarl::render::kind;

struct SnapScreen : quarl_test::Settled {
  explicit SnapScreen(std::function<El()> view, float scale = 1, float width = 300,
                      float height = 200)
      : Settled(std::move(view), width, height, scale) {}
  // The fill record of a card by its colour: cards here differ in their red channel.
  std::optional<Instance> fill_of(float red) const {
    for (const Instance& r : quarl_test::drive::paint(h.rt).instances) {
      if (r.is(kind::kRect) && r.params.x == 0 && r.fill.w > 0 && std::fabs(r.fill.x - red) < 1e-3f)
        return r;
    }
    return std::nullopt;
  }
  // One frame: motion stepped, then the build.
  void step() { quarl::runtime::frame_split(rt(), 0, 1.0 / 60); }
  // The node's box as the build placed it before snapping (1/64 device pixels), left and right.
  std::array<float, 2> exact_x(std::string_view key) {
    const auto& b = quarl_test::drive::paint(rt()).drawn_boxes[index(key)];
    return {b.x * quarl_test::drive::scale(rt()), (b.x + b.w) * quarl_test::drive::scale(rt())};
  }
};

El card(std::string key, float red, float w = 40, float h = 20) {
  return El().key(std::move(key)).size(w, h).fill(Color{red, 0, 0, 1});
}

// Red channels as records carry them (sRGB-encoded, premultiplied), for finding cards.
float red_of(float red) { return quarl::render::blend::premul({red, 0, 0, 1}, true, 1).x; }

// The shared rules on one axis, written out: a quantised axis under half a pixel stays as it is;
// otherwise each edge rounds half up and the box keeps at least one pixel.
std::array<float, 2> plain_snap(float start, float end) {
  const float qs = std::round(start * 64) / 64, qe = std::round(end * 64) / 64;
  if (qe - qs < 0.5f) return {qs, qe};
  const float s = std::floor(qs + 0.5f);
  return {s, std::max(std::floor(qe + 0.5f), s + 1)};
}

TEST(PaintSnap, BoxesAtRestLandOnWholePixels) {
  struct Case {
    float scale;
    float x, y, w, h;           // points, from the root's corner
    std::array<float, 4> rect;  // expected record: x, y, width, height in device pixels
  };
  const Case cases[] = {
      {1, 10.3f, 20, 10, 10, {10, 20, 10, 10}},
      // Too thin to snap horizontally: drawn at its quantised edges.
      {1, 10.3f, 20, 0.4f, 10, {659.0f / 64, 20, 26.0f / 64, 10}},
      // Under a pixel but at least a half: one whole pixel.
      {1, 10.3f, 20, 0.6f, 10, {10, 20, 1, 10}},
      // Halves round up.
      {1, 3.5f, 2.5f, 10, 10, {4, 3, 10, 10}},
      // At scale 2, 5.25 points is 10.5 pixels: 11; 7.2 x 2 = 14.4 wide ends at 24.9: 25.
      {2, 5.25f, 3.3f, 7.2f, 4.1f, {11, 7, 14, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.x << " " << c.w);
    SnapScreen s(
        [&] { return El().size(300, 200).child(card("b", 1, c.w, c.h).absolute(c.x, c.y)); },
        c.scale);
    const std::optional<Instance> r = s.fill_of(red_of(1));
    ASSERT_TRUE(r.has_value());
    EXPECT_FLOAT_EQ(r->rect.x, c.rect[0]);
    EXPECT_FLOAT_EQ(r->rect.y, c.rect[1]);
    EXPECT_FLOAT_EQ(r->rect.z, c.rect[2]);
    EXPECT_FLOAT_EQ(r->rect.w, c.rect[3]);
    // The rules written out agree; the node keeps what its next snap starts from.
    const auto xs = plain_snap(c.x * c.scale, (c.x + c.w) * c.scale);
    EXPECT_FLOAT_EQ(r->rect.x, xs[0]);
    EXPECT_FLOAT_EQ(r->rect.x + r->rect.z, xs[1]);
    EXPECT_TRUE(quarl_test::drive::paint(s.rt()).drawn[s.index("b")].snap.has_value());
    // The tables keep the box as placed.
    EXPECT_NEAR(quarl_test::drive::paint(s.rt()).drawn_boxes[s.index("b")].x, c.x, 1.0f / 64);
  }
}

// A centred box that grows by a pixel keeps its snapped edges (each edge alone would grow it on
// one side); grown by two it grows by one on each side. The previous snap comes from the node's
// last record.
TEST(PaintSnap, ACentredResizeStaysCentred) {
  float width = 10;
  SnapScreen s([&] {
    return El().size(300, 200).child(card("b", 1, width, 10).absolute(10 - width / 2, 20));
  });
  const auto edges = [&] {
    const std::optional<Instance> r = s.fill_of(red_of(1));
    EXPECT_TRUE(r.has_value());
    return r ? std::array<float, 2>{r->rect.x, r->rect.x + r->rect.z} : std::array<float, 2>{};
  };
  EXPECT_EQ(edges(), (std::array<float, 2>{5, 15}));
  for (const auto& [w, expect] : {std::pair{11.0f, std::array<float, 2>{5, 15}},
                                  std::pair{13.0f, std::array<float, 2>{4, 16}}}) {
    width = w;
    quarl_test::drive::mark_dirty(s.rt());
    s.settle();
    EXPECT_EQ(edges(), expect) << w;
  }
}

// A card moving from rest glides: on whole pixels in its first moving frame, at its exact
// position plus a correction going linearly with the remaining travel from that frame's
// correction to its destination's, and on its destination's whole pixels once it lands.
TEST(PaintSnap, AMovingBoxGlidesToItsDestinationsPixels) {
  SnapScreen s([] { return El().size(300, 200).child(card("b", 1).absolute(10.25f, 20)); });
  quarl::runtime::WindowState& rt = s.rt();
  ASSERT_EQ(s.fill_of(red_of(1))->rect.x, 10);
  const auto id = quarl_test::drive::nodes(rt)[s.index("b")].id;
  quarl_test::drive::hand_scene(rt).animate(id, quarl_motion::scene::kOffset, 0,
                                            quarl_motion::value::Vec2{20.5f, 0},
                                            quarl_motion::spring::Spring(0.3f, 0));
  // The destination: 30.75 to 70.75, snapped to 31 and 71.
  const float dest = 30.75f, dest_pixel = 31;
  const float end_correction = dest_pixel - dest;
  std::optional<float> start_correction, travel;
  int gliding = 0;
  for (int k = 0; k < 240; ++k) {
    s.step();
    if (!quarl_test::drive::scene(rt).rest(id)) break;
    const float exact = s.exact_x("b")[0];
    const float drawn = s.fill_of(red_of(1))->rect.x;
    if (!start_correction) {
      // The first moving frame: snapped as it stands, unless it moved by less than half a pixel
      // (then it leans towards the pixels it had).
      if (std::fabs(exact - 10.25f) >= 0.5f) {
        EXPECT_EQ(drawn, std::floor(drawn)) << k;
      }
      start_correction = drawn - exact;
      EXPECT_LE(std::fabs(*start_correction), 0.5f);
      travel = exact - dest;
      continue;
    }
    const float t = std::clamp((exact - dest) / *travel, -1.0f, 1.0f);
    const float correction = end_correction + t * (*start_correction - end_correction);
    EXPECT_NEAR(drawn, exact + correction, 1.0f / 32) << k;
    EXPECT_NEAR(s.fill_of(red_of(1))->rect.z, 40, 1.0f / 16) << k;
    ++gliding;
  }
  EXPECT_GT(gliding, 3);
  s.settle();
  const Instance landed = *s.fill_of(red_of(1));
  EXPECT_EQ(landed.rect.x, dest_pixel);
  EXPECT_EQ(landed.rect.z, 40);
}

// The content of a translucent group moves rigidly with the group's layer: while the layer is
// more than a pixel from where it comes to rest, its child is drawn at its exact place and the
// snapper reports itself unsettled; once it rests, on whole pixels. The same child outside a
// layer is snapped on its own in every frame.
TEST(PaintSnap, LayeredContentMovesWithItsLayer) {
  for (const bool layered : {true, false}) {
    SCOPED_TRACE(layered);
    SnapScreen s([&] {
      El group = El().key("g").size(100, 50).absolute(0.25f, 10);
      if (layered) group.paint_mut().opacity = 0.5f;
      return El().size(300, 200).child(
          std::move(group).child(card("c", 1).absolute(10, 5)).child(card("d", 0.5f)));
    });
    quarl::runtime::WindowState& rt = s.rt();
    const float red = red_of(1);
    ASSERT_TRUE(s.fill_of(red).has_value());
    EXPECT_EQ(s.fill_of(red)->rect.x, 10);
    const auto id = quarl_test::drive::nodes(rt)[s.index("g")].id;
    const float start = quarl_test::drive::paint(rt).drawn_boxes[s.index("g")].x;
    quarl_test::drive::hand_scene(rt).animate(id, quarl_motion::scene::kOffset, 0,
                                              quarl_motion::value::Vec2{40, 0},
                                              quarl_motion::spring::Spring(0.4f, 0));
    int far = 0;
    for (int k = 0; k < 240; ++k) {
      s.step();
      const auto rest = quarl_test::drive::scene(rt).rest(id);
      if (!rest) break;
      // More than a pixel from where it rested and from where it comes to rest.
      const float x = quarl_test::drive::paint(rt).drawn_boxes[s.index("g")].x;
      if (std::fabs(x - rest->x) * quarl_test::drive::scale(rt) < 2 ||
          std::fabs(x - start) * quarl_test::drive::scale(rt) < 2)
        continue;
      ++far;
      const float exact = s.exact_x("c")[0];
      const float drawn = s.fill_of(red)->rect.x;
      if (layered) {
        EXPECT_EQ(drawn, exact) << k;
        if (exact != std::floor(exact)) {
          EXPECT_TRUE(quarl_test::drive::paint(rt).glides.unsettled) << k;
        }
      } else {
        // Gliding on its own: within half a pixel of its exact place, never exactly there
        // unless that is a whole pixel or the correction passes through 0.
        EXPECT_LE(std::fabs(drawn - exact), 0.5f) << k;
      }
    }
    EXPECT_GT(far, 3);
    s.settle();
    EXPECT_FALSE(quarl_test::drive::paint(rt).glides.unsettled);
    EXPECT_EQ(s.fill_of(red)->rect.x, 50);
  }
}

// An anchored pop-up whose anchor sits in a container zoomed twice is drawn twice as large from
// its placement, its subtree with it; a pop-up anchored inside it does not zoom again.
TEST(PaintSnap, AnAnchoredSubtreeIsDrawnAtItsAnchorsZoom) {
  SnapScreen s(
      [] {
        El zoomed = El().key("zoomed").size(100, 50).absolute(20, 10).child(card("a", 0.9f));
        zoomed.extras_mut().unit_pair = {2, 1};
        El inner = card("inner", 0.7f, 10, 5).absolute(5, 5);
        El nested = card("nested", 0.6f, 10, 10).absolute(0, 0);
        nested.anchor_mut() = quarl::el::anchor::Anchor{
            .key = "inner", .gap = 2, .side = quarl::el::anchor::Side::Right};
        El pop = card("pop", 0.8f).absolute(0, 0).border(Color{0, 0, 1, 1}, 1);
        pop.anchor_mut() =
            quarl::el::anchor::Anchor{.key = "a", .gap = 4, .side = quarl::el::anchor::Side::Below};
        pop = std::move(pop).child(std::move(inner)).child(std::move(nested));
        return El().size(300, 200).child(std::move(zoomed)).child(std::move(pop));
      },
      2);
  quarl::runtime::WindowState& rt = s.rt();
  struct Expect {
    const char* key;
    float red;
    std::array<float, 4> points;  // x, y, width, height
    float scale;
  };
  // The anchor spans 20..60 x 10..30; the gap and the pop-up's size are zoomed: 30 + 2 x 4.
  const Expect expects[] = {
      {"a", 0.9f, {20, 10, 40, 20}, 1},
      {"pop", 0.8f, {20, 38, 80, 40}, 2},
      {"inner", 0.7f, {20 + 2 * 5, 38 + 2 * 5, 20, 10}, 2},
      // Right of the inner card's shown box by the unzoomed gap, drawn through the zoom.
      {"nested", 0.6f, {30 + 20 + 2, 48, 20, 20}, 2},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.key);
    const std::uint32_t i = s.index(e.key);
    const auto& b = quarl_test::drive::paint(rt).drawn_boxes[i];
    EXPECT_FLOAT_EQ(b.x, e.points[0]);
    EXPECT_FLOAT_EQ(b.y, e.points[1]);
    EXPECT_FLOAT_EQ(b.w, e.points[2]);
    EXPECT_FLOAT_EQ(b.h, e.points[3]);
    EXPECT_FLOAT_EQ(quarl_test::drive::paint(rt).drawn[i].scale, e.scale);
    bool found = false;
    for (const Instance& r : quarl_test::drive::paint(rt).instances) {
      if (!r.is(kind::kRect) || std::fabs(r.fill.x - red_of(e.red)) > 1e-3f) continue;
      found = true;
      EXPECT_FLOAT_EQ(r.rect.x, e.points[0] * 2);
      EXPECT_FLOAT_EQ(r.rect.y, e.points[1] * 2);
      EXPECT_FLOAT_EQ(r.rect.z, e.points[2] * 2);
      EXPECT_FLOAT_EQ(r.rect.w, e.points[3] * 2);
      // The pop-up's 1 point border is 2 points wide where it is drawn.
      if (std::string_view(e.key) == "pop") {
        EXPECT_FLOAT_EQ(r.params.x, 4);
      }
    }
    EXPECT_TRUE(found);
  }
  // Flights map window points back to layout points through the pop-up's record: the inner
  // card's drawn corner is its laid-out corner.
  const quarl::runtime::PaintRecord& pop = quarl_test::drive::paint(rt).drawn[s.index("pop")];
  const auto laid =
      quarl_test::drive::scene(rt).world(quarl_test::drive::nodes(rt)[s.index("inner")].id);
  ASSERT_TRUE(laid.has_value());
  EXPECT_FLOAT_EQ(
      (30 - pop.scale_window_point.x) / pop.scale + pop.scale_point.x - pop.translation.x, laid->x);
  EXPECT_FLOAT_EQ(
      (48 - pop.scale_window_point.y) / pop.scale + pop.scale_point.y - pop.translation.y, laid->y);
}

// A parent's pending opacity falls on its first child alone; the parent's own colours and its
// later children keep theirs.
TEST(PaintSnap, APendingOpacityFallsOnTheFirstChild) {
  struct Case {
    float factor;
    float first;  // the first child's opacity
  };
  for (const Case c : {Case{0.5f, 0.5f}, Case{1, 1}, Case{0, 0}, Case{1.5f, 1}}) {
    SCOPED_TRACE(c.factor);
    SnapScreen s([&] {
      El parent = El().key("p").size(200, 100).fill(Color{0.3f, 0, 0, 1});
      parent.paint_mut().factors[0] = c.factor;
      return El().size(300, 200).child(std::move(parent)
                                           .child(card("first", 1).absolute(0, 0))
                                           .child(card("second", 0.5f).absolute(50, 0)));
    });
    const auto alpha = [&](float red) {
      for (const Instance& r : quarl_test::drive::paint(s.rt()).instances) {
        if (r.is(kind::kRect) && r.fill.w > 0 &&
            std::fabs(r.fill.x / r.fill.w - red_of(red)) < 1e-3f)
          return r.fill.w;
      }
      return 0.0f;
    };
    EXPECT_FLOAT_EQ(alpha(0.3f), 1);
    EXPECT_FLOAT_EQ(alpha(1), c.first);
    EXPECT_FLOAT_EQ(alpha(0.5f), 1);
  }
}

}  // namespace snap_build
}  // namespace
