// Video and audio elements over the test backend: the frame index of virtual time, the clock
// rule, failures and their placeholder, change hooks, window wakes, posters and the hash fold.
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "live/source.h"
#include "native_surface/surface.h"
#include "platform/dock.h"
#include "quarl_test/command.h"
#include "quarl_test/video_backend.h"
#include "video/video.h"

namespace video_test {

using quarl::native_surface::Bytes;
using quarl::native_surface::NativeSurface;
using quarl::video::State;
using quarl_test::VideoBackend;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The byte every pixel of the surface's newest frame holds, and its serial.
std::pair<int, std::uint64_t> shown(const NativeSurface& s) {
  const auto latest = s.latest_mirrored();
  if (!latest) return {-1, 0};
  return {std::get<Bytes>(latest->first->content).plane0.at(0), latest->first->serial};
}

TEST(VideoIndex, FrameIndexAndImageTime) {
  struct Case {
    double time, duration, interval;
    std::uint64_t index;
    double image;
  };
  const Case cases[] = {
      {0, 2, 0.1, 0, 0.05},
      {0.0999999, 2, 0.1, 1, 0.15},  // within a millionth of a frame: the next one
      {0.15, 2, 0.1, 1, 0.15},
      {1.95, 2, 0.1, 19, 1.95},
      {2, 2, 0.1, 19, 1.95},  // the end shows the last frame
      {5, 2, 0.1, 19, 1.95},
      {-1, 2, 0.1, 0, 0.05},
      {kNan, 2, 0.1, 0, 0.05},
      {0.9, 0.14, 0.1, 0, 0.05},   // under two frames: always the first
      {0.9, 0, 0.1, 0, 0},         // no length: the image time is capped at it
      {3, kNan, 0.1, 0, 0.05},     // an unknown length gives one frame, uncapped
      {0.25, 0.25, 0.1, 2, 0.25},  // 2.5 frames round to 3; the last one's time is capped
  };
  for (const Case& c : cases) {
    const std::uint64_t index = quarl::video::frame_index(c.time, c.duration, c.interval);
    EXPECT_EQ(index, c.index) << c.time << " of " << c.duration;
    EXPECT_NEAR(quarl::video::image_time(index, c.duration, c.interval), c.image, 1e-9)
        << c.time << " of " << c.duration;
  }
}

TEST(VideoVirtualTime, PushesOncePerIndexChangeAndLoopsByRemainder) {
  auto backend = VideoBackend::make();
  backend->add("clip", VideoBackend::clip(20, 0.1));
  auto video = backend->video("clip");
  NativeSurface s;
  s.set_video(video);
  EXPECT_EQ(video->snapshot().state, State::Loading);
  video->set_looping(true);
  video->play();
  const double times[] = {0, 0.01, 0.05, 0.1, 0.12, 0.3, 0.31, 1.0, 1.99, 2.0, 2.05, 2.25};
  std::vector<int> bytes;
  std::uint64_t last_serial = 0;
  for (const double t : times) {
    const auto [v, animating] = s.pull_video(t, nullptr).value();
    EXPECT_TRUE(animating) << t;
    const auto [byte, serial] = shown(s);
    if (serial != last_serial) bytes.push_back(byte);
    last_serial = serial;
  }
  // 2.0 loops to 0 and 2.25 to 0.25: frames 0, 1, 3, 10, 19, 0, 2.
  EXPECT_EQ(bytes, (std::vector<int>{0, 1, 3, 10, 19, 0, 2}));
  EXPECT_EQ(backend->images().size(), bytes.size());
  EXPECT_EQ(backend->opens(), 1);  // the stills come from the media opened once
  const quarl::video::Snapshot snap = video->snapshot();
  EXPECT_EQ(snap.state, State::Playing);
  EXPECT_NEAR(snap.time, 0.25, 1e-9);
  EXPECT_EQ(snap.duration, 2.0);
  EXPECT_EQ(snap.size, (quarl::video::Size{4, 2}));
}

TEST(VideoVirtualTime, EndsSeeksAndReanchors) {
  auto backend = VideoBackend::make();
  backend->add("clip", VideoBackend::clip(20, 0.1));
  backend->add("empty", {{0, 0.1, quarl::video::Size{4, 2}}, {}, {}});
  backend->add("endless", {{kNan, 0.1, quarl::video::Size{4, 2}}, {}, {}});

  // A length of 0 ends at once even while looping.
  auto empty = backend->video("empty");
  NativeSurface a;
  a.set_video(empty);
  empty->set_looping(true);
  empty->play();
  const std::uint64_t before = empty->version();
  EXPECT_FALSE(a.pull_video(0.5, nullptr)->second);
  EXPECT_EQ(empty->snapshot().state, State::Ended);
  EXPECT_EQ(empty->version(), before + 2);  // the metadata, and the end

  // Playing to the end stops there; a seek past it lands on it.
  auto clip = backend->video("clip");
  NativeSurface b;
  b.set_video(clip);
  clip->play();
  (void)b.pull_video(10.0, nullptr);
  (void)b.pull_video(13.0, nullptr);
  EXPECT_EQ(clip->snapshot().state, State::Ended);
  EXPECT_EQ(clip->snapshot().time, 2.0);
  clip->seek(7);
  EXPECT_EQ(clip->snapshot().time, 2.0);
  clip->seek(0.5);
  clip->play();
  (void)b.pull_video(20.0, nullptr);
  EXPECT_EQ(clip->snapshot().time, 0.5);
  (void)b.pull_video(20.5, nullptr);
  EXPECT_NEAR(clip->snapshot().time, 1.0, 1e-9);
  // A clock that goes back (a new runtime) re-anchors at the current time.
  (void)b.pull_video(0.0, nullptr);
  EXPECT_NEAR(clip->snapshot().time, 1.0, 1e-9);
  (void)b.pull_video(0.25, nullptr);
  EXPECT_NEAR(clip->snapshot().time, 1.25, 1e-9);
  EXPECT_EQ(shown(b).first, 12);
  // Twice the rate counts twice as fast from where it was.
  clip->set_rate(2);
  (void)b.pull_video(0.3, nullptr);
  (void)b.pull_video(0.4, nullptr);
  EXPECT_NEAR(clip->snapshot().time, 1.45, 1e-9);

  // A seek before the length is known is capped when it arrives; with a length that is not a
  // number it stands.
  struct Early {
    const char* name;
    double target, time;
    int byte;
  };
  for (const Early& e : {Early{"endless", 1e6, 1e6, 0}, Early{"clip", 9, 2.0, 19}}) {
    auto video = backend->video(e.name);
    video->seek(e.target);
    NativeSurface s;
    s.set_video(video);
    (void)s.pull_video(0.0, nullptr);
    EXPECT_EQ(video->snapshot().time, e.time) << e.name;
    EXPECT_EQ(shown(s).first, e.byte) << e.name;
  }
}

TEST(VideoFailure, OnePlaceholderAndTheFirstMessage) {
  struct Case {
    const char* name;
    VideoBackend::Media media;
    const char* message;
  };
  const Case cases[] = {
      {"missing", {}, "no such file: missing"},
      {"bad", {{2, 0.1, quarl::video::Size{4, 2}}, "corrupt", {}}, "corrupt"},
      {"stills", {{2, 0.1, quarl::video::Size{4, 2}}, {}, "decoded nothing"}, "decoded nothing"},
      {"huge", {{2, 0.1, quarl::video::Size{20000, 2}}, {}, {}}, "video size must be 1..16384"},
  };
  for (const Case& c : cases) {
    auto backend = VideoBackend::make();
    if (std::string(c.name) != "missing") backend->add(c.name, c.media);
    auto video = backend->video(c.name);
    NativeSurface s;
    s.set_video(video);
    video->play();
    EXPECT_FALSE(s.pull_video(0.0, nullptr)->second) << c.name;
    const auto latest = s.latest_mirrored();
    ASSERT_TRUE(latest) << c.name;
    EXPECT_EQ(latest->first->serial, std::numeric_limits<std::uint64_t>::max()) << c.name;
    EXPECT_EQ(latest->first->width, 32u);
    EXPECT_EQ(latest->first->height, 18u);
    const auto& px = std::get<Bytes>(latest->first->content).plane0;
    ASSERT_EQ(px.size(), 2304u);
    for (std::size_t i = 0; i < px.size(); i += 4)
      ASSERT_EQ((std::array<int, 4>{px[i], px[i + 1], px[i + 2], px[i + 3]}),
                (std::array<int, 4>{70, 70, 70, 255}));
    const quarl::video::Snapshot snap = video->snapshot();
    EXPECT_EQ(snap.state, State::Failed) << c.name;
    EXPECT_EQ(snap.error, c.message) << c.name;
    // Later pulls push nothing more, and play cannot restart it.
    video->play();
    (void)s.pull_video(0.5, nullptr);
    EXPECT_EQ(s.latest_mirrored()->first.get(), latest->first.get()) << c.name;
    EXPECT_EQ(video->snapshot().state, State::Failed);
  }
}

TEST(VideoChanges, OneHookCallPerVersionAndOneWakePerWindow) {
  auto backend = VideoBackend::make();
  backend->add("clip", VideoBackend::clip(20, 0.1));
  auto video = backend->video("clip");
  int calls = 0, woken = 0;
  video->set_on_change([&] { ++calls; });
  auto wake = quarl::live::Wake::create([&] { ++woken; });
  NativeSurface s;
  s.set_video(video);
  (void)s.pull_video(0.0, wake);
  (void)s.pull_video(0.0, wake);  // twice in a frame: one window
  EXPECT_EQ(video->windows(), 1u);
  EXPECT_EQ(calls, 1);  // the metadata
  video->play();
  video->settle(true);
  video->settle(true);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(woken, 1);
  video->pause();
  EXPECT_EQ(woken, 1);  // its flag is still set: the window has not drawn yet
  EXPECT_TRUE(wake->take_pending());
  video->set_muted(true);
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(video->snapshot().muted);
}

TEST(VideoAudio, FollowsTheRuntimesClockAndOpensWithoutStills) {
  auto backend = VideoBackend::make();
  backend->add("song", VideoBackend::clip(30, 0.1, 0, 0));
  auto audio = backend->video("song", true);
  quarl::video::Headless cell;
  cell.meet(audio);
  cell.meet(audio);
  audio->play();
  cell.frame(0.5);
  cell.frame(1.25);
  const quarl::video::Snapshot snap = audio->snapshot();
  EXPECT_TRUE(snap.audio);
  EXPECT_EQ(snap.state, State::Playing);
  EXPECT_NEAR(snap.time, 0.75, 1e-9);
  EXPECT_EQ(snap.size, std::nullopt);
  EXPECT_EQ(backend->images().size(), 0u);
  EXPECT_EQ(backend->opens(), 1);
  cell.reset();
  EXPECT_EQ(cell.clock(), 0);
  // A pull answers its version and never asks for frames.
  NativeSurface s;
  s.set_video(audio);
  EXPECT_EQ(s.pull_video(0.1, nullptr), (std::pair<std::uint64_t, bool>{audio->version(), false}));
  EXPECT_FALSE(s.latest_mirrored());
}

TEST(VideoFold, EqualsTheRotatedMultiplyOfAnIndependentComputation) {
  std::mt19937_64 random(138);
  std::ostringstream script, want;
  script << "M=(1<<64)-1\nrot=lambda x,r:((x<<r)|(x>>(64-r)))&M\n";
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t hash = random(), address = random() & ~std::uint64_t{7},
                        version = random() % 1000;
    script << "print((" << hash << "+rot(((rot(" << address << ",32)^" << version
           << ")*0x9E3779B97F4A7C15)&M,31))&M)\n";
    want << quarl::video::fold(hash, address, version) << "\n";
  }
  const std::string path = ::testing::TempDir() + "video_fold.py";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(script.str().c_str(), f);
    std::fclose(f);
  }
  EXPECT_EQ(quarl_test::command_output("python3 " + path), want.str());
  // A surface without a video leaves the hash alone; with one, its version and identity count.
  NativeSurface s;
  EXPECT_EQ(quarl::video::fold_unpulled(42, s), 42u);
  auto backend = VideoBackend::make();
  s.set_video(backend->video("clip"));
  EXPECT_EQ(quarl::video::fold_unpulled(42, s),
            quarl::video::fold(42, std::bit_cast<std::uintptr_t>(s.id()), 0));
}

// The on-screen pull of a paused video asks the poster worker for stills.
TEST(VideoPosters, ABusyWorkerRendersOnlyTheNewestAndEndsWhenNothingIsWanted) {
  auto backend = VideoBackend::make();
  backend->add("clip", VideoBackend::clip(20, 0.1));
  auto video = backend->video("clip");
  NativeSurface s;
  s.set_video(video);
  auto wake = quarl::live::Wake::create([] {});
  const auto now = [] { return quarl::native_surface::Clock::now(); };
  backend->hold();
  EXPECT_FALSE(s.pull_video(now(), wake)->second);
  EXPECT_EQ(backend->wait_images(1), std::vector<double>{0.05});
  EXPECT_EQ(video->snapshot().state, State::Loading);
  (void)s.pull_video(now(), wake);  // asked already: nothing more
  for (const double t : {0.5, 1.0, 1.52}) {
    video->seek(t);
    (void)s.pull_video(now(), wake);
  }
  backend->release();
  video->wait_posters();
  backend->wait_generators_gone();
  EXPECT_EQ(backend->images(), (std::vector<double>{0.05, 1.55}));
  // The newest result is handed over at the next pull: the metadata, then its still.
  (void)s.pull_video(now(), wake);
  EXPECT_EQ(video->snapshot().state, State::Ready);
  EXPECT_EQ(shown(s).first, 15);
  EXPECT_EQ(backend->opens(), 1);

  // A worker whose video is gone ends at its next request.
  backend->hold();
  video->seek(0.2);
  (void)s.pull_video(now(), wake);
  (void)backend->wait_images(3);
  video->seek(0.3);
  (void)s.pull_video(now(), wake);
  s.set_video(nullptr);
  video.reset();
  backend->release();
  backend->wait_generators_gone();
  EXPECT_EQ(backend->images().size(), 3u);
}

TEST(VideoPosters, APullOffTheMainThreadAsksForNothing) {
  auto backend = VideoBackend::make();
  backend->add("clip", VideoBackend::clip(20, 0.1));
  auto video = backend->video("clip");
  NativeSurface s;
  s.set_video(video);
  std::thread([&] { (void)s.pull_video(quarl::native_surface::Clock::now(), nullptr); }).join();
  video->wait_posters();
  EXPECT_EQ(backend->opens(), 0);
  EXPECT_EQ(video->snapshot().state, State::Loading);
}

// Playback switched on: each audio element is loaded and driven on the main queue, once.
TEST(VideoPlayback, ASecondSwitchDoesNothing) {
  auto backend = VideoBackend::make();
  backend->add("song", VideoBackend::clip(30, 0.1, 0, 0));
  auto audio = backend->video("song", true);
  std::vector<quarl::platform::main_queue::Work> posted;
  quarl::platform::main_queue::set_poster(
      [&](const quarl::platform::main_queue::Work& w) { posted.push_back(w); });
  EXPECT_FALSE(quarl::video::playback_enabled());
  quarl::video::enable_playback();
  EXPECT_EQ(posted.size(), 1u);
  quarl::video::enable_playback();
  EXPECT_EQ(posted.size(), 1u);
  for (auto& w : posted) w();
  EXPECT_TRUE(quarl::video::playback_enabled());
  // An on-screen audio clock is the player's: the virtual clock moves it no more.
  audio->play();
  quarl::video::Headless cell;
  cell.meet(audio);
  cell.frame(1);
  EXPECT_EQ(audio->snapshot().time, 0);
  quarl::platform::main_queue::set_poster(nullptr);
}

}  // namespace video_test
