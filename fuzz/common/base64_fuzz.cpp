// Arbitrary text to the base64 decoder: it must not fail on the alphabet, and what it gives must
// encode to the text's own characters up to the padding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace base64 = oculet::base64;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = base64::decode(text);
  // Whatever comes out survives a round trip through the encoder.
  if (decoded) {
    auto again = base64::decode(base64::encode(*decoded));
    if (!again || *again != *decoded) std::abort();
  }
  // A canonical text is the encoding of what it decodes to.
  if (auto size = base64::canonical_size(text)) {
    if (!decoded || decoded->size() != *size || base64::encode(*decoded) != text) std::abort();
  }
  // The bytes themselves, encoded, decode back to the bytes.
  auto back = base64::decode(base64::encode(text));
  if (!back || std::string(back->begin(), back->end()) != text) std::abort();
  return 0;
}
