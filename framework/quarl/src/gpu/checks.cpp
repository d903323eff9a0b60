/*
 * Stops the program through quarl::fatal when a copy or write would leave its buffer or texture,
 * and words a refusal when an object would exceed the device limits. The copy checks build on one
 * another: check_texture_write goes through check_texture_region, which measures the mip level
 * with mip_size, and copy_length goes through check_buffer_range. The limit checks return text
 * instead of stopping, so the caller decides what follows.
 */
#include "gpu/checks.h"

#include <fmt/format.h>

#include <algorithm>

#include "quarl_base/fatal.h"

namespace quarl::gpu {

void check_buffer_range(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  // The offset is tested first so that size - offset cannot wrap, and the length is compared with
  // what remains because offset + length could overflow. With size 100 and offset 90, a length of
  // 10 passes and 11 is fatal.
  if (offset > size || length > size - offset) quarl::fatal("a copy past the end of a buffer");
}

std::uint64_t copy_length(std::uint64_t buffer_size, std::uint64_t offset,
                          std::optional<std::uint64_t> size) {
  // A zero length tests the offset alone; without this, an offset past the end would wrap the
  // subtraction below into a huge length.
  check_buffer_range(buffer_size, offset, 0);
  const std::uint64_t length = size ? *size : buffer_size - offset;
  check_buffer_range(buffer_size, offset, length);
  return length;
}

Extent3d mip_size(const Texture& texture, std::uint32_t mip_level) {
  const Extent3d size = texture.size();
  Extent3d out;
  // Each level halves a side, rounding down but not below 1: 300 x 5 at level 3 is 37 x 1. The
  // level must be under 32, as a wider shift of a 32-bit value is undefined; check_texture_region
  // tests it before calling.
  out.width = std::max(size.width >> mip_level, 1u);
  out.height = std::max(size.height >> mip_level, 1u);
  // Depth shrinks with the level, but array layers do not: every mip level holds them all.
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
  // Compares with what remains, as check_buffer_range does, so no sum can overflow. A zero length
  // exactly at the limit passes.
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
  // This comes before the texture checks, so an empty write passes whatever its destination. Data
  // that ends exactly at the offset counts as empty too.
  if (data_size == layout.offset || extent.empty()) return false;
  check_texture_region(*destination.texture, destination.mip_level, destination.origin, extent);
  const CopyShape shape = copy_shape(destination.texture->format(), layout, extent);
  // data_size is above the offset by now, so the subtraction cannot wrap. The span ends at the
  // last texel, so the data need not include padding after its last row.
  if (shape.span > data_size - layout.offset) {
    quarl::fatal("a texture write past the end of its data");
  }
  return true;
}

}  // namespace quarl::gpu

namespace quarl::gpu {

std::optional<std::string> texture_beyond(const TextureDescriptor& d, const Limits& limits) {
  const Extent3d& s = d.size;
  switch (d.dimension) {
    case TextureDimension::d1:
      if (s.width > limits.max_texture_dimension_1d)
        return fmt::format("a 1D texture of {} texels is beyond the GPU's limit of {}", s.width,
                           limits.max_texture_dimension_1d);
      break;
    case TextureDimension::d2:
      // Sides are tested before layers, so a texture beyond both limits is reported for its sides.
      if (s.width > limits.max_texture_dimension_2d || s.height > limits.max_texture_dimension_2d)
        return fmt::format("a texture of {} x {} is beyond the GPU's limit of {} texels a side",
                           s.width, s.height, limits.max_texture_dimension_2d);
      if (s.depth_or_array_layers > limits.max_texture_array_layers)
        return fmt::format("a texture of {} layers is beyond the GPU's limit of {} layers",
                           s.depth_or_array_layers, limits.max_texture_array_layers);
      break;
    case TextureDimension::d3:
      // The third size is a depth here, so it is held to the limit for sides and not to the one
      // for layers.
      if (std::max({s.width, s.height, s.depth_or_array_layers}) > limits.max_texture_dimension_3d)
        return fmt::format(
            "a 3D texture of {} x {} x {} is beyond the GPU's limit of {} texels a side", s.width,
            s.height, s.depth_or_array_layers, limits.max_texture_dimension_3d);
      break;
  }
  return std::nullopt;
}

std::optional<std::string> buffer_beyond(std::uint64_t size, const Limits& limits) {
  if (size <= limits.max_buffer_size) return std::nullopt;
  return fmt::format("a buffer of {} bytes is beyond the GPU's limit of {} bytes", size,
                     limits.max_buffer_size);
}

std::optional<std::string> viewport_beyond(float width, float height, const Limits& limits) {
  // A float holds every integer up to 16777216 exactly, so a limit such as 16384 loses nothing in
  // the conversion.
  const auto side = static_cast<float>(limits.max_texture_dimension_2d);
  // Written so that a NaN side is beyond too.
  if (width <= side && height <= side) return std::nullopt;
  return fmt::format("a viewport of {} x {} is beyond the GPU's limit of {} pixels a side", width,
                     height, limits.max_texture_dimension_2d);
}

}  // namespace quarl::gpu
