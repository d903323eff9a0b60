// Reads arbitrary bytes as JSON; whatever reads must write back to text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = oculet::json::parse(text);
  if (!value) return 0;
  std::string written = oculet::json::dump(*value);
  auto again = oculet::json::parse(written);
  if (!again || oculet::json::dump(*again) != written) std::abort();
  return 0;
}
