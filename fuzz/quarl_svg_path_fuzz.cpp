// Path data of any content gives commands, never a crash, and no more than a few per input byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/svg_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto path = quarl::text::svg_path::parse(text);
  // An arc, the most a command can make, is at least a dozen bytes and at most four curves.
  if (path.size() > 4 * size + 1) __builtin_trap();
  return 0;
}
