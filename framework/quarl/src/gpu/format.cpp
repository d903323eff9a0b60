/*
 * Keeps one constant row of facts per texture format and finds it by the enumerator's number.
 * format_name and is_depth read through the same lookup, and copy_shape and check_texture_region
 * take their texel sizes from it.
 */
#include "gpu/format.h"

#include <array>

namespace quarl::gpu {

namespace {

using K = SampleKind;

// Rows must keep the order of TextureFormat: R8Uint is 2 and reads the third row. The array's
// length follows the last enumerator, so a surplus row does not compile, but a forgotten one
// leaves an empty row at the end. A size of 0 makes check_texture_region refuse the format.
// Stencil8 is of kind depth, so is_depth holds for it too.
constexpr std::array<FormatInfo, kTextureFormatCount> kFormats{{
    {"R8Unorm", 1, K::float_, true},
    {"R8Snorm", 1, K::float_, true},
    {"R8Uint", 1, K::uint, true},
    {"R8Sint", 1, K::sint, true},
    {"R16Uint", 2, K::uint, true},
    {"R16Sint", 2, K::sint, true},
    {"R16Unorm", 2, K::float_, true},
    {"R16Float", 2, K::float_, true},
    {"Rg8Unorm", 2, K::float_, true},
    {"Rg8Snorm", 2, K::float_, true},
    {"Rg8Uint", 2, K::uint, true},
    {"R32Uint", 4, K::uint, true},
    {"R32Sint", 4, K::sint, true},
    {"R32Float", 4, K::float_, true},
    {"Rg16Uint", 4, K::uint, true},
    {"Rg16Unorm", 4, K::float_, true},
    {"Rg16Float", 4, K::float_, true},
    {"Rgba8Unorm", 4, K::float_, true},
    {"Rgba8UnormSrgb", 4, K::float_, true},
    {"Rgba8Snorm", 4, K::float_, true},
    {"Rgba8Uint", 4, K::uint, true},
    {"Bgra8Unorm", 4, K::float_, true},
    {"Bgra8UnormSrgb", 4, K::float_, true},
    {"Rgb10a2Unorm", 4, K::float_, true},
    {"Rg11b10Ufloat", 4, K::float_, true},
    {"Rg32Uint", 8, K::uint, true},
    {"Rg32Float", 8, K::float_, true},
    {"Rgba16Uint", 8, K::uint, true},
    {"Rgba16Unorm", 8, K::float_, true},
    {"Rgba16Float", 8, K::float_, true},
    {"Rgba32Uint", 16, K::uint, true},
    {"Rgba32Float", 16, K::float_, true},
    {"Depth16Unorm", 2, K::depth, true},
    {"Depth32Float", 4, K::depth, true},
    {"R16Snorm", 2, K::float_, false},
    {"Rg8Sint", 2, K::sint, false},
    {"Rg16Sint", 4, K::sint, false},
    {"Rg16Snorm", 4, K::float_, false},
    {"Rgba8Sint", 4, K::sint, false},
    {"Rgb9e5Ufloat", 4, K::float_, false},
    {"Rgb10a2Uint", 4, K::uint, false},
    {"R64Uint", 8, K::uint, false},
    {"Rg32Sint", 8, K::sint, false},
    {"Rgba16Sint", 8, K::sint, false},
    {"Rgba16Snorm", 8, K::float_, false},
    {"Rgba32Sint", 16, K::sint, false},
    {"Stencil8", 1, K::depth, false},
    {"Depth24Plus", 0, K::depth, false},
    {"Depth24PlusStencil8", 0, K::depth, false},
}};

}  // namespace

// The reference points into the constant table and stays valid. The format must be a declared
// enumerator, since its number is used directly as the index.
const FormatInfo& format_info(TextureFormat format) {
  return kFormats[static_cast<std::size_t>(format)];
}

}  // namespace quarl::gpu
