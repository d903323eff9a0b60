// The renderer's frames on lavapipe against the numpy reference rasteriser (reference.py): every
// scene of the table is drawn in its own 128 x 128 tile of one frame, read back once, and each
// tile must match the reference's drawing of the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarl_test/gpu/fixture.h"
#include "reference.h"
#include "render/metallib.h"
#include "render/offscreen.h"
#include "render/renderer.h"
#include "runtime/paint/shadow_paint.h"
#include "runtime/paint/shape_paint.h"
#include "shape/shape.h"

namespace quarl::render {
namespace {

using gpu::TextureFormat;
using quarl_test::gpu::device;
using quarl_test::gpu::from_half;

constexpr std::uint32_t kTile = 128;
constexpr std::uint32_t kColumns = 6;

struct Vec2 {
  float x = 0, y = 0;
};

struct Scene {
  std::string name;
  std::vector<Instance> records;
  // Interior and exterior pixels within this many 255ths, and the summed alpha within this share.
  float within = 1;
  float area = 0.005f;
  // What the reference draws instead of `records`, when they are drawn in pieces.
  std::optional<std::vector<Instance>> whole = {};
};

Instance unclipped(Instance r) {
  r.clip = as_vec(kUnclipped);
  return r;
}

Instance box(Vec4 rect, Vec4 fill, Vec4 radii = {}) {
  Instance r;
  r.rect = rect;
  r.radii = radii;
  r.fill = fill;
  r.params = {0, kind::kRect, 0, 1};
  return unclipped(r);
}

Instance with_border(Instance r, float width, Vec4 colour, Vec4 sides = {}) {
  r.params.x = width;
  r.border = colour;
  r.uv = sides;
  return r;
}

Instance softened(Instance r, float softness) {
  r.params.z = softness;
  return r;
}

// Clipped by `clip`, its soft edges (if any) starting at `origin`.
Instance clipped(Instance r, Edges clip, Edges widths = {}, std::optional<Edges> origin = {}) {
  r.clip = as_vec(clip);
  r.fade = pack_fade(widths, origin.value_or(clip), clip);
  return r;
}

Instance rounded_clip(Instance r, Edges clip, Vec4 radii) {
  r = clipped(r, clip);
  r.round_clip_corners(radii);
  return r;
}

// Glyph texels at (100, 200) of atlas page 0: a smooth 16 x 16 pattern for quads on whole
// pixels, and 32 texels further on a flat 16 x 16 glyph with an empty rim, as glyphs are stored,
// for the turned and scaled quads that filter.
constexpr std::uint32_t kGlyphU = 100, kGlyphV = 200, kGlyph = 16, kFlatU = kGlyphU + 32;
constexpr std::uint32_t kAtlasExcerpt = 256;
std::uint8_t glyph_texel(std::uint32_t x, std::uint32_t y) {
  if (y < kGlyphV || y >= kGlyphV + kGlyph) return 0;
  if (x >= kGlyphU && x < kGlyphU + kGlyph) {
    return static_cast<std::uint8_t>(40 + ((x - kGlyphU) * 13 + (y - kGlyphV) * 7) % 200);
  }
  if (x > kFlatU && x < kFlatU + kGlyph - 1 && y > kGlyphV && y < kGlyphV + kGlyph - 1) return 200;
  return 0;
}

Instance glyph(Vec4 rect, float angle, float exponent, bool flat, Vec4 footprint = {}) {
  Instance r;
  r.rect = rect;
  r.fill = {0.9f, 0.3f, 0.1f, 1};
  r.params = {angle, kind::kGlyph, 0, exponent};
  r.uv = {static_cast<float>(flat ? kFlatU : kGlyphU), kGlyphV, footprint.z, footprint.w};
  return unclipped(r);
}

// Image page 0: a flat straight-alpha image at (0, 0), 8 x 8, a flat premultiplied one at
// (8, 0), and bright neighbours all round that must not bleed in.
constexpr std::uint32_t kPage = 32;
std::array<std::uint8_t, 4> image_texel(std::uint32_t x, std::uint32_t y) {
  if (y < 8 && x < 8) return {200, 120, 40, 128};
  if (y < 8 && x < 16) return {100, 60, 20, 128};
  return {0, 255, 0, 255};
}

Instance image(Vec4 rect, float u, bool premultiplied, Vec4 radii = {}) {
  Instance r;
  r.rect = rect;
  r.radii = radii;
  r.fill = {0, 0, 0, 0.8f};
  r.params = {0, kind::kImage, premultiplied ? 1.0f : 0.0f, 0};
  r.uv = {u, 0, 8, 8};
  return unclipped(r);
}

Instance shape(float k, Vec4 rect, Vec4 fill, Vec4 radii = {}, Vec4 params = {}, Vec4 uv = {},
               Vec4 border = {}) {
  Instance r;
  r.rect = rect;
  r.radii = radii;
  r.fill = fill;
  r.border = border;
  r.params = params;
  r.params.y = k;
  r.uv = uv;
  return unclipped(r);
}

Instance shadow(Vec4 rect, float sigma, float radius, Vec4 hole = {}, float hole_radius = 0) {
  return shape(kind::kShadow, rect, {0.02f, 0.02f, 0.05f, 0.6f},
               {radius, radius, radius, hole_radius}, {0, 0, sigma, 0}, hole);
}

// The shadow's rows from `top` to `bottom` (relative to its box) as a band record.
Instance band(Instance r, float top, float bottom) {
  r.uv = {-1000, top, -1000000, bottom};
  return r;
}

Instance stroke(Vec2 a, Vec2 b, float half_width, bool round_caps) {
  const float lo_x = std::min(a.x, b.x) - half_width - 1,
              lo_y = std::min(a.y, b.y) - half_width - 1;
  const float hi_x = std::max(a.x, b.x) + half_width + 1,
              hi_y = std::max(a.y, b.y) + half_width + 1;
  return shape(kind::kStroke, {lo_x, lo_y, hi_x - lo_x, hi_y - lo_y}, {0.1f, 0.2f, 0.5f, 1},
               {a.x, a.y, b.x, b.y}, {half_width, 0, round_caps ? 1.0f : 0.0f, 0});
}

Instance triangle(Vec2 a, Vec2 b, Vec2 c, std::uint32_t outline, Vec4 fill) {
  const float lo_x = std::min({a.x, b.x, c.x}), lo_y = std::min({a.y, b.y, c.y});
  const float hi_x = std::max({a.x, b.x, c.x}), hi_y = std::max({a.y, b.y, c.y});
  return shape(kind::kTriangle, {lo_x, lo_y, hi_x - lo_x, hi_y - lo_y}, fill, {a.x, a.y, b.x, b.y},
               {static_cast<float>(outline), 0, 0, 0}, {c.x, c.y, 0, 0});
}

std::vector<Scene> scenes() {
  const Vec4 blue{0.1f, 0.3f, 0.6f, 1};
  const Vec4 half{0.2f, 0.1f, 0.05f, 0.5f};
  const Vec4 red{0.5f, 0.1f, 0.1f, 1};
  const Vec4 faint{0.2f, 0.05f, 0.15f, 0.5f};
  const Edges clip{20.4f, 15.6f, 100.3f, 90.8f};
  const Edges wider{clip.left - 2, clip.top - 3, clip.right, clip.bottom + 1};
  const Vec4 wide{10.25f, 8.5f, 100, 90};
  return {
      {"fill", {box({10.3f, 20.7f, 60, 45}, blue, {8, -12, 3, 4}), box({80, 80, 30, 20}, half)}},
      {"border_round", {with_border(box({12.5f, 14.25f, 70, 50}, half, {10, 10, 10, 10}), 4, red)}},
      {"border_square", {with_border(box({12.5f, 14, 70, 50}, half), 4, red)}},
      {"border_translucent_square", {with_border(box({12.5f, 14, 70, 50}, blue), 3.5f, faint)}},
      {"border_translucent_round",
       {with_border(box({20.3f, 30, 80, 60}, half, {14, 4, 0, -12}), 5, faint)}},
      {"border_sides_round",
       {with_border(box({14.5f, 12, 90, 70}, half, {16, 6, 0, -10}), 6, red, {2, 6, 4, 0})}},
      {"border_sides_square",
       {with_border(box({20.3f, 30, 60, 50}, blue, {}), 5.5f, faint, {1, 3, 0, 5.5f})}},
      {"border_over_opacity", {[&] {
         // A half-opaque element: its colours carry the opacity, the border hides all it covers.
         Instance r =
             with_border(box({16.5f, 20.5f, 70, 60}, {0.1f, 0.15f, 0.3f, 0.5f}, {12, 12, 12, 12}),
                         4, {0.25f, 0.05f, 0.05f, 0.5f});
         r.params.w = 0.5f;
         return r;
       }()}},
      {"soft", {softened(box({30, 30, 50, 40}, blue, {6, 6, 6, 6}), 2)}},
      {"soft_border",
       {softened(with_border(box({30, 30, 60, 50}, half, {8, 8, 8, 8}), 5, red), 1.5f)}},
      {"clip_hard", {clipped(box(wide, blue), clip)}},
      {"clip_smooth", {clipped(box(wide, blue), clip, {6, 3, 9.5f, 2})}},
      {"clip_linear", {clipped(box(wide, blue), clip, {-6, -3, -9.5f, -12})}},
      {"clip_offsets_smooth", {clipped(box(wide, blue), clip, {6, 5, 9.5f, 2}, wider)}},
      {"clip_offsets_linear", {clipped(box(wide, blue), clip, {-6, -5, -9.5f, -2}, wider)}},
      {"clip_round_uniform", {rounded_clip(box(wide, blue), clip, {12, 12, 12, 12})}},
      {"clip_round_packed", {rounded_clip(box(wide, blue), clip, {10, 0, 20.5f, 5.5f})}},
      {"clip_round_continuous", {rounded_clip(box(wide, blue), clip, {-14, -14, -14, -14})}},
      {"clip_round_packed_continuous", {rounded_clip(box(wide, blue), clip, {-8, 16, 4, 30})}},
      {"glyph_whole", {glyph({20, 30, 16, 16}, 0, 1, false)}},
      {"glyph_exponent", {glyph({20, 30, 16, 16}, 0, 1.8f, false)}},
      {"glyph_scaled", {glyph({30.5f, 40.25f, 40, 36}, 0, 1, true, {0, 0, 16, 16})}},
      {"glyph_turned",
       {glyph({40.3f, 50.6f, 16, 16}, 0.6f, 1, true),
        clipped(glyph({70.5f, 30, 16, 16}, -2.2f, 1.4f, true), {0, 0, 78.3f, 40.5f})}},
      {"image_straight", {image({10, 10, 8, 8}, 0, false), image({30, 10, 24, 40}, 0, false)}},
      {"image_premultiplied",
       {image({10, 10, 8, 8}, 8, true), image({30.5f, 20, 40, 40}, 8, true, {10, 10, 10, 10})}},
      // The reference blurs the box exactly; the shadow samples four rows through the Gaussian,
      // which near a corner differs by up to 7/255 from the exact blur (sigma 0.5) and, summed,
      // by up to 1.1% (sigma 4 and more).
      {"shadow_sharp", {shadow({30.5f, 30.25f, 60, 50}, 0.5f, 8)}, 8},
      {"shadow_soft", {shadow({30.5f, 30.25f, 60, 50}, 2, 8)}, 8},
      {"shadow_wide", {shadow({34, 34, 60, 50}, 10, 12)}, 8, 0.015f},
      {"shadow_hole", {shadow({30, 30, 60, 50}, 4, 10, {12, 10, 36, 30}, 6)}, 8},
      {"shadow_bands",
       {band(shadow({34, 34, 60, 50}, 6, 12), -1000, 10),
        band(shadow({34, 34, 60, 50}, 6, 12), 10, 31),
        band(shadow({34, 34, 60, 50}, 6, 12), 31, 1000)},
       8,
       0.015f,
       std::vector<Instance>{shadow({34, 34, 60, 50}, 6, 12)}},
      {"shadow_whole", {shadow({34, 34, 60, 50}, 6, 12)}, 8, 0.015f},
      {"inset_sharp",
       {shape(kind::kInsetShadow, {20.5f, 20, 80, 70}, {0.05f, 0.05f, 0.1f, 0.7f}, {10, 10, 10, 10},
              {4, 0, 0.1f, 0}, {3, 2, 0, 0})},
       8},
      {"inset_blurred",
       {shape(kind::kInsetShadow, {20, 20.5f, 80, 70}, {0.05f, 0.05f, 0.1f, 0.7f}, {10, 10, 10, 10},
              {2, 0, 4, 0}, {-2, 3, 0, 0})},
       8,
       0.015f},
      {"gradient",
       {shape(kind::kGradient, {20.5f, 20, 80, 70}, {0.2f, 0.3f, 0.5f, 1}, {8, 8, 8, 8}, {},
              {0.5f, 0.1f, 0.1f, 1})}},
      {"gradient_border",
       {shape(kind::kGradient, {20.5f, 20, 80, 70}, {0.2f, 0.3f, 0.5f, 1}, {8, 8, 8, 8},
              {3, 0, 0, 1}, {0.5f, 0.1f, 0.1f, 1}, {0.05f, 0.05f, 0.05f, 1})}},
      {"strokes",
       {stroke({10.5f, 20}, {90, 50.5f}, 2.5f, true), stroke({20, 70}, {100, 100.25f}, 3, true),
        stroke({20.5f, 110}, {80.5f, 110}, 2, false), stroke({60, 20}, {60, 20}, 2, false),
        stroke({100.5f, 20.5f}, {100.5f, 20.5f}, 4, true)}},
      {"stroke_hairline", {stroke({10, 30.5f}, {110, 30.5f}, 0.25f, false)}},
      {"triangles_tiling",
       {triangle({20, 20}, {100, 20}, {100, 100}, 0b011, {0.1f, 0.1f, 0.3f, 0.5f}),
        triangle({20, 20}, {100, 100}, {20, 100}, 0b110, {0.1f, 0.1f, 0.3f, 0.5f})}},
      {"triangles_concave",
       {triangle({10.5f, 10}, {110, 60.5f}, {40, 60.5f}, 0b101, {0.4f, 0.1f, 0.1f, 0.8f}),
        triangle({40, 60.5f}, {110, 60.5f}, {10.5f, 110}, 0b110, {0.4f, 0.1f, 0.1f, 0.8f})}},
      {"dashed_stretched",
       {shape(kind::kDashedBorder, {20, 30, 60, 40}, {0.9f, 0.1f, 0.1f, 1}, {}, {4, 0, 0, 0},
              {40, 184 / 2.4f - 40, 3, 0}, {0.1f, 0.1f, 0.9f, 1})}},
      {"dashed_round",
       {shape(kind::kDashedBorder, {20.5f, 30, 80, 60}, {0.9f, 0.1f, 0.1f, 1}, {10, 10, 4, 16},
              {2, 0, 0, 0}, {6, 4, 1, 0}, {0.1f, 0.1f, 0.9f, 1})}},
      {"stops_linear",
       {shape(kind::kGradientStop, {20, 20, 80, 60}, {0.9f, 0.1f, 0.1f, 1}, {6, 6, 6, 6},
              {0, 0, 0, 2.5f}, {1.0f / 80, 0, 0, 0}, {0.1f, 0.1f, 0.9f, 1}),
        shape(kind::kGradientStop, {20, 20, 80, 60}, {0.1f, 0.9f, 0.1f, 1}, {6, 6, 6, 6},
              {2.5f, 0, 0, 1}, {1.0f / 80, 0, 0, 0}, {0.1f, 0.1f, 0.9f, 1})}},
      {"stops_switch",
       {shape(kind::kGradientStop, {20, 20, 80, 60}, {0.9f, 0.1f, 0.1f, 1}, {}, {0.4f, 0, 0, 0.4f},
              {0.6f / 80, 0.8f / 60, 0, 0}, {0.1f, 0.1f, 0.9f, 1})}},
      {"stops_radial",
       {shape(kind::kGradientStop, {20, 20, 80, 60}, {0.1f, 0.9f, 0.1f, 1}, {}, {0.3f, 0, 0, 0.9f},
              {40, 30, 40, 30}, {0.1f, 0.1f, 0.9f, 1})}},
  };
}

// The scenes side by side in one frame: each record moved into its scene's tile, with the points
// that strokes and triangles hold in absolute pixels.
std::vector<Instance> tiled(const std::vector<Scene>& all, bool whole) {
  std::vector<Instance> out;
  for (std::size_t s = 0; s < all.size(); ++s) {
    const float dx = static_cast<float>(s % kColumns * kTile);
    const float dy = static_cast<float>(s / kColumns * kTile);
    for (Instance r : whole&& all[s].whole ? *all[s].whole : all[s].records) {
      r.rect.x += dx;
      r.rect.y += dy;
      if (r.clip != as_vec(kUnclipped)) {
        r.clip = {r.clip.x + dx, r.clip.y + dy, r.clip.z + dx, r.clip.w + dy};
      }
      if (r.is(kind::kStroke) || r.is(kind::kTriangle)) {
        r.radii = {r.radii.x + dx, r.radii.y + dy, r.radii.z + dx, r.radii.w + dy};
      }
      if (r.is(kind::kTriangle)) {
        r.uv.x += dx;
        r.uv.y += dy;
      }
      out.push_back(r);
    }
  }
  return out;
}

struct Frame {
  std::uint32_t width = kColumns * kTile, height = 0;
  std::vector<Instance> records;
  std::vector<Instance> whole;

  explicit Frame(const std::vector<Scene>& all)
      : height(static_cast<std::uint32_t>((all.size() + kColumns - 1) / kColumns) * kTile),
        records(tiled(all, false)),
        whole(tiled(all, true)) {}

  reference::Scene for_reference(bool srgb_blend) const {
    reference::Scene s{
        .width = width, .height = height, .srgb_blend = srgb_blend, .records = whole};
    s.atlas_width = s.atlas_height = kAtlasExcerpt;
    for (std::uint32_t y = 0; y < kAtlasExcerpt; ++y) {
      for (std::uint32_t x = 0; x < kAtlasExcerpt; ++x) s.atlas.push_back(glyph_texel(x, y));
    }
    s.image_width = s.image_height = kPage;
    for (std::uint32_t y = 0; y < kPage; ++y) {
      for (std::uint32_t x = 0; x < kPage; ++x) {
        const auto t = image_texel(x, y);
        s.image.insert(s.image.end(), t.begin(), t.end());
      }
    }
    return s;
  }
};

// The reference's frames for both blend spaces, drawn once for the program.
const std::vector<reference::Frame>& references(const Frame& frame) {
  static const std::vector<reference::Frame> both =
      reference::draw({frame.for_reference(false), frame.for_reference(true)});
  return both;
}

struct PixelGpu {
  text::atlas::Atlas atlas;
  std::shared_ptr<gpu::Texture> page;

  PixelGpu() {
    auto& pixels = atlas.pages()[0].pixels;
    for (std::uint32_t y = 0; y < kAtlasExcerpt; ++y) {
      for (std::uint32_t x = 0; x < kAtlasExcerpt; ++x) {
        pixels[y * text::atlas::kPageSize + x] = glyph_texel(x, y);
      }
    }
    // Written as the atlas's own images are, so the renderer uploads these rows.
    atlas.pages()[0].written_rows = kAtlasExcerpt;
    page = device()->create_texture(
        {.label = "image page",
         .size = {kPage, kPage, 1},
         .format = TextureFormat::Rgba8UnormSrgb,
         .usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst});
    std::vector<std::uint8_t> texels;
    for (std::uint32_t y = 0; y < kPage; ++y) {
      for (std::uint32_t x = 0; x < kPage; ++x) {
        const auto t = image_texel(x, y);
        texels.insert(texels.end(), t.begin(), t.end());
      }
    }
    device()->queue()->write_texture({page}, std::as_bytes(std::span(texels)),
                                     {.bytes_per_row = kPage * 4}, {kPage, kPage, 1});
  }

  // The frame's texels as stored, 0..1, in RGBA order.
  std::vector<reference::Rgba> draw(Renderer& r, TextureFormat format, const Frame& frame) {
    Offscreen target = reference::drawn(r, atlas, frame.records, frame.width, frame.height, format);
    auto out = reference::texels(target, format);
    target.readback->unmap();
    return out;
  }
};

class RenderPixels : public ::testing::TestWithParam<TextureFormat> {};

TEST_P(RenderPixels, MatchTheReferenceRasteriser) {
  const TextureFormat format = GetParam();
  const bool srgb_target = format == TextureFormat::Rgba8UnormSrgb;
  const auto all = scenes();
  const Frame frame(all);
  const auto& want = references(frame);
  ASSERT_EQ(want.size(), 2u);
  PixelGpu gpu;
  Renderer renderer(device(), format);
  renderer.set_image_page(*device(), 0, gpu.page);
  const auto got = gpu.draw(renderer, format, frame);
  for (std::size_t s = 0; s < all.size(); ++s) {
    SCOPED_TRACE(all[s].name);
    reference::compare(got, want[srgb_target ? 0 : 1], frame.width,
                       {static_cast<std::uint32_t>(s % kColumns * kTile),
                        static_cast<std::uint32_t>(s / kColumns * kTile), kTile, kTile},
                       srgb_target, all[s].within / 255, 0.06f, all[s].area);
  }
  // Bands meet without a seam: together they draw what the whole shadow draws.
  auto tile = [&](std::string_view name, std::uint32_t x, std::uint32_t y) {
    const std::size_t s =
        std::find_if(all.begin(), all.end(), [&](const Scene& e) { return e.name == name; }) -
        all.begin();
    return got[(s / kColumns * kTile + y) * frame.width + s % kColumns * kTile + x];
  };
  for (std::uint32_t y = 0; y < kTile; ++y) {
    for (std::uint32_t x = 0; x < kTile; ++x) {
      const auto bands = tile("shadow_bands", x, y);
      const auto whole = tile("shadow_whole", x, y);
      for (int c = 0; c < 4; ++c) {
        ASSERT_NEAR(bands[c], whole[c], 1.0f / 255 + 1e-4f) << x << "," << y;
      }
    }
  }
}

// Draws a painter's records on the GPU and the records describing the same shapes with the
// reference, each into a width x height frame blended in sRGB space, and compares the frames.
void painted_as_described(const std::vector<Instance>& painted,
                          const std::vector<Instance>& described, std::uint32_t width,
                          std::uint32_t height, float interior = 1.0f / 255, double area = 0.005) {
  const auto format = TextureFormat::Bgra8Unorm;
  Renderer renderer(device(), format);
  text::atlas::Atlas atlas;
  Offscreen target = reference::drawn(renderer, atlas, painted, width, height, format);
  const auto got = reference::texels(target, format);
  target.readback->unmap();
  const auto want = reference::draw(
      {{.width = width, .height = height, .srgb_blend = true, .records = described}});
  ASSERT_EQ(want.size(), 1u);
  reference::compare(got, want[0], width, {0, 0, width, height}, false, interior, 0.06f, area);
}

// A painter's banded shadow under an opaque 300 x 200 box draws what the reference draws for the
// whole shadow the painter describes under the same box.
TEST(RenderPixelsPainted, ABandedShadowUnderABoxIsTheWholeShadow) {
  constexpr std::uint32_t kWidth = 400, kHeight = 300;
  const Vec4 panel{0.9f, 0.9f, 0.85f, 1};
  runtime::shadow_paint::ShadowBox under{.origin = {50, 40},
                                         .size = {300, 200},
                                         .radii = {12, 12, 12, 12},
                                         .band_radii = {12, 12, 12, 12},
                                         .banded = true};
  std::vector<Instance> painted;
  runtime::shadow_paint::push_shadow(
      painted, {.offset_x = 4, .offset_y = 6, .blur = 16, .spread = 2}, {0, 0, 0, 0.5f}, under);
  ASSERT_EQ(painted.size(), 4u);
  painted.push_back(box({50, 40, 300, 200}, panel, {12, 12, 12, 12}));
  // The shadow's box: offset, grown by the spread; sigma half the blur.
  const std::vector<Instance> described{
      shape(kind::kShadow, {52, 44, 304, 204}, {0, 0, 0, 0.5f}, {14, 14, 14, 14}, {0, 0, 8, 0}),
      box({50, 40, 300, 200}, panel, {12, 12, 12, 12})};
  painted_as_described(painted, described, kWidth, kHeight, 8.0f / 255, 0.015);
}

// A painter's filled and stroked concave polygon draws what the reference draws for the polygon
// cut into other triangles (a fan from a corner that sees every other) and for its edges: at
// alpha 0.5 a triangle drawn twice, or a gap between two, shows.
TEST(RenderPixelsPainted, AFilledAndStrokedPolygonIsItsOutline) {
  constexpr std::uint32_t kWidth = 140, kHeight = 120;
  const std::vector<shape::Point> points{{20, 20},  {70, 35},  {110, 20},
                                         {100, 70}, {60, 100}, {25, 75}};
  shape::Shape polygon = shape::Shape{}
                             .fill(points, {0.2f, 0.5f, 0.8f, 0.5f})
                             .stroke_with(points, true, true, {0.9f, 0.3f, 0.1f, 0.75f}, 3);
  std::vector<Instance> painted;
  runtime::shape_paint::push_shape(painted, polygon.ops, {0, 0}, {1, 1}, true, kUnclipped, 1, 1,
                                   {});
  const std::size_t triangles =
      std::count_if(painted.begin(), painted.end(),
                    [](const Instance& r) { return r.params.y == kind::kTriangle; });
  ASSERT_EQ(triangles, 4u);
  ASSERT_EQ(painted.size(), 4u + 6u);
  const Vec4 fill = painted.front().fill;
  const Vec4 edge = painted.back().fill;
  // The fan from (60, 100); bits mark the edges on the outline (a-b, b-c, c-a).
  auto at = [&](std::size_t i) { return Vec2{points[i].x, points[i].y}; };
  std::vector<Instance> described{
      triangle(at(4), at(5), at(0), 3, fill), triangle(at(4), at(0), at(1), 2, fill),
      triangle(at(4), at(1), at(2), 2, fill), triangle(at(4), at(2), at(3), 6, fill)};
  for (std::size_t i = 0; i < points.size(); ++i) {
    Instance s = stroke(at(i), at((i + 1) % points.size()), 1.5f, true);
    s.fill = edge;
    described.push_back(s);
  }
  painted_as_described(painted, described, kWidth, kHeight);
}

// Far inside a large box the shadow is its constant, not 1: read from a float target, where 8-bit
// rounding cannot hide the difference.
TEST(RenderPixelsFloat, AShadowDeepInsideALargeBoxIsItsConstant) {
  const auto format = TextureFormat::Rgba16Float;
  Renderer renderer(device(), format);
  text::atlas::Atlas atlas;
  Instance r = shadow({-992, -992, 2000, 2000}, 10, 0);
  r.fill = {1, 1, 1, 1};
  const std::vector<Instance> records{r};
  Offscreen target = reference::drawn(renderer, atlas, records, 16, 16, format);
  auto texel = target.readback->mapped_range(std::uint64_t{8} * target.bytes_per_row + 8 * 8, 8);
  for (int c = 0; c < 4; ++c) {
    std::uint16_t h;
    std::memcpy(&h, texel.data() + c * 2, 2);
    // Half floats near 1 lie 1/2048 apart: this is the one nearest the constant.
    EXPECT_NEAR(from_half(h), 0.99863125f, 0.0003f) << c;
  }
  target.readback->unmap();
}

// The uber module loaded from the baked library and the one compiled from the shader text draw
// the same frame, texel for texel.
TEST(RenderPixelsBaked, BakedAndCompiledModulesDrawTheSamePixels) {
  const auto all = scenes();
  const Frame frame(all);
  const auto format = TextureFormat::Bgra8Unorm;
  PixelGpu gpu;
  auto drawn = [&](bool disable) {
    if (disable) ::setenv("QUARL_DISABLE_METALLIB", "1", 1);
    const std::uint64_t loaded = metallib::counts().loaded;
    Renderer renderer(device(), format);
    ::unsetenv("QUARL_DISABLE_METALLIB");
    EXPECT_EQ(metallib::counts().loaded - loaded, disable ? 0u : 1u);
    renderer.set_image_page(*device(), 0, gpu.page);
    return gpu.draw(renderer, format, frame);
  };
  ::unsetenv("QUARL_DISABLE_METALLIB");
  const auto baked = drawn(false);
  const auto compiled = drawn(true);
  ASSERT_EQ(baked.size(), compiled.size());
  EXPECT_TRUE(baked == compiled);
  EXPECT_TRUE(std::any_of(baked.begin(), baked.end(), [](const auto& t) { return t[3] > 0; }));
}

INSTANTIATE_TEST_SUITE_P(Targets, RenderPixels,
                         ::testing::Values(TextureFormat::Rgba8UnormSrgb,
                                           TextureFormat::Bgra8Unorm),
                         [](const auto& p) { return std::string(gpu::format_name(p.param)); });

}  // namespace
}  // namespace quarl::render
