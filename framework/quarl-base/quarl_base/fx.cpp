#include "quarl_base/fx.h"

namespace quarl {

void Fx::write_bytes(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    write(word);
    p += 8;
    n -= 8;
  }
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
