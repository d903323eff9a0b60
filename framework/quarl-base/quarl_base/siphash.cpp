/*
 * Seeds four 64-bit words from the key, mixes the input in one little-endian 8-byte word at a
 * time, and folds the four words into one result. `hash` keeps its state on the stack, so calls
 * share nothing; `random_key` draws both halves of a key from getrandom.
 */
#include "quarl_base/siphash.h"

#include <sys/random.h>

#include <cstddef>

namespace quarl::siphash {

namespace {

// `b` must lie between 1 and 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

std::uint64_t little_endian64(const char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i)
    m |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
  return m;
}

std::uint64_t random_word() {
  std::uint64_t word = 0;
  for (std::size_t got = 0; got < sizeof word;) {
    // May deliver fewer bytes than asked, or -1 when interrupted by a signal; only a positive
    // count advances `got`.
    const ssize_t n = ::getrandom(reinterpret_cast<char*>(&word) + got, sizeof word - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return word;
}

}  // namespace

std::uint64_t hash(Key key, std::string_view bytes, Rounds rounds) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
             key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  const auto absorb = [&](std::uint64_t m) {
    s.v3 ^= m;
    s.rounds(rounds.compression);
    s.v0 ^= m;
  };
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) absorb(little_endian64(bytes.data() + i, 8));
  // Absorbed even when no tail is left. The tail is at most 7 bytes, so it never reaches the top
  // byte, which takes the length modulo 256: for 10 bytes, two tail bytes and 10 << 56.
  absorb(little_endian64(bytes.data() + whole, bytes.size() - whole) |
         (std::uint64_t(bytes.size() & 0xff) << 56));
  s.v2 ^= 0xff;
  s.rounds(rounds.finalization);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

Key random_key() { return {random_word(), random_word()}; }

}  // namespace quarl::siphash
