// Reads arbitrary bytes as a desktop backdrop. A picture that decodes holds exactly its pixels and
// stays whole through the cover crop, the resampling and the flattening; a refusal names the
// path. Sides are capped low so a header cannot make the run allocate gigabytes.
#include <cstdint>
#include <cstdlib>

#include "headless/desktop/backdrop.h"

namespace backdrop = quarl::desktop::backdrop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = backdrop::decode("fuzz", {data, size}, 512);
  if (!image) {
    if (!image.error().starts_with("fuzz: ")) std::abort();
    return 0;
  }
  auto holds = [](const backdrop::Image& i, std::uint32_t w, std::uint32_t h) {
    return i.width == w && i.height == h && i.rgba.size() == std::size_t{w} * h * 4;
  };
  if (!holds(*image, image->width, image->height)) std::abort();
  const std::uint32_t w = 1 + data[0] % 40, h = 1 + data[size / 2] % 40;
  backdrop::Image cut = backdrop::cover_crop(*image, w, h);
  if (cut.width > image->width || cut.height > image->height) std::abort();
  backdrop::Image out = backdrop::resample(cut, w, h);
  backdrop::flatten(out);
  if (!holds(out, w, h)) std::abort();
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) {
    if (out.rgba[i] != 255) std::abort();
  }
  return 0;
}
