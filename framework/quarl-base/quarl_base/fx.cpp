#include "quarl_base/fx.h"

#include <algorithm>

namespace quarl {

void Fx::write_bytes(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Words copied a block at a time and stepped in place: an unoptimised build (the sanitised
  // one) then makes no call per word of texts of megabytes.
  std::uint64_t state = state_;
  while (n >= 8) {
    std::uint64_t block[32];
    const std::size_t words = std::min<std::size_t>(n / 8, 32);
    std::memcpy(block, p, words * 8);
    for (std::size_t i = 0; i < words; ++i)
      state = (((state << 5) | (state >> 59)) ^ block[i]) * kSeed;
    p += words * 8;
    n -= words * 8;
  }
  state_ = state;
  if (n >= 4) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    write(word);
    p += 4;
    n -= 4;
  }
  if (n >= 2) {
    std::uint16_t word;
    std::memcpy(&word, p, 2);
    write(word);
    p += 2;
    n -= 2;
  }
  if (n >= 1) write(static_cast<std::uint8_t>(*p));
}

}  // namespace quarl
