#include "gpu/checks.h"

#include <algorithm>

#include "quarl_base/fatal.h"

namespace quarl::gpu {

void check_buffer_range(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  if (offset > size || length > size - offset) quarl::fatal("a copy past the end of a buffer");
}

std::uint64_t copy_length(std::uint64_t buffer_size, std::uint64_t offset,
                          std::optional<std::uint64_t> size) {
  check_buffer_range(buffer_size, offset, 0);
  const std::uint64_t length = size ? *size : buffer_size - offset;
  check_buffer_range(buffer_size, offset, length);
  return length;
}

Extent3d mip_size(const Texture& texture, std::uint32_t mip_level) {
  const Extent3d size = texture.size();
  Extent3d out;
  out.width = std::max(size.width >> mip_level, 1u);
  out.height = std::max(size.height >> mip_level, 1u);
  out.depth_or_array_layers = texture.dimension() == TextureDimension::d3
                                  ? std::max(size.depth_or_array_layers >> mip_level, 1u)
                                  : size.depth_or_array_layers;
  if (texture.dimension() == TextureDimension::d1) out.height = 1;
  return out;
}

void check_texture_region(const Texture& texture, std::uint32_t mip_level, Origin3d origin,
                          Extent3d extent) {
  if (format_info(texture.format()).block_bytes == 0) quarl::fatal("a copyable color format");
  if (mip_level >= texture.mip_level_count()) quarl::fatal("a copy outside a texture");
  const Extent3d level = mip_size(texture, mip_level);
  auto inside = [](std::uint32_t at, std::uint32_t length, std::uint32_t limit) {
    return at <= limit && length <= limit - at;
  };
  if (!inside(origin.x, extent.width, level.width) ||
      !inside(origin.y, extent.height, level.height) ||
      !inside(origin.z, extent.depth_or_array_layers, level.depth_or_array_layers)) {
    quarl::fatal("a copy outside a texture");
  }
}

}  // namespace quarl::gpu

namespace quarl::gpu {

bool check_texture_write(std::size_t data_size, const TexelCopyBufferLayout& layout,
                         const TexelCopyTextureInfo& destination, Extent3d extent) {
  if (data_size < layout.offset) quarl::fatal("a texture write past the end of its data");
  if (data_size == layout.offset || extent.empty()) return false;
  check_texture_region(*destination.texture, destination.mip_level, destination.origin, extent);
  const CopyShape shape = copy_shape(destination.texture->format(), layout, extent);
  if (shape.span > data_size - layout.offset) {
    quarl::fatal("a texture write past the end of its data");
  }
  return true;
}

}  // namespace quarl::gpu
