// Reads arbitrary bytes as a device screenshot. A picture that decodes must hold exactly its
// pixels, survive a crop and a downscale with the same invariant, and encode to a PNG that decodes
// to the same pixels; a failure must carry one of the two fixed prefixes.
#include <cstdint>
#include <cstdlib>

#include "screen_image.h"

using oculet_mcp::screen::Image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = Image::decode({data, size});
  if (!image) {
    const std::string& e = image.error();
    if (!e.starts_with("the screenshot isn't a PNG: ") &&
        !e.starts_with("can't read the screenshot: ")) {
      std::abort();
    }
    return 0;
  }
  auto holds = [](const Image& i) {
    return i.pixels.size() == std::size_t{i.width} * i.height * 4 && i.width > 0 && i.height > 0;
  };
  if (!holds(*image)) std::abort();
  // Large pictures are decoded only: the rest would slow the run without finding more.
  if (image->pixels.size() > (1u << 20)) return 0;
  if (auto cut = image->crop(1.5, 0.25, image->width / 2.0, image->height); cut && !holds(*cut)) {
    std::abort();
  }
  if (!holds(image->downscale(2.5))) std::abort();
  auto png = image->encode();
  if (!png) std::abort();
  auto back = Image::decode(*png);
  if (!back || back->pixels != image->pixels) std::abort();
  return 0;
}
