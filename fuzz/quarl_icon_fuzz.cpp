// Icon bodies of any content give a mask of exactly px x px, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the size, small enough to keep runs fast.
  const std::uint32_t px = size > 0 ? data[0] % 65 : 0;
  const std::string_view body =
      size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : "";
  const quarl::text::icon::IconSource icon{"fuzz", body, 24};
  const auto mask = quarl::text::icon::icon_coverage(icon, px);
  if (mask.size() != std::size_t{px} * px) __builtin_trap();
  for (const char* name : {"rect", "circle", "ellipse", "line", "polyline", "polygon", "path"}) {
    const auto path = quarl::text::icon::element_path(name, body);
    if (path && path->size() > 64 * size + 256) __builtin_trap();
  }
  return 0;
}
