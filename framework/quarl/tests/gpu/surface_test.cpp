#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "gpu/recording.h"
#include "gpu/vulkan/vulkan.h"
#include "quarl_test/gpu/fixture.h"

namespace quarl::gpu {
namespace {

using quarl_test::gpu::device;
using quarl_test::gpu::instance;

TEST(GpuVulkanSurface, SwapchainOnAnXvfbWindow) {
  quarl_test::gpu::Xvfb x;
  ASSERT_TRUE(x.connection());
  const std::uint32_t window = x.window(64, 48);
  auto surface = instance()->create_surface({SurfaceTarget::Kind::xcb, x.connection(), window});
  // An X11 window without a compositor composites opaque or as the window's visual says.
  std::string error;
  auto adapter = instance()->request_adapter({}, &error);
  ASSERT_TRUE(adapter) << error;
  EXPECT_EQ(adapter->surface_capabilities(*surface).alpha_modes,
            (std::vector{AlphaMode::opaque, AlphaMode::inherit}));
  SurfaceConfiguration config{.usage = texture_usage::render_attachment | texture_usage::copy_dst,
                              .format = TextureFormat::Bgra8Unorm,
                              .width = 64,
                              .height = 48,
                              .desired_maximum_frame_latency = 2};
  surface->configure(device(), config);
  EXPECT_EQ(vulkan::testing::surface_requested(*surface), 3u);
  config.desired_maximum_frame_latency = 1;
  surface->configure(device(), config);
  EXPECT_EQ(vulkan::testing::surface_requested(*surface), 2u);
  // Raised to the surface's minimum.
  EXPECT_GE(vulkan::testing::surface_images(*surface), 2u);

  auto queue = device()->queue();
  auto pixels = device()->create_buffer({.size = 64 * 48 * 4});
  for (int frame = 0; frame < 3; ++frame) {
    SurfaceTexture current = surface->get_current_texture();
    ASSERT_EQ(current.status, SurfaceStatus::good);
    ASSERT_TRUE(current.texture);
    EXPECT_EQ(current.texture->format(), TextureFormat::Bgra8Unorm);
    auto encoder = device()->create_command_encoder();
    encoder->copy_buffer_to_texture({pixels, {}}, {current.texture}, {64, 48, 1});
    queue->submit({encoder->finish()});
    queue->present(std::move(current));
  }

  // A frame dropped unpresented leaves its image for the next acquire.
  std::uint64_t image;
  {
    SurfaceTexture dropped = surface->get_current_texture();
    ASSERT_EQ(dropped.status, SurfaceStatus::good);
    image = vulkan::testing::image_handle(*dropped.texture);
  }
  SurfaceTexture again = surface->get_current_texture();
  ASSERT_EQ(again.status, SurfaceStatus::good);
  EXPECT_EQ(vulkan::testing::image_handle(*again.texture), image);
  queue->present(std::move(again));

  x.set_mapped(window, false);
  SurfaceTexture hidden = surface->get_current_texture();
  EXPECT_EQ(hidden.status, SurfaceStatus::occluded);
  EXPECT_FALSE(hidden.texture);
  device()->poll({.wait = true});
}

TEST(GpuVulkanSurface, TheThirdFramesPaceWaitsForTheFirst) {
  auto& d = *device();
  d.poll({.wait = true});
  // Frames presented earlier are done: pacing lets them go at once, down to one.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(vulkan::testing::pace(d), 0u);
  vulkan::testing::hold(d);
  vulkan::testing::frame(d);
  vulkan::testing::frame(d);
  // At most one finished frame goes first; then the oldest held frame is waited for.
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t waited = vulkan::testing::pace(d);
  if (waited == 0) waited = vulkan::testing::pace(d);
  EXPECT_EQ(waited, 1000u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  vulkan::testing::release(d);
  EXPECT_EQ(vulkan::testing::pace(d), 0u);
  d.poll({.wait = true});
}

// What the window host sets on a surface's layer stays on that surface's one layer; a surface of
// another backend has none.
TEST(GpuVulkanSurface, OneLayerPerSurface) {
  quarl_test::gpu::Xvfb x;
  ASSERT_TRUE(x.connection());
  auto surface =
      instance()->create_surface({SurfaceTarget::Kind::xcb, x.connection(), x.window(16, 16)});
  const std::shared_ptr<Layer> layer = vulkan::layer_of(*surface);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->gravity, Layer::Gravity::resize);
  EXPECT_FALSE(layer->presents_with_transaction);
  struct Shown final : LayerDelegate {
    bool window_visible() const override { return true; }
  };
  layer->gravity = Layer::Gravity::top_left;
  layer->colour_space = Layer::ColourSpace::srgb;
  layer->presents_with_transaction = true;
  layer->delegate = std::make_shared<Shown>();
  const std::shared_ptr<Layer> again = vulkan::layer_of(*surface);
  EXPECT_EQ(again, layer);
  EXPECT_TRUE(again->presents_with_transaction);
  EXPECT_TRUE(again->delegate->window_visible());
  EXPECT_FALSE(vulkan::layer_of(*recording::make_instance()->create_surface({})));
}

TEST(GpuVulkanSurfaceDeathTest, OtherTargetsAreRefused) {
  EXPECT_DEATH(instance()->create_surface({SurfaceTarget::Kind::wayland}),
               "^QUARL_GPU_BACKEND=vulkan needs an X11 window");
}

}  // namespace
}  // namespace quarl::gpu

namespace quarl::gpu {
namespace {

// A pass that draws into a surface texture holds its submission back until the present.
TEST(GpuVulkanSurface, DrawingIntoASurfaceTextureLeavesWithThePresent) {
  quarl_test::gpu::Xvfb x;
  const std::uint32_t window = x.window(32, 32);
  auto surface = instance()->create_surface({SurfaceTarget::Kind::xcb, x.connection(), window});
  surface->configure(device(), {.format = TextureFormat::Bgra8Unorm, .width = 32, .height = 32});
  Device& d = *device();
  for (int frame = 0; frame < 2; ++frame) {
    SurfaceTexture current = surface->get_current_texture();
    ASSERT_EQ(current.status, SurfaceStatus::good);
    auto encoder = d.create_command_encoder();
    {
      RenderPassDescriptor pass;
      pass.color_attachments.push_back(RenderPassColorAttachment{
          .view = current.texture->create_view({}), .clear_value = {0, 1, 0, 1}});
      encoder->begin_render_pass(pass);
    }
    const std::uint64_t index = d.queue()->submit({encoder->finish()});
    EXPECT_EQ(vulkan::testing::last(d), index);
    EXPECT_LT(vulkan::testing::reached(d), index);
    d.queue()->present(std::move(current));
    // The present numbers a submission of its own after the drawing.
    EXPECT_EQ(d.poll({.wait = true, .index = index}).status, PollStatus::wait_succeeded);
  }
}

}  // namespace
}  // namespace quarl::gpu
