/*
 * Creates an offscreen colour texture together with a readback buffer whose rows are padded for
 * texture-to-buffer copies. The size is checked against the device's limits first, using the same
 * descriptor and row length that creation then uses, so check and creation can't disagree. One
 * entry returns the reason for a refusal and the other stops the program with it. Copying out
 * relies on the row length stored at creation.
 */
#include "render/offscreen.h"

#include <fmt/format.h>

#include <utility>

#include "gpu/checks.h"
#include "quarl_base/fatal.h"

namespace quarl::render {

namespace {

gpu::TextureDescriptor target_descriptor(std::uint32_t width, std::uint32_t height,
                                         gpu::TextureFormat format) {
  return {.label = "offscreen",
          .size = {width, height, 1},
          .format = format,
          .usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src};
}

}  // namespace

// Sized by the format's texel: rows of 4-byte texels alone would leave wider formats' copies
// short.
std::uint32_t padded_row(std::uint32_t width, gpu::TextureFormat format) {
  // The product is taken in 64 bits before rounding up to a multiple of 256. For a width of 100,
  // 4-byte texels give 400 bytes and a row of 512, while 8-byte texels give 800 and a row of 1024.
  const std::uint64_t row = std::uint64_t{width} * gpu::format_info(format).block_bytes;
  return static_cast<std::uint32_t>((row + 255) / 256 * 256);
}

std::optional<std::string> Offscreen::beyond_limits(const gpu::Device& device, std::uint32_t width,
                                                    std::uint32_t height,
                                                    gpu::TextureFormat format) {
  const gpu::Limits& limits = device.limits();
  // The texture is tested first, so its reason is the one reported when the buffer is too large as
  // well.
  if (auto beyond = gpu::texture_beyond(target_descriptor(width, height, format), limits))
    return beyond;
  return gpu::buffer_beyond(std::uint64_t{padded_row(width, format)} * height, limits);
}

std::expected<Offscreen, std::string> Offscreen::make(gpu::Device& device, std::uint32_t width,
                                                      std::uint32_t height,
                                                      gpu::TextureFormat format) {
  if (auto beyond = beyond_limits(device, width, height, format))
    return std::unexpected(fmt::format("an offscreen target of {}x{}: {}", width, height, *beyond));
  Offscreen out;
  out.width = width;
  out.height = height;
  out.bytes_per_row = padded_row(width, format);
  out.texture = device.create_texture(target_descriptor(width, height, format));
  out.view = out.texture->create_view({});
  out.readback =
      device.create_buffer({.label = "readback",
                            .size = std::uint64_t{out.bytes_per_row} * height,
                            .usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
  return out;
}

Offscreen Offscreen::with_format(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                 gpu::TextureFormat format) {
  auto made = make(device, width, height, format);
  if (!made) quarl::fatal(made.error());
  return std::move(*made);
}

// `destination` needs copy_dst usage and room for bytes_per_row * height bytes. This only records
// the copy; the bytes arrive once the encoder's commands have been submitted and run.
void Offscreen::copy_to(gpu::CommandEncoder& encoder,
                        const std::shared_ptr<gpu::Buffer>& destination) const {
  encoder.copy_texture_to_buffer({texture}, {destination, {0, bytes_per_row, height}},
                                 {width, height, 1});
}

}  // namespace quarl::render
