// The draw-list build over apps made with the element builders: placement, culling, layer
// scopes, decorations in their order, and the tables it leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "el/anchor.h"
#include "el/el.h"
#include "el/focus.h"
#include "el/sticky.h"
#include "el/visual.h"
#include "flight/text_flight.h"
#include "growth/group.h"
#include "growth/track.h"
#include "native_surface/surface.h"
#include "pixels/pixels.h"
#include "platform/help.h"
#include "platform/recorded_tips.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/transition.h"
#include "quarl_test/alloc.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/settled.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/focus/elements.h"
#include "runtime/headless_reads.h"
#include "runtime/motion/flights.h"
#include "runtime/paint/prepass.h"
#include "runtime/paint/regions.h"
#include "runtime/scroll/sticky_fade.h"
#include "runtime/state/action.h"
#include "runtime/state/cache_layer.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/help.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "system_material/material.h"
#include "text/atlas.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::color::Color;
using quarl::el::El;
using quarl::render::Instance;
using quarl::runtime::ViewContext;
namespace kind = quarl::render::kind;

// A window of the view, settled: frames run until nothing animates, then one more build.
struct Screen : quarl_test::Settled {
  explicit Screen(std::function<El()> view, float width = 200, float height = 100, float scale = 2)
      : Settled(std::move(view), width, height, scale) {}
  // The records of the kind drawn at the node's box.
  std::vector<Instance> at(std::string_view key, float k) {
    const auto& box = drive::paint(rt()).drawn_boxes[index(key)];
    const float s = drive::layout(rt()).scale;
    std::vector<Instance> out;
    for (const Instance& r : drive::paint(rt()).instances) {
      if (r.is(k) && r.rect.x == box.x * s && r.rect.y == box.y * s && r.rect.z == box.w * s)
        out.push_back(r);
    }
    return out;
  }
};

El column(std::vector<El> children) {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  for (El& child : children) c = std::move(c).child(std::move(child));
  return c;
}

template <class... E>
El col(E&&... children) {
  std::vector<El> list;
  (list.push_back(std::forward<E>(children)), ...);
  return column(std::move(list));
}

El card(std::string key, Color fill) { return El().key(key).size(40, 20).fill(fill); }

// A scroller `key` of `rows` red cards "r0", "r1", ... 20 points tall, `scroll` its scroll kind;
// `edit` changes the rows first.
El rows_scroller(std::string key, int rows, float width, float height, std::uint8_t scroll = 0,
                 const std::function<void(std::vector<El>&)>& edit = {}) {
  std::vector<El> list;
  for (int k = 0; k < rows; ++k) list.push_back(card("r" + std::to_string(k), {1, 0, 0, 1}));
  if (edit) edit(list);
  El pane = column(std::move(list)).key(std::move(key)).size(width, height);
  pane.extras_mut().scroll = scroll;
  return pane;
}

// A straight colour as records carry it: sRGB-encoded and premultiplied.
quarl::render::Vec4 pm(Color c, float opacity = 1) {
  return quarl::render::blend::premul(c, true, opacity);
}

// Colours come back from the motion scene's colour tracks a little off what was set.
testing::AssertionResult same(const quarl::render::Vec4& a, const quarl::render::Vec4& b) {
  const float d = std::max(std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)),
                           std::max(std::fabs(a.z - b.z), std::fabs(a.w - b.w)));
  if (d <= 1e-4f) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", "
         << b.y << ", " << b.z << ", " << b.w << ")";
}

quarl::el::visual::VisualCold& visual(El& e) { return e.paint_mut().visual.make_mut(); }

TEST(PaintBuild, AnEmptyNodeListBuildsNothing) {
  quarl::runtime::WindowState rt;
  EXPECT_FALSE(quarl::runtime::build(rt));
  EXPECT_TRUE(drive::paint(rt).instances.empty());
  EXPECT_TRUE(drive::paint(rt).drawn_boxes.empty());
  EXPECT_TRUE(drive::paint(rt).painted.empty());
  EXPECT_TRUE(drive::paint(rt).inherited.empty());
  EXPECT_TRUE(drive::paint(rt).scopes.empty());
}

// A blur of 4 points at scale 2 reaches 2 + 24 device pixels past a node's box.
TEST(PaintBuild, CullingMarginCoversTheBlur) {
  struct Case {
    float outside;  // device pixels right of the viewport
    float blur;     // points
    bool painted;
  };
  const Case cases[] = {
      {25, 4, true}, {27, 4, false}, {1, 0, true}, {3, 0, false}, {-10, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outside << " px, blur " << c.blur);
    Screen s([&] {
      return El().key("root").size(200, 100).child(
          card("far", {1, 0, 0, 1}).absolute(200 + c.outside / 2, 10));
    });
    const std::uint32_t far = s.index("far");
    drive::hand_scene(s.rt()).set(drive::layout(s.rt()).nodes[far].id, quarl_motion::scene::kBlur,
                                  0, c.blur);
    drive::hand_scene(s.rt()).frame();
    drive::hand_scene(s.rt()).present();
    quarl::runtime::build(s.rt());
    EXPECT_EQ(drive::paint(s.rt()).painted[far] != 0, c.painted);
    EXPECT_EQ(drive::paint(s.rt()).drawn[far].visible, c.painted);
    // Culled or not, its tables are written.
    EXPECT_EQ(drive::paint(s.rt()).drawn_boxes[far].x, 200 + c.outside / 2);
  }
}

TEST(PaintBuild, BorderWidthsInDevicePixels) {
  struct Case {
    float width;  // points, at scale 2
    float pixels;
  };
  const Case cases[] = {{0.3f, 1}, {1.49f, 2}, {1, 2}, {0.5f, 1}, {2.5f, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Screen s([&] { return col(card("b", {1, 1, 1, 1}).border({0, 0, 1, 1}, c.width)); });
    const std::vector<Instance> rs = s.at("b", kind::kRect);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].params.x, c.pixels);
    EXPECT_TRUE(same(rs[0].border, pm({0, 0, 1, 1})));
    EXPECT_TRUE(same(rs[0].fill, pm({1, 1, 1, 1})));
  }
}

// A fill too faint to see makes no record of its own; a border over it is still drawn.
TEST(PaintBuild, FaintFillsAndTheirBorders) {
  struct Case {
    float fill_alpha;
    float border_width;
    std::size_t records;
    float border_pixels;
  };
  const Case cases[] = {
      {0.0004f, 0, 0, 0},
      {0.0004f, 1, 1, 2},
      {0.0006f, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fill_alpha << " " << c.border_width);
    Screen s([&] {
      return col(card("f", {0, 0, 0, c.fill_alpha}).border({1, 1, 1, 1}, c.border_width));
    });
    const std::vector<Instance> rs = s.at("f", kind::kRect);
    ASSERT_EQ(rs.size(), c.records);
    if (c.records == 0) continue;
    EXPECT_EQ(rs[0].params.x, c.border_pixels);
    if (c.border_width > 0) {
      EXPECT_EQ(rs[0].fill.w, 0.0f);  // the faint fill left out of the bordered record
    } else {
      EXPECT_EQ(rs[0].border.w, 0.0f);  // the edge fades to the fill's own colour
      EXPECT_EQ(rs[0].uv, rs[0].border);
    }
  }
}

// Each segment between two stops is one record; inner boundaries are open (plus 2).
TEST(PaintBuild, GradientStopSegments) {
  const std::array<quarl::el::GradientStop, 3> stops{{
      {0, {1, 0, 0, 1}},
      {0.25f, {0, 1, 0, 1}},
      {1, {0, 0, 1, 1}},
  }};
  Screen s([&] { return col(card("g", {}).linear_gradient(90, stops)); });
  const std::vector<Instance> rs = s.at("g", kind::kGradientStop);
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0].params.x, 0.0f);   // closed start
  EXPECT_EQ(rs[0].params.w, 2.25f);  // open end
  EXPECT_EQ(rs[1].params.x, 2.25f);  // open start
  EXPECT_EQ(rs[1].params.w, 1.0f);   // closed end
  EXPECT_TRUE(same(rs[0].fill, pm({1, 0, 0, 1})));
  EXPECT_TRUE(same(rs[0].border, pm({0, 1, 0, 1})));
  EXPECT_TRUE(same(rs[1].border, pm({0, 0, 1, 1})));
  // At 90 degrees t runs left to right across the 80 device pixels.
  EXPECT_FLOAT_EQ(rs[0].uv.x, 1.0f / 80);
  EXPECT_NEAR(rs[0].uv.y, 0.0f, 1e-7f);
}

TEST(PaintBuild, DashedBorderRecord) {
  Screen s([&] { return col(card("d", {}).border({1, 0, 0, 1}, 1).border_dash(4, 2)); });
  const std::vector<Instance> rs = s.at("d", kind::kDashedBorder);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].params.x, 2.0f);
  EXPECT_EQ(rs[0].uv, (quarl::render::Vec4{8, 4, 0, 0}));
  EXPECT_TRUE(same(rs[0].fill, pm({1, 0, 0, 1})));
  EXPECT_TRUE(same(rs[0].border, rs[0].fill));
}

// Per-side widths are rounded side by side and ride in `uv` (top, right, bottom, left), the
// widest as the record's width; the children's clip lies inside them.
TEST(PaintBuild, PerSideBorders) {
  struct Case {
    std::array<float, 4> sides;  // top, right, bottom, left in points, at scale 2
    quarl::render::Vec4 pixels;
    float width;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {2, 4, 6, 8}, 8},
      {{0.3f, 0, 1.49f, 0}, {1, 0, 2, 0}, 2},
      {{-1, 1, NAN, 0}, {0, 2, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sides[0] << " " << c.sides[1] << " " << c.sides[2]);
    Screen s([&] {
      El b = card("b", {1, 1, 1, 1}).border({0, 0, 1, 1}, 1).clip_rounded(0);
      visual(b).border_sides = quarl::Edges{c.sides[3], c.sides[0], c.sides[1], c.sides[2]};
      return col(std::move(b).child(El().key("in").size(20, 10).fill({1, 0, 0, 1})));
    });
    const std::vector<Instance> rs = s.at("b", kind::kRect);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].uv, c.pixels);
    EXPECT_EQ(rs[0].params.x, c.width);
    EXPECT_TRUE(same(rs[0].border, pm({0, 0, 1, 1})));
    const std::vector<Instance> in = s.at("in", kind::kRect);
    ASSERT_EQ(in.size(), 1u);
    const auto& box = drive::paint(s.rt()).drawn_boxes[s.index("b")];
    EXPECT_EQ(in[0].clip,
              (quarl::render::Vec4{box.x * 2 + c.pixels.w, box.y * 2 + c.pixels.x,
                                   box.x * 2 + 80 - c.pixels.y, box.y * 2 + 40 - c.pixels.z}));
  }
}

// A radial gradient's segments carry its centre and radii in device pixels from the box's
// origin; without two positive radii it draws nothing (its `uv` would read as linear).
TEST(PaintBuild, RadialGradientSegments) {
  const std::array<quarl::el::GradientStop, 3> stops{{
      {0, {1, 0, 0, 1}},
      {0.5f, {0, 1, 0, 1}},
      {1, {0, 0, 1, 1}},
  }};
  struct Case {
    std::array<float, 4> shape;  // centre x, y, radii x, y in points
    std::size_t records;
  };
  const Case cases[] = {{{20, 10, 20, 10}, 2}, {{20, 10, 0, 10}, 0}, {{20, 10, 20, NAN}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape[2]);
    Screen s([&] {
      El g = card("g", {});
      std::array<std::uint32_t, 5> shape{0};
      for (std::size_t k = 0; k < 4; ++k) shape[k + 1] = std::bit_cast<std::uint32_t>(c.shape[k]);
      visual(g).angled_gradient.emplace(*quarl::el::normalize_gradient_stops(shape, stops));
      return col(std::move(g));
    });
    const std::vector<Instance> rs = s.at("g", kind::kGradientStop);
    ASSERT_EQ(rs.size(), c.records);
    if (c.records == 0) continue;
    EXPECT_EQ(rs[0].uv, (quarl::render::Vec4{40, 20, 40, 20}));
    EXPECT_EQ(rs[0].params.x, 0.0f);
    EXPECT_EQ(rs[0].params.w, 2.5f);
    EXPECT_EQ(rs[1].params.x, 2.5f);
    EXPECT_EQ(rs[1].params.w, 1.0f);
    EXPECT_TRUE(same(rs[1].border, pm({0, 0, 1, 1})));
  }
}

// An element's effect reserves its slot after the node's decorations: alone at full opacity,
// wrapped in a layer of the opacity below it. The kind byte names the effect and its top bit
// asks for what lies behind.
TEST(PaintBuild, EffectSlots) {
  struct Case {
    float opacity;
    std::uint8_t kind;
    std::size_t records;  // the slot's, with its layer's
    float id, backdrop;
  };
  const Case cases[] = {{1, 7, 1, 7, 0}, {0.5f, 0x85, 3, 5, 1}, {0.0005f, 7, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    Screen s([&] {
      El fx = El().key("fx").size(40, 20);
      fx.paint_mut().opacity = c.opacity;
      quarl::el::effect::EffectSlot slot;
      slot.amount = 3;
      slot.kind = c.kind;
      const std::array<float, 4> params{1, 2, 3, 4};
      std::memcpy(slot.data.data(), params.data(), sizeof params);
      visual(fx).effect = slot;
      return col(std::move(fx));
    });
    const std::vector<Instance>& all = drive::paint(s.rt()).instances;
    std::size_t at = all.size();
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (all[k].is(kind::kEffect)) at = k;
    }
    EXPECT_EQ(s.count(kind::kEffect) + s.count(kind::kLayer) + s.count(kind::kScopeEnd), c.records);
    if (c.records == 0) continue;
    ASSERT_LT(at, all.size());
    const Instance& slot = all[at];
    EXPECT_EQ(slot.rect, (quarl::render::Vec4{0, 0, 80, 40}));
    EXPECT_EQ(slot.border.x, c.id);
    EXPECT_EQ(slot.params, (quarl::render::Vec4{c.backdrop, kind::kEffect, 6, 2}));
    EXPECT_EQ(slot.uv, (quarl::render::Vec4{1, 2, 3, 4}));
    if (c.records == 3) {
      EXPECT_TRUE(all[at - 1].is(kind::kLayer));
      EXPECT_EQ(all[at - 1].fill.w, 0.5f);
      EXPECT_TRUE(all[at + 1].is(kind::kScopeEnd));
    }
  }
}

// A node entering with an edge wipe paints as a layer clipped to what the wipe shows, its
// feather as the clip's soft edge; a lone record takes that clip itself as its layer dissolves.
// Once entered it paints unclipped.
TEST(PaintBuild, MaskedNodesPaintAsLayers) {
  for (const bool child : {false, true}) {
    SCOPED_TRACE(child);
    auto shown = std::make_shared<bool>(false);
    Screen s([shown, child] {
      El root = El().key("root").size(200, 100);
      if (*shown) {
        quarl_motion::transition::Transition t;
        t.enter.edge =
            quarl_motion::transition::EdgeReveal{quarl_motion::transition::RevealEdge::Right, 4};
        El w = card("w", {1, 0, 0, 1}).transition(t);
        if (child) w = std::move(w).child(El().size(10, 10).fill({0, 1, 0, 1}));
        root = std::move(root).child(std::move(w));
      }
      return root;
    });
    *shown = true;
    s.h.commit(true);
    quarl::runtime::WindowState& rt = s.rt();
    quarl::runtime::frame_split(rt, 0, 1.0 / 60);
    quarl::runtime::build(rt);
    const std::uint32_t w = s.index("w");
    const std::optional<quarl_motion::scene::Presented> p =
        drive::scene(rt).presented(drive::nodes(rt)[w].id);
    ASSERT_TRUE(p.has_value());
    ASSERT_GT(p->mask.insets[2], 0.0f);  // wiped from the right
    const std::vector<Instance> layers = s.at("w", kind::kLayer);
    const std::vector<Instance> rs = s.at("w", kind::kRect);
    ASSERT_EQ(layers.size(), child ? 1u : 0u);
    ASSERT_EQ(rs.size(), 1u);
    const Instance& clipped = child ? layers[0] : rs[0];
    EXPECT_FLOAT_EQ(clipped.clip.z, (p->rect.x + p->rect.w - p->mask.insets[2]) * 2);
    EXPECT_EQ(clipped.clip.x, p->rect.x * 2);
    EXPECT_NE(clipped.fade, (std::array<std::uint32_t, 4>{}));
    // Inside the layer nothing clips again.
    if (child) {
      EXPECT_EQ(rs[0].clip.z, 1000000.0f);
    }
    s.settle();
    EXPECT_TRUE(s.at("w", kind::kLayer).empty());
    ASSERT_EQ(s.at("w", kind::kRect).size(), 1u);
    EXPECT_EQ(s.at("w", kind::kRect)[0].clip.z, 1000000.0f);
  }
}

// The fifth backdrop blur of a frame is left out; its node still paints.
TEST(PaintBuild, AtMostFourBackdropBlurs) {
  Screen s([&] {
    std::vector<El> cards;
    for (int k = 0; k < 5; ++k) {
      El c = card("c" + std::to_string(k), {1, 1, 1, 0.5f});
      visual(c).backdrop_blur = 10;
      cards.push_back(std::move(c));
    }
    return column(std::move(cards));
  });
  EXPECT_EQ(s.count(kind::kBackdropBlur), 4u);
  EXPECT_NE(drive::paint(s.rt()).painted[s.index("c4")], 0);
  EXPECT_EQ(s.at("c4", kind::kRect).size(), 1u);
}

// Without system materials nodes paint the stand-in fill; with them the regions are listed, at
// most four.
TEST(PaintBuild, SystemMaterials) {
  const auto view = [] {
    std::vector<El> cards;
    for (int k = 0; k < 6; ++k) {
      El c = card("m" + std::to_string(k), {});
      // Continuous corners past half the card's height on the second, round ones on the third.
      if (k == 1) c = std::move(c).rounded(-30);
      if (k == 2) c = std::move(c).radii(0, 4, 6, 0);
      // The first has no material opacity of its own: it stands in with the window's colour.
      visual(c).material = quarl::el::SystemMaterial{
          quarl::system_material::Kind::Legacy, {0, 0.5f, 0, 1}, k == 0 ? 0.0f : 1.0f};
      cards.push_back(std::move(c));
    }
    return column(std::move(cards));
  };
  Screen s(view);
  EXPECT_TRUE(drive::paint(s.rt()).material_regions.empty());
  const std::vector<Instance> fallback = s.at("m0", kind::kRect);
  ASSERT_EQ(fallback.size(), 1u);
  // The window is dark.
  EXPECT_TRUE(same(fallback[0].fill, pm({0.16f, 0.16f, 0.17f, 0.94f})));
  const std::vector<Instance> own = s.at("m1", kind::kRect);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(same(own[0].fill, pm({0, 0.5f, 0, 1})));

  drive::settings(s.rt(), {.materials_available = true});
  quarl::runtime::build(s.rt());
  // Device pixels at scale 2, in paint order, each with its node's key, one radius clamped to
  // half the shorter side and its kind.
  const auto& regions = drive::paint(s.rt()).material_regions;
  ASSERT_EQ(regions.size(), 4u);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const auto& box = drive::paint(s.rt()).drawn_boxes[s.index("m" + std::to_string(k + 1))];
    EXPECT_EQ(regions[k].origin, (std::array<float, 2>{box.x * 2, box.y * 2})) << k;
    EXPECT_EQ(regions[k].size, (std::array<float, 2>{80, 40})) << k;
    EXPECT_EQ(regions[k].key,
              drive::layout(s.rt()).nodes[s.index("m" + std::to_string(k + 1))].id.value)
        << k;
    EXPECT_EQ(regions[k].material, quarl::system_material::Kind::Legacy) << k;
    EXPECT_NEAR(regions[k].opacity, 1, 1e-6) << k;
  }
  EXPECT_EQ(regions[0].radius, 20);
  EXPECT_TRUE(regions[0].continuous);
  EXPECT_EQ(regions[1].radius, 12);
  EXPECT_FALSE(regions[1].continuous);
  EXPECT_EQ(regions[2].radius, 0);
  EXPECT_TRUE(s.at("m0", kind::kRect).empty());
}

// Focus within rings a node when the focused key path is its own followed by "/" and more.
TEST(PaintBuild, FocusWithinByKeyPath) {
  struct Case {
    const char* focused;
    bool ring;
  };
  const Case cases[] = {{"g/inner", true}, {"gx", false}, {"g", true}, {"other", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focused);
    Screen s([&] {
      El g = El().key("g")
                 .size(60, 30)
                 .outline({1, 1, 0, 1}, 2, 1)
                 .child(El().key("inner").size(10, 10).focusable(true));
      g = std::move(g).focusable(true);
      return col(std::move(g), El().key("gx").size(10, 10).focusable(true),
                 El().key("other").size(10, 10).focusable(true));
    });
    // Ask for the ring within; it shows only while focused inside.
    const std::uint32_t gi = s.index("g");
    auto spec = *drive::layout(s.rt()).nodes[gi].focus;
    spec.focus_ring = 2;
    drive::hand_node(s.rt(), gi).focus =
        quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(spec));
    drive::focus_on(s.rt(), drive::layout(s.rt()).nodes[s.index(c.focused)].path);
    quarl::runtime::build(s.rt());
    std::size_t rings = 0;
    for (const Instance& r : drive::paint(s.rt()).instances)
      rings += r.is(kind::kRect) && r.params.x == 4 && same(r.border, pm({1, 1, 0, 1}));
    EXPECT_EQ(rings > 0, c.ring);
  }
}

// When a translucent node paints inside a layer of its own, and when its colours take the
// opacity instead.
TEST(PaintBuild, OpacityLayers) {
  struct Case {
    const char* what;
    std::function<El()> node;
    bool layer;
  };
  const auto half = [](El e) {
    e.paint_mut().opacity = 0.5f;
    return e;
  };
  const Case cases[] = {
      {"a single paint, no children",
       [&] {
         return half(card("n", {1, 0, 0, 1}));
       },
       false},
      {"two paints of its own",
       [&] {
         return half(card("n", {1, 0, 0, 1}).box_shadow({{0, 0, 0, 1}, {0, 2, 4, 0}, false}));
       },
       true},
      {"followed by its own child",
       [&] {
         return half(card("n", {1, 0, 0, 1}).child(El().size(10, 10).fill({0, 1, 0, 1})));
       },
       true},
      {"a layer blur",
       [&] {
         return card("n", {1, 0, 0, 1});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s([&] { return col(c.node()); });
    if (std::string(c.what) == "a layer blur") {
      drive::hand_scene(s.rt()).set(drive::layout(s.rt()).nodes[s.index("n")].id,
                                    quarl_motion::scene::kBlur, 0, 2.0f);
      drive::hand_scene(s.rt()).frame();
      drive::hand_scene(s.rt()).present();
      quarl::runtime::build(s.rt());
    }
    const std::vector<Instance> rs = s.at("n", kind::kRect);
    ASSERT_EQ(rs.size(), 1u);
    const std::vector<Instance> layers = s.at("n", kind::kLayer);
    EXPECT_EQ(layers.size(), c.layer ? 1u : 0u);
    const float own = c.layer ? 1.0f : 0.5f;
    EXPECT_TRUE(same(rs[0].fill, pm({1, 0, 0, 1}, own)));
    if (c.layer && !layers.empty() && std::string(c.what) != "a layer blur") {
      EXPECT_EQ(layers[0].fill.w, 0.5f);
    }
  }
}

// A child of a rounded clip paints inside a rounded clip scope of its own.
TEST(PaintBuild, RoundedClipScopes) {
  Screen s([&] {
    return col(El().key("clip").size(100, 40).clip_rounded(8).child(card("in", {0, 0, 1, 1})));
  });
  const std::vector<Instance>& all = drive::paint(s.rt()).instances;
  std::size_t begins = 0;
  for (const Instance& r : all) {
    if (!r.is(kind::kLayer)) continue;
    ++begins;
    EXPECT_NE(r.fade[3], 0u);  // the clip corner word
    EXPECT_EQ(r.clip, (quarl::render::Vec4{0, 0, 200, 80}));
  }
  EXPECT_EQ(begins, 1u);
  EXPECT_EQ(s.count(kind::kScopeEnd), 1u);
}

// A node painted after a sibling's subtree, out of tree order, paints inside its rounded-clip
// ancestor's clip again.
TEST(PaintBuild, OutOfOrderNodesReopenRoundedClips) {
  Screen s([&] {
    return col(El().key("a").size(100, 40).clip_rounded(8).child(card("a1", {0, 0, 1, 1})),
               card("b", {0, 1, 0, 1}));
  });
  quarl::runtime::WindowState& rt = s.rt();
  const auto id = [&](std::string_view key) { return drive::nodes(rt)[s.index(key)].id.value; };
  drive::layer_order(rt, {drive::nodes(rt)[0].id.value, id("a"), id("b"), id("a1")});
  quarl::runtime::build(rt);
  const std::vector<Instance>& all = drive::paint(rt).instances;
  std::size_t at = all.size();
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (all[k].is(kind::kRect) && same(all[k].fill, pm({0, 0, 1, 1}))) at = k;
  }
  ASSERT_LT(at, all.size());
  ASSERT_GE(at, 1u);
  // b's record comes first, then a1 inside a rounded scope of a's clip.
  EXPECT_TRUE(all[at - 1].is(kind::kLayer));
  EXPECT_EQ(all[at - 1].clip, (quarl::render::Vec4{0, 0, 200, 80}));
  EXPECT_NE(all[at - 1].fade[3], 0u);
  EXPECT_TRUE(all.back().is(kind::kScopeEnd));
  std::size_t green = all.size();
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (same(all[k].fill, pm({0, 1, 0, 1}))) green = k;
  }
  EXPECT_LT(green, at);
}

// A turned node paints inside a turned layer of its own, listed in the turn list; its children
// take its turn.
TEST(PaintBuild, TurnedLayers) {
  Screen s([&] { return col(card("t", {1, 0, 0, 1}).child(El().key("in").size(10, 10))); });
  quarl::runtime::WindowState& rt = s.rt();
  const std::uint32_t t = s.index("t");
  drive::hand_scene(rt).set(drive::nodes(rt)[t].id, quarl_motion::scene::kRotation, 0, 0.5f);
  drive::hand_scene(rt).frame();
  drive::hand_scene(rt).present();
  quarl::runtime::build(rt);
  ASSERT_EQ(drive::paint(rt).turns.size(), 1u);
  EXPECT_EQ(drive::paint(rt).inherited[t].turn, 1u);
  EXPECT_EQ(drive::paint(rt).inherited[s.index("in")].turn, 1u);
  const std::vector<Instance> layers = s.at("t", kind::kLayer);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].border.y, 0.5f);
  EXPECT_EQ(layers[0].border.z, 40.0f);  // the pivot: the box's centre in device pixels
  EXPECT_EQ(layers[0].border.w, 20.0f);
  EXPECT_EQ(s.count(kind::kScopeEnd), 1u);
}

TEST(PaintBuild, SubtreeExitingReadsTheFrameMarks) {
  Screen s([&] { return col(card("a", {1, 0, 0, 1}).child(card("b", {}))); });
  const std::uint32_t b = s.index("b");
  EXPECT_FALSE(quarl::runtime::subtree_exiting(drive::motion(s.rt()), drive::layout(s.rt()), b));
  // Marks made for this node list are read as they are.
  std::vector<std::uint8_t> marks(drive::nodes(s.rt()).size(), 0);
  marks[b] = 1;
  drive::exiting(s.rt(), marks);
  EXPECT_TRUE(quarl::runtime::subtree_exiting(drive::motion(s.rt()), drive::layout(s.rt()), b));
  // Marks of another generation are not.
  drive::stale_exiting(s.rt());
  EXPECT_FALSE(quarl::runtime::subtree_exiting(drive::motion(s.rt()), drive::layout(s.rt()), b));
  EXPECT_DEATH(quarl::runtime::subtree_exiting(
                   drive::motion(s.rt()), drive::layout(s.rt()),
                   static_cast<std::uint32_t>(drive::layout(s.rt()).nodes.size())),
               "");
}

// A scroller's content is drawn at its scroll offset, on whole device pixels, with the stuck
// slack's lag; the scroller itself stays.
TEST(PaintBuild, ScrolledContentIsDrawnAtItsOffset) {
  struct Case {
    double offset;
    float lag;
    float drawn_y;  // of the third row, laid out at 40
  };
  // Scale 2: 12.3 points is 24.6 pixels, drawn at 25 (12.5 points).
  const Case cases[] = {{0, 0, 40}, {30, 0, 10}, {12.3, 0, 27.5f}, {30, -5, 15}, {50, 0, -10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " lag " << c.lag);
    Screen s([] { return col(rows_scroller("pane", 8, 100, 60)); });
    quarl::runtime::WindowState& rt = s.rt();
    quarl::runtime::types::ScrollState& st =
        drive::hand_scroll(rt, drive::nodes(rt)[s.index("pane")].id.value);
    st.offset_y = c.offset;
    st.slack.lag = c.lag;
    quarl::runtime::build(rt);
    EXPECT_EQ(drive::paint(rt).drawn_boxes[s.index("r2")].y, c.drawn_y);
    EXPECT_EQ(drive::paint(rt).drawn_boxes[s.index("pane")].y, 0);
    // Its record is drawn there too.
    EXPECT_EQ(s.at("r2", kind::kRect).size(), 1u);
  }
}

// A launched node is drawn where its launch was seen although its scroller moved since, the
// debt shrinking as its travel goes on; its children fly with it.
TEST(PaintBuild, LaunchedNodesOweBackWhatScrolledUnderThem) {
  Screen s([] {
    return col(rows_scroller("pane", 8, 100, 60, 0, [](std::vector<El>& rows) {
      rows[2] = std::move(rows[2]).child(El().key("in").size(10, 10).fill({0, 1, 0, 1}));
    }));
  });
  quarl::runtime::WindowState& rt = s.rt();
  const quarl::runtime::types::NodeId id = drive::nodes(rt)[s.index("r2")].id;
  quarl_motion::scene::LayoutAnim anim;
  anim.x.curve = quarl_motion::curve::Curve(quarl_motion::spring::Spring(0.4f, 0));
  anim.y = anim.x;
  anim.travel = true;
  drive::hand_scene(rt).launch(id, {0, 40, 40, 20}, anim);
  quarl::runtime::flights::Launched launched;
  launched.node = id;
  launched.launch_offset = {0, 0};  // seen unscrolled
  drive::launched(rt, launched);
  drive::scrolled(rt, drive::nodes(rt)[s.index("pane")].id.value, {.offset_y = 30});
  const double start = drive::scene(rt).time();
  for (const double t : {0.0, 0.1, 0.3, 2.0}) {
    SCOPED_TRACE(t);
    drive::hand_scene(rt).set_time(start + t);
    drive::hand_scene(rt).frame();
    drive::hand_scene(rt).present();
    quarl::runtime::build(rt);
    const auto progress = quarl::runtime::flights::travel_progress(drive::motion(rt).scene, id);
    const float owed = progress ? (1 - progress->value.y) * 30 : 0;
    const float y = drive::scene(rt).presented(id)->rect.y - 30 + owed;
    EXPECT_NEAR(drive::paint(rt).drawn_boxes[s.index("r2")].y, y, 1.0f / 64);
    EXPECT_NEAR(drive::paint(rt).drawn_boxes[s.index("in")].y, y, 1.0f / 64);
    // The rows that were not launched scroll.
    EXPECT_EQ(drive::paint(rt).drawn_boxes[s.index("r3")].y, 60 - 30);
    if (t == 0) {
      EXPECT_GT(owed, 29);
    }
  }
}

// A scroller stuck to its bottom draws its content where its bottom shows, whatever its offset
// says; let go, it draws at its offset.
TEST(PaintBuild, AStuckScrollerDrawsAtItsStuckOffset) {
  for (const bool stuck : {true, false}) {
    SCOPED_TRACE(stuck);
    Screen s([] { return col(rows_scroller("log", 10, 100, 100, 1)); });
    quarl::runtime::WindowState& rt = s.rt();
    quarl::runtime::types::ScrollState& st =
        drive::scrolling(rt).scrolls.at(drive::nodes(rt)[s.index("log")].id.value);
    ASSERT_TRUE(st.stuck);
    ASSERT_EQ(st.max_y, 100);
    st.offset_y = 30;
    st.stuck = stuck;
    quarl::runtime::build(rt);
    // The last row is laid out at 180.
    EXPECT_EQ(drive::paint(rt).drawn_boxes[s.index("r9")].y, stuck ? 80 : 150);
  }
}

// A scroller's content fades out towards each side beyond which more of it lies: over the whole
// length once it reaches a ramp (15 points) beyond, lengthened and started outside the edge
// while it reaches less, and not at all towards a side it does not reach past.
TEST(PaintBuild, ScrollEdgeFades) {
  using quarl::el::scroll::FadeStyle;
  struct Case {
    double offset;  // of 100 points of overflow
    FadeStyle style;
    float top, bottom;    // fade widths, device pixels
    std::uint32_t inset;  // the top fade's share outside the edge, of 255
  };
  const FadeStyle eased{FadeStyle::Ramp{}};
  const FadeStyle linear{FadeStyle::Ramp{0, true}};
  const Case cases[] = {
      {0, eased, 0, 20, 0},   {50, eased, 20, 20, 0}, {7.5, eased, 40, 20, 128},
      {100, eased, 20, 0, 0}, {3, linear, 6, 20, 0},  {20, linear, 20, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << (c.style == linear ? " linear" : ""));
    Screen s([&] { return col(rows_scroller("pane", 8, 100, 60).scroll_fade(10, c.style)); });
    quarl::runtime::WindowState& rt = s.rt();
    quarl::runtime::types::ScrollState& st =
        drive::hand_scroll(rt, drive::nodes(rt)[s.index("pane")].id.value);
    st.offset_y = c.offset;
    st.max_y = 100;
    quarl::runtime::build(rt);
    // The row showing at the pane's top.
    const std::string row = "r" + std::to_string(static_cast<int>(c.offset / 20));
    const std::vector<Instance> rs = s.at(row, kind::kRect);
    ASSERT_EQ(rs.size(), 1u);
    const auto half = quarl::render::to_half;
    EXPECT_EQ(rs[0].fade[0], half(0) | std::uint32_t{half(c.top)} << 16);
    EXPECT_EQ(rs[0].fade[1], half(0) | std::uint32_t{half(c.bottom)} << 16);
    EXPECT_EQ((rs[0].fade[2] >> 8) & 0xff, c.inset);
    EXPECT_EQ(rs[0].clip, (quarl::render::Vec4{0, 0, 200, 120}));
  }
}

// An anchored node is drawn next to where its anchor shows; painted before its anchor, where
// scrolling and sticking put the anchor's laid-out box.
TEST(PaintBuild, AnchoredNodesFollowTheShownAnchor) {
  for (const bool before_anchor : {false, true}) {
    SCOPED_TRACE(before_anchor);
    Screen s(
        [] {
          El pop = card("pop", {0, 1, 0, 1});
          pop.anchor_mut() = quarl::el::anchor::Anchor{
              .key = "a", .gap = 4, .side = quarl::el::anchor::Side::Below};
          return El()
              .key("root")
              .size(300, 200)
              .child(card("a", {1, 0, 0, 1}).absolute(20, 10))
              .child(std::move(pop).absolute(0, 0));
        },
        300, 200);
    quarl::runtime::WindowState& rt = s.rt();
    const std::uint32_t a = s.index("a"), pop = s.index("pop");
    // The anchor drawn 30 points right of its laid-out place.
    drive::hand_scene(rt).set(drive::nodes(rt)[a].id, quarl_motion::scene::kOffset, 0,
                              quarl_motion::value::Vec2{30, 0});
    drive::hand_scene(rt).frame();
    drive::hand_scene(rt).present();
    if (before_anchor)
      drive::layer_order(rt, {drive::nodes(rt)[0].id.value, drive::nodes(rt)[pop].id.value,
                              drive::nodes(rt)[a].id.value});
    quarl::runtime::build(rt);
    EXPECT_EQ(drive::paint(rt).drawn_boxes[a].x, 50);
    EXPECT_EQ(drive::paint(rt).drawn_boxes[pop].x, before_anchor ? 20 : 50);
    EXPECT_EQ(drive::paint(rt).drawn_boxes[pop].y, 10 + 20 + 4);
  }
}

// Two pushing sticky headers in one scroller: each sticks at the top until the next one reaches
// it, then is pushed out above it; they never overlap.
TEST(PaintBuild, StickyHeadersPushEachOtherOut) {
  struct Case {
    double offset;
    float first, second;  // drawn tops
  };
  // Laid out at 0 and 120; 20 points tall.
  const Case cases[] = {{0, 0, 120},    {50, 0, 70},   {100, 0, 20},
                        {110, -10, 10}, {120, -20, 0}, {200, -20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Screen s(
        [] {
          std::vector<El> rows;
          for (int k = 0; k < 20; ++k) {
            const std::string key = k == 0 ? "h1" : k == 6 ? "h2" : "r" + std::to_string(k);
            El row = card(key, {0.5f, 0.5f, 0.5f, 1});
            if (k == 0 || k == 6) {
              row.sticky_mut() =
                  std::make_unique<quarl::el::sticky::Sticky>(quarl::el::sticky::Sticky{.push = 1});
            }
            rows.push_back(std::move(row));
          }
          El pane = column(std::move(rows)).key("pane").size(100, 100);
          pane.extras_mut().scroll = 0;
          return col(std::move(pane));
        },
        200, 100);
    quarl::runtime::WindowState& rt = s.rt();
    drive::scrolled(rt, drive::nodes(rt)[s.index("pane")].id.value, {.offset_y = c.offset});
    quarl::runtime::build(rt);
    const auto& h1 = drive::paint(rt).drawn_boxes[s.index("h1")];
    const auto& h2 = drive::paint(rt).drawn_boxes[s.index("h2")];
    EXPECT_EQ(h1.y, c.first);
    EXPECT_EQ(h2.y, c.second);
    EXPECT_LE(h1.y + h1.h, h2.y);
    EXPECT_EQ(drive::paint(rt).sticky_shifts[s.index("h1")],
              c.first + static_cast<float>(c.offset));
    // A row under a header scrolls on.
    EXPECT_EQ(drive::paint(rt).drawn_boxes[s.index("r1")].y, 20 - static_cast<float>(c.offset));
  }
}

// A stuck header draws its sticky shadows, faded in over its first 8 points of sticking; an
// unstuck one draws none.
TEST(PaintBuild, StuckShadowsFadeIn) {
  struct Case {
    double offset;  // stuck by as much
    float alpha;    // of the shadow's colour
  };
  const Case cases[] = {{0, 0}, {2, 0.25f}, {4, 0.5f}, {8, 1}, {30, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Screen s(
        [] {
          return col(rows_scroller("pane", 20, 100, 100, 0, [](std::vector<El>& rows) {
            auto st = std::make_unique<quarl::el::sticky::Sticky>();
            st->shadows.push_back({{0, 0, 0, 1}, {0, 2, 0, 0}, false});
            rows[0] = card("h", {1, 1, 1, 1});
            rows[0].sticky_mut() = std::move(st);
          }));
        },
        200, 100);
    quarl::runtime::WindowState& rt = s.rt();
    drive::scrolled(rt, drive::nodes(rt)[s.index("pane")].id.value, {.offset_y = c.offset});
    quarl::runtime::build(rt);
    EXPECT_EQ(drive::paint(rt).sticky_shifts[s.index("h")], static_cast<float>(c.offset));
    // The offset shadow is one filled record 2 points below the header.
    std::vector<Instance> shadows;
    for (const Instance& r : drive::paint(rt).instances) {
      if (r.is(kind::kRect) && r.rect.y == 4 && r.rect.z == 80) shadows.push_back(r);
    }
    ASSERT_EQ(shadows.size(), c.alpha > 0 ? 1u : 0u);
    if (c.alpha > 0) {
      EXPECT_TRUE(same(shadows[0].fill, pm({0, 0, 0, 1}, c.alpha)));
    }
  }
}

// The edge fade a stuck node shows, gathered down from its scroller: each declared fade (times
// the node's opacity and the window scale, at its drawn edge) takes over from one it is as strong
// as, or from one that does not reach it; a weaker fade further in thus replaces a stronger one.
TEST(PaintBuild, StickyFadesGatherDownFromTheScroller) {
  struct Case {
    const char* what;
    float outer, inner;  // declared bottom fades of the section and of its header, points
    float opacity;       // the header's
    quarl::runtime::sticky::Edge edge;
    quarl::runtime::sticky::FadeSet which;
    std::pair<float, float> fade;  // device pixels at scale 2
  };
  constexpr auto kTop = quarl::runtime::sticky::Edge::Top;
  constexpr auto kBottom = quarl::runtime::sticky::Edge::Bottom;
  constexpr auto kFirst = quarl::runtime::sticky::FadeSet::First;
  constexpr auto kSecond = quarl::runtime::sticky::FadeSet::Second;
  // The section spans 0..100 points, its header 0..20.
  const Case cases[] = {
      {"a weaker one further in takes over", 30, 4, 1, kBottom, kFirst, {8, 40}},
      {"a stronger one takes over", 30, 40, 1, kBottom, kFirst, {80, 40}},
      {"one that reaches it stays", 90, 4, 1, kBottom, kFirst, {180, 200}},
      {"the header's opacity weakens its own", 30, 4, 0.5f, kBottom, kFirst, {4, 40}},
      {"an edge nobody fades", 30, 4, 1, kTop, kFirst, {0, -1000000}},
      {"no second set", 30, 4, 1, kBottom, kSecond, {0, 1000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s([&] {
      using quarl::el::sticky::Sticky;
      El header = card("h", {1, 1, 1, 1});
      header.paint_mut().opacity = c.opacity;
      header.sticky_mut() = std::make_unique<Sticky>(Sticky{.fade = std::pair(0.0f, c.inner)});
      El section = col(std::move(header)).key("sec").size(100, 100);
      section.sticky_mut() = std::make_unique<Sticky>(Sticky{.fade = std::pair(0.0f, c.outer)});
      El pane = col(std::move(section), card("after", {1, 0, 0, 1})).key("pane").size(100, 100);
      pane.extras_mut().scroll = 0;
      return col(std::move(pane));
    });
    quarl::runtime::WindowState& rt = s.rt();
    EXPECT_EQ(quarl::runtime::sticky_fade(drive::scrolling(rt), drive::motion(rt),
                                          drive::layout(rt), drive::paint(rt), s.index("h"),
                                          s.index("pane"), c.edge, c.which),
              c.fade);
  }
}

// A stuck header that declares a bottom fade shows it in place of its scroller's edge fades,
// eased in over the first 15 points of sticking (lengthened and started outside its edge while
// it is stuck by less), its records clipped at its bottom; the frame lists it as a sticky edge.
// Unstuck, it shows the scroller's fades like any row.
TEST(PaintBuild, StuckHeadersFadeAtTheirDeclaredEdges) {
  struct Case {
    double offset;        // stuck by as much
    float top, bottom;    // fade widths of the header's records, device pixels
    float clip_bottom;    // of its records
    std::uint32_t share;  // the bottom fade's share outside the clip, of 255
    float origin;         // where the listed bottom fade starts
  };
  const Case cases[] = {{0, 0, 20, 200, 0, 0}, {7.5, 0, 40, 40, 128, 60}, {30, 0, 20, 40, 0, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Screen s(
        [] {
          return col(rows_scroller("pane", 20, 100, 100, 0, [](std::vector<El>& rows) {
                       rows[0] = card("h", {1, 1, 1, 1});
                       rows[0].sticky_mut() = std::make_unique<quarl::el::sticky::Sticky>(
                           quarl::el::sticky::Sticky{.fade = std::pair(0.0f, 10.0f)});
                     }).scroll_fade(10));
        },
        200, 100);
    quarl::runtime::WindowState& rt = s.rt();
    drive::scrolled(rt, drive::nodes(rt)[s.index("pane")].id.value, {.offset_y = c.offset});
    quarl::runtime::build(rt);
    const std::vector<Instance> rs = s.at("h", kind::kRect);
    ASSERT_EQ(rs.size(), 1u);
    const auto half = quarl::render::to_half;
    EXPECT_EQ(rs[0].fade[0], half(0) | std::uint32_t{half(c.top)} << 16);
    EXPECT_EQ(rs[0].fade[1], half(0) | std::uint32_t{half(c.bottom)} << 16);
    EXPECT_EQ(rs[0].fade[2] >> 24, c.share);
    EXPECT_EQ(rs[0].clip, (quarl::render::Vec4{0, 0, 200, c.clip_bottom}));
    if (c.offset == 0) {
      EXPECT_TRUE(drive::paint(rt).sticky_edges.empty());
      continue;
    }
    ASSERT_EQ(drive::paint(rt).sticky_edges.size(), 1u);
    const quarl::runtime::paint::StickyEdge& edge = drive::paint(rt).sticky_edges[0];
    EXPECT_EQ(edge.node, s.index("h"));
    EXPECT_EQ(edge.widths, (quarl::Edges{0, 0, 0, c.bottom}));
    EXPECT_EQ(edge.origins.bottom, c.origin);
    // The row after it scrolls under with the scroller's fades.
    const std::vector<Instance> row = s.at("r1", kind::kRect);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].clip, (quarl::render::Vec4{0, 0, 200, 200}));
  }
}

// The rows of a growing list are drawn where the current heights of the rows before it put them
// (after the list's leading padding, a gap apart), each at its own current height, however their
// laid-out frames sit; the row-key map keeps only the rows placed.
TEST(PaintBuild, GrowingRowsStayAdjacent) {
  struct Case {
    std::array<float, 3> heights;  // current heights of the three rows' tracks
    float padding, gap;
    std::array<float, 3> tops;  // drawn, points
  };
  const Case cases[] = {
      {{20, 20, 20}, 0, 0, {0, 20, 40}},
      {{5, 20, 20}, 0, 0, {0, 5, 25}},
      {{5, 0, 30}, 3, 2, {3, 10, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heights[0] << " " << c.heights[1] << " " << c.padding);
    Screen s(
        [] {
          return col(
              col(card("g0", {1, 0, 0, 1}), card("g1", {0, 1, 0, 1}), card("g2", {0, 0, 1, 1}))
                  .key("list"));
        },
        200, 200);
    quarl::runtime::WindowState& rt = s.rt();
    quarl::growth::GrowthGroup& group =
        drive::motion(rt).growth_groups[drive::nodes(rt)[s.index("list")].id.value];
    group.padding_before = c.padding;
    group.gap = c.gap;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto row = drive::nodes(rt)[s.index("g" + std::to_string(k))].id;
      group.rows.push_back(row);
      quarl::growth::GrowTrack& t = drive::motion(rt).growths[row.value];
      t.height = c.heights[k];
      t.target = 20;
    }
    drive::growth_row_key(rt, 0xdead, "gone");
    quarl::runtime::build(rt);
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t i = s.index("g" + std::to_string(k));
      EXPECT_EQ(drive::paint(rt).drawn_boxes[i].y, c.tops[k]) << k;
      EXPECT_EQ(drive::paint(rt).drawn_boxes[i].h, c.heights[k]) << k;
      EXPECT_EQ(drive::paint(rt).growth_flags[i], c.heights[k] == 20 ? 0u : 1u) << k;
      EXPECT_EQ(drive::motion(rt).growth_row_keys.at(drive::nodes(rt)[i].id.value),
                "g" + std::to_string(k));
    }
    EXPECT_EQ(drive::motion(rt).growth_row_keys.size(), 3u);
    // A node outside the list is where its layout put it.
    EXPECT_EQ(drive::paint(rt).growth_heights[s.index("list")], -1);
  }
}

// A partly transparent child of a group paints as a layer of its own; its group's rest and hover
// opacities fade it by the group's hover progress.
TEST(PaintBuild, GroupTranslucency) {
  struct Case {
    float opacity;
    std::optional<std::array<float, 2>> fade;  // rest, hover
    float hover;                               // the group's hover progress
    bool translucent;
    float shown;  // the child's alpha on screen; 0: not drawn
  };
  const Case cases[] = {
      {0.5f, std::nullopt, 0, true, 0.5f},
      {0.0005f, std::nullopt, 0, false, 0},
      {1, std::nullopt, 0, false, 1},
      {1, std::array<float, 2>{0.4f, 1}, 0.5f, true, 0.7f},
      {1, std::array<float, 2>{0.4f, 1}, 1, false, 1},
      {1, std::array<float, 2>{0.4f, 1}, 0, true, 0.4f},
      {0.5f, std::array<float, 2>{0.4f, 1}, 0.5f, true, 0.35f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opacity << " hover " << c.hover);
    Screen s([&] {
      El child = card("child", {1, 0, 0, 1});
      child.paint_mut().opacity = c.opacity;
      if (c.fade) visual(child).group_fade = *c.fade;
      El group = El().key("group").size(100, 40).child(std::move(child));
      visual(group).group = true;
      return col(std::move(group));
    });
    quarl::runtime::WindowState& rt = s.rt();
    drive::hand_scene(rt).set(drive::nodes(rt)[s.index("group")].id,
                              quarl_motion::props::PropId{73}, 3, c.hover);
    quarl::runtime::build(rt);
    const std::uint32_t child = s.index("child");
    EXPECT_EQ(drive::paint(rt).group_translucent[child], c.translucent ? 1 : 0);
    // A layer of one record is folded into it by the list; either way the alpha shown is the
    // same.
    const std::vector<Instance> rects = s.at("child", kind::kRect);
    ASSERT_EQ(rects.size(), c.shown > 0 ? 1u : 0u);
    if (rects.empty()) continue;
    float shown = rects[0].fill.w;
    for (const Instance& layer : s.at("child", kind::kLayer)) shown *= layer.fill.w;
    EXPECT_NEAR(shown, c.shown, 1e-6);
  }
}

// A loop that fades its node (a pulse, key frames, a beat sequence) multiplies its value into
// the node's opacity, inside a group too; other loops do not. Held loops show their still value.
TEST(PaintBuild, FadingLoopsTakePartInTheOpacity) {
  using quarl_motion::looping::LoopSpec;
  struct Case {
    const char* what;
    LoopSpec::Variant loop;
    bool in_group;
    float shown;
    bool translucent;
  };
  const Case cases[] = {
      {"a pulse", LoopSpec::Pulse{0.25f, 1}, false, 0.25f, false},
      {"key frames", LoopSpec::Keyframes{{}, 1, 0, 0.5f, 0}, false, 0.5f, false},
      {"a spin", LoopSpec::Spin{}, false, 1, false},
      {"a pulse in a group", LoopSpec::Pulse{0.25f, 1}, true, 0.25f, true},
      {"a spin in a group", LoopSpec::Spin{}, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s([&] {
      El child = card("child", {1, 0, 0, 1}).looping(LoopSpec{c.loop, 1, 0});
      El group = El().key("group").size(100, 40).child(std::move(child));
      visual(group).group = c.in_group;
      return col(std::move(group));
    });
    quarl::runtime::WindowState& rt = s.rt();
    drive::hold_loops(rt, true);
    quarl::runtime::build(rt);
    const std::vector<Instance> rects = s.at("child", kind::kRect);
    ASSERT_EQ(rects.size(), 1u);
    float shown = rects[0].fill.w;
    for (const Instance& layer : s.at("child", kind::kLayer)) shown *= layer.fill.w;
    EXPECT_NEAR(shown, c.shown, 1e-6);
    if (c.in_group) {
      EXPECT_EQ(drive::paint(rt).group_translucent[s.index("child")], c.translucent ? 1 : 0);
    }
  }
}

// Shown loops keep frames coming: a stepped one by a wake at its shortest step (1 / its rate,
// at most a second) without asking for every frame, a continuous one by asking for the next
// frame, one waiting to start by a wake when it starts; hidden ones and reduced motion do not.
TEST(PaintBuild, LoopsWakeTheWindowAtTheirRate) {
  using quarl_motion::looping::LoopSpec;
  struct Case {
    const char* what;
    std::vector<double> rates;  // one pulsing card each
    double delay;
    float opacity;
    bool reduced;
    bool again;                   // the build asks for the next frame
    std::optional<double> step;   // the stepped loops' shortest step
    std::optional<double> start;  // a wake when the loop starts
  };
  const Case cases[] = {
      {"stepped", {12}, 0, 1, false, false, 1.0 / 12, std::nullopt},
      {"the shortest step", {12, 30}, 0, 1, false, false, 1.0 / 30, std::nullopt},
      {"at most a second", {0.5}, 0, 1, false, false, 1, std::nullopt},
      {"continuous", {0}, 0, 1, false, true, std::nullopt, std::nullopt},
      {"stepped and continuous", {0, 10}, 0, 1, false, true, 0.1, std::nullopt},
      {"waiting to start", {0}, 100, 1, false, false, std::nullopt, 100},
      {"hidden", {12}, 0, 0.003f, false, false, std::nullopt, std::nullopt},
      {"reduced motion", {12}, 0, 1, true, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s([&] {
      std::vector<El> cards;
      for (std::size_t k = 0; k < c.rates.size(); ++k) {
        LoopSpec loop{LoopSpec::Pulse{0.5f, 1}, 1, c.delay};
        loop.rate = c.rates[k];
        El e = card("c" + std::to_string(k), {1, 0, 0, 1}).looping(loop);
        e.paint_mut().opacity = c.opacity;
        cards.push_back(std::move(e));
      }
      return column(std::move(cards));
    });
    quarl::runtime::WindowState& rt = s.rt();
    drive::settings(rt, {.reduced_motion = c.reduced});
    // Only this build's wakes.
    drive::drop_wakes_through(rt, 1e9);
    EXPECT_EQ(quarl::runtime::build(rt), c.again);
    EXPECT_EQ(drive::paint(rt).loop_stepped, c.step.has_value());
    EXPECT_DOUBLE_EQ(drive::paint(rt).loop_step, c.step.value_or(0));
    std::optional<double> wait;
    if (c.start) {
      const auto id = drive::nodes(rt)[s.index("c0")].id;
      const double now = drive::scene(rt).store().node_time(id);
      wait = *drive::motion(rt).loops.at(id.value).pending_start(now) - now;
      EXPECT_NEAR(*wait, *c.start, 5);
    }
    const std::optional<double> due = c.step ? c.step : wait;
    ASSERT_EQ(drive::wakes(rt).size(), due ? 1u : 0u);
    if (due) {
      EXPECT_NEAR(drive::wakes(rt)[0] - drive::clock(rt), *due, 1e-6);
    }
  }
}

// The build starts the text system's frame with the atlas pages of flying text pinned: a page
// nothing drew from this frame is in use while a flight's glyph names it.
TEST(PaintBuild, FlyingTextPinsItsAtlasPages) {
  Screen s([] { return col(card("a", {1, 0, 0, 1})); });
  quarl::runtime::WindowState& rt = s.rt();
  quarl::text::atlas::Atlas& atlas = drive::text_system(rt)->glyph_atlas();
  ASSERT_FALSE(atlas.pages().empty());
  quarl::runtime::build(rt);
  EXPECT_FALSE(atlas.pages()[0].in_frame);
  Instance glyph;
  glyph.params = {0, kind::kGlyph, 0, 1};
  drive::text_flight(rt, quarl::flight::TextFlight(
                             "from", "to", quarl_motion::value::Rect{0, 0, 10, 10},
                             quarl::render::Edges{}, std::vector<Instance>{glyph}, 1.0f, 0.0));
  quarl::runtime::build(rt);
  EXPECT_TRUE(atlas.pages()[0].in_frame);
  drive::end_text_flights(rt);
  quarl::runtime::build(rt);
  EXPECT_FALSE(atlas.pages()[0].in_frame);
}

// With GPU springs on the spring id list has one entry per record, layers dissolved or not.
TEST(PaintBuild, GpuSpringIdsOnePerRecord) {
  Screen s([] {
    El half = card("h", {1, 0, 0, 1}).child(El().size(10, 10).fill({0, 1, 0, 1}));
    half.paint_mut().opacity = 0.5f;
    El lone = card("l", {0, 0, 1, 1});
    lone.paint_mut().opacity = 0.5f;
    return col(std::move(half), std::move(lone));
  });
  quarl::runtime::WindowState& rt = s.rt();
  drive::settings(rt, {.gpu_springs = true});
  quarl::runtime::build(rt);
  EXPECT_EQ(drive::paint(rt).spring_ids.size(), drive::paint(rt).instances.size());
  EXPECT_EQ(s.count(kind::kLayer), 1u);
  drive::settings(rt, {.gpu_springs = false});
  quarl::runtime::build(rt);
  EXPECT_TRUE(drive::paint(rt).spring_ids.empty());
}

// The window's clear colour: the root's fill as the frame blends it, black without one,
// nothing at all for a transparent window.
TEST(PaintBuild, ClearColourFromTheRootFill) {
  struct Case {
    bool fill, srgb, transparent;
    std::array<float, 4> want;
  };
  const float half = quarl::render::blend::encode({0.5f, 0.5f, 0.5f, 1}, true).r;
  const Case cases[] = {
      {true, false, false, {0.5f, 0.25f, 0, 1}},
      {true, true, false, {half, quarl::render::blend::encode({0.25f, 0, 0, 1}, true).r, 0, 1}},
      {false, true, false, {0, 0, 0, 1}},
      {true, true, true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fill << c.srgb << c.transparent);
    Screen s([&] {
      El root = El().key("root").size(200, 100);
      if (c.fill) root = std::move(root).fill({0.5f, 0.25f, 0, 0.3f});
      return root;
    });
    drive::settings(s.rt(), {.srgb_blend = c.srgb});
    drive::window(s.rt(), {.transparent = c.transparent});
    const std::array<float, 4> got =
        quarl::runtime::clear_color(drive::motion(s.rt()), drive::layout(s.rt()),
                                    drive::paint(s.rt()), drive::playground(s.rt()));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 2e-3f) << k;
  }
}

// Seeded random trees: the records the build writes keep the scope stack, the tables follow the
// nodes, and a second build of the same frame is the same bytes without allocating.
TEST(PaintBuild, RandomTreesKeepTheirInvariants) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    std::function<El(int, std::string)> tree = [&](int depth, std::string key) {
      El e = El().key(key).size(20 + pick(120), 10 + pick(60));
      e = std::move(e).fill({pick(2) * 1.0f, 0.5f, 1, pick(4) == 0 ? 0.3f : 1});
      if (pick(3) == 0) e.paint_mut().opacity = 0.2f + 0.2f * pick(4);
      if (pick(4) == 0) e = std::move(e).clip_rounded(static_cast<float>(pick(12)));
      if (pick(4) == 0) e = std::move(e).border({0, 0, 0, 1}, 0.5f * pick(4));
      if (pick(5) == 0) e = std::move(e).box_shadow({{0, 0, 0, 0.5f}, {0, 1, 3, 0}, false});
      if (pick(6) == 0) e = std::move(e).absolute(static_cast<float>(pick(300)), 5);
      if (depth > 0 && pick(7) == 0) {
        e.sticky_mut() = std::make_unique<quarl::el::sticky::Sticky>(quarl::el::sticky::Sticky{
            .offset = static_cast<float>(pick(10)),
            .edge = pick(3) == 0 ? quarl::el::sticky::StickyEdge::Bottom
                                 : quarl::el::sticky::StickyEdge::Top,
            .push = pick(2) == 0 ? std::optional<std::uint8_t>(1) : std::nullopt,
            .fade = depth % 2 == 0 ? std::optional(std::pair(2.0f, 6.0f)) : std::nullopt});
      }
      if (pick(6) == 0) e.extras_mut().scroll = 0;
      if (depth < 3) {
        const int kids = pick(4);
        for (int k = 0; k < kids; ++k)
          e = std::move(e).child(tree(depth + 1, key + "_" + std::to_string(k)));
      }
      return e;
    };
    Screen s([&, seed] {
      rng.seed(seed);
      return tree(0, "n");
    });
    quarl::runtime::WindowState& rt = s.rt();
    // Scrollers part way down, so that sticky nodes stick and push.
    for (std::size_t i = 0; i < drive::nodes(rt).size(); ++i) {
      if (drive::nodes(rt)[i].cold.is_some() &&
          drive::nodes(rt)[i].cold->scroll != quarl::runtime::types::ScrollViewport::None)
        drive::scrolled(rt, drive::nodes(rt)[i].id.value, {.offset_y = 5 + 10.0 * (i % 4)});
    }
    // Paint some nodes out of tree order: the order reversed among the root's children.
    if (seed % 2 == 0) {
      std::vector<std::uint64_t> reversed;
      for (std::size_t i = 0; i < drive::nodes(rt).size(); ++i)
        reversed.push_back(drive::nodes(rt)[i].id.value);
      std::reverse(reversed.begin() + 1, reversed.end());
      drive::layer_order(rt, reversed);
      // A layer order keeps every parent before its children.
      std::vector<std::uint64_t> ordered;
      std::vector<std::uint8_t> done(drive::nodes(rt).size(), 0);
      std::function<void(std::uint32_t)> put = [&](std::uint32_t i) {
        if (done[i]) return;
        if (drive::nodes(rt)[i].parent) put(*drive::nodes(rt)[i].parent);
        done[i] = 1;
        ordered.push_back(drive::nodes(rt)[i].id.value);
      };
      for (std::uint64_t id : drive::paint(rt).layer_order)
        put(*drive::layout(rt).index_of(quarl::runtime::NodeId{id}));
      drive::layer_order(rt, ordered);
    }
    // Some nodes turned.
    if (seed % 3 == 0) {
      for (std::size_t i = 1; i < drive::nodes(rt).size(); i += 4)
        drive::hand_scene(rt).set(drive::nodes(rt)[i].id, quarl_motion::scene::kRotation, 0, 0.25f);
      drive::hand_scene(rt).frame();
      drive::hand_scene(rt).present();
    }
    quarl::runtime::build(rt);
    const std::size_t n = drive::nodes(rt).size();
    EXPECT_EQ(drive::paint(rt).drawn_boxes.size(), n);
    EXPECT_EQ(drive::paint(rt).drawn.size(), n);
    EXPECT_EQ(drive::paint(rt).painted.size(), n);
    EXPECT_EQ(drive::paint(rt).inherited.size(), n);
    int depth = 0;
    for (const Instance& r : drive::paint(rt).instances) {
      if (r.is(kind::kLayer)) {
        ++depth;
      } else if (r.is(kind::kScopeEnd)) {
        --depth;
        ASSERT_GE(depth, 0);
      } else {
        // The second colour of a vertical gradient is in `uv`; other kinds keep geometry there.
        const float second = r.is(kind::kGradient) ? r.uv.w : 0.0f;
        EXPECT_GT(std::max({r.fill.w, r.border.w, second}), 0.0005f) << r.params.y;
      }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(drive::paint(rt).scopes.empty());

    const std::vector<Instance> first = drive::paint(rt).instances;
    const std::vector<quarl_motion::value::Rect> boxes = drive::paint(rt).drawn_boxes;
    quarl_test::AllocationCounter allocations;
    quarl::runtime::build(rt);
    EXPECT_EQ(allocations.count(), 0u);
    ASSERT_EQ(drive::paint(rt).instances.size(), first.size());
    EXPECT_EQ(std::memcmp(drive::paint(rt).instances.data(), first.data(),
                          first.size() * sizeof(Instance)),
              0);
    EXPECT_EQ(drive::paint(rt).drawn_boxes, boxes);
  }
}

}  // namespace

// ---- Hit regions ----

El pressable(std::string key) {
  return card(std::move(key), {1, 0, 0, 1}).on_press([](quarl_test::Headless::State&) {});
}

std::vector<std::uint64_t> hit_ids(const quarl::runtime::WindowState& rt) {
  std::vector<std::uint64_t> out;
  for (const auto& h : drive::paint(rt).hit_list) out.push_back(h.id.value);
  return out;
}

// Which nodes give a hit region: those pointer input reaches, drawn, live and inside the modal
// scope.
TEST(PaintHitList, WhoGetsARegion) {
  using Make = std::function<El()>;
  struct Case {
    const char* name;
    Make node;
    bool region;
  };
  const auto dismissing = [](El e) {
    auto& h = e.handlers_mut().make_mut();
    h.dismiss = decltype(h.dismiss)::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
    h.dismiss_mode = 1;
    return e;
  };
  const Case cases[] = {
      {"press handler", [] { return pressable("n"); }, true},
      {"plain box",
       [] {
         return card("n", {1, 0, 0, 1});
       },
       false},
      {"focusable", [] { return card("n", {}).focusable(true); }, true},
      {"text", [] { return quarl::el::text("words").key("n"); }, true},
      {"faded out",
       [] {
         El e = pressable("n");
         e.paint_mut().opacity = 0.0009f;
         return e;
       },
       false},
      {"just seen",
       [] {
         El e = pressable("n");
         e.paint_mut().opacity = 0.002f;
         return e;
       },
       true},
      {"outside the window", [] { return pressable("n").absolute(500, 10); }, false},
      {"clipped away",
       [] {
         El clip = El().size(50, 20);
         clip.paint_mut().visual.make_mut().clip = 0.0f;
         return std::move(clip).child(pressable("n").absolute(60, 0));
       },
       false},
      {"inside a modal sheet",
       [=] { return dismissing(El().key("sheet").size(60, 30)).child(pressable("n")); }, true},
      {"outside a modal sheet",
       [=] { return col(pressable("n"), dismissing(El().key("sheet").size(60, 30))); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s([&] { return col(c.node()); });
    const std::uint64_t id = drive::layout(s.rt()).nodes[s.index("n")].id.value;
    const std::vector<std::uint64_t> ids = hit_ids(s.rt());
    EXPECT_EQ(std::ranges::count(ids, id), c.region ? 1 : 0);
  }
}

// Hidden and exiting nodes give none, whatever their handlers.
TEST(PaintHitList, HiddenAndExitingNodesGiveNone) {
  Screen s([] { return col(pressable("a"), pressable("b").child(pressable("c"))); });
  quarl::runtime::WindowState& rt = s.rt();
  const auto id = [&](std::string_view key) { return drive::nodes(rt)[s.index(key)].id.value; };
  EXPECT_EQ(hit_ids(rt), (std::vector{id("a"), id("b"), id("c")}));
  drive::hand_node(rt, s.index("a")).hidden = true;
  std::vector<std::uint8_t> exiting(drive::nodes(rt).size(), 0);
  exiting[s.index("b")] = 1;
  exiting[s.index("c")] = 1;
  drive::exiting(rt, std::move(exiting));
  quarl::runtime::build(rt);
  EXPECT_TRUE(drive::paint(rt).hit_list.empty());
}

// Regions follow the paint: a later sibling overlapping an earlier one comes after it, and a
// region is the drawn box within the clip, in window points.
TEST(PaintHitList, LaterRegionsLieOnTopAndAreClipped) {
  Screen s([] {
    El clip = El().key("clip").size(100, 30);
    clip.paint_mut().visual.make_mut().clip = 0.0f;
    return col(std::move(clip)
                   .child(pressable("under").absolute(10, 5))
                   .child(pressable("over").absolute(30, 15)));
  });
  quarl::runtime::WindowState& rt = s.rt();
  ASSERT_EQ(drive::paint(rt).hit_list.size(), 2u);
  EXPECT_EQ(drive::paint(rt).hit_list[0].id, drive::nodes(rt)[s.index("under")].id);
  EXPECT_EQ(drive::paint(rt).hit_list[1].id, drive::nodes(rt)[s.index("over")].id);
  const auto& over = drive::paint(rt).drawn_boxes[s.index("over")];
  const auto& clip = drive::paint(rt).drawn_boxes[s.index("clip")];
  EXPECT_EQ(drive::paint(rt).hit_list[1].min, (std::array{over.x, over.y}));
  EXPECT_EQ(drive::paint(rt).hit_list[1].max, (std::array{over.x + over.w, clip.y + clip.h}));
}

// A turned node's region is its unturned box: a point on the turned shape maps back into it.
TEST(PaintHitList, TurnedRegionsMapBackThroughTheTurn) {
  Screen s([] { return col(pressable("t").child(pressable("in").size(10, 10))); });
  quarl::runtime::WindowState& rt = s.rt();
  const std::uint32_t t = s.index("t");
  drive::hand_scene(rt).set(drive::nodes(rt)[t].id, quarl_motion::scene::kRotation, 0,
                            std::numbers::pi_v<float> / 2);
  drive::hand_scene(rt).frame();
  drive::hand_scene(rt).present();
  quarl::runtime::build(rt);
  ASSERT_EQ(drive::paint(rt).turns.size(), 1u);
  ASSERT_EQ(drive::paint(rt).hit_list.size(), 2u);
  const auto& box = drive::paint(rt).drawn_boxes[t];  // 40 x 20, turned upright on screen
  EXPECT_EQ(drive::paint(rt).hit_list[0].min, (std::array{box.x, box.y}));
  EXPECT_EQ(drive::paint(rt).hit_list[0].max, (std::array{box.x + box.w, box.y + box.h}));
  // 15 points below the centre lies on the turned card but outside its unturned box.
  const float s2 = drive::scale(rt);
  const std::array<float, 2> screen{(box.x + box.w / 2) * s2, (box.y + box.h / 2 + 15) * s2};
  const std::array<float, 6>& m = drive::paint(rt).turns[0].matrix;
  const float det = m[0] * m[3] - m[1] * m[2];
  const float u = screen[0] - m[4], v = screen[1] - m[5];
  const std::array<float, 2> back{(m[3] * u - m[1] * v) / det / s2,
                                  (-m[2] * u + m[0] * v) / det / s2};
  EXPECT_GE(screen[1] / s2, box.y + box.h);
  EXPECT_TRUE(back[0] >= box.x && back[0] < box.x + box.w && back[1] >= box.y &&
              back[1] < box.y + box.h)
      << back[0] << ", " << back[1];
}

// A node that is always hit-tested lists its rectangle on screen in device pixels: its box, or
// for a turned one the box the turn covers.
TEST(PaintHitList, HitTargetRectanglesOnScreen) {
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned);
    Screen s([] {
      return col(card("t", {1, 0, 0, 1}).pointer_target(), card("plain", {0, 1, 0, 1}));
    });
    quarl::runtime::WindowState& rt = s.rt();
    const std::uint32_t t = s.index("t");
    if (turned) {
      drive::hand_scene(rt).set(drive::nodes(rt)[t].id, quarl_motion::scene::kRotation, 0,
                                std::numbers::pi_v<float> / 2);
      drive::hand_scene(rt).frame();
      drive::hand_scene(rt).present();
      quarl::runtime::build(rt);
    }
    ASSERT_EQ(drive::paint(rt).hit_target_rects.size(), 1u);
    const auto& box = drive::paint(rt).drawn_boxes[t];  // 40 x 20
    const float cx = (box.x + box.w / 2) * 2, cy = (box.y + box.h / 2) * 2;
    const float hw = (turned ? box.h : box.w), hh = (turned ? box.w : box.h);
    const quarl::Edges& r = drive::paint(rt).hit_target_rects[0];
    EXPECT_NEAR(r.left, cx - hw, 1e-3);
    EXPECT_NEAR(r.right, cx + hw, 1e-3);
    EXPECT_NEAR(r.top, cy - hh, 1e-3);
    EXPECT_NEAR(r.bottom, cy + hh, 1e-3);
  }
}

// Text with links gives one region per link box and none for the rest of its text.
TEST(PaintHitList, LinkedTextGivesOneRegionPerLink) {
  Screen s(
      [] {
        El t = quarl::el::text("go here and there").key("t");
        auto& spec = t.text_mut()->make_mut();
        spec.links.push_back({"a", 3, 7, "link"});
        spec.links.push_back({"b", 12, 17, "link"});
        return col(std::move(t));
      },
      300, 100);
  quarl::runtime::WindowState& rt = s.rt();
  ASSERT_EQ(drive::paint(rt).hit_list.size(), 2u);
  const auto& box = drive::paint(rt).drawn_boxes[s.index("t")];
  const auto& a = drive::paint(rt).hit_list[0];
  const auto& b = drive::paint(rt).hit_list[1];
  EXPECT_GT(a.min[0], box.x);
  EXPECT_LE(a.max[0], b.min[0]);
  EXPECT_LE(b.max[0], box.x + box.w);
  EXPECT_GT(a.max[0] - a.min[0], 0);
}

// ---- Help tips ----

El helped(std::string key, std::string_view help) {
  return card(std::move(key), {1, 0, 0, 1}).help(help);
}

std::array<float, 2> centre_of(Screen& s, std::string_view key) {
  const auto& b = drive::paint(s.rt()).drawn_boxes[s.index(key)];
  return {b.x + b.w / 2, b.y + b.h / 2};
}

// The drawn card: the one unclipped rectangle record in the look's fill.
std::optional<Instance> card_of(quarl::runtime::WindowState& rt) {
  const Color fill =
      quarl::runtime::help::default_look(quarl::runtime::elements::backdrop_dark(
                                             drive::layout(rt), drive::paint(rt), drive::motion(rt))
                                             .value_or(drive::dark(rt)))
          .fill;
  for (const Instance& r : drive::paint(rt).instances) {
    if (r.is(kind::kRect) && r.fill == pm(fill) && r.clip.x == -1000000) return r;
  }
  return std::nullopt;
}

// The pointer rests on the element past the tip's delay: the drawn card, if any.
std::optional<Instance> hover_long(Screen& s, std::string_view key) {
  drive::point_at(s.rt(), centre_of(s, key));
  quarl::runtime::build(s.rt());
  drive::advance_clock(s.rt(), 1);
  quarl::runtime::build(s.rt());
  return card_of(s.rt());
}

// A link with help of its own is a help target over its boxes, after the text's own help, so
// that it wins there; elsewhere, the other link too, the text's help shows.
TEST(PaintTips, LinksWithHelpOfTheirOwn) {
  Screen s(
      [] {
        El t = quarl::el::text("go here and there").key("t").help("The text");
        auto& spec = t.text_mut()->make_mut();
        spec.links.push_back({"a", 3, 7, "link"});
        spec.links.back().help = "Opens a";
        spec.links.push_back({"b", 12, 17, "link"});
        return col(std::move(t));
      },
      300, 100);
  quarl::runtime::WindowState& rt = s.rt();
  ASSERT_EQ(drive::paint(rt).hit_list.size(), 2u);
  ASSERT_EQ(drive::paint(rt).help_targets.size(), 2u);
  EXPECT_FALSE(drive::paint(rt).help_targets[0].link);
  EXPECT_TRUE(drive::paint(rt).help_targets[1].link);
  EXPECT_EQ(drive::paint(rt).help_targets[1].link_index, 0u);
  EXPECT_EQ(drive::paint(rt).help_targets[1].min, drive::paint(rt).hit_list[0].min);
  EXPECT_EQ(drive::paint(rt).help_targets[1].max, drive::paint(rt).hit_list[0].max);
  const auto centre = [](const auto& e) {
    return std::array<float, 2>{(e.min[0] + e.max[0]) / 2, (e.min[1] + e.max[1]) / 2};
  };
  struct Case {
    std::array<float, 2> at;
    const char* help;
  };
  const Case cases[] = {{centre(drive::paint(rt).hit_list[0]), "Opens a"},
                        {centre(drive::paint(rt).hit_list[1]), "The text"},
                        {centre(drive::paint(rt).hit_list[0]), "Opens a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help);
    drive::point_at(rt, c.at);
    quarl::runtime::build(rt);
    drive::advance_clock(rt, 1);
    quarl::runtime::build(rt);
    ASSERT_TRUE(drive::input(rt).help.shown);
    EXPECT_EQ(drive::input(rt).help.shown->text, c.help);
  }
}

// In virtual time: due after the delay (one wake asked for), kept while the target stays, and
// cleared when it goes; the build that first shows it or drops it asks for another frame.
TEST(PaintTips, DueAfterTheDelayKeptThenCleared) {
  Screen s([] { return col(helped("a", "Save"), card("b", {0, 1, 0, 1})); });
  quarl::runtime::WindowState& rt = s.rt();
  drive::point_at(rt, centre_of(s, "a"));
  const double t0 = drive::clock(rt);
  EXPECT_FALSE(quarl::runtime::build(rt));
  EXPECT_FALSE(drive::input(rt).help.shown);
  EXPECT_FALSE(card_of(rt));
  drive::set_clock(rt, t0 + 0.3);
  EXPECT_FALSE(quarl::runtime::build(rt));
  EXPECT_EQ(std::ranges::count(drive::wakes(rt), t0 + 0.5), 1);
  drive::set_clock(rt, t0 + 0.5);
  EXPECT_TRUE(quarl::runtime::build(rt));
  ASSERT_TRUE(drive::input(rt).help.shown);
  EXPECT_EQ(drive::input(rt).help.shown->text, "Save");
  EXPECT_TRUE(card_of(rt));
  drive::set_clock(rt, t0 + 2);
  EXPECT_FALSE(quarl::runtime::build(rt));
  EXPECT_TRUE(card_of(rt));
  drive::point_at(rt, centre_of(s, "b"));
  EXPECT_TRUE(quarl::runtime::build(rt));
  EXPECT_FALSE(drive::input(rt).help.shown);
  EXPECT_FALSE(card_of(rt));
  EXPECT_EQ(drive::input(rt).help.kind, quarl::runtime::help::Kind::None);
}

// With a warm window, a tip that follows a shown one soon is due at once; after a pause it waits.
TEST(PaintTips, ShownAtOnceAfterARecentTip) {
  Screen s([] { return col(helped("a", "One"), card("gap", {}), helped("b", "Two")); });
  quarl::runtime::WindowState& rt = s.rt();
  quarl::runtime::help::Look look = quarl::runtime::help::default_look(true);
  look.warm_window = 1;
  drive::help(rt, {.look = look});
  struct Case {
    double pause;
    bool at_once;
  };
  for (const Case c : {Case{0.5, true}, Case{1.5, false}}) {
    SCOPED_TRACE(c.pause);
    drive::point_at(rt, centre_of(s, "a"));
    drive::advance_clock(rt, 1);
    quarl::runtime::build(rt);
    drive::advance_clock(rt, 0.6);
    quarl::runtime::build(rt);
    ASSERT_TRUE(drive::input(rt).help.shown);
    drive::point_at(rt, centre_of(s, "gap"));
    quarl::runtime::build(rt);
    drive::advance_clock(rt, c.pause);
    drive::point_at(rt, centre_of(s, "b"));
    quarl::runtime::build(rt);
    EXPECT_EQ(drive::input(rt).help.shown.has_value(), c.at_once);
    drive::point_at(rt, centre_of(s, "gap"));
    drive::advance_clock(rt, 5);
    quarl::runtime::build(rt);
  }
}

// Targets at every edge and corner keep their card inside the window's margin.
TEST(PaintTips, TheCardStaysInsideTheWindow) {
  const float w = 200, h = 100, scale = 2;
  for (const float x : {0.0f, 80.0f, 160.0f}) {
    for (const float y : {0.0f, 40.0f, 80.0f}) {
      SCOPED_TRACE(testing::Message() << x << ", " << y);
      Screen s([&] {
        return El().size(w, h).child(
            helped("t", "a somewhat longer help text").size(40, 20).absolute(x, y));
      });
      quarl::runtime::WindowState& rt = s.rt();
      const std::optional<Instance> c = hover_long(s, "t");
      ASSERT_TRUE(c);
      EXPECT_GE(c->rect.x, 4 * scale);
      EXPECT_GE(c->rect.y, 4 * scale);
      EXPECT_LE(c->rect.x + c->rect.z, (w - 4) * scale);
      EXPECT_LE(c->rect.y + c->rect.w, (h - 4) * scale);
      // Beside the element, not over it, where there is room.
      const auto& b = drive::paint(rt).drawn_boxes[s.index("t")];
      EXPECT_TRUE(c->rect.y >= (b.y + b.h) * scale || c->rect.y + c->rect.w <= b.y * scale);
    }
  }
}

// A message, then each part after a unit separator on a chip of its own, all on one row: the card
// holds the message and the chips after their gap, each chip centred on the card's middle.
TEST(PaintTips, MessageThenChipsOnOneRow) {
  Screen s([] {
    return col(helped("t",
                      "Save\x1f"
                      "\u2318S\x1f"
                      "beta"));
  });
  quarl::runtime::WindowState& rt = s.rt();
  const std::optional<Instance> c = hover_long(s, "t");
  ASSERT_TRUE(c);
  const quarl::runtime::help::Look look =
      quarl::runtime::help::default_look(quarl::runtime::elements::backdrop_dark(
                                             drive::layout(rt), drive::paint(rt), drive::motion(rt))
                                             .value_or(drive::paint(rt).dark));
  const float k = drive::scale(rt);
  const auto size = [&](std::string_view text, const quarl::tok::Font& font) {
    const auto l = drive::text_system(rt)->layout_rich(text, {}, font, k, 1e6f * k);
    return std::array{std::ceil(l->width() / k), std::ceil(l->height() / k)};
  };
  const auto [message_w, message_h] = size("Save", look.body);
  const float chip_a = std::max(16.0f, 8 + size("\u2318S", look.chip)[0]);
  const float chip_b = std::max(16.0f, 8 + size("beta", look.chip)[0]);
  EXPECT_EQ(c->rect.z, std::round((14 + message_w + 6 + chip_a + 2 + chip_b) * k));
  EXPECT_EQ(c->rect.w, std::round((8 + std::max(message_h, 16.0f)) * k));
  std::vector<Instance> chips;
  for (const Instance& r : drive::paint(rt).instances) {
    if (r.is(kind::kRect) && r.fill == pm(look.chip_fill)) chips.push_back(r);
  }
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_NEAR(chips[0].rect.x, c->rect.x + (7 + message_w + 6) * k, 1);
  EXPECT_NEAR(chips[1].rect.x, chips[0].rect.x + (chip_a + 2) * k, 1);
  EXPECT_NEAR(chips[0].rect.z, chip_a * k, 0.5);
  EXPECT_EQ(chips[0].rect.w, 16 * k);
  EXPECT_NEAR(chips[1].rect.y + chips[1].rect.w / 2, c->rect.y + c->rect.w / 2, 1);
  // The chips' glyphs are in the chip text colour, inside their chips.
  std::size_t inside = 0;
  for (const Instance& r : drive::paint(rt).instances) {
    if (!r.is(kind::kGlyph) || r.fill != pm(look.chip_text)) continue;
    EXPECT_GE(r.rect.x, chips[0].rect.x);
    EXPECT_LE(r.rect.x + r.rect.z, chips[1].rect.x + chips[1].rect.z + 1);
    ++inside;
  }
  EXPECT_GT(inside, 0u);
}

// Native tips: no card; each help target's parts that a later element's hit region leaves
// uncovered go to the platform's tooltip view, with the separator read as a space.
TEST(PaintTips, NativeTipsListTheUncoveredParts) {
  Screen s([] {
    return El()
        .size(200, 100)
        .child(helped("b", "Save\x1fS").size(40, 20).absolute(10, 10))
        .child(pressable("cover").size(20, 40).absolute(30, 0));
  });
  quarl::runtime::WindowState& rt = s.rt();
  drive::help(rt, {.native = true});
  EXPECT_FALSE(hover_long(s, "b"));
  ASSERT_EQ(drive::input(rt).help.native_regions.size(), 1u);
  EXPECT_EQ(drive::input(rt).help.native_regions[0].text, "Save S");
  EXPECT_EQ(drive::input(rt).help.native_regions[0].rect,
            (quarl::runtime::help::Rect{10, 10, 30, 30}));
  auto view = std::make_shared<quarl::platform::macos::help::RecordedTips>();
  quarl::platform::macos::help::NativeHelp native;
  native.sync(drive::scale(rt), view, drive::input(rt).help.native_regions);
  ASSERT_EQ(view->tips().size(), 1u);
  EXPECT_EQ(view->tips().begin()->second.second, "Save S");
}

TEST(PaintTips, VisibleParts) {
  using quarl::runtime::help::Rect;
  struct Case {
    Rect cover;
    std::vector<Rect> parts;
  };
  const Rect r{0, 0, 10, 10};
  const Case cases[] = {
      {{20, 20, 30, 30}, {r}},
      {{-5, -5, 15, 15}, {}},
      {{5, -5, 15, 15}, {{0, 0, 5, 10}}},
      {{3, 3, 6, 6}, {{0, 0, 10, 3}, {0, 6, 10, 10}, {0, 3, 3, 6}, {6, 3, 10, 6}}},
      {{10, 0, 20, 10}, {r}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarl::runtime::help::unoccluded(r, std::vector{c.cover}), c.parts);
  }
}

// ---- The environment key ----

// Each input alone changes the key, and putting it back restores it; frames in which none changes
// keep it.
TEST(PaintPrepass, EnvironmentKeyInputs) {
  Screen s([] { return col(card("row", {1, 0, 0, 1})); });
  quarl::runtime::WindowState& rt = s.rt();
  const std::uint64_t k0 = quarl::runtime::paint::environment_key(rt);
  s.settle();
  EXPECT_EQ(quarl::runtime::paint::environment_key(rt), k0);
  struct Case {
    const char* name;
    std::function<void()> change, restore;
  };
  const Case cases[] = {
      {"hovered key",
       [&] {
         drive::hover(rt, "row", {1, 1});
       },
       [&] { drive::unhover(rt); }},
      {"focused key", [&] { drive::focus_on(rt, "row"); },
       [&] { drive::focus_on(rt, std::nullopt); }},
      {"focus ring", [&] { drive::focus_look(rt, {.ring = !drive::input(rt).focus_ring}); },
       [&] { drive::focus_look(rt, {.ring = !drive::input(rt).focus_ring}); }},
      {"window focus", [&] { drive::window(rt, {.focused = false}); },
       [&] { drive::window(rt, {.focused = std::optional<bool>()}); }},
      {"accent",
       [&] {
         auto colours = drive::paint(rt).system_colours;
         colours[0].r += 0.1f;
         drive::settings(rt, {.system_colours = colours});
       },
       [&] {
         auto colours = drive::paint(rt).system_colours;
         colours[0].r -= 0.1f;
         drive::settings(rt, {.system_colours = colours});
       }},
      {"sRGB blending", [&] { drive::settings(rt, {.srgb_blend = !drive::paint(rt).srgb_blend}); },
       [&] { drive::settings(rt, {.srgb_blend = !drive::paint(rt).srgb_blend}); }},
      {"dark", [&] { drive::settings(rt, {.dark = !drive::dark(rt)}); },
       [&] { drive::settings(rt, {.dark = !drive::dark(rt)}); }},
      {"scale", [&] { drive::window(rt, {.scale = 3}); }, [&] { drive::window(rt, {.scale = 2}); }},
      {"an input's offset", [&] { drive::field_offset(rt, "field", 4); },
       [&] { drive::field_offset(rt, "field", std::nullopt); }},
      {"a scroller's offset", [&] { drive::scrolled(rt, 7, {.offset_y = 5}); },
       [&] { drive::forget_scroll(rt, 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_NE(quarl::runtime::paint::environment_key(rt), k0);
    c.restore();
    EXPECT_EQ(quarl::runtime::paint::environment_key(rt), k0);
  }
}

// ---- Cached layers: what stays of a closed layer, its bounds, signature and entry ----

namespace cached {

using namespace quarl::runtime::cache_layer;

constexpr std::uint64_t kId = 0x0004000300020001ULL;

Instance record(float x, float y, float w, float h, float k = kind::kRect, float z = 0) {
  Instance r;
  r.rect = {x, y, w, h};
  r.fill = {1, 0, 0, 1};
  r.params = {0, k, z, 1};
  r.clip = quarl::render::as_vec(quarl::render::kUnclipped);
  return r;
}

Instance scope_end() {
  Instance r;
  r.params.y = kind::kScopeEnd;
  return r;
}

// One frame's layer: a marker for a 40 x 20 box at `origin`, then `records`, closed.
struct Layer {
  std::vector<Instance> draw;
  std::vector<std::uint32_t> springs;
  std::vector<quarl::native_surface::SurfaceDraw> surfaces;
  Entries entries;
  Signatures signatures;  // what the renderer holds
  std::uint64_t running = 0;

  void paint(std::array<float, 2> origin, const std::vector<Instance>& records) {
    draw.assign(
        1, Instance::begin_layer({origin[0], origin[1], 40, 20}, quarl::render::kUnclipped, {}));
    draw.insert(draw.end(), records.begin(), records.end());
    running += records.size();
    close(origin, 0, 1);
  }
  void close(std::array<float, 2> origin, std::uint8_t elided, float scale) {
    OpenCache open;
    open.id = kId;
    open.origin = origin;
    open.size = {40, 20};
    open.scale = scale;
    open.paint_scale = scale;
    open.elided = elided;
    open.elided_records = 3;
    Lists lists{draw, springs, surfaces, entries, signatures, 7, 2, false};
    close_cached_layer(lists, open, 0, 0, running);
  }
  // The renderer keeps the texture it drew.
  void keep() { signatures[kId] = entries.at(kId).signature; }
  std::array<float, 4> sealed() const {
    return {draw[0].rect.x, draw[0].rect.y, draw[0].rect.z, draw[0].rect.w};
  }
};

// What a closed layer's content reaches: a shadow by 3 blur + 1, a nested layer by 3 blur
// (at most 64); a layer over 4096 pixels is an ordinary layer and forgets its entry.
TEST(CachedLayer, BoundsOfTheContent) {
  struct Case {
    const char* name;
    std::vector<Instance> records;
    std::array<float, 4> sealed;
  };
  const Instance nested =
      Instance::begin_layer({10, 10, 10, 10}, quarl::render::kUnclipped, {1, 100, 0, false});
  const Case cases[] = {
      {"a fill inside", {record(5, 5, 10, 10)}, {0, 0, 40, 20}},
      {"a shadow of blur 10", {record(0, 0, 40, 20, kind::kShadow, 10)}, {-31, -31, 102, 82}},
      {"a nested layer of blur 100",
       {nested, record(10, 10, 10, 10), scope_end()},
       {-182, -182, 394, 394}},
      {"a glyph", {record(38, 2, 4, 4, kind::kGlyph)}, {0, 0, 42, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer l;
    l.paint({0, 0}, c.records);
    EXPECT_EQ(l.sealed(), c.sealed);
    EXPECT_EQ(l.draw[0].params.w, 1);
    EXPECT_TRUE(l.draw.back().is(kind::kScopeEnd));
    EXPECT_EQ(l.entries.at(kId).records, c.records.size());
    EXPECT_EQ(l.entries.at(kId).commit, 7u);
  }
}

TEST(CachedLayer, EmptyAndTooLargeLayersForgetTheirEntries) {
  Layer l;
  l.paint({0, 0}, {record(0, 0, 10, 10)});
  l.keep();
  l.paint({0, 0}, {});
  EXPECT_TRUE(l.draw.empty());
  EXPECT_FALSE(l.entries.contains(kId));
  EXPECT_FALSE(l.signatures.contains(kId));

  l.paint({0, 0}, {record(0, 0, 10, 10)});
  l.keep();
  l.paint({0, 0}, {record(0, 0, 4095, 10), record(0, 0, 10, 10)});
  EXPECT_FALSE(l.entries.contains(kId));
  EXPECT_FALSE(l.signatures.contains(kId));
  ASSERT_EQ(l.draw.size(), 4u);
  EXPECT_EQ(l.draw[0].params.w, 0);  // an ordinary layer, not sealed
  EXPECT_TRUE(l.draw[3].is(kind::kScopeEnd));
}

// Across frames: unchanged content the renderer holds leaves the marker and a scope end; a move
// keeps the signature; a change paints again.
TEST(CachedLayer, UnchangedContentLeavesTheMarkerAlone) {
  Layer l;
  const auto at = [](float dx) {
    return std::vector{record(2 + dx, 3, 10, 10), record(20 + dx, 3, 10, 10, kind::kShadow, 2)};
  };
  l.paint({0, 0}, at(0));
  const std::uint64_t first = l.entries.at(kId).signature;
  EXPECT_EQ(l.draw.size(), 4u);
  l.keep();
  l.paint({0, 0}, at(0));
  ASSERT_EQ(l.draw.size(), 2u);
  EXPECT_EQ(l.draw[0].radii, (quarl::render::Vec4{1, 2, 3, 4}));  // the key, 16 bits a part
  const std::uint64_t sig = first;
  EXPECT_EQ(
      l.draw[0].uv,
      (quarl::render::Vec4{static_cast<float>(sig & 0xffff), static_cast<float>(sig >> 16 & 0xffff),
                           static_cast<float>(sig >> 32 & 0xffff), static_cast<float>(sig >> 48)}));
  for (const float dx : {0.5f, 1.0f, 37.25f}) {
    l.paint({dx, 0}, at(dx));
    EXPECT_EQ(l.entries.at(kId).signature, first) << dx;
    EXPECT_EQ(l.draw.size(), 2u);
  }
  std::vector<Instance> changed = at(0);
  changed[0].fill.x = 0.5f;
  l.paint({0, 0}, changed);
  EXPECT_NE(l.entries.at(kId).signature, first);
  EXPECT_EQ(l.draw.size(), 4u);
}

// An elided layer is sealed from its entry, scaled by how the scale changed since it was painted.
TEST(CachedLayer, ElidedLayersSealFromTheirEntry) {
  Layer l;
  l.draw.assign(1, Instance::begin_layer({0, 0, 40, 20}, quarl::render::kUnclipped, {}));
  l.draw.push_back(record(0, 0, 80, 40, kind::kShadow, 0));
  OpenCache open;
  open.id = kId;
  open.size = {40, 20};
  open.scale = 2;
  open.paint_scale = 2;
  Lists lists{l.draw, l.springs, l.surfaces, l.entries, l.signatures, 7, 2, false};
  close_cached_layer(lists, open, 0, 0, l.running);
  const std::uint64_t sig = l.entries.at(kId).signature;
  l.draw.assign(1, Instance::begin_layer({10, 10, 20, 10}, quarl::render::kUnclipped, {}));
  l.close({10, 10}, 1, 1);
  EXPECT_EQ(l.sealed(), (std::array<float, 4>{9, 9, 42, 22}));
  EXPECT_EQ(l.entries.at(kId).signature, sig);
  EXPECT_EQ(l.running, 3u);
  ASSERT_EQ(l.draw.size(), 2u);
}

TEST(CachedLayerDeathTest, ElidedWithoutAnEntry) {
  Layer l;
  l.draw.assign(1, Instance::begin_layer({0, 0, 40, 20}, quarl::render::kUnclipped, {}));
  EXPECT_DEATH(l.close({0, 0}, 1, 1), "elided cache entry");
}

}  // namespace cached

// ---- Cached layers across frames, the renderer's part played by the test ----

namespace {
namespace cached_frames {

struct PictureHolder {
  quarl::pixels::Pixels picture;
};

// A cached card holding a text and a picture; the test keeps each sealed layer's signature as
// the renderer keeps the texture it drew.
struct CachedScreen : PictureHolder, Screen {
  explicit CachedScreen(bool with_text = true)
      : Screen(
            [this, with_text] {
              El layer = El().key("layer").size(120, 40).fill({1, 1, 1, 1});
              visual(layer).cache_key = 7;
              El pic = El().key("pic").size(10, 10).fill({0, 0, 1, 1});
              visual(pic).image = picture;
              El label = with_text ? quarl::el::text("Hi").key("label")
                                   : El().key("label").size(30, 12).fill({1, 0, 0, 1});
              return col(std::move(layer).child(std::move(label)).child(std::move(pic)));
            },
            200, 100) {}

  std::uint64_t id() { return drive::layout(rt()).nodes[index("layer")].id.value; }
  std::unordered_map<std::uint64_t, std::uint64_t>& held() {
    return drive::layout(rt()).text->glyph_atlas().cache_signatures;
  }
  // One build; then what the renderer holds is the layer it was given.
  struct Shown {
    bool painted;  // the build painted the layer's contents (its text's glyphs)
    bool bare;     // the draw list holds only the marker and its scope end for it
    std::uint64_t signature;
  };
  Shown frame() {
    quarl::runtime::build(rt());
    Shown out{drive::paint(rt()).glyphs_drawn > 0, false, 0};
    const std::vector<Instance>& all = drive::paint(rt()).instances;
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (!all[k].is(kind::kLayer) || all[k].params.w != 1) continue;
      out.bare = k + 1 < all.size() && all[k + 1].is(kind::kScopeEnd);
      const auto& uv = all[k].uv;
      out.signature = static_cast<std::uint64_t>(uv.x) | static_cast<std::uint64_t>(uv.y) << 16 |
                      static_cast<std::uint64_t>(uv.z) << 32 |
                      static_cast<std::uint64_t>(uv.w) << 48;
    }
    held()[id()] = out.signature;
    return out;
  }
};

TEST(CachedLayerFrames, PaintedOnceThenReferencedUntilSomethingChanges) {
  CachedScreen s;
  quarl::runtime::WindowState& rt = s.rt();
  const CachedScreen::Shown first = s.frame();
  EXPECT_TRUE(first.painted);
  EXPECT_FALSE(first.bare);
  ASSERT_NE(first.signature, 0u);
  const CachedScreen::Shown second = s.frame();
  EXPECT_FALSE(second.painted);
  EXPECT_TRUE(second.bare);
  EXPECT_EQ(second.signature, first.signature);
  // The elided subtree is still placed and listed.
  EXPECT_EQ(drive::paint(rt).drawn_boxes[s.index("label")].x,
            drive::paint(rt).drawn_boxes[s.index("layer")].x);

  struct Case {
    const char* name;
    std::function<void()> change;
    bool new_signature;
  };
  const Case cases[] = {
      {"a colour changed",
       [&] {
         drive::hand_node(rt, s.index("layer")).paint.fill_color = {0, 1, 0, 1};
         drive::count_commit(rt);
       },
       true},
      {"the picture set anew in place",
       [&] {
         s.picture.set(1, 1, {1, 2, 3, 255});
       },
       true},
      {"a hover inside",
       [&] {
         drive::hover(rt, "label", {1, 1});
       },
       false},
      {"a focus change", [&] { drive::focus_on(rt, drive::nodes(rt)[s.index("label")].path); },
       false},
      {"the renderer dropped the layer", [&] { s.held().clear(); }, false},
  };
  std::uint64_t before = second.signature;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const CachedScreen::Shown once = s.frame();
    EXPECT_TRUE(once.painted);
    EXPECT_EQ(once.signature != before, c.new_signature);
    // A changed signature keeps the contents for the renderer to draw; so does a dropped one.
    EXPECT_EQ(once.bare,
              !c.new_signature && std::string(c.name) != "the renderer dropped the layer");
    const CachedScreen::Shown after = s.frame();
    EXPECT_FALSE(after.painted);
    EXPECT_TRUE(after.bare);
    before = after.signature;
  }
}

// A scroller inside a cached layer makes it live while its offset is off its target by more than
// 1/128 point, or it still moves.
TEST(CachedLayerFrames, AMovingScrollerKeepsTheLayerLive) {
  struct Case {
    double off;      // from the glide's target
    float velocity;  // points a second
    bool live;
  };
  const Case cases[] = {
      {1.0 / 256, 0, false}, {1.0 / 64, 0, true}, {0, 0.4f, false}, {0, 0.6f, true}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.off << " " << c.velocity);
    Screen s([] {
      El pane = col(card("row", {1, 0, 0, 1})).key("pane").size(100, 20);
      pane.extras_mut().scroll = 0;
      El layer = El().key("layer").size(120, 40).child(std::move(pane));
      visual(layer).cache_key = 1;
      return col(std::move(layer));
    });
    quarl::runtime::WindowState& rt = s.rt();
    quarl::runtime::types::ScrollState& st =
        drive::hand_scroll(rt, drive::nodes(rt)[s.index("pane")].id.value);
    st.offset_y = 10;
    st.glide_target_y = 10 + c.off;
    st.velocity_y = c.velocity;
    quarl::runtime::build(rt);
    EXPECT_EQ(drive::paint(rt).cache_live[s.index("layer")], c.live ? 1 : 0);
    EXPECT_EQ(drive::paint(rt).cache_in[s.index("row")], 1);
  }
}

// Moved by half a device pixel and painted again (a commit since it was painted): the same
// signature, so only the marker stays.
TEST(CachedLayerFrames, AMoveKeepsTheSignature) {
  CachedScreen s(false);
  quarl::runtime::WindowState& rt = s.rt();
  const CachedScreen::Shown first = s.frame();
  ASSERT_FALSE(first.bare);
  drive::hand_scene(rt).set(drive::nodes(rt)[s.index("layer")].id, quarl_motion::scene::kOffset, 0,
                            quarl_motion::value::Vec2{0.25f, 0});
  drive::hand_scene(rt).frame();
  drive::hand_scene(rt).present();
  drive::count_commit(rt);
  const float x = drive::paint(rt).drawn_boxes[s.index("layer")].x;
  const CachedScreen::Shown moved = s.frame();
  EXPECT_EQ(drive::paint(rt).drawn_boxes[s.index("layer")].x, x + 0.25f);
  EXPECT_EQ(drive::paint(rt).layer_caches.at(s.id()).commit,
            drive::commits(rt));  // painted, not elided
  EXPECT_TRUE(moved.bare);
  EXPECT_EQ(moved.signature, first.signature);
}

// A child that animates keeps its layer painted every frame.
TEST(CachedLayerFrames, AnAnimatingChildKeepsTheLayerLive) {
  CachedScreen s;
  quarl::runtime::WindowState& rt = s.rt();
  s.frame();
  ASSERT_TRUE(s.frame().bare);
  drive::hand_scene(rt).animate(drive::nodes(rt)[s.index("pic")].id, quarl_motion::scene::kOffset,
                                0, quarl_motion::value::Vec2{30, 0},
                                quarl_motion::spring::Spring(0.5f, 0));
  for (int k = 0; k < 3; ++k) {
    drive::hand_scene(rt).set_time(drive::scene(rt).time() + 1.0 / 60);
    drive::hand_scene(rt).frame();
    drive::hand_scene(rt).present();
    const CachedScreen::Shown f = s.frame();
    EXPECT_TRUE(f.painted) << k;
    EXPECT_EQ(drive::paint(rt).cache_live[s.index("layer")], 1) << k;
  }
}

}  // namespace cached_frames
}  // namespace
