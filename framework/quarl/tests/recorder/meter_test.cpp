/*
 * Checks the level meter along two paths. Whole fake takes run on a headless clock, and the tests
 * read levels and block counts from the recorder's status, while one test pushes sample blocks
 * straight into a meter to pin how its held peak falls. Metering advances only as the clock is
 * stepped, so the counts are exact.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recorder/meter.h"
#include "recording.h"
#include "support/temp_dir.h"

namespace meter_test {

using namespace quarl::recorder;

TEST(RecorderMeter, SilenceReadsTheFloorAndNoInput) {
  oculet_test::TempDir scratch;
  auto r = recorder_test::started(fake::Silence{}, 48000, scratch / "s.wav", std::nullopt);
  HeadlessClock clock;
  recorder_test::frames_to(clock, 1.0);
  EXPECT_EQ(r->status().levels, (Levels{-160, -160}));
  EXPECT_EQ(recorder_test::input_level(*r), 0.0f);
  EXPECT_GT(r->status().blocks, 90u);
}

// At 48000 Hz a 1000 Hz sine has 48 samples a period, so a 10 ms block holds ten whole periods and
// sample 12 lands on the crest. The input level maps -60..0 dB onto 0..1, here about 0.95.
TEST(RecorderMeter, AFullSineReadsMinusThreeDbRmsAndAZeroDbPeak) {
  oculet_test::TempDir scratch;
  auto r = recorder_test::started(fake::Sine{1000, 1}, 48000, scratch / "s.wav", std::nullopt);
  HeadlessClock clock;
  recorder_test::frames_to(clock, 1.0);
  const Levels levels = r->status().levels;
  EXPECT_NEAR(levels.rms, -3.0103f, 0.01f);
  EXPECT_EQ(levels.peak, 0.0f);
  EXPECT_NEAR(recorder_test::input_level(*r), (-3.0103f + 60) / 60, 0.001f);
}

TEST(RecorderMeter, TheHeldPeakFallsTwentyDbASecond) {
  meter::Meter m;
  const std::vector<float> loud(480, 1.0f), quiet(480, 0.0f), half(480, 0.1f);
  m.push_samples(loud, 48000);
  EXPECT_EQ(m.held_peak(), 0.0f);
  for (int i = 0; i < 50; ++i) m.push_samples(quiet, 48000);
  EXPECT_NEAR(m.held_peak(), -10.0f, 0.001f);
  // A louder block than the falling hold takes its place.
  m.push_samples(half, 48000);
  // 0.1 is -20 dB, below the hold, so this block only ages it by another 0.2 dB.
  EXPECT_NEAR(m.held_peak(), -10.2f, 0.001f);
  for (int i = 0; i < 1000; ++i) m.push_samples(quiet, 48000);
  EXPECT_EQ(m.held_peak(), -160.0f);
  m.push_samples(half, 48000);
  EXPECT_NEAR(m.held_peak(), -20.0f, 0.001f);
}

// A long frame feeds whole 10 ms blocks from ten seconds back at most, then carries on from
// where it stopped.
TEST(RecorderMeter, BlocksOfTenMillisecondsFromAtMostTenSecondsBack) {
  oculet_test::TempDir scratch;
  auto r = recorder_test::started(fake::Voice{}, 48000, scratch / "v.wav", std::nullopt);
  HeadlessClock clock;
  clock.frame(60.0041);
  // 60.0041 s is 2,880,196 whole samples, and 2,880,000 of them fill 480-sample blocks.
  EXPECT_EQ(r->status().metered, 2880000u);
  EXPECT_EQ(r->status().blocks, 1000u);
  clock.frame(60.0105);
  EXPECT_EQ(r->status().metered, 2880480u);
  EXPECT_EQ(r->status().blocks, 1001u);
  clock.frame(60.0106);
  EXPECT_EQ(r->status().blocks, 1001u);
}

}  // namespace meter_test
