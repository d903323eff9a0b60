// The draw-list build over apps made with the element builders: placement, culling, layer
// scopes, decorations in their order, and the tables it leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/focus.h"
#include "el/visual.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/alloc.h"
#include "quarl_test/headless.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/motion/state.h"
#include "runtime/paint/inherit.h"
#include "runtime/paint/turn.h"
#include "runtime/runtime.h"
#include "runtime/types.h"
#include "system_material/material.h"

namespace {

using quarl::color::Color;
using quarl::el::El;
using quarl::render::Instance;
using quarl::runtime::ViewContext;
namespace kind = quarl::render::kind;

// A window of the view, settled: frames run until nothing animates, then one more build.
struct Screen {
  quarl_test::Headless h;
  explicit Screen(std::function<El()> view, float width = 200, float height = 100, float scale = 2)
      : h([view = std::move(view)](const ViewContext&) { return view(); }, width, height, scale) {
    settle();
  }
  quarl::runtime::Runtime& rt() { return h.rt; }
  void settle() {
    for (int k = 0; k < 240 && rt().frame_split(0, 1.0 / 60); ++k) {
    }
    rt().build();
  }
  std::uint32_t index(std::string_view key) {
    const std::optional<std::uint32_t> i = rt().node(key);
    EXPECT_TRUE(i.has_value()) << key;
    return i.value_or(0);
  }
  // The records of the kind drawn at the node's box.
  std::vector<Instance> at(std::string_view key, float k) {
    const auto& box = rt().drawn_boxes[index(key)];
    const float s = rt().scale;
    std::vector<Instance> out;
    for (const Instance& r : rt().instances) {
      if (r.is(k) && r.rect.x == box.x * s && r.rect.y == box.y * s && r.rect.z == box.w * s)
        out.push_back(r);
    }
    return out;
  }
  std::size_t count(float k) {
    std::size_t n = 0;
    for (const Instance& r : rt().instances) n += r.is(k);
    return n;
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
  quarl::runtime::Runtime rt;
  EXPECT_FALSE(rt.build());
  EXPECT_TRUE(rt.instances.empty());
  EXPECT_TRUE(rt.drawn_boxes.empty());
  EXPECT_TRUE(rt.painted.empty());
  EXPECT_TRUE(rt.inherited.empty());
  EXPECT_TRUE(rt.scopes.empty());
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
    s.rt().scene.set(s.rt().nodes[far].id, quarl_motion::scene::kBlur, 0, c.blur);
    s.rt().scene.frame();
    s.rt().scene.present();
    s.rt().build();
    EXPECT_EQ(s.rt().painted[far] != 0, c.painted);
    EXPECT_EQ(s.rt().drawn[far].visible, c.painted);
    // Culled or not, its tables are written.
    EXPECT_EQ(s.rt().drawn_boxes[far].x, 200 + c.outside / 2);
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
  EXPECT_NE(s.rt().painted[s.index("c4")], 0);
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
      visual(c).material = quarl::el::SystemMaterial{1, {0, 0.5f, 0, 1}, k == 0 ? 0.0f : 1.0f};
      cards.push_back(std::move(c));
    }
    return column(std::move(cards));
  };
  Screen s(view);
  EXPECT_TRUE(s.rt().material_regions.empty());
  const std::vector<Instance> fallback = s.at("m0", kind::kRect);
  ASSERT_EQ(fallback.size(), 1u);
  // The window is dark.
  EXPECT_TRUE(same(fallback[0].fill, pm({0.16f, 0.16f, 0.17f, 0.94f})));
  const std::vector<Instance> own = s.at("m1", kind::kRect);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(same(own[0].fill, pm({0, 0.5f, 0, 1})));

  s.rt().materials_available = true;
  s.rt().build();
  // Device pixels at scale 2, in paint order, each with its node's key, one radius clamped to
  // half the shorter side and its kind.
  const auto& regions = s.rt().material_regions;
  ASSERT_EQ(regions.size(), 4u);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const auto& box = s.rt().drawn_boxes[s.index("m" + std::to_string(k + 1))];
    EXPECT_EQ(regions[k].origin, (std::array<float, 2>{box.x * 2, box.y * 2})) << k;
    EXPECT_EQ(regions[k].size, (std::array<float, 2>{80, 40})) << k;
    EXPECT_EQ(regions[k].key, s.rt().nodes[s.index("m" + std::to_string(k + 1))].id.value) << k;
    EXPECT_EQ(regions[k].material, 1) << k;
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
    auto spec = *s.rt().nodes[gi].focus;
    spec.focus_ring = 2;
    s.rt().nodes[gi].focus = quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(spec));
    s.rt().focus = s.rt().nodes[s.index(c.focused)].path;
    s.rt().build();
    std::size_t rings = 0;
    for (const Instance& r : s.rt().instances)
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
      s.rt().scene.set(s.rt().nodes[s.index("n")].id, quarl_motion::scene::kBlur, 0, 2.0f);
      s.rt().scene.frame();
      s.rt().scene.present();
      s.rt().build();
    }
    const std::vector<Instance> rs = s.at("n", kind::kRect);
    ASSERT_EQ(rs.size(), 1u);
    const std::vector<Instance> layers = s.at("n", kind::kLayer);
    EXPECT_EQ(layers.size(), c.layer ? 1u : 0u);
    const float own = c.layer ? 1.0f : 0.5f;
    EXPECT_TRUE(same(rs[0].fill, pm({1, 0, 0, 1}, own)));
    if (c.layer && !layers.empty() && std::string(c.what) != "a layer blur")
      EXPECT_EQ(layers[0].fill.w, 0.5f);
  }
}

// A child of a rounded clip paints inside a rounded clip scope of its own.
TEST(PaintBuild, RoundedClipScopes) {
  Screen s([&] {
    return col(El().key("clip").size(100, 40).clip_rounded(8).child(card("in", {0, 0, 1, 1})));
  });
  const std::vector<Instance>& all = s.rt().instances;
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
  quarl::runtime::Runtime& rt = s.rt();
  const auto id = [&](std::string_view key) { return rt.nodes[s.index(key)].id.value; };
  rt.layer_order = {rt.nodes[0].id.value, id("a"), id("b"), id("a1")};
  rt.build();
  const std::vector<Instance>& all = rt.instances;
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
  quarl::runtime::Runtime& rt = s.rt();
  const std::uint32_t t = s.index("t");
  rt.scene.set(rt.nodes[t].id, quarl_motion::scene::kRotation, 0, 0.5f);
  rt.scene.frame();
  rt.scene.present();
  rt.build();
  ASSERT_EQ(rt.turns.size(), 1u);
  EXPECT_EQ(rt.inherited[t].turn, 1u);
  EXPECT_EQ(rt.inherited[s.index("in")].turn, 1u);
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
  EXPECT_FALSE(s.rt().subtree_exiting(b));
  // Marks made for this node list are read as they are.
  s.rt().exiting_cache.generation = s.rt().node_generation;
  s.rt().exiting_cache.bytes.assign(s.rt().nodes.size(), 0);
  s.rt().exiting_cache.bytes[b] = 1;
  EXPECT_TRUE(s.rt().subtree_exiting(b));
  // Marks of another generation are not.
  s.rt().exiting_cache.generation = s.rt().node_generation + 1;
  EXPECT_FALSE(s.rt().subtree_exiting(b));
  EXPECT_DEATH(s.rt().subtree_exiting(static_cast<std::uint32_t>(s.rt().nodes.size())), "");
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
    quarl::runtime::Runtime& rt = s.rt();
    // Paint some nodes out of tree order: the order reversed among the root's children.
    if (seed % 2 == 0) {
      rt.layer_order.clear();
      for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        rt.layer_order.push_back(rt.nodes[i].id.value);
      std::reverse(rt.layer_order.begin() + 1, rt.layer_order.end());
      // A layer order keeps every parent before its children.
      std::vector<std::uint64_t> ordered;
      std::vector<std::uint8_t> done(rt.nodes.size(), 0);
      std::function<void(std::uint32_t)> put = [&](std::uint32_t i) {
        if (done[i]) return;
        if (rt.nodes[i].parent) put(*rt.nodes[i].parent);
        done[i] = 1;
        ordered.push_back(rt.nodes[i].id.value);
      };
      for (std::uint64_t id : rt.layer_order) put(*rt.index_of(quarl::runtime::NodeId{id}));
      rt.layer_order = ordered;
    }
    // Some nodes turned.
    if (seed % 3 == 0) {
      for (std::size_t i = 1; i < rt.nodes.size(); i += 4)
        rt.scene.set(rt.nodes[i].id, quarl_motion::scene::kRotation, 0, 0.25f);
      rt.scene.frame();
      rt.scene.present();
    }
    rt.build();
    const std::size_t n = rt.nodes.size();
    EXPECT_EQ(rt.drawn_boxes.size(), n);
    EXPECT_EQ(rt.drawn.size(), n);
    EXPECT_EQ(rt.painted.size(), n);
    EXPECT_EQ(rt.inherited.size(), n);
    int depth = 0;
    for (const Instance& r : rt.instances) {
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
    EXPECT_TRUE(rt.scopes.empty());

    const std::vector<Instance> first = rt.instances;
    const std::vector<quarl_motion::value::Rect> boxes = rt.drawn_boxes;
    quarl_test::AllocationCounter allocations;
    rt.build();
    EXPECT_EQ(allocations.count(), 0u);
    ASSERT_EQ(rt.instances.size(), first.size());
    EXPECT_EQ(std::memcmp(rt.instances.data(), first.data(), first.size() * sizeof(Instance)), 0);
    EXPECT_EQ(rt.drawn_boxes, boxes);
  }
}

}  // namespace

// ---- Hit regions ----

El pressable(std::string key) {
  return card(std::move(key), {1, 0, 0, 1}).on_press([](quarl_test::Headless::State&) {});
}

std::vector<std::uint64_t> hit_ids(const quarl::runtime::Runtime& rt) {
  std::vector<std::uint64_t> out;
  for (const auto& h : rt.hit_list) out.push_back(h.id.value);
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
    const std::uint64_t id = s.rt().nodes[s.index("n")].id.value;
    const std::vector<std::uint64_t> ids = hit_ids(s.rt());
    EXPECT_EQ(std::ranges::count(ids, id), c.region ? 1 : 0);
  }
}

// Hidden and exiting nodes give none, whatever their handlers.
TEST(PaintHitList, HiddenAndExitingNodesGiveNone) {
  Screen s([] { return col(pressable("a"), pressable("b").child(pressable("c"))); });
  quarl::runtime::Runtime& rt = s.rt();
  const auto id = [&](std::string_view key) { return rt.nodes[s.index(key)].id.value; };
  EXPECT_EQ(hit_ids(rt), (std::vector{id("a"), id("b"), id("c")}));
  rt.nodes[s.index("a")].hidden = true;
  rt.exiting_cache.generation = rt.node_generation;
  rt.exiting_cache.bytes.assign(rt.nodes.size(), 0);
  rt.exiting_cache.bytes[s.index("b")] = 1;
  rt.exiting_cache.bytes[s.index("c")] = 1;
  rt.build();
  EXPECT_TRUE(rt.hit_list.empty());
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
  quarl::runtime::Runtime& rt = s.rt();
  ASSERT_EQ(rt.hit_list.size(), 2u);
  EXPECT_EQ(rt.hit_list[0].id, rt.nodes[s.index("under")].id);
  EXPECT_EQ(rt.hit_list[1].id, rt.nodes[s.index("over")].id);
  const auto& over = rt.drawn_boxes[s.index("over")];
  const auto& clip = rt.drawn_boxes[s.index("clip")];
  EXPECT_EQ(rt.hit_list[1].min, (std::array{over.x, over.y}));
  EXPECT_EQ(rt.hit_list[1].max, (std::array{over.x + over.w, clip.y + clip.h}));
}

// A turned node's region is its unturned box: a point on the turned shape maps back into it.
TEST(PaintHitList, TurnedRegionsMapBackThroughTheTurn) {
  Screen s([] { return col(pressable("t").child(pressable("in").size(10, 10))); });
  quarl::runtime::Runtime& rt = s.rt();
  const std::uint32_t t = s.index("t");
  rt.scene.set(rt.nodes[t].id, quarl_motion::scene::kRotation, 0, std::numbers::pi_v<float> / 2);
  rt.scene.frame();
  rt.scene.present();
  rt.build();
  ASSERT_EQ(rt.turns.size(), 1u);
  ASSERT_EQ(rt.hit_list.size(), 2u);
  const auto& box = rt.drawn_boxes[t];  // 40 x 20, turned upright on screen
  EXPECT_EQ(rt.hit_list[0].min, (std::array{box.x, box.y}));
  EXPECT_EQ(rt.hit_list[0].max, (std::array{box.x + box.w, box.y + box.h}));
  // 15 points below the centre lies on the turned card but outside its unturned box.
  const float s2 = rt.scale;
  const std::array<float, 2> screen{(box.x + box.w / 2) * s2, (box.y + box.h / 2 + 15) * s2};
  const std::array<float, 6>& m = rt.turns[0].matrix;
  const float det = m[0] * m[3] - m[1] * m[2];
  const float u = screen[0] - m[4], v = screen[1] - m[5];
  const std::array<float, 2> back{(m[3] * u - m[1] * v) / det / s2,
                                  (-m[2] * u + m[0] * v) / det / s2};
  EXPECT_GE(screen[1] / s2, box.y + box.h);
  EXPECT_TRUE(back[0] >= box.x && back[0] < box.x + box.w && back[1] >= box.y &&
              back[1] < box.y + box.h)
      << back[0] << ", " << back[1];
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
  quarl::runtime::Runtime& rt = s.rt();
  ASSERT_EQ(rt.hit_list.size(), 2u);
  const auto& box = rt.drawn_boxes[s.index("t")];
  const auto& a = rt.hit_list[0];
  const auto& b = rt.hit_list[1];
  EXPECT_GT(a.min[0], box.x);
  EXPECT_LE(a.max[0], b.min[0]);
  EXPECT_LE(b.max[0], box.x + box.w);
  EXPECT_GT(a.max[0] - a.min[0], 0);
}
