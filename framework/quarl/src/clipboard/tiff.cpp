// The clipboard's TIFF images as its PNG images.
#include "clipboard/clipboard.h"

namespace quarl::clipboard {

std::optional<content::ClipboardImage> tiff_to_png(std::span<const std::uint8_t> tiff) {
  const std::optional<std::vector<std::uint8_t>> png = image::tiff_to_png(tiff);
  if (!png) return std::nullopt;
  return content::ClipboardImage::from_png(*png);
}

}  // namespace quarl::clipboard
