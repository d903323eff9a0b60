// Layer planning and the layer passes on the recording backend: which layers get targets and of
// what size, the cached layers' retained textures within their budget, the passes and composites
// the draw step records, and the image pages' uploads.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gpu/recording.h"
#include "pixels/image_atlas.h"
#include "recorded_frames.h"
#include "render/renderer.h"

namespace quarl::render::layer_plan {
namespace {

Instance shape(float x, float y, float w, float h, float alpha = 1) {
  Instance r;
  r.rect = {x, y, w, h};
  r.fill = {alpha * 0.5f, 0, 0, alpha};
  r.params = {0, kind::kRect, 0, 1};
  r.clip = as_vec(kUnclipped);
  return r;
}

Instance begin(Vec4 rect, float opacity, Edges clip = kUnclipped, float blur = 0,
               bool plus = false) {
  return Instance::begin_layer(rect, clip,
                               {.opacity = opacity, .blur = blur, .plus_lighter = plus});
}

// A cached layer's begin record: its key and signature in 16-bit lanes.
Instance cached(Vec4 rect, std::uint64_t key, std::uint64_t signature) {
  Instance r = begin(rect, 1);
  r.params.w = 1;
  auto lanes = [](std::uint64_t v) {
    return Vec4{static_cast<float>(v & 0xFFFF), static_cast<float>((v >> 16) & 0xFFFF),
                static_cast<float>((v >> 32) & 0xFFFF), static_cast<float>(v >> 48)};
  };
  r.radii = lanes(key);
  r.uv = lanes(signature);
  return r;
}

Instance end() {
  Instance r;
  r.params.y = kind::kScopeEnd;
  return r;
}

// A card: a cached layer with one shape, or the bare reference the build sends in its place.
std::vector<Instance> card(float x, float y, float w, float h, std::uint64_t key,
                           std::uint64_t signature, bool bare = false) {
  std::vector<Instance> out{cached({x, y, w, h}, key, signature)};
  if (!bare) out.push_back(shape(x, y, w, h));
  out.push_back(end());
  return out;
}

struct Rig : RecordedFrames {
  std::vector<std::string> frame(std::span<const Instance> list, std::uint32_t w = 400,
                                 std::uint32_t h = 300,
                                 std::optional<gpu::PassTimestampWrites> timestamps = {}) {
    return record(list, w, h, std::move(timestamps));
  }
  const layers::Layers& plan() const { return renderer.layers(); }
  const std::optional<layers::Target>& slot(std::size_t i) const { return plan().targets.at(i); }
  std::pair<std::uint32_t, std::uint32_t> texture(std::size_t i) const {
    const auto s = slot(i)->texture->size();
    return {s.width, s.height};
  }
};

std::size_t count(const std::vector<std::string>& lines, std::string_view part) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(part) != std::string::npos;
  }));
}

std::vector<std::string> passes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    const auto at = l.find("begin_render_pass 1 ");
    if (at != std::string::npos) out.push_back(l.substr(at + 20));
  }
  return out;
}

std::vector<Instance> join(std::initializer_list<std::vector<Instance>> parts) {
  std::vector<Instance> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct PlanCase {
  std::string name;
  std::vector<Instance> list;
  std::uint32_t width = 400, height = 300;
  bool target = true;
  // Origin and size of layer 0 after planning, its texture's sides, its opacity.
  std::array<float, 4> bounds{};
  std::pair<std::uint32_t, std::uint32_t> texture{};
  float opacity = 1;
};

TEST(RenderLayerPlan, TargetsAndAreas) {
  const std::vector<PlanCase> cases = {
      {"opaque group of two shapes draws in place",
       {begin({10, 10, 100, 30}, 1), shape(10, 10, 60, 30), shape(50, 10, 60, 30), end()},
       400,
       300,
       false,
       {9, 9, 102, 32},
       {},
       1},
      {"half opacity gets a texture in 64-px steps",
       {begin({10, 10, 100, 30}, 0.5f), shape(10, 10, 60, 30), shape(50, 10, 60, 30), end()},
       400,
       300,
       true,
       {9, 9, 102, 32},
       {128, 64},
       0.5f},
      {"blur 4 grows the area by 12 px a side",
       {begin({100, 100, 50, 50}, 1, kUnclipped, 4), shape(100, 100, 50, 50), end()},
       400,
       300,
       true,
       {87, 87, 76, 76},
       {128, 128},
       1},
      {"blur growth stops at the window grown by the blur's reach",
       {begin({-50, -50, 100, 100}, 1, kUnclipped, 4), shape(-50, -50, 100, 100), end()},
       400,
       300,
       true,
       {-12, -12, 75, 75},
       {128, 128},
       1},
      {"contents wholly outside the clip draw nothing",
       {begin({100, 100, 20, 20}, 0.5f, {0, 0, 50, 50}), shape(100, 100, 20, 20), end()},
       400,
       300,
       false,
       {99, 99, 0, 0},
       {},
       0},
      {"a clip makes a target even at opacity 1",
       {begin({10, 10, 20, 20}, 1, {0, 0, 25, 25}), shape(10, 10, 20, 20), end()},
       400,
       300,
       true,
       {9, 9, 16, 16},
       {64, 64},
       1},
      {"a turned layer's area follows its visible plane",
       {[] {
          Instance b = begin({40, 40, 20, 20}, 1);
          b.border = {0, 1.5707964f, 50, 50};
          return b;
        }(),
        shape(40, 40, 20, 20), end()},
       400,
       300,
       true,
       {39, 39, 22, 22},
       {64, 64},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.frame(c.list, c.width, c.height);
    ASSERT_EQ(r.plan().layers.size(), 1u);
    const auto& l = r.plan().layers[0];
    EXPECT_EQ(r.slot(0).has_value(), c.target);
    const std::array<float, 4> bounds{l.bounds.x, l.bounds.y, l.bounds.w, l.bounds.h};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(bounds[k], c.bounds[k]) << k;
    EXPECT_FLOAT_EQ(l.opacity, c.opacity);
    if (c.target && r.slot(0)) {
      EXPECT_EQ(r.texture(0), c.texture);
    }
  }
}

// A turned child hands its parent the box of its turned corners.
TEST(RenderLayerPlan, ATurnedChildHandsItsParentItsTurnedBox) {
  Rig r;
  Instance child = begin({80, 95, 40, 10}, 0.5f);
  child.border = {0, 1.5707964f, 100, 100};
  r.frame(std::vector<Instance>{begin({100, 100, 1, 1}, 0.5f), child, shape(80, 95, 40, 10), end(),
                                end()});
  const auto& outer = r.plan().layers[0];
  // The child's pixel box (79, 94)-(121, 106) turned a quarter about (100, 100).
  EXPECT_NEAR(outer.bounds.x, 94, 1e-3);
  EXPECT_NEAR(outer.bounds.y, 79, 1e-3);
  EXPECT_NEAR(outer.bounds.x + outer.bounds.w, 106, 1e-3);
  EXPECT_NEAR(outer.bounds.y + outer.bounds.h, 121, 1e-3);
}

// What a layer's target holds for its composite: the layer's rectangle, hole, opacity, turn,
// plus-lighter flag and clip; a retained texture shown over a new size is stretched from its old
// one.
TEST(RenderLayerPlan, CompositeRecordsAndProjections) {
  Rig r;
  Instance b = begin({20, 30, 40, 10}, 0.25f, {0, 0, 200, 100}, 0, true);
  b.border = {0, 0.5f, 40, 35};
  b.radii = {40, 35, 2, 6};
  r.frame(std::vector<Instance>{b, shape(20, 30, 40, 10), end()});
  ASSERT_TRUE(r.slot(0));
  auto composite = [&](std::size_t i) {
    Instance out;
    std::memcpy(&out, r.slot(i)->composite_buffer->mapped_range(0, sizeof(Instance)).data(),
                sizeof(Instance));
    return out;
  };
  const auto& l = r.plan().layers[0];
  const Instance c = composite(0);
  EXPECT_EQ(c.rect, (Vec4{l.bounds.x, l.bounds.y, l.bounds.w, l.bounds.h}));
  EXPECT_EQ(c.radii, (Vec4{40, 35, 2, 6}));
  EXPECT_EQ(c.fill, (Vec4{0, 0, 0, 0.25f}));
  EXPECT_EQ(c.border, (Vec4{0, 0.5f, 40, 35}));
  EXPECT_EQ(c.params, (Vec4{1, kind::kLayer, 0, 0}));
  EXPECT_EQ(c.uv, Vec4{});
  EXPECT_EQ(c.clip, (Vec4{0, 0, 200, 100}));
  float projection[4];
  std::memcpy(projection, r.slot(0)->projection->mapped_range(0, 16).data(), 16);
  EXPECT_EQ(std::vector<float>(projection, projection + 4),
            (std::vector<float>{l.bounds.x, l.bounds.y, l.bounds.w, l.bounds.h}));

  r.frame(card(10, 10, 100, 30, 4, 1));
  r.frame(card(10, 10, 50, 15, 4, 1, true));
  const Instance shown = composite(0);
  EXPECT_EQ(r.plan().layers[0].needs_draw, 0);
  EXPECT_EQ(shown.rect, (Vec4{10, 10, 50, 15}));
  EXPECT_EQ(shown.uv, (Vec4{0, 0, 100, 30}));
  EXPECT_EQ(shown.radii, Vec4{});
  EXPECT_EQ(shown.border, Vec4{});
}

TEST(RenderLayerPlanDeathTest, UnpairedScopesStop) {
  Rig r;
  const std::vector<Instance> lone_end{shape(0, 0, 4, 4), end(), begin({0, 0, 4, 4}, 0.5f)};
  EXPECT_DEATH(r.frame(lone_end), "unbalanced layer end");
  const std::vector<Instance> open{begin({0, 0, 4, 4}, 0.5f), shape(0, 0, 4, 4)};
  EXPECT_DEATH(r.frame(open), "unclosed layer scope");
}

// A scope end without any begin record is not walked at all.
TEST(RenderLayerPlan, AListWithoutBeginsIsNotWalked) {
  Rig r;
  r.frame(std::vector<Instance>{shape(0, 0, 4, 4), end()});
  EXPECT_TRUE(r.plan().layers.empty());
}

TEST(RenderLayerPlan, CachedLayersKeepTheirTextureByIdentity) {
  Rig r;
  r.frame(card(10, 10, 100, 30, 7, 1));
  ASSERT_TRUE(r.slot(0));
  const std::uint64_t serial = r.slot(0)->serial;
  EXPECT_EQ(r.atlas.cache_signatures, (std::unordered_map<std::uint64_t, std::uint64_t>{{7, 1}}));
  // Same identity: shown unchanged from the retained texture, even as a bare reference.
  for (bool bare : {false, true}) {
    const auto lines = r.frame(card(10, 10, 100, 30, 7, 1, bare));
    EXPECT_EQ(r.plan().layers[0].needs_draw, 0);
    EXPECT_EQ(r.slot(0)->serial, serial);
    EXPECT_EQ(passes(lines), (std::vector<std::string>{"frame"}));
    EXPECT_EQ(r.atlas.cache_signatures.at(7), 1u);
  }
  // A new signature redraws into the same target.
  const auto lines = r.frame(card(10, 10, 100, 30, 7, 2));
  EXPECT_EQ(r.plan().layers[0].needs_draw, 1);
  EXPECT_EQ(r.slot(0)->serial, serial);
  EXPECT_EQ(passes(lines), (std::vector<std::string>{"isolated group", "frame"}));
  EXPECT_EQ(r.atlas.cache_signatures.at(7), 2u);
  // Not drawn this frame: the target waits in the pool, its signature still claimed.
  r.frame(std::vector<Instance>{shape(0, 0, 4, 4)});
  EXPECT_EQ(r.plan().pool.size(), 1u);
  EXPECT_EQ(r.atlas.cache_signatures.at(7), 2u);
  // Moved by whole pixels: the same texture at its new place.
  r.frame(card(30, 50, 100, 30, 7, 2, true));
  ASSERT_TRUE(r.slot(0));
  EXPECT_EQ(r.slot(0)->serial, serial);
  EXPECT_EQ(r.plan().layers[0].bounds, (quarl::Rect{30, 50, 100, 30}));
}

// A bare reference whose texture the renderer does not hold (a replaced renderer) draws nothing
// and claims no signature, so the build's next frame paints the contents again.
TEST(RenderLayerPlan, ABareReferenceWithoutItsTextureClaimsNothing) {
  Rig old_renderer;
  old_renderer.frame(card(10, 10, 100, 30, 7, 1));
  Rig r;
  r.atlas.cache_signatures = old_renderer.atlas.cache_signatures;
  auto lines = r.frame(card(10, 10, 100, 30, 7, 1, true));
  EXPECT_FALSE(r.slot(0));
  EXPECT_TRUE(r.atlas.cache_signatures.empty());
  EXPECT_EQ(passes(lines), (std::vector<std::string>{"frame"}));
  EXPECT_EQ(count(lines, "pass draw"), 0u);
  lines = r.frame(card(10, 10, 100, 30, 7, 1));
  EXPECT_TRUE(r.slot(0));
  EXPECT_EQ(r.atlas.cache_signatures.at(7), 1u);
  EXPECT_EQ(passes(lines), (std::vector<std::string>{"isolated group", "frame"}));
}

// 4096 x 2112 x 8 bytes pass the 64 MiB budget: the layer is drawn as an ordinary one, cut to
// the window, and its pooled texture goes.
TEST(RenderLayerPlan, ACachedLayerPastTheBudgetIsDrawnAsAnOrdinaryLayer) {
  Rig r;
  r.frame(card(10, 10, 100, 30, 9, 1));
  r.frame(card(0, 0, 4000, 2100, 9, 2), 400, 300);
  EXPECT_EQ(r.plan().layers[0].cached, 0u);
  EXPECT_TRUE(r.plan().pool.empty());
  EXPECT_TRUE(r.atlas.cache_signatures.empty());
  // Opacity 1 and no clip: an ordinary layer without a target.
  EXPECT_FALSE(r.slot(0));
  EXPECT_EQ(r.plan().layers[0].bounds, (quarl::Rect{0, 0, 400, 300}));
}

// Four 16 MiB cached layers fill the budget; a fifth evicts the least recently used.
TEST(RenderLayerPlan, TheLeastRecentlyUsedTargetGoesFirst) {
  Rig r;
  auto pooled = [&] {
    std::vector<std::uint64_t> keys;
    for (const auto& t : r.plan().pool) keys.push_back(t.cache_key);
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  // 1023 x 2047 content grows to a 1024 x 2048 texture.
  auto big = [](std::uint64_t key) { return card(0.5f, 0.5f, 1022, 2046, key, 1); };
  for (std::uint64_t key : {1, 2, 3, 4}) r.frame(big(key));
  EXPECT_EQ(pooled(), (std::vector<std::uint64_t>{1, 2, 3}));
  r.frame(big(1));
  EXPECT_EQ(pooled(), (std::vector<std::uint64_t>{2, 3, 4}));
  r.frame(big(5));
  EXPECT_EQ(pooled(), (std::vector<std::uint64_t>{1, 3, 4}));
  r.frame(big(6));
  EXPECT_EQ(pooled(), (std::vector<std::uint64_t>{1, 4, 5}));
  EXPECT_EQ(r.atlas.cache_signatures.count(2), 0u);
  EXPECT_EQ(r.atlas.cache_signatures.count(3), 0u);
}

// Random frames of cached layers: what they retain never passes 64 MiB, and a target evicted
// while others stay was used no later than any of them.
TEST(RenderLayerPlan, ASeededRunStaysWithinTheBudget) {
  Rig r;
  std::mt19937 random(20261218);
  std::map<std::uint64_t, std::uint64_t> signature;
  for (int frame = 0; frame < 60; ++frame) {
    std::map<std::uint64_t, std::uint64_t> before;
    for (const auto& t : r.plan().pool) before[t.cache_key] = t.last_used;
    for (const auto& t : r.plan().targets) {
      if (t && t->cached) before[t->cache_key] = t->last_used;
    }
    std::vector<Instance> list;
    std::set<std::uint64_t> shown;
    const int n = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < n; ++i) {
      const std::uint64_t key = 1 + random() % 8;
      if (!shown.insert(key).second) continue;
      if (random() % 4 == 0) ++signature[key];
      const float w = static_cast<float>(64 + random() % 1400);
      const float h = static_cast<float>(64 + random() % 1400);
      const auto c = card(0, 0, w, h, key, signature[key], random() % 3 == 0);
      list.insert(list.end(), c.begin(), c.end());
    }
    r.frame(list);
    // What the frame's cached layers claim (a texture shown unchanged, or the 64-px steps of
    // one drawn anew) and what the pool holds.
    std::uint64_t retained = 0;
    std::map<std::uint64_t, std::uint64_t> after;
    for (const auto& t : r.plan().pool) {
      retained += t.cost();
      after[t.cache_key] = t.last_used;
    }
    for (std::size_t i = 0; i < r.plan().layers.size(); ++i) {
      const auto& l = r.plan().layers[i];
      const auto& t = r.plan().targets[i];
      if (!t || !t->cached) continue;
      const auto step = [](float v) { return (static_cast<std::uint64_t>(v) + 63) / 64 * 64; };
      retained += l.needs_draw ? step(l.bounds.w) * step(l.bounds.h) * 8 : t->cost();
    }
    ASSERT_LE(retained, layers::kRetainedBudget) << "frame " << frame;
    for (const auto& [key, used] : before) {
      if (after.count(key) || shown.count(key)) continue;
      for (const auto& [other, other_used] : after) {
        if (before.count(other)) {
          EXPECT_LE(used, other_used) << "frame " << frame;
        }
      }
    }
  }
}

TEST(RenderLayerPlan, StatsCountTargetsBytesAndPasses) {
  Rig r;
  const auto list = join({{begin({10, 10, 100, 30}, 0.5f), shape(10, 10, 100, 30)},
                          card(200, 10, 50, 50, 3, 1),
                          {end()}});
  r.frame(list);
  // 128 x 64 and 64 x 64 texels at 8 bytes; both drawn.
  // The outer group reaches the card: 241 x 51 in a 256 x 64 texture, the card 64 x 64; both
  // drawn, then only the outer one.
  EXPECT_EQ(r.renderer.layer_stats(), (layers::Stats{2, (256 * 64 + 64 * 64) * 8, 2, 2}));
  r.frame(list);
  EXPECT_EQ(r.renderer.layer_stats(), (layers::Stats{2, (256 * 64 + 64 * 64) * 8, 1, 2}));
}

TEST(RenderLayerDraw, PassesInnermostFirstWithTheirPipelines) {
  Rig r;
  // An outer plus-lighter group holding a half-opacity group: the inner contents draw over, its
  // composite adds into the outer texture, the outer one composites over the frame.
  const std::vector<Instance> list{begin({0, 0, 100, 100}, 1, kUnclipped, 0, true),
                                   shape(0, 0, 50, 50),
                                   begin({20, 20, 50, 50}, 0.5f),
                                   shape(20, 20, 50, 50),
                                   end(),
                                   end()};
  const auto lines = r.frame(list);
  EXPECT_EQ(passes(lines), (std::vector<std::string>{"isolated group", "isolated group", "frame"}));
  // Pipelines by their creation line: ids count log lines from 1.
  const auto log = r.device->log();
  std::vector<std::uint64_t> made;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].starts_with("create_render_pipeline")) made.push_back(i + 1);
  }
  // The uber pipeline, then (format, layer formats, plus-lighter pair) on the first layer frame.
  ASSERT_EQ(made.size(), 6u);
  const auto uber16 = made[1], group_frame = made[2], group16 = made[3], plus_first = made[4],
             plus_second = made[5];
  std::vector<std::uint64_t> used;
  for (const auto& l : lines) {
    const auto at = l.find("set_pipeline pipeline");
    if (at != std::string::npos) used.push_back(std::stoull(l.substr(at + 21)));
  }
  // Inner pass: its shape over; outer pass: its shape added, the inner composite added; frame:
  // the outer composite.
  EXPECT_EQ(used, (std::vector<std::uint64_t>{uber16, plus_first, plus_second, group_frame}));
  (void)group16;
}

TEST(RenderLayerDraw, OpacityZeroAndTrivialLayers) {
  Rig r;
  auto lines = r.frame(std::vector<Instance>{begin({0, 0, 10, 10}, 0), shape(0, 0, 10, 10), end(),
                                             shape(20, 0, 5, 5)});
  EXPECT_EQ(passes(lines), (std::vector<std::string>{"frame"}));
  // Only the record after the layer.
  EXPECT_EQ(count(lines, "pass draw 4 1 0 3"), 1u);
  EXPECT_EQ(count(lines, "pass draw"), 1u);
  lines = r.frame(std::vector<Instance>{begin({0, 0, 10, 10}, 1), shape(0, 0, 10, 10),
                                        shape(2, 2, 3, 3), end(), shape(20, 0, 5, 5)});
  EXPECT_EQ(passes(lines), (std::vector<std::string>{"frame"}));
  EXPECT_EQ(count(lines, "pass draw 4 2 0 1"), 1u);
  EXPECT_EQ(count(lines, "pass draw 4 1 0 4"), 1u);
}

TEST(RenderLayerDraw, TheBeginTimestampIsWrittenOnce) {
  Rig r;
  const auto set = r.device->create_query_set({.type = gpu::QueryType::timestamp, .count = 2});
  const gpu::PassTimestampWrites writes{.query_set = set, .beginning = 0, .end = 1};
  auto lines = r.frame(std::vector<Instance>{shape(0, 0, 4, 4)}, 400, 300, writes);
  EXPECT_EQ(passes(lines), (std::vector<std::string>{"frame timestamps 0 1"}));
  const std::vector<Instance> two{begin({0, 0, 10, 10}, 0.5f),  shape(0, 0, 10, 10),  end(),
                                  begin({20, 0, 10, 10}, 0.5f), shape(20, 0, 10, 10), end()};
  lines = r.frame(two, 400, 300, writes);
  EXPECT_EQ(passes(lines), (std::vector<std::string>{"isolated group timestamps 0 -",
                                                     "isolated group", "frame timestamps - 1"}));
}

TEST(RenderLayerDrawDeathTest, ARangeMustNotSplitALayer) {
  Rig r;
  const std::vector<Instance> list{shape(0, 0, 4, 4), begin({0, 0, 10, 10}, 0.5f),
                                   shape(0, 0, 10, 10), end(), shape(0, 0, 4, 4)};
  r.frame(list);
  auto encoder = r.device->create_command_encoder();
  gpu::RenderPassDescriptor d;
  d.color_attachments.push_back(gpu::RenderPassColorAttachment{.view = r.target->create_view({})});
  auto pass = encoder->begin_render_pass(d);
  // Whole layers on either side are fine.
  r.renderer.draw_range(*pass, gpu::TextureFormat::Rgba8UnormSrgb, 0, 1);
  r.renderer.draw_range(*pass, gpu::TextureFormat::Rgba8UnormSrgb, 1, 5);
  EXPECT_DEATH(r.renderer.draw_range(*pass, gpu::TextureFormat::Rgba8UnormSrgb, 0, 3),
               "draw_range must not split a layer scope");
  EXPECT_DEATH(r.renderer.draw_range(*pass, gpu::TextureFormat::Rgba8UnormSrgb, 2, 5),
               "draw_range must not split a layer scope");
}

// A target rebuilds its per-page bind groups once the pages change, not every frame.
TEST(RenderLayerDraw, TargetsFollowTheBindingEpoch) {
  Rig r;
  const std::vector<Instance> list{begin({0, 0, 10, 10}, 0.5f), shape(0, 0, 10, 10), end()};
  r.frame(list);
  EXPECT_EQ(r.slot(0)->binding_epoch, r.renderer.binding_epoch());
  auto lines = r.frame(list);
  EXPECT_EQ(count(lines, "create_bind_group"), 0u);
  std::vector<pixels::ImagePage> pages(1);
  pages[0] = {.rgba = std::vector<std::uint8_t>(64 * 64 * 4), .width = 64, .height = 64};
  r.renderer.upload_images(r.device, r.device->queue(), pages);
  EXPECT_EQ(r.slot(0)->binding_epoch, r.renderer.binding_epoch());
  EXPECT_EQ(r.slot(0)->page_bind_groups.images.size(), 1u);
  EXPECT_TRUE(r.slot(0)->page_bind_groups.images[0]);
}

struct UploadCase {
  std::string name;
  // Page sizes before and after (0 x 0: freed), the dirty rows set in between.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> before, after;
  std::optional<pixels::Rows> dirty;
  // Row uploads (width x rows) and whether the epoch moved.
  std::vector<std::string> uploads;
  bool bumped = false;
};

TEST(RenderImageUpload, DirtyRowsAndEpochs) {
  const std::vector<UploadCase> cases = {
      {"an unchanged atlas uploads nothing", {{256, 256}}, {{256, 256}}, {}, {}, false},
      {"rows 10 to 40 only", {{256, 256}}, {{256, 256}}, pixels::Rows{10, 40}, {"256x30x1"}, false},
      {"a resized page is new and whole",
       {{1024, 1024}},
       {{2048, 1024}},
       {},
       {"2048x1024x1"},
       true},
      {"a freed page empties its slot", {{256, 256}, {64, 64}}, {{256, 256}, {0, 0}}, {}, {}, true},
      {"a new page is uploaded whole", {{256, 256}}, {{256, 256}, {64, 32}}, {}, {"64x32x1"}, true},
  };
  auto page = [](std::pair<std::uint32_t, std::uint32_t> size) {
    pixels::ImagePage p;
    p.width = size.first;
    p.height = size.second;
    p.rgba.resize(std::size_t{p.width} * p.height * 4);
    if (!p.rgba.empty()) p.dirty = pixels::Rows{0, p.height};
    return p;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    std::vector<pixels::ImagePage> pages;
    for (auto s : c.before) pages.push_back(page(s));
    r.renderer.upload_images(r.device, r.device->queue(), pages);
    r.frame(std::vector<Instance>{});
    const std::uint64_t epoch = r.renderer.binding_epoch();
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      if (i < pages.size() && c.after[i] == c.before[i]) {
        pages[i].dirty = c.dirty;
      } else if (i < pages.size()) {
        pages[i] = page(c.after[i]);
      } else {
        pages.push_back(page(c.after[i]));
      }
    }
    r.renderer.upload_images(r.device, r.device->queue(), pages);
    const auto lines = r.frame(std::vector<Instance>{});
    std::vector<std::string> uploads;
    for (const auto& l : lines) {
      if (l.find("copy_buffer_to_texture") == std::string::npos) continue;
      uploads.push_back(l.substr(l.rfind(' ') + 1));
    }
    EXPECT_EQ(uploads, c.uploads);
    EXPECT_EQ(r.renderer.binding_epoch() != epoch, c.bumped);
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(r.renderer.has_image_page(i), c.after[i].first > 0) << i;
    }
  }
}

}  // namespace
}  // namespace quarl::render::layer_plan
