// Arbitrary bytes to the UTF-8 checker, against the decoder that replaces invalid sequences: the
// bytes are valid exactly when replacing changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (oculet::text::valid_utf8(bytes) != (oculet::text::lossy(bytes) == bytes)) std::abort();
  return 0;
}
