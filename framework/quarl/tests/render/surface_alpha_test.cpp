// The straight-alpha pass on lavapipe: colour divided by alpha, transparent texels cleared, and
// the intermediate texture's size.
#include "render/surface_alpha/surface_alpha.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "quarl_test/gpu/fixture.h"
#include "render/offscreen.h"

namespace quarl::render::surface_alpha {
namespace {

using gpu::TextureFormat;
using quarl_test::gpu::device;

// Fills the intermediate texture with `premultiplied`, converts it into a target of the same
// size and reads back every texel, which must all be alike.
std::array<float, 4> converted(AlphaSurface& surface, const gpu::Color& premultiplied) {
  gpu::Device& d = *device();
  const gpu::Extent3d size = surface.texture()->size();
  Offscreen out = Offscreen::with_format(d, size.width, size.height, surface.format());
  auto encoder = d.create_command_encoder();
  {
    gpu::RenderPassDescriptor fill;
    fill.color_attachments.push_back(
        gpu::RenderPassColorAttachment{.view = surface.view(), .clear_value = premultiplied});
    encoder->begin_render_pass(fill);
  }
  surface.draw(*encoder, out.view);
  out.copy_to(*encoder, out.readback);
  d.queue()->submit({encoder->finish()});
  bool mapped = false;
  out.readback->map_async(gpu::MapMode::read, 0, out.readback->size(), [&] { mapped = true; });
  d.poll({.wait = true});
  EXPECT_TRUE(mapped);
  std::array<float, 4> first{};
  for (std::uint32_t y = 0; y < size.height; ++y) {
    auto row = out.readback->mapped_range(std::uint64_t{y} * out.bytes_per_row, size.width * 16);
    for (std::uint32_t x = 0; x < size.width; ++x) {
      std::array<float, 4> texel;
      std::memcpy(texel.data(), row.data() + x * 16, 16);
      if (x == 0 && y == 0) first = texel;
      EXPECT_EQ(texel, first) << x << "," << y;
    }
  }
  out.readback->unmap();
  return first;
}

TEST(RenderSurfaceAlpha, ColourIsDividedByAlpha) {
  AlphaSurface surface(*device(), TextureFormat::Rgba32Float, 5, 3);
  struct Case {
    gpu::Color premultiplied;
    std::array<float, 4> straight;
  };
  const Case cases[] = {
      {{0.25, 0.25, 0.25, 0.5}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0.1, 0.2, 0.3, 1.0}, {0.1f, 0.2f, 0.3f, 1.0f}},
      {{0.125, 0.0, 0.0625, 0.25}, {0.5f, 0.0f, 0.25f, 0.25f}},
      // Alpha 0 clears the texel, whatever its colour holds.
      {{0.7, 0.2, 0.9, 0.0}, {0, 0, 0, 0}},
      {{1.0, 1.0, 1.0, 0.0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converted(surface, c.premultiplied), c.straight) << c.premultiplied.a;
  }
}

TEST(RenderSurfaceAlpha, ResizeKeepsAtLeastOneTexel) {
  gpu::Device& d = *device();
  AlphaSurface surface(d, TextureFormat::Rgba32Float, 0, 0);
  EXPECT_EQ(surface.texture()->size().width, 1u);
  EXPECT_EQ(surface.texture()->size().height, 1u);
  const auto first = surface.texture();
  surface.resize(d, 0, 0);
  EXPECT_EQ(surface.texture(), first);
  surface.resize(d, 1, 1);
  EXPECT_EQ(surface.texture(), first);
  surface.resize(d, 4, 0);
  EXPECT_NE(surface.texture(), first);
  EXPECT_EQ(surface.texture()->size().width, 4u);
  EXPECT_EQ(surface.texture()->size().height, 1u);
  // The new texture is the one converted.
  EXPECT_EQ(converted(surface, {0.25, 0.25, 0.25, 0.5}), (std::array{0.5f, 0.5f, 0.5f, 0.5f}));
}

}  // namespace
}  // namespace quarl::render::surface_alpha
