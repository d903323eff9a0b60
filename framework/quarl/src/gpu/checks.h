// Range checks both backends make before a copy touches memory, and the device limits an object
// is checked against before it is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gpu/gpu.h"

namespace quarl::gpu {

// [offset, offset + length) must lie inside a buffer of `size` bytes: "a copy past the end of a
// buffer" otherwise.
void check_buffer_range(std::uint64_t size, std::uint64_t offset, std::uint64_t length);

// The length a copy or clear from `offset` covers: `size`, or to the end of the buffer; checked
// against the buffer.
std::uint64_t copy_length(std::uint64_t buffer_size, std::uint64_t offset,
                          std::optional<std::uint64_t> size);

// The region must lie inside the mip level: "a copy outside a texture" otherwise. The format must
// have a copyable block: "a copyable color format" otherwise.
void check_texture_region(const Texture& texture, std::uint32_t mip_level, Origin3d origin,
                          Extent3d extent);

// The size of a mip level: width, height, and depth for 3D textures or the layer count.
Extent3d mip_size(const Texture& texture, std::uint32_t mip_level);

}  // namespace quarl::gpu

namespace quarl::gpu {

// Why a texture so described is beyond the device's `limits` (a side, or its layers), or nothing.
std::optional<std::string> texture_beyond(const TextureDescriptor& d, const Limits& limits);
// Why a buffer of `size` bytes is beyond them, or nothing.
std::optional<std::string> buffer_beyond(std::uint64_t size, const Limits& limits);
// Why a viewport of `width` x `height` pixels is beyond them, or nothing: its sides are those of
// the largest 2D texture it can draw into.
std::optional<std::string> viewport_beyond(float width, float height, const Limits& limits);

// A queue's texture write reads [layout offset, + the copy's span) of `data`: "a texture write
// past the end of its data" otherwise. False when there is nothing to write.
bool check_texture_write(std::size_t data_size, const TexelCopyBufferLayout& layout,
                         const TexelCopyTextureInfo& destination, Extent3d extent);

}  // namespace quarl::gpu
