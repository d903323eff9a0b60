// Isolated groups on lavapipe against the reference rasteriser compositing the same shapes: each
// scene's layers go through Rgba16Float textures and their composites, within 2/255 of the
// reference's float layers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "quarl_test/drive.h"
#include "quarl_test/gpu/fixture.h"
#include "quarl_test/headless.h"
#include "reference.h"
#include "render/renderer.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/window.h"
#include "text/atlas.h"
#include "text/text_system.h"
#include "window/text_hooks.h"

namespace quarl::render::layer_pixels {
namespace {

namespace drive = quarl_test::drive;

using gpu::TextureFormat;
using quarl_test::gpu::device;

constexpr std::uint32_t kSide = 64;
constexpr TextureFormat kTarget = TextureFormat::Rgba8UnormSrgb;
constexpr float kThroughLayers = 2.0f / 255;

Instance rect(Vec4 box, Vec4 fill, float radius = 0) {
  Instance r;
  r.rect = box;
  r.radii = {radius, radius, radius, radius};
  r.fill = fill;
  r.params = {0, kind::kRect, 0, 1};
  r.clip = as_vec(kUnclipped);
  return r;
}

Instance group(Vec4 box, float opacity, bool plus = false) {
  return Instance::begin_layer(box, kUnclipped, {.opacity = opacity, .plus_lighter = plus});
}

Instance close() {
  Instance r;
  r.params.y = kind::kScopeEnd;
  return r;
}

Instance card_begin(Vec4 box, float key, float signature) {
  Instance r = group(box, 1);
  r.params.w = 1;
  r.radii = {key, 0, 0, 0};
  r.uv = {signature, 0, 0, 0};
  return r;
}

std::vector<Instance> shifted(std::vector<Instance> list, float dx, float dy) {
  for (auto& r : list) {
    if (r.is(kind::kScopeEnd)) continue;
    r.rect.x += dx;
    r.rect.y += dy;
  }
  return list;
}

const Vec4 kRed{0.8f, 0.1f, 0.1f, 1};
const Vec4 kBlue{0.1f, 0.2f, 0.9f, 1};

struct Frames {
  text::atlas::Atlas atlas;
  Renderer renderer{device(), kTarget};

  std::vector<reference::Rgba> draw(const std::vector<Instance>& list) {
    const Offscreen target = reference::drawn(renderer, atlas, list, kSide, kSide, kTarget);
    auto out = reference::texels(target, kTarget);
    target.readback->unmap();
    return out;
  }
};

reference::Scene scene(std::vector<Instance> list) {
  return {.width = kSide, .height = kSide, .srgb_blend = false, .records = std::move(list)};
}

void match(const std::vector<reference::Rgba>& got, const reference::Frame& want) {
  reference::compare(got, want, kSide, {0, 0, kSide, kSide}, true, kThroughLayers);
}

TEST(RenderLayerPixels, GroupsMatchTheReference) {
  struct Case {
    std::string name;
    std::vector<Instance> list;
  };
  Instance turned = group({22, 12, 20, 40}, 0.8f);
  turned.border = {0, 1.5707964f, 32, 32};
  Instance holed = group({8, 8, 48, 48}, 1);
  holed.radii = {32, 32, 8, 12};
  const std::vector<Case> cases = {
      {"a half group of two overlapping rectangles",
       {group({8, 8, 40, 34}, 0.5f), rect({8, 8, 30, 30}, kRed), rect({20, 12, 28, 30}, kBlue),
        close()}},
      {"nested groups",
       {group({4, 4, 56, 56}, 0.75f), rect({4, 4, 30, 30}, kRed), group({16, 16, 40, 40}, 0.5f),
        rect({16, 16, 30, 30}, kBlue, 6), rect({30, 30, 26, 26}, kRed), close(), close()}},
      {"a group turned by 90 degrees",
       {turned, rect({22, 12, 20, 40}, kBlue, 4), rect({22, 12, 20, 10}, kRed), close()}},
      {"plus-lighter saturating at 1",
       {group({8, 8, 48, 40}, 1, true), rect({8, 8, 32, 32}, {0.49f, 0.35f, 0, 0.7f}),
        rect({24, 16, 32, 32}, {0.49f, 0.35f, 0, 0.7f}), close()}},
      {"a round hole", {holed, rect({8, 8, 48, 48}, kRed), close()}},
  };
  Frames f;
  std::vector<reference::Scene> scenes;
  std::vector<std::vector<reference::Rgba>> got;
  for (const auto& c : cases) {
    scenes.push_back(scene(c.list));
    got.push_back(f.draw(c.list));
  }
  const auto want = reference::draw(scenes);
  ASSERT_EQ(want.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    match(got[i], want[i]);
  }
  // The group is not its shapes drawn apart: where they overlap the blue hides the red first.
  const std::size_t overlap = 25 * kSide + 30;
  EXPECT_NEAR(got[0][overlap][0], reference::encode(0.5f * 0.1f), kThroughLayers);
  // The additive group clamps at 1 where its shapes overlap.
  EXPECT_NEAR(want[3].pixels[30 * kSide + 30][3], 1.0f, 1e-6);
  // The hole is clear at its centre and whole far from it.
  EXPECT_EQ(got[4][32 * kSide + 32][3], 0.0f);
  EXPECT_EQ(got[4][10 * kSide + 10][3], 1.0f);
}

// A group of one shape that the build dissolves draws as its layered form does.
TEST(RenderLayerPixels, ADissolvedLayerEqualsItsLayeredForm) {
  const std::vector<Instance> layered{group({10, 10, 40, 30}, 0.5f),
                                      rect({10, 10, 40, 30}, kRed, 8), close()};
  std::vector<Instance> dissolved(layered.begin(), layered.end() - 1);
  std::vector<native_surface::SurfaceDraw> surfaces;
  std::vector<std::uint32_t> ids;
  end_layer(dissolved, surfaces, ids, 0, 0);
  ASSERT_EQ(dissolved.size(), 1u);
  Frames f;
  const auto a = f.draw(layered);
  const auto b = f.draw(dissolved);
  const auto want = reference::draw({scene(layered)});
  ASSERT_EQ(want.size(), 1u);
  match(a, want[0]);
  match(b, want[0]);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int c = 0; c < 4; ++c) ASSERT_NEAR(a[i][c], b[i][c], kThroughLayers) << i;
  }
}

// A cached card shown from its retained texture is its painted frame; moved by whole pixels it is
// a fresh paint at its new place.
TEST(RenderLayerPixels, ACachedLayerShowsItsRetainedTexture) {
  const std::vector<Instance> contents{rect({10, 10, 40, 24}, kBlue, 6),
                                       rect({14, 14, 12, 8}, kRed, 2)};
  auto card = [&](float dx, float dy, bool bare) {
    std::vector<Instance> list{card_begin({10 + dx, 10 + dy, 40, 24}, 11, 1)};
    if (!bare) {
      const auto moved = shifted(contents, dx, dy);
      list.insert(list.end(), moved.begin(), moved.end());
    }
    list.push_back(close());
    return list;
  };
  Frames f;
  const auto painted = f.draw(card(0, 0, false));
  const auto shown = f.draw(card(0, 0, true));
  EXPECT_EQ(f.renderer.layers().layers[0].needs_draw, 0);
  const auto moved = f.draw(card(7, 13, true));
  EXPECT_EQ(f.renderer.layers().layers[0].needs_draw, 0);
  const auto want = reference::draw({scene(card(0, 0, false)), scene(card(7, 13, false))});
  ASSERT_EQ(want.size(), 2u);
  match(painted, want[0]);
  EXPECT_EQ(shown, painted);
  match(moved, want[1]);
}

// A cached card through the real build and renderer, the renderer's signatures read back by the
// next build: painted once, then a bare reference showing the same pixels; a colour change
// paints it anew; a new renderer holds nothing, so the next build paints it again.
TEST(RenderLayerPixels, ACachedCardThroughTheBuild) {
  auto fill = std::make_shared<color::Color>(color::Color{0.1f, 0.2f, 0.9f, 1});
  quarl_test::Headless app(
      [fill](const runtime::ViewContext&) {
        el::El card = el::El().key("card").size(20, 12).rounded(3).fill(*fill).padding(2).child(
            el::El().size(6, 4).fill({0.8f, 0.1f, 0.1f, 1}));
        card.paint_mut().visual.make_mut().cache_key = 7;
        return el::El().padding(5).child(std::move(card));
      },
      kSide / 2, kSide / 2, 2);
  runtime::WindowState& rt = app.rt;
  drive::settings(rt, {.srgb_blend = false});  // the sRGB target encodes by itself
  const auto settle = [&] {
    for (int k = 0; k < 240 && quarl::runtime::frame_split(rt, 0, 1.0 / 60); ++k) {
    }
  };
  settle();
  text::atlas::Atlas& atlas = drive::text_system(rt)->glyph_atlas();
  auto renderer = std::make_unique<Renderer>(device(), kTarget);
  // One build and its frame; whether the card's marker came bare.
  const auto frame = [&](bool& bare) {
    quarl::runtime::build(rt);
    const std::vector<Instance>& list = drive::paint(rt).instances;
    bare = false;
    for (std::size_t k = 0; k + 1 < list.size(); ++k) {
      if (list[k].is(kind::kLayer) && list[k].params.w == 1) bare = list[k + 1].is(kind::kScopeEnd);
    }
    const Offscreen target = reference::drawn(*renderer, atlas, list, kSide, kSide, kTarget);
    auto out = reference::texels(target, kTarget);
    target.readback->unmap();
    return out;
  };
  bool bare = true;
  const auto painted = frame(bare);
  EXPECT_FALSE(bare);
  match(painted, reference::draw({scene(drive::paint(rt).instances)})[0]);
  EXPECT_EQ(atlas.cache_signatures.size(), 1u);
  const auto shown = frame(bare);
  EXPECT_TRUE(bare);
  EXPECT_EQ(shown, painted);

  // The card's middle, clear of its inset: the colour as the target stores it.
  const std::size_t middle = std::size_t{(5 + 9) * 2} * kSide + (5 + 16) * 2;
  *fill = {0.1f, 0.8f, 0.2f, 1};
  drive::mark_dirty(rt);
  app.commit(true);
  settle();
  const auto green = frame(bare);
  EXPECT_NEAR(green[middle][1], reference::encode(0.8f), 1.5f / 255);
  EXPECT_NEAR(painted[middle][2], reference::encode(0.9f), 1.5f / 255);
  EXPECT_EQ(frame(bare), green);
  EXPECT_TRUE(bare);

  window::renderer_dropped(*drive::text_system(rt));
  EXPECT_TRUE(atlas.cache_signatures.empty());
  renderer = std::make_unique<Renderer>(device(), kTarget);
  const auto again = frame(bare);
  EXPECT_FALSE(bare);
  EXPECT_EQ(again, green);
  EXPECT_EQ(frame(bare), green);
  EXPECT_TRUE(bare);
}

}  // namespace
}  // namespace quarl::render::layer_pixels
