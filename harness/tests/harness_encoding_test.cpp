/*
 * Checks the base64 encoder against published vectors and the SHA-1 code against known digests and
 * libcrypto. Both take byte spans, which bytesOf makes from text, and hex turns digests into
 * comparable strings.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "core/base64.h"
#include "core/random.h"
#include "core/sha1.h"

namespace {

// The span only borrows the string's bytes. A temporary argument lasts until the end of the full
// expression, so use the result within it.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // High half first: 0xA9 becomes "a9".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// RFC 4648, section 10.
TEST(HarnessBase64, RfcVectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(Oculet::base64(bytesOf(plain)), encoded);
  // These 24 bits split into the six-bit values 62, 63, 62, 63, the two symbols that the text
  // vectors never reach.
  const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(Oculet::base64(high), "+/+/");
}

// FIPS 180 examples, then lengths around the padding boundaries checked against libcrypto.
TEST(HarnessSha1, KnownDigestsAndLibcrypto) {
  EXPECT_EQ(hex(Oculet::sha1(bytesOf("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(Oculet::sha1(bytesOf(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex(Oculet::sha1(bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // Padding takes at least nine bytes, one marker and an eight-byte length, so 55 bytes still fit
  // a 64-byte block while 56 need a second. 119 and 120 are the same edge one block later.
  for (std::size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> data(n);
    Oculet::secureRandom(data);
    std::uint8_t expected[SHA_DIGEST_LENGTH];
    SHA1(data.data(), data.size(), expected);
    EXPECT_EQ(hex(Oculet::sha1(data)), hex(expected));
  }
}

}  // namespace
