// What the prewarm hands over: a renderer that has drawn nothing. One that already made its
// native-surface renderer stops the program with the fixed text.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gpu/recording.h"
#include "native_surface/pipeline.h"
#include "render/prewarm/prewarm.h"
#include "render/renderer.h"

namespace quarl::render::prewarm {
namespace {

TEST(RenderPrewarmBody, ARendererThatDrewASurfaceIsNotFresh) {
  auto device = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
  Renderer fresh(device, gpu::TextureFormat::Bgra8Unorm);
  expect_fresh(fresh);

  Renderer used(device, gpu::TextureFormat::Bgra8Unorm);
  native_surface::NativeSurface surface;
  native_surface::ByteFrame frame{
      .plane0 = std::vector<std::uint8_t>(16, 255), .width = 2, .height = 2};
  ASSERT_EQ(surface.push_bytes(std::move(frame), 1), std::nullopt);
  native_surface::SurfaceDraw draw;
  draw.surface = std::move(surface);
  draw.rect = {0, 0, 2, 2};
  used.prepare_surfaces(device, device->queue(), std::vector{std::move(draw)}, 8, 8);
  ASSERT_NE(used.surface_pipeline(), nullptr);
  EXPECT_DEATH(expect_fresh(used), "^a new renderer has no native surface renderer\n");
}

}  // namespace
}  // namespace quarl::render::prewarm
