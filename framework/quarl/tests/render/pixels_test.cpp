// The renderer's frames on lavapipe against a reference rasteriser (python3 with numpy) that
// supersamples the exact shapes 16 x 16 per pixel: interior and exterior pixels within 1/255,
// edge pixels within 0.06, total coverage within 0.5%.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "quarl_test/gpu/fixture.h"
#include "render/offscreen.h"
#include "render/renderer.h"

namespace quarl::render {
namespace {

using gpu::TextureFormat;
using quarl_test::gpu::device;

constexpr std::uint32_t kSize = 128;
using Rgba = std::array<float, 4>;

struct Scene {
  std::string name;
  std::vector<Instance> records;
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

Instance clipped(Instance r, Edges clip, Edges widths = {}, std::uint32_t offsets_from = 0) {
  r.clip = as_vec(clip);
  Edges origin = clip;
  if (offsets_from) {
    origin = {clip.left - 2, clip.top - 3, clip.right, clip.bottom + 1};
  }
  r.fade = pack_fade(widths, origin, clip);
  return r;
}

// Glyph texels at (100, 200) of atlas page 0, 16 x 16: a smooth pattern for quads on whole
// pixels, a flat one for turned and scaled quads (which filter).
constexpr std::uint32_t kGlyphU = 100, kGlyphV = 200, kGlyph = 16;
std::uint8_t glyph_texel(std::uint32_t x, std::uint32_t y, bool flat) {
  if (flat) return 200;
  return static_cast<std::uint8_t>(40 + (x * 13 + y * 7) % 200);
}

Instance glyph(Vec4 rect, float angle, float exponent, bool flat) {
  Instance r;
  r.rect = rect;
  r.fill = {0.9f, 0.3f, 0.1f, 1};
  r.params = {angle, kind::kGlyph, 0, exponent};
  r.uv = {kGlyphU + (flat ? kGlyph : 0.0f), kGlyphV, 0, 0};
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

std::vector<Scene> scenes() {
  const Vec4 blue{0.1f, 0.3f, 0.6f, 1};
  const Vec4 half{0.2f, 0.1f, 0.05f, 0.5f};
  const Edges clip{20.4f, 15.6f, 100.3f, 90.8f};
  const Vec4 wide{10.25f, 8.5f, 100, 90};
  return {
      {"fill", {box({10.3f, 20.7f, 60, 45}, blue, {8, -12, 3, 4}), box({80, 80, 30, 20}, half)}},
      {"border_round",
       {with_border(box({12.5f, 14.25f, 70, 50}, half, {10, 10, 10, 10}), 4,
                    {0.5f, 0.1f, 0.1f, 1})}},
      {"soft", {[&] {
         Instance r = box({30, 30, 50, 40}, blue, {6, 6, 6, 6});
         r.params.z = 2;
         return r;
       }()}},
      {"clip_hard", {clipped(box(wide, blue), clip)}},
      {"clip_smooth", {clipped(box(wide, blue), clip, {6, 3, 9.5f, 2})}},
      {"clip_linear", {clipped(box(wide, blue), clip, {-6, -3, -9.5f, -12})}},
      {"glyph_whole", {glyph({20, 30, 16, 16}, 0, 1, false)}},
      {"glyph_exponent", {glyph({20, 30, 16, 16}, 0, 1.8f, false)}},
      {"image_straight", {image({10, 10, 8, 8}, 0, false), image({30, 10, 24, 40}, 0, false)}},
      {"image_premultiplied",
       {image({10, 10, 8, 8}, 8, true), image({30.5f, 20, 40, 40}, 8, true, {10, 10, 10, 10})}},
  };
}

std::string vec(const Vec4& v) { return fmt::format("[{},{},{},{}]", v.x, v.y, v.z, v.w); }

std::string scene_json(const Scene& s, bool srgb_blend) {
  std::string out = fmt::format(R"({{"width":{},"height":{},"srgb_blend":{},"records":[)", kSize,
                                kSize, srgb_blend);
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const Instance& r = s.records[i];
    out += fmt::format(
        R"({}{{"rect":{},"radii":{},"fill":{},"border":{},"params":{},"uv":{},"clip":{},"fade":[{},{},{},{}]}})",
        i ? "," : "", vec(r.rect), vec(r.radii), vec(r.fill), vec(r.border), vec(r.params),
        vec(r.uv), vec(r.clip), r.fade[0], r.fade[1], r.fade[2], r.fade[3]);
  }
  out += R"(],"atlas":{"width":256,"height":256,"data":[)";
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      std::uint8_t v = 0;
      if (y >= kGlyphV && y < kGlyphV + kGlyph && x >= kGlyphU && x < kGlyphU + 2 * kGlyph) {
        v = glyph_texel(x - kGlyphU, y - kGlyphV, x >= kGlyphU + kGlyph);
      }
      out += fmt::format("{}{}", x || y ? "," : "", v);
    }
  }
  out += fmt::format(R"(]}},"image":{{"width":{},"height":{},"data":[)", kPage, kPage);
  for (std::uint32_t y = 0; y < kPage; ++y) {
    for (std::uint32_t x = 0; x < kPage; ++x) {
      const auto t = image_texel(x, y);
      out += fmt::format("{}{},{},{},{}", x || y ? "," : "", t[0], t[1], t[2], t[3]);
    }
  }
  return out + "]}}";
}

struct Reference {
  std::vector<Rgba> pixels;
  std::vector<float> edge;
};

std::vector<Reference> reference(const std::vector<Scene>& all, bool srgb_blend) {
  char dir[] = "/tmp/quarl-render-XXXXXX";
  if (!::mkdtemp(dir)) return {};
  const std::string input = std::string(dir) + "/scenes.json";
  {
    std::ofstream f(input);
    f << R"({"scenes":[)";
    for (std::size_t i = 0; i < all.size(); ++i)
      f << (i ? "," : "") << scene_json(all[i], srgb_blend);
    f << "]}";
  }
  const std::string command =
      fmt::format("/usr/bin/python3 {}/framework/quarl/tests/render/reference.py < {}",
                  OCULET_SOURCE_DIR, input);
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<float> floats;
  float buffer[4096];
  while (std::size_t n = std::fread(buffer, sizeof(float), 4096, pipe)) {
    floats.insert(floats.end(), buffer, buffer + n);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  ::unlink(input.c_str());
  ::rmdir(dir);
  const std::size_t per = std::size_t{kSize} * kSize;
  std::vector<Reference> out;
  if (floats.size() != all.size() * per * 5) {
    ADD_FAILURE() << "the reference gave " << floats.size() << " floats";
    return out;
  }
  for (std::size_t s = 0; s < all.size(); ++s) {
    const float* base = floats.data() + s * per * 5;
    Reference r;
    r.pixels.resize(per);
    std::memcpy(r.pixels.data(), base, per * 16);
    r.edge.assign(base + per * 4, base + per * 5);
    out.push_back(std::move(r));
  }
  return out;
}

float decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float encode(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

struct Gpu {
  text::atlas::Atlas atlas;
  std::shared_ptr<gpu::Texture> page;

  Gpu() {
    auto& pixels = atlas.pages()[0].pixels;
    for (std::uint32_t y = 0; y < kGlyph; ++y) {
      for (std::uint32_t x = 0; x < 2 * kGlyph; ++x) {
        pixels[(kGlyphV + y) * text::atlas::kPageSize + kGlyphU + x] =
            glyph_texel(x % kGlyph, y, x >= kGlyph);
      }
    }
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
  std::vector<Rgba> frame(Renderer& r, TextureFormat format, std::span<const Instance> records) {
    auto& d = device();
    Offscreen target = Offscreen::with_format(*d, kSize, kSize, format);
    r.prepare(d, d->queue(), atlas, records, kSize, kSize);
    auto encoder = d->create_command_encoder();
    r.draw(*encoder, target.view, format, {0, 0, 0, 0});
    target.copy_to(*encoder, target.readback);
    r.submit(*d->queue(), *encoder);
    bool mapped = false;
    target.readback->map_async(gpu::MapMode::read, 0, target.readback->size(),
                               [&] { mapped = true; });
    d->poll({.wait = true});
    EXPECT_TRUE(mapped);
    std::vector<Rgba> out(std::size_t{kSize} * kSize);
    const bool bgra = format == TextureFormat::Bgra8Unorm;
    for (std::uint32_t y = 0; y < kSize; ++y) {
      auto row = target.readback->mapped_range(std::uint64_t{y} * target.bytes_per_row, kSize * 4);
      for (std::uint32_t x = 0; x < kSize; ++x) {
        Rgba& p = out[y * kSize + x];
        for (int c = 0; c < 4; ++c) p[c] = std::to_integer<int>(row[x * 4 + c]) / 255.0f;
        if (bgra) std::swap(p[0], p[2]);
      }
    }
    target.readback->unmap();
    return out;
  }
};

void compare(const std::vector<Rgba>& got, const Reference& want, bool srgb_target) {
  int bad = 0;
  double got_area = 0, want_area = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    got_area += got[i][3];
    want_area += want.pixels[i][3];
    for (int c = 0; c < 4; ++c) {
      const bool encoded = srgb_target && c < 3;
      const float blend = want.pixels[i][c];
      bool ok;
      if (want.edge[i] > 0) {
        ok = std::abs((encoded ? decode(got[i][c]) : got[i][c]) - blend) <= 0.06f;
      } else {
        ok = std::abs(got[i][c] - (encoded ? encode(blend) : blend)) <= 1.0f / 255 + 1e-4f;
      }
      if (!ok && ++bad <= 5) {
        ADD_FAILURE() << "pixel " << i % kSize << "," << i / kSize << " channel " << c << ": got "
                      << got[i][c] << ", reference " << blend
                      << (want.edge[i] > 0 ? " (edge)" : "");
      }
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_NEAR(got_area, want_area, want_area * 0.005 + 0.01);
}

class RenderPixels : public ::testing::TestWithParam<TextureFormat> {};

TEST_P(RenderPixels, MatchTheReferenceRasteriser) {
  const TextureFormat format = GetParam();
  const bool srgb_target = format == TextureFormat::Rgba8UnormSrgb;
  const auto all = scenes();
  const auto want = reference(all, !srgb_target);
  ASSERT_EQ(want.size(), all.size());
  Gpu gpu;
  Renderer renderer(device(), format);
  renderer.set_image_page(*device(), 0, gpu.page);
  for (std::size_t s = 0; s < all.size(); ++s) {
    SCOPED_TRACE(all[s].name);
    compare(gpu.frame(renderer, format, all[s].records), want[s], srgb_target);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RenderPixels,
                         ::testing::Values(TextureFormat::Rgba8UnormSrgb,
                                           TextureFormat::Bgra8Unorm),
                         [](const auto& p) { return std::string(gpu::format_name(p.param)); });

}  // namespace
}  // namespace quarl::render
