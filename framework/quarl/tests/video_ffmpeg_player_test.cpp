// The FFmpeg player over clips ffmpeg makes in the test: the item's facts once ready, NV12 frames
// at exactly the seek target with the track's orientation, the clock (host time times the rate
// since the last seek or rate change), the end read as a stall, sound on SDL's dummy device, and
// the failures of a missing and a broken file.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quarl_test/media_clips.h"
#include "video/ffmpeg/backend.h"
#include "video/media.h"

namespace video_ffmpeg_player_test {

namespace fs = std::filesystem;
using quarl::video::Path;
using quarl::video::macos::ItemStatus;
using quarl::video::macos::MediaPlayer;
using namespace std::chrono_literals;

class FfmpegPlayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    char name[] = "/tmp/quarl-player-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name));
    dir_ = name;
    ASSERT_TRUE(quarl_test::media_clips::colours_mp4(dir_));
    ASSERT_TRUE(quarl_test::media_clips::rotated_mp4(dir_));
    ASSERT_TRUE(quarl_test::media_clips::ffmpeg(
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 " + at("tone.wav")));
    // Written to a pipe, the file states no length: only the stream's end tells it.
    ASSERT_TRUE(quarl_test::media_clips::ffmpeg(
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 -c:a libvorbis "
        "-f matroska pipe:1 > " +
        at("stream.mka")));
    std::ofstream(at("broken.mp4")) << "not a clip at all, only words";
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string at(const std::string& file) { return (dir_ / file).string(); }

  static std::unique_ptr<MediaPlayer> play(const std::string& file, bool audio = false) {
    auto made = quarl::video::ffmpeg::backend()->player(Path{at(file)}, {}, audio);
    EXPECT_TRUE(made) << (made ? "" : made.error());
    return made ? std::move(*made) : nullptr;
  }
  // The item's status once it left loading: the decode thread's answer.
  static ItemStatus settled(MediaPlayer& p) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (p.status() == ItemStatus::Loading && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    return p.status();
  }
  // The frame due at `t`, once the decoder has it.
  static std::optional<quarl::video::macos::PlayerFrame> frame_at(MediaPlayer& p, double t) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!p.has_new_frame(t) && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    return p.copy_frame(t);
  }

  static fs::path dir_;
};
fs::path FfmpegPlayer::dir_;

// The RGB of an NV12 frame's pixel, by BT.601 in video range.
std::array<int, 3> rgb_at(const quarl::native_surface::ByteFrame& f, std::uint32_t x,
                          std::uint32_t y) {
  const double luma = f.plane0[std::size_t(y) * f.width + x] - 16.0;
  const std::size_t c = std::size_t(y / 2) * f.width + (x & ~1U);
  const double cb = f.plane1[c] - 128.0, cr = f.plane1[c + 1] - 128.0;
  const auto clamp = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
  return {clamp(1.164 * luma + 1.596 * cr), clamp(1.164 * luma - 0.392 * cb - 0.813 * cr),
          clamp(1.164 * luma + 2.017 * cb)};
}

TEST_F(FfmpegPlayer, FramesComeAtExactlyTheSeekTargetAsNv12WithTheTracksFacts) {
  const auto player = play("clip.mp4");
  ASSERT_TRUE(player);
  ASSERT_EQ(settled(*player), ItemStatus::Ready);
  EXPECT_EQ(player->presentation_size(), (std::pair{160.0, 90.0}));
  EXPECT_NEAR(player->duration(), 2.0, 0.05);
  EXPECT_EQ(player->orient(), quarl::native_surface::Orient{});
  struct Case {
    double target;
    double shown;  // the frame at or before it
    int index;
  };
  for (const Case c : {Case{1.05, 1.0, 10}, Case{0.0, 0.0, 0}, Case{1.299, 1.2, 12}}) {
    player->seek(c.target);
    EXPECT_DOUBLE_EQ(player->current_time(), c.target);  // paused: the clock stays there
    const auto frame = frame_at(*player, c.target);
    ASSERT_TRUE(frame) << c.target;
    EXPECT_NEAR(frame->time, c.shown, 1e-6) << c.target;
    const auto& f = frame->frame;
    EXPECT_EQ(f.format, quarl::native_surface::PixelFormat::Nv12Video);
    ASSERT_EQ(f.width, 160U);
    ASSERT_EQ(f.height, 90U);
    EXPECT_EQ(f.plane0.size(), 160U * 90);
    EXPECT_EQ(f.plane1.size(), 160U * 90 / 2);
    const std::array<int, 3> want{(53 * c.index) % 200 + 30, (97 * c.index) % 200 + 30,
                                  (29 * c.index + 60) % 200 + 30};
    const std::array<int, 3> got = rgb_at(f, 80, 45);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 6) << c.target << " channel " << i;
  }
  const auto turned = play("rotated.mp4");
  ASSERT_EQ(settled(*turned), ItemStatus::Ready);
  EXPECT_EQ(turned->orient().a, 0);
  EXPECT_EQ(turned->presentation_size(), (std::pair{90.0, 160.0}));
  const auto first = frame_at(*turned, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame.width, 160U);  // as coded: the surface turns it
}

TEST_F(FfmpegPlayer, TheClockIsHostTimeTimesTheRateAndTheEndReadsAsAStall) {
  const auto player = play("clip.mp4");
  ASSERT_EQ(settled(*player), ItemStatus::Ready);
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(player->rate(), 0.0f);
  EXPECT_DOUBLE_EQ(player->item_time(now + 1s), player->item_time(now));  // paused
  player->seek(0.5);
  player->set_rate(2);
  EXPECT_EQ(player->rate(), 2.0f);
  const auto from = std::chrono::steady_clock::now();
  EXPECT_NEAR(player->item_time(from + 500ms) - player->item_time(from), 1.0, 1e-9);
  player->pause();
  const double held = player->current_time();
  EXPECT_GE(held, 0.5);
  EXPECT_DOUBLE_EQ(player->item_time(std::chrono::steady_clock::now() + 1s), held);
  // Played into its end the clock holds at the length and the rate reads 0.
  player->seek(1.9);
  player->set_rate(1);
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (player->rate() != 0 && std::chrono::steady_clock::now() < end)
    (void)player->copy_frame(player->current_time());
  EXPECT_EQ(player->rate(), 0.0f);
  EXPECT_DOUBLE_EQ(player->current_time(), player->duration());
}

TEST_F(FfmpegPlayer, SoundPlaysOnTheDeviceAndFailuresSayWhatWentWrong) {
  const auto tone = play("tone.wav", true);
  ASSERT_EQ(settled(*tone), ItemStatus::Ready);
  EXPECT_EQ(tone->presentation_size(), std::nullopt);
  EXPECT_NEAR(tone->duration(), 0.5, 0.01);
  tone->set_muted(true);
  tone->set_rate(1);
  EXPECT_EQ(tone->rate(), 1.0f);

  const auto made = quarl::video::ffmpeg::backend()->player(Path{at("gone.mp4")}, {}, false);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "no such file: " + at("gone.mp4"));
  const auto broken = play("broken.mp4");
  ASSERT_EQ(settled(*broken), ItemStatus::Failed);
  EXPECT_EQ(broken->error(), "Invalid data found when processing input");
  const auto silent = play("tone.wav");  // a video element of sound only
  ASSERT_EQ(settled(*silent), ItemStatus::Failed);
  EXPECT_EQ(silent->error(), "no playable video track");
}

TEST_F(FfmpegPlayer, SoundOfNoStatedLengthEndsWhereItsLastSamplesDo) {
  const auto tone = play("stream.mka", true);
  ASSERT_EQ(settled(*tone), ItemStatus::Ready);
  EXPECT_FALSE(std::isfinite(tone->duration()));
  tone->set_muted(true);
  tone->set_rate(1);
  // An hour on, the clock stands at the end once the decoder has read to it.
  const auto far = [&] { return tone->item_time(std::chrono::steady_clock::now() + 1h); };
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (far() > 60 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_NEAR(far(), 0.5, 0.05);
}

}  // namespace video_ffmpeg_player_test
