// Offscreen targets on lavapipe: rows padded by the format's texel size, cleared frames read
// back through copy_to.
#include "render/offscreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "quarl_test/gpu/fixture.h"

namespace quarl::render {
namespace {

using gpu::TextureFormat;
using quarl_test::gpu::device;

TEST(RenderOffscreen, RowsArePaddedTexelRows) {
  struct Case {
    std::uint32_t width;
    TextureFormat format;
    std::uint32_t row;
  };
  const Case cases[] = {
      {1, TextureFormat::Rgba8Unorm, 256},   {64, TextureFormat::Rgba8Unorm, 256},
      {65, TextureFormat::Rgba8Unorm, 512},  {64, TextureFormat::Bgra8Unorm, 256},
      {64, TextureFormat::Rgba16Float, 512}, {33, TextureFormat::Rgba32Float, 768},
      {256, TextureFormat::R8Unorm, 256},    {257, TextureFormat::R8Unorm, 512},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(padded_row(c.width, c.format), c.row) << c.width << " " << gpu::format_name(c.format);
  }
}

// A cleared frame comes back through copy_to with the clear colour in every texel, 4- and
// 8-byte texels alike.
TEST(RenderOffscreen, ClearedFrameReadsBack) {
  gpu::Device& d = *device();
  struct Case {
    std::uint32_t width, height;
    TextureFormat format;
    std::vector<std::uint8_t> texel;  // the clear colour (1, 0.5, 0, 1) as stored
  };
  const Case cases[] = {
      {65, 3, TextureFormat::Rgba8Unorm, {255, 128, 0, 255}},
      {1, 2, TextureFormat::Bgra8Unorm, {0, 128, 255, 255}},
      // Half floats 1.0 (0x3c00), 0.5 (0x3800), 0, 1.0, little-endian.
      {40, 2, TextureFormat::Rgba16Float, {0x00, 0x3c, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3c}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gpu::format_name(c.format));
    Offscreen target = Offscreen::with_format(d, c.width, c.height, c.format);
    EXPECT_EQ(target.readback->size(), std::uint64_t{target.bytes_per_row} * c.height);
    auto encoder = d.create_command_encoder();
    {
      gpu::RenderPassDescriptor pass;
      pass.color_attachments.push_back(
          gpu::RenderPassColorAttachment{.view = target.view, .clear_value = {1, 0.5, 0, 1}});
      encoder->begin_render_pass(pass);
    }
    target.copy_to(*encoder, target.readback);
    d.queue()->submit({encoder->finish()});
    bool mapped = false;
    target.readback->map_async(gpu::MapMode::read, 0, target.readback->size(),
                               [&] { mapped = true; });
    d.poll({.wait = true});
    ASSERT_TRUE(mapped);
    const std::size_t texel = c.texel.size();
    for (std::uint32_t y = 0; y < c.height; ++y) {
      auto row =
          target.readback->mapped_range(std::uint64_t{y} * target.bytes_per_row, c.width * texel);
      for (std::uint32_t x = 0; x < c.width; ++x) {
        ASSERT_EQ(std::memcmp(row.data() + x * texel, c.texel.data(), texel), 0) << x << "," << y;
      }
    }
    target.readback->unmap();
  }
}

// A target beyond the device is refused with its reason before any GPU object is made: a side
// past the largest texture, or a read-back buffer past the largest buffer.
TEST(RenderOffscreen, TargetsBeyondTheDeviceAreRefusedWithTheirReason) {
  gpu::Device& d = *device();
  const std::uint32_t side = d.limits().max_texture_dimension_2d;
  const std::uint64_t most = d.limits().max_buffer_size;
  // Rows of the widest texture, as many as the largest buffer holds, and one more.
  const auto rows = static_cast<std::uint32_t>(most / (std::uint64_t{side} * 4));
  const struct {
    std::uint32_t width, height;
    std::optional<std::string> error;
  } cases[] = {
      {side, 1, std::nullopt},
      {side + 1, 1,
       fmt::format("an offscreen target of {}x1: a texture of {} x 1 is beyond the GPU's limit "
                   "of {} texels a side",
                   side + 1, side + 1, side)},
      {1, side + 1,
       fmt::format("an offscreen target of 1x{}: a texture of 1 x {} is beyond the GPU's limit "
                   "of {} texels a side",
                   side + 1, side + 1, side)},
      {side, rows + 1,
       fmt::format("an offscreen target of {}x{}: a buffer of {} bytes is beyond the GPU's limit "
                   "of {} bytes",
                   side, rows + 1, std::uint64_t{side} * 4 * (rows + 1), most)},
  };
  for (const auto& c : cases) {
    auto made = Offscreen::make(d, c.width, c.height, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(made.has_value(), !c.error) << c.width << "x" << c.height;
    if (c.error && !made) EXPECT_EQ(made.error(), *c.error);
  }
}

}  // namespace
}  // namespace quarl::render
