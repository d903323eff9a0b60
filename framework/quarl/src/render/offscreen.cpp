#include "render/offscreen.h"

namespace quarl::render {

// Sized by the format's texel: rows of 4-byte texels alone would leave wider formats' copies
// short.
std::uint32_t padded_row(std::uint32_t width, gpu::TextureFormat format) {
  const std::uint64_t row = std::uint64_t{width} * gpu::format_info(format).block_bytes;
  return static_cast<std::uint32_t>((row + 255) / 256 * 256);
}

Offscreen Offscreen::with_format(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                 gpu::TextureFormat format) {
  Offscreen out;
  out.width = width;
  out.height = height;
  out.bytes_per_row = padded_row(width, format);
  out.texture = device.create_texture(
      {.label = "offscreen",
       .size = {width, height, 1},
       .format = format,
       .usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src});
  out.view = out.texture->create_view({});
  out.readback =
      device.create_buffer({.label = "readback",
                            .size = std::uint64_t{out.bytes_per_row} * height,
                            .usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
  return out;
}

void Offscreen::copy_to(gpu::CommandEncoder& encoder,
                        const std::shared_ptr<gpu::Buffer>& destination) const {
  encoder.copy_texture_to_buffer({texture}, {destination, {0, bytes_per_row, height}},
                                 {width, height, 1});
}

}  // namespace quarl::render
