/*
 * Checks colours as hex text, as OKLab lanes for animation, and the per-thread setting for
 * blending in sRGB. The hex tests parse a text and format the result again, so both directions are
 * compared as text. The lane tests first compare with values worked out in Python, then send
 * colours through the lanes and back. Lane slices that are too short must end the process with a
 * fixed message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "color/color.h"
#include "quarl_motion/value.h"
#include "quarl_test/oracle.h"
#include "theme/theme.h"

namespace {

using quarl::color::Color;

// Brings accepted text to the eight-digit lower-case form, so "#fff" and "#ffffffff" compare
// equal. Rejected text stays an empty optional.
std::optional<std::string> parsed(std::string_view text) {
  const auto c = quarl::color::hex(text);
  if (!c) return std::nullopt;
  return c->hex();
}

TEST(Color, HexParsing) {
  struct Case {
    std::string_view text;
    std::optional<std::string> formatted;
  };
  // Accepted lengths are 3, 6 and 8 digits, with alpha ff if it is left out, and short digits are
  // doubled: a0b becomes aa00bb. In the long forms a plus may open a pair, so "+f" reads as 0f. It
  // may not close one, as in "f+", nor stand for a digit in the short form.
  const Case cases[] = {
      {"#fff", "#ffffffff"},
      {"#FFF", "#ffffffff"},
      {"#ffffff", "#ffffffff"},
      {"#ffffffff", "#ffffffff"},
      {"#00000080", "#00000080"},
      {"#+f+f+f", "#0f0f0fff"},
      {"#1a2B3c", "#1a2b3cff"},
      {"#000", "#000000ff"},
      {"#a0b", "#aa00bbff"},
      {"fff", std::nullopt},
      {"#ffff", std::nullopt},
      {"#fffff", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#ffg", std::nullopt},
      {"#f+f", std::nullopt},
      {"#+ff", std::nullopt},
      {"#-fffff", std::nullopt},
      {"#f+ffff", std::nullopt},
      {"#ff ff ff", std::nullopt},
      {"#\xc3\xa9"
       "f",
       std::nullopt},  // a 4-byte text that holds two characters
      {"#ff\xc3\xa9"
       "ff",
       std::nullopt},  // a pair that is one character
      {"#fffffg", std::nullopt},
      {"#ffffffff0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.formatted) << c.text;

  const Color half = *quarl::color::hex("#00000080");
  // 0x80 is 128, and channels are divided by 255, not 256. The exact comparison holds the parser
  // to that very division.
  EXPECT_EQ(half.a, 128.0f / 255.0f);
  EXPECT_EQ(half.r, 0.0f);
  EXPECT_EQ(quarl::color::hex("#fff"), quarl::color::hex("#ffffffff"));
}

TEST(Color, EveryByteOfEveryChannelRoundTrips) {
  for (int channel = 0; channel < 4; ++channel) {
    for (int v = 0; v < 256; ++v) {
      std::string bytes[4] = {"00", "00", "00", "ff"};
      bytes[channel] = fmt::format("{:02x}", v);
      const std::string text = "#" + bytes[0] + bytes[1] + bytes[2] + bytes[3];
      EXPECT_EQ(parsed(text), text);
      // Cutting the text to seven characters drops the alpha digits, which are ff for these three
      // channels, so parsing must fill them in again. For the alpha channel the cut would lose the
      // value under test.
      if (channel < 3) {
        EXPECT_EQ(parsed(text.substr(0, 7)), text);
      }
    }
  }
}

TEST(Color, FormattingClampsAndMapsNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Values outside 0 to 1 are clamped before scaling: 2 and 5 give ff and -1 gives 00. NaN fits
  // neither bound and is written as 00.
  EXPECT_EQ((Color{2.0f, -1.0f, 1.0f, 5.0f}.hex()), "#ff00ffff");
  EXPECT_EQ((Color{nan, 0.0f, 0.0f, nan}.hex()), "#00000000");
  EXPECT_EQ((Color{0.0f, 0.0f, 0.0f, -0.5f}.hex()), "#00000000");
}

static_assert(quarl_motion::value::Animatable<Color>);
static_assert(quarl_motion::value::lane_count<Color> == 4);

// OKLab of the sRGB primaries and white from the published matrices, computed by python3: the
// lanes of an opaque colour are its OKLab, and from_oklab goes back.
TEST(Color, OklabMatchesTheReference) {
  const std::string out = quarl_test::python(R"(
import math
def oklab(r, g, b):
    l = 0.4122214708*r + 0.5363325363*g + 0.0514459929*b
    m = 0.2119034982*r + 0.6806995451*g + 0.1073969566*b
    s = 0.0883024619*r + 0.2817188376*g + 0.6299787005*b
    l, m, s = (math.copysign(abs(x) ** (1/3), x) for x in (l, m, s))
    return (0.2104542553*l + 0.7936177850*m - 0.0040720468*s,
            1.9779984951*l - 2.4285922050*m + 0.4505937099*s,
            0.0259040371*l + 0.7827717662*m - 0.8086757660*s)
for c in ((1,0,0), (0,1,0), (0,0,1), (1,1,1)):
    print(*('%.9f' % v for v in oklab(*c)))
)");
  std::istringstream in(out);
  // Channels of exactly 0 or 1 are the same in sRGB and in linear light. That is why the script
  // can apply the matrices directly, without a transfer curve.
  const Color expected[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  for (const Color& want : expected) {
    float l, a, b;
    ASSERT_TRUE(in >> l >> a >> b);
    float lanes[4];
    want.write_lanes(lanes);
    EXPECT_NEAR(lanes[0], l, 1e-4);
    EXPECT_NEAR(lanes[1], a, 1e-4);
    EXPECT_NEAR(lanes[2], b, 1e-4);
    EXPECT_EQ(lanes[3], 1.0f);
    const Color got = Color::from_oklab(l, a, b, 1.0f);
    EXPECT_NEAR(got.r, want.r, 1e-4);
    EXPECT_NEAR(got.g, want.g, 1e-4);
    EXPECT_NEAR(got.b, want.b, 1e-4);
  }
}

// With no chroma the hue must have no effect. The channels are compared exactly, so not even a
// small tint from rounding is allowed.
TEST(Color, OklchWithoutChromaIsGrey) {
  for (float h : {0.0f, 90.0f, 200.0f}) {
    const Color c = quarl::color::oklch(0.6f, 0.0f, h);
    EXPECT_EQ(c.r, c.g);
    EXPECT_EQ(c.g, c.b);
    EXPECT_EQ(c.a, 1.0f);
  }
}

TEST(Color, LanesRoundTrip) {
  // A fixed seed makes a failure repeatable. The multiplication is meant to wrap, which is well
  // defined for unsigned numbers.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // Keeps the upper 24 bits, which a float holds exactly, and divides by 2^24, giving a value
    // from 0 up to but not including 1.
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  for (int i = 0; i < 2000; ++i) {
    // Alpha starts at 0.001 because a colour with alpha close to zero reads back as transparent
    // black and could not make the round trip.
    const Color c{next(), next(), next(), 0.001f + 0.999f * next()};
    float lanes[4];
    quarl_motion::value::write_lanes(c, lanes);
    EXPECT_FLOAT_EQ(lanes[3], c.a);
    const Color back = quarl_motion::value::read_lanes<Color>(lanes);
    EXPECT_NEAR(back.r, c.r, 2e-4);
    EXPECT_NEAR(back.g, c.g, 2e-4);
    EXPECT_NEAR(back.b, c.b, 2e-4);
    EXPECT_FLOAT_EQ(back.a, c.a);
  }
}

TEST(Color, TransparentLanesReadAsTransparentBlack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.0000005 is above zero but still counts as transparent, so the cut-off is a small threshold.
  // The colour lanes are then ignored.
  for (float alpha : {0.0f, nan, 0.0000005f, -1.0f}) {
    const float lanes[4] = {0.7f, 0.1f, -0.1f, alpha};
    EXPECT_EQ(Color::read_lanes(lanes), Color{}) << alpha;
  }
}

TEST(ColorDeathTest, AShortLaneSliceStops) {
  const float lanes[3] = {1, 0, 0};
  // Index 3 is the alpha lane. The pattern is anchored at both ends, so nothing else may be
  // printed.
  EXPECT_DEATH(Color::read_lanes(std::span<const float>(lanes, 3)),
               "^index out of bounds: the len is 3 but the index is 3\n$");
  float out[3];
  EXPECT_DEATH((Color{1, 1, 1, 1}.write_lanes(out)),
               "^range end index 4 out of range for slice of length 3\n$");
}

TEST(Theme, ScopesNestAndNewThreadsStartTrue) {
  EXPECT_TRUE(quarl::theme::blends_srgb());
  {
    auto outer = quarl::theme::scope(true);
    {
      auto inner = quarl::theme::scope(false);
      EXPECT_FALSE(quarl::theme::blends_srgb());
      bool other = false;
      // Joined on the spot, so the result is written before it is read. The new thread sees true
      // while this one is set to false, which shows that the setting is not shared between
      // threads.
      std::thread([&] { other = quarl::theme::blends_srgb(); }).join();
      EXPECT_TRUE(other);
    }
    EXPECT_TRUE(quarl::theme::blends_srgb());
    // Ends before outer does, since locals are destroyed in reverse order. Each scope thus puts
    // back the value it found, and the block leaves true behind.
    auto again = quarl::theme::scope(false);
    EXPECT_FALSE(quarl::theme::blends_srgb());
  }
  EXPECT_TRUE(quarl::theme::blends_srgb());
}

}  // namespace
