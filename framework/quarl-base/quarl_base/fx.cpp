#include "quarl_base/fx.h"

namespace quarl {

void Fx::write_bytes(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Each word read byte by byte, which optimisers fold into one load, and stepped in place: an
  // unoptimised build (the sanitised one) then calls nothing per word of texts of megabytes.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  std::uint64_t state = state_;
  for (; n >= 8; u += 8, p += 8, n -= 8) {
    const std::uint64_t word = std::uint64_t{u[0]} | std::uint64_t{u[1]} << 8 |
                               std::uint64_t{u[2]} << 16 | std::uint64_t{u[3]} << 24 |
                               std::uint64_t{u[4]} << 32 | std::uint64_t{u[5]} << 40 |
                               std::uint64_t{u[6]} << 48 | std::uint64_t{u[7]} << 56;
    state = (((state << 5) | (state >> 59)) ^ word) * kSeed;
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
