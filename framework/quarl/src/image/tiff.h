// TIFF images, as the clipboard and drops carry them, to PNG, and PNG to TIFF for the clipboard's
// readers that take only TIFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quarl::image {

// The largest PNG taken in, and the most pixels an image may declare.
inline constexpr std::size_t MAX_IMAGE_BYTES = 33'554'432;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 67'108'864;
inline constexpr std::size_t MAX_TIFF_BYTES = 268'435'456;

// The width and height a TIFF's first directory claims, read from its header without decoding;
// none when either is missing, zero, or their product passes MAX_IMAGE_PIXELS.
std::optional<std::pair<std::uint32_t, std::uint32_t>> tiff_claimed_size(
    std::span<const std::uint8_t> tiff);
// The TIFF decoded and written as PNG, when its header passes the check above first and the PNG
// stays within MAX_IMAGE_BYTES.
std::optional<std::vector<std::uint8_t>> tiff_to_png(std::span<const std::uint8_t> tiff);
// The PNG as a deflated RGBA TIFF with straight alpha; none when it does not decode or declares
// more than MAX_IMAGE_PIXELS.
std::optional<std::vector<std::uint8_t>> png_to_tiff(std::span<const std::uint8_t> png);

}  // namespace quarl::image
