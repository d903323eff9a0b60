/*
 * Checks how sRGB system colours become linear accent and focus colours, and how the macOS reader
 * caches the result. The first two tests are plain conversions with no state. The last one depends
 * on its order: its calls share one cache behind mac::current, so the off-main call must come
 * before the first main-thread one, and reread replaces what was stored.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/accent.h"

namespace {

using namespace quarl::platform::accent;

TEST(SystemAccent, SrgbToLinear) {
  // Reference values: v / 12.92 up to 0.04045, else ((v + 0.055) / 1.055) ^ 2.4, as python3 gives.
  const std::pair<float, float> cases[] = {
      {0.0f, 0.0f},
      {10 / 255.f, 0.003035f},
      {0.04045f, 0.0031308f},
      {122 / 255.f, 0.194618f},
      {132 / 255.f, 0.23074f},
      {128 / 255.f, 0.215861f},
      {1.0f, 1.0f},
      {-0.5f, 0.0f},
      {1.5f, 1.0f},
  };
  for (const auto& [srgb, want] : cases) EXPECT_NEAR(to_linear(srgb), want, 2e-6f) << srgb;
  // Channels outside 0 to 1 are clamped, alpha included: 1.5 becomes 1 without passing through the
  // curve.
  EXPECT_EQ(linear({2, -1, 1, 1.5f}), (Rgba{1, 0, 1, 1}));
  EXPECT_EQ(linear({1, 1, 1, 0.25f})[3], 0.25f);  // alpha is not converted
}

TEST(SystemAccent, DefaultsAndMissingColours) {
  EXPECT_EQ(DEFAULT.accent_light, (Rgba{0.0f, 0.194618f, 1.0f, 1.0f}));
  EXPECT_EQ(DEFAULT.focus_dark, (Rgba{0.003035f, 0.23074f, 1.0f, 0.5f}));
  // The default is the system blue read as any other colour.
  const Rgba blue{0, 122 / 255.f, 1, 1}, dark_blue{10 / 255.f, 132 / 255.f, 1, 1};
  // With both focus slots empty, focus is the accent at half alpha, so alpha 1 gives the 0.5 in
  // DEFAULT.focus_dark.
  const SystemAccent read = from_resolved({blue, dark_blue, {}, {}});
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(read.accent_light[i], DEFAULT.accent_light[i], 2e-6f);
    EXPECT_NEAR(read.focus_dark[i], DEFAULT.focus_dark[i], 2e-6f);
  }

  const Rgba red{1, 0, 0, 0.8f}, green{0, 1, 0, 1}, grey{0.5f, 0.5f, 0.5f, 1};
  struct Case {
    Resolved in;
    SystemAccent want;
  };
  const float g = to_linear(0.5f);
  const Case cases[] = {
      {{}, DEFAULT},
      {{red, {}, green, green}, DEFAULT},
      {{{}, red, green, green}, DEFAULT},
      {{red, green, grey, grey}, {{1, 0, 0, 0.8f}, {0, 1, 0, 1}, {g, g, g, 1}, {g, g, g, 1}}},
      // One focus colour missing: both are the accents at half alpha.
      {{red, green, grey, {}}, {{1, 0, 0, 0.8f}, {0, 1, 0, 1}, {1, 0, 0, 0.4f}, {0, 1, 0, 0.5f}}},
  };
  for (const Case& c : cases) EXPECT_EQ(from_resolved(c.in), c.want);
}

TEST(SystemAccent, OffMainBeforeTheFirstMainReadGivesTheDefaultUncached) {
  int reads = 0;
  const mac::Reader reader = [&] {
    ++reads;
    return Resolved{Rgba{1, 0, 0, 1}, Rgba{0, 1, 0, 1}, {}, {}};
  };
  SystemAccent off;
  // The join makes the write to off visible here before it is compared.
  std::thread([&] { off = mac::current(false, reader); }).join();
  EXPECT_EQ(off, DEFAULT);
  EXPECT_EQ(reads, 0);
  const SystemAccent main = mac::current(true, reader);
  EXPECT_EQ(main.accent_light, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(reads, 1);
  // Cached from now on, for every thread.
  std::thread([&] { off = mac::current(false, reader); }).join();
  EXPECT_EQ(off, main);
  EXPECT_EQ(mac::current(true, reader), main);
  EXPECT_EQ(reads, 1);
  // An empty result counts as the defaults and replaces the cached red, even for a caller off the
  // main thread.
  mac::reread([] { return Resolved{}; });
  EXPECT_EQ(mac::current(false, reader), DEFAULT);
}

}  // namespace
