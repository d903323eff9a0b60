/*
 * Compares sha1::digest, as hexadecimal text, with fixed digests and with libcrypto's SHA1 over
 * generated data.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

#include "common/sha1.h"

namespace {

// A view without a copy: the string must outlive it.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// FIPS 180 examples, then lengths around the padding boundaries checked against libcrypto.
TEST(Sha1, KnownDigestsAndLibcrypto) {
  EXPECT_EQ(hex(oculet::sha1::digest(bytesOf("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(oculet::sha1::digest(bytesOf(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex(oculet::sha1::digest(
                bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // Padding takes at least nine bytes, a marker and an eight-byte length, so 55 bytes still fit
  // one 64-byte block and 56 need a second; 119 and 120 repeat this a block later.
  for (std::size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> data(n);
    // Seeded with the length, so a failing case brings the same bytes on every run.
    std::mt19937 random(static_cast<unsigned>(n));
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    std::uint8_t expected[SHA_DIGEST_LENGTH];
    SHA1(data.data(), data.size(), expected);
    EXPECT_EQ(hex(oculet::sha1::digest(data)), hex(expected));
  }
}

}  // namespace
