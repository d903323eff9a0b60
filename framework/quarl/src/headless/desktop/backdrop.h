// The virtual desktop's backdrop image: read from a PNG or JPEG file (the kind told from its first
// bytes, its size from its header before any decoding), cut to the output's aspect ratio about
// its centre, resampled to the output's size and flattened over black.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::desktop::backdrop {

inline constexpr std::uint32_t kMostSide = 16384;

// Straight 8-bit RGBA rows, tightly packed.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The image in `bytes`, refused from its header when a side exceeds `most_side`; the error is the
// full text to show, naming `path`.
std::expected<Image, std::string> decode(std::string_view path, std::span<const std::uint8_t> bytes,
                                         std::uint32_t most_side = kMostSide);
// The image in the file at `path`, as it is; the error is the full text to show.
std::expected<Image, std::string> read(const std::string& path);
// The backdrop for a w x h output, from the file at `path`; the error is the full text to show.
std::expected<Image, std::string> load(const std::string& path, std::uint32_t w, std::uint32_t h);

// The centred crop of `image` with the aspect ratio of w x h.
Image cover_crop(const Image& image, std::uint32_t w, std::uint32_t h);
// `image` resampled to w x h by separable Catmull-Rom filtering, its support widened by the
// ratio when shrinking.
Image resample(const Image& image, std::uint32_t w, std::uint32_t h);
// Colour times alpha / 255 (integer division), alpha 255.
void flatten(Image& image);

}  // namespace quarl::desktop::backdrop
