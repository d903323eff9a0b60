/*
 * Checks BLAKE3 against fixed digests for the shortest inputs and against the `b3sum` helper for
 * longer ones, then requires the incremental interface to agree with the one-shot call.
 */
#include "quarl_base/blake3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarl_test/b3sum.h"

namespace quarl {
namespace {

// The published test vectors' input: byte i is i mod 251.
std::vector<std::byte> input(std::size_t length) {
  std::vector<std::byte> out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = std::byte(i % 251);
  return out;
}

TEST(Blake3, PublishedVectorsAndB3sum) {
  EXPECT_EQ(hex(blake3({})), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(hex(blake3(input(1))),
            "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213");
  // Many of these lengths sit on or beside the 64-byte block and 1024-byte chunk boundaries.
  for (std::size_t length : {63, 64, 65, 1024, 1025, 2048, 3073, 4097, 8193, 31744, 102400}) {
    const auto bytes = input(length);
    const std::string digest = hex(blake3(bytes));
    EXPECT_EQ(digest, quarl_test::b3sum(bytes)) << length;
    // Fed in uneven pieces, the same digest.
    Blake3 pieces;
    // Steps run 1, 4, 13, 40, 121, 364, 62 and so on; the final + 1 keeps them above zero, so the
    // loop always advances.
    for (std::size_t at = 0, step = 1; at < length; at += step, step = step * 3 % 1031 + 1) {
      pieces.update(std::span(bytes).subspan(at, std::min(step, length - at)));
    }
    EXPECT_EQ(hex(pieces.finish()), digest) << length;
  }
}

}  // namespace
}  // namespace quarl
