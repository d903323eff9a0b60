// Texture formats and what copies need to know of them.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarl::gpu {

enum class TextureFormat : std::uint8_t {
  R8Unorm,
  R8Snorm,
  R8Uint,
  R8Sint,
  R16Uint,
  R16Sint,
  R16Unorm,
  R16Float,
  Rg8Unorm,
  Rg8Snorm,
  Rg8Uint,
  R32Uint,
  R32Sint,
  R32Float,
  Rg16Uint,
  Rg16Unorm,
  Rg16Float,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Rgba8Snorm,
  Rgba8Uint,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  Rg11b10Ufloat,
  Rg32Uint,
  Rg32Float,
  Rgba16Uint,
  Rgba16Unorm,
  Rgba16Float,
  Rgba32Uint,
  Rgba32Float,
  Depth16Unorm,
  Depth32Float,
  // Formats the Vulkan backend refuses.
  R16Snorm,
  Rg8Sint,
  Rg16Sint,
  Rg16Snorm,
  Rgba8Sint,
  Rgb9e5Ufloat,
  Rgb10a2Uint,
  R64Uint,
  Rg32Sint,
  Rgba16Sint,
  Rgba16Snorm,
  Rgba32Sint,
  Stencil8,
  Depth24Plus,
  Depth24PlusStencil8,
};

inline constexpr int kTextureFormatCount = static_cast<int>(TextureFormat::Depth24PlusStencil8) + 1;

// How a format's texels read in a shader.
enum class SampleKind : std::uint8_t { float_, uint, sint, depth };

struct FormatInfo {
  std::string_view name;
  // Bytes of one texel in a buffer copy; 0 when the format has no copyable block.
  std::uint32_t block_bytes;
  SampleKind kind;
  // In the table the Vulkan backend serves.
  bool served;
};

const FormatInfo& format_info(TextureFormat format);
inline std::string_view format_name(TextureFormat format) { return format_info(format).name; }
inline bool is_depth(TextureFormat format) { return format_info(format).kind == SampleKind::depth; }

}  // namespace quarl::gpu
