// SVG documents of any content become pixels or an error text, never a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/svg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the requested size, small enough to keep runs fast.
  const std::uint32_t px = size > 0 ? data[0] % 97 : 0;
  const auto doc = size > 0 ? std::span(data + 1, size - 1) : std::span<const std::uint8_t>();
  auto result = quarl::image::svg_rgba(doc, px);
  if (result && result->bytes.size() != std::size_t{result->width} * result->height * 4)
    __builtin_trap();
  return 0;
}
