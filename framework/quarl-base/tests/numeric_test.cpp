/*
 * Pins down the float-to-integer saturation and the three ways of rounding halves, using tables
 * whose rows give one input and the result expected from each variant. Inputs cluster where a
 * plain cast or adding 0.5 would go wrong: NaN, infinities, the ends of the integer ranges and
 * values next to a half.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "quarl_base/numeric.h"

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Numeric, SaturatesEveryFloatIntoTheRange) {
  using quarl::saturate;
  struct Case {
    float value;
    std::uint32_t u32;
    std::int32_t i32;
    std::uint8_t u8;
  };
  for (const Case& c : {
           // Fractions are cut toward zero (-2.9 gives -2 signed, 0 unsigned), NaN gives 0, and
           // anything outside the range gives its nearer end, as 256 does for 8 bits.
           Case{0, 0, 0, 0},
           Case{-0.0f, 0, 0, 0},
           Case{2.9f, 2, 2, 2},
           Case{-2.9f, 0, -2, 0},
           Case{kNan, 0, 0, 0},
           Case{-kNan, 0, 0, 0},
           Case{kInf, 4294967295u, 2147483647, 255},
           Case{-kInf, 0, -2147483647 - 1, 0},
           Case{255.99f, 255, 255, 255},
           Case{256, 256, 256, 255},
           Case{2147483520.0f, 2147483520u, 2147483520, 255},  // the last float below 2^31
           Case{2147483648.0f, 2147483648u, 2147483647, 255},
           Case{-2147483648.0f, 0, -2147483647 - 1, 0},
           Case{4294967040.0f, 4294967040u, 2147483647, 255},  // the last float below 2^32
           Case{4294967296.0f, 4294967295u, 2147483647, 255},
       }) {
    EXPECT_EQ(saturate<std::uint32_t>(c.value), c.u32) << c.value;
    EXPECT_EQ(saturate<std::int32_t>(c.value), c.i32) << c.value;
    EXPECT_EQ(saturate<std::uint8_t>(c.value), c.u8) << c.value;
  }
  EXPECT_EQ(saturate<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturate<std::int64_t>(-1e30), std::numeric_limits<std::int64_t>::min());
  // 2^53 + 1 has no double, so the literal itself is already 2^53 before the call.
  EXPECT_EQ(saturate<std::int64_t>(9007199254740993.0), 9007199254740992);
  static_assert(saturate<std::uint16_t>(70000.0f) == 65535);
}

TEST(Numeric, RoundsHalvesThreeWays) {
  struct Case {
    // The columns differ only on ties: -2.5 goes to -3 away from zero, to -2 upward and to -2 as
    // the even neighbour.
    float value, away, up, even;
  };
  for (const Case& c : {
           // At 8388609, which is 2^23 + 1, floats are 1 apart, so adding 0.5 would land on a tie
           // and round to 8388610.
           Case{0.5f, 1, 1, 0},
           Case{-0.5f, -1, 0, -0.0f},
           Case{1.5f, 2, 2, 2},
           Case{2.5f, 3, 3, 2},
           Case{-2.5f, -3, -2, -2},
           Case{-3.5f, -4, -3, -4},
           Case{0.49999997f, 0, 0, 0},  // the sum with 0.5 rounds to 1 in float
           Case{-0.49999997f, -0.0f, -0.0f, -0.0f},
           Case{2.4f, 2, 2, 2},
           Case{-2.6f, -3, -3, -3},
           Case{8388609.0f, 8388609.0f, 8388609.0f, 8388609.0f},  // odd and whole
           Case{kInf, kInf, kInf, kInf},
           Case{-kInf, -kInf, -kInf, -kInf},
       }) {
    // Zeros of either sign compare equal here, so the sign of a zero result is not checked.
    EXPECT_EQ(quarl::round_half_away(c.value), c.away) << c.value;
    EXPECT_EQ(quarl::round_half_up(c.value), c.up) << c.value;
    EXPECT_EQ(quarl::round_half_even(c.value), c.even) << c.value;
  }
  // NaN equals nothing, itself included, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(quarl::round_half_away(kNan)));
  EXPECT_TRUE(std::isnan(quarl::round_half_up(kNan)));
  EXPECT_TRUE(std::isnan(quarl::round_half_even(kNan)));
  EXPECT_EQ(quarl::round_half_up(0.5), 1.0);
  EXPECT_EQ(quarl::round_half_even(-1.5), -2.0);
}

}  // namespace
