// A texture to draw frames into instead of a window surface, with a buffer laid out for reading
// it back.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "gpu/gpu.h"

namespace quarl::render {

struct Offscreen {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::Buffer> readback;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_row = 0;

  // Why a target of this size is beyond the device's limits (its texture, or the buffer it is
  // read back through), or nothing.
  static std::optional<std::string> beyond_limits(const gpu::Device& device, std::uint32_t width,
                                                  std::uint32_t height, gpu::TextureFormat format);
  // The target, or why it is beyond the device, before any GPU object is made.
  static std::expected<Offscreen, std::string> make(gpu::Device& device, std::uint32_t width,
                                                    std::uint32_t height,
                                                    gpu::TextureFormat format);
  // The target for a size already checked: one beyond the device stops the program.
  static Offscreen with_format(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                               gpu::TextureFormat format);
  // Records a copy of the whole texture into `destination` (laid out like `readback`).
  void copy_to(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Buffer>& destination) const;
};

// A row of `width` texels of `format` padded to the 256-byte row alignment of texture-to-buffer
// copies.
std::uint32_t padded_row(std::uint32_t width, gpu::TextureFormat format);

}  // namespace quarl::render
