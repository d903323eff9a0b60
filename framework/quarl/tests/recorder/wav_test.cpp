/*
 * Runs fake sources into WAV files and reads them back with python3's wave module, so the writer
 * is judged by an independent reader. Some tests call the writer directly. The others step a take
 * on a headless clock and check how it ends: the microphone going away, the recorder being
 * dropped, or the write failing. In those takes the file is written when the take ends, not while
 * frames pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "recording.h"
#include "support/temp_dir.h"

namespace wav_test {

using namespace quarl::recorder;
using recorder_test::wave_reads;

TEST(RecorderWav, SampleRowsAsPythonReadsThem) {
  oculet_test::TempDir scratch;
  const auto list = std::make_shared<const std::vector<float>>(
      std::vector<float>{1.0f, -1.0f, 2.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 0.5f, -0.5f, 0.25f / 32767});
  // Nine samples fill ten frames, so the last one is 1.0 again. Values past full scale clamp to
  // 32767 either way, NaN and infinity become 0, and halves round away from zero: 0.5 * 32767 =
  // 16383.5 gives 16384.
  ASSERT_TRUE(fake::write_wav(scratch / "rows.wav", fake::Samples{list}, 10, 8000));
  // Past its end the list starts again.
  EXPECT_EQ(wave_reads(scratch / "rows.wav",
                       "import array\n"
                       "a = array.array('h', w.readframes(w.getnframes()))\n"
                       "print(list(a))\n"),
            "1 2 8000 10\n[32767, -32767, 32767, -32767, 0, 0, 16384, -16384, 0, 32767]\n");
  EXPECT_EQ(std::filesystem::file_size(scratch / "rows.wav"), 44u + 20u);
}

TEST(RecorderWav, FailuresAreTextsAndALengthPastTheLimitWritesNothing) {
  oculet_test::TempDir scratch;
  const auto missing = scratch / "missing" / "t.wav";
  EXPECT_EQ(fake::write_wav(missing, fake::Voice{}, 10, 48000),
            std::unexpected("couldn't write " + missing.string() + ": No such file or directory"));
  // 2 x 2,147,483,630 + 36 is one past what 32 bits hold.
  EXPECT_EQ(fake::write_wav(scratch / "long.wav", fake::Voice{}, 2147483630, 48000),
            std::unexpected("the recording is too long for a WAV file"));
  // The length must be refused before the file is opened, or an empty file would be left here.
  EXPECT_FALSE(std::filesystem::exists(scratch / "long.wav"));
}

// The microphone goes away at 2.0 s: the take holds exactly two seconds of the voice-like tone,
// and the state says so once.
TEST(RecorderWav, AFakeMicrophoneGoingAwayEndsTheTake) {
  oculet_test::TempDir scratch;
  auto r = Shared::create();
  std::mutex mutex;
  std::vector<State> heard;
  // Set before the take starts so that the change to Recording is heard too. The listener calls
  // status() from inside the notification, so the recorder must not hold a lock that status()
  // needs while it notifies.
  r->set_listener([&](std::uint64_t) {
    std::lock_guard lock(mutex);
    heard.push_back(r->status().state);
  });
  ASSERT_TRUE(r->start_fake({fake::Voice{}, 48000, scratch / "t.wav", 2.0}, Follow::VirtualClock));
  HeadlessClock clock;
  recorder_test::frames_to(clock, 1.5);
  EXPECT_GT(recorder_test::input_level(*r), 0.0f);
  // Frames run a full second past the end, so the two states expected below also show that later
  // frames report nothing more.
  recorder_test::frames_to(clock, 3.0);
  const Status s = r->status();
  EXPECT_EQ(s.state, (State{State::Kind::DeviceFailed, "the microphone went away"}));
  EXPECT_EQ(s.take, (Take{scratch / "t.wav", 2.0}));
  EXPECT_EQ(s.levels, Levels{});
  EXPECT_EQ(recorder_test::input_level(*r), 0.0f);
  EXPECT_EQ(heard, (std::vector<State>{{State::Kind::Recording, {}}, s.state}));
  // Frames 1,000 and 50,000 as python computes the tone.
  EXPECT_EQ(wave_reads(scratch / "t.wav",
                       "import array, math\n"
                       "a = array.array('h', w.readframes(w.getnframes()))\n"
                       "def v(i):\n"
                       "    t = i / 48000\n"
                       "    x = (0.5 - 0.5 * math.cos(2 * math.pi * t / 1.6)) * 0.3 * "
                       "math.sin(2 * math.pi * 220 * t)\n"
                       "    return int(math.copysign(math.floor(abs(x) * 32767 + 0.5), x))\n"
                       "print(all(a[i] == v(i) for i in (1000, 50000, 95999)))\n"),
            "1 2 48000 96000\nTrue\n");
  r.reset();  // a take that ended is not written again
  EXPECT_EQ(wave_reads(scratch / "t.wav"), "1 2 48000 96000\n");
}

// 1.25 s at 48000 Hz is 60,000 frames. No file exists until the last reference goes, because
// dropping the recorder is what writes the take.
TEST(RecorderWav, DroppingATakeWithoutAGoingAwayWritesItUpToItsTime) {
  oculet_test::TempDir scratch;
  auto r = recorder_test::started(fake::Sine{440, 0.5}, 48000, scratch / "d.wav", std::nullopt);
  HeadlessClock clock;
  recorder_test::frames_to(clock, 1.25);
  EXPECT_EQ(r->status().state.kind, State::Kind::Recording);
  EXPECT_FALSE(std::filesystem::exists(scratch / "d.wav"));
  r.reset();
  EXPECT_EQ(wave_reads(scratch / "d.wav"), "1 2 48000 60000\n");
}

TEST(RecorderWav, AWriteThatFailsIsTheState) {
  oculet_test::TempDir scratch;
  const auto path = scratch / "missing" / "t.wav";
  // Starting must succeed even though the folder is missing, since started() reports a failed
  // start as a test failure. The error appears only at 0.5 s, when the take ends and is written,
  // and it replaces the going-away state and leaves no take.
  auto r = recorder_test::started(fake::Voice{}, 48000, path, 0.5);
  HeadlessClock clock;
  recorder_test::frames_to(clock, 1.0);
  EXPECT_EQ(r->status().state, (State{State::Kind::Failed, "couldn't write " + path.string() +
                                                               ": No such file or directory"}));
  EXPECT_EQ(r->status().take, std::nullopt);
}

}  // namespace wav_test
