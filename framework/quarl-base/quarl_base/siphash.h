// SipHash, a keyed 64-bit hash, with its compression and finalization round counts chosen by the
// caller: 1-3 where speed matters more than margin (the clipboard's change tags, span ids), 2-4
// for the standard strength.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarl::siphash {

struct Rounds {
  int compression = 1;
  int finalization = 3;
};
inline constexpr Rounds kFast{1, 3};
inline constexpr Rounds kStandard{2, 4};

struct Key {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

std::uint64_t hash(Key key, std::string_view bytes, Rounds rounds);

// A key from the kernel's random source.
Key random_key();

}  // namespace quarl::siphash
