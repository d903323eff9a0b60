// Players made, parked and unparked on the main thread while another thread plays, pauses and
// seeks their elements, poster workers publish, the audio tick thread posts ticks and an FFmpeg
// player's decode thread decodes: under ThreadSanitizer without a report.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "native_surface/surface.h"
#include "quarl_test/main_queue.h"
#include "quarl_test/media_clips.h"
#include "quarl_test/video_backend.h"
#include "video/player/player.h"
#include "video/video.h"

namespace video_player_threads_test {

namespace fs = std::filesystem;

// Lets the tick thread go once a turn of the test's loop, or freely once opened.
class Turns final : public quarl::video::macos::TickTimer {
 public:
  void sleep(std::chrono::milliseconds) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_ || turns_ > 0; });
    if (turns_ > 0) --turns_;
  }
  void turn() {
    {
      std::lock_guard lock(mutex_);
      ++turns_;
    }
    changed_.notify_all();
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int turns_ = 0;
  bool open_ = false;
};

TEST(VideoPlayerThreads, ParkingTicksPostersAndDecodingTogether) {
  namespace macos = quarl::video::macos;
  using quarl_test::VideoBackend;
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("player_threads_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(quarl_test::media_clips::colours_mp4(dir));
  quarl_test::MainQueue main;
  auto turns = std::make_shared<Turns>();
  const auto earlier = macos::install_tick_timer(turns);
  auto backend = VideoBackend::make();
  backend->add("clip", VideoBackend::clip(20, 0.1));

  std::vector<std::shared_ptr<quarl::video::Shared>> videos;
  for (int i = 0; i < 6; ++i) videos.push_back(backend->video("clip"));
  videos.push_back(
      quarl::video::Shared::create(quarl::video::Path{(dir / "clip.mp4").string()}, {}, false));
  auto audio = backend->video("clip", true);
  std::vector<quarl::native_surface::NativeSurface> surfaces(videos.size() + 1);
  for (std::size_t i = 0; i < videos.size(); ++i) surfaces[i].set_video(videos[i]);
  surfaces.back().set_video(audio);
  videos.back()->play();

  std::atomic<bool> done{false};
  std::thread controls([&] {
    for (int i = 0; i < 300; ++i) {
      const auto& v = videos[static_cast<std::size_t>(i) % 6];
      switch (i % 4) {
        case 0:
          v->play();
          break;
        case 1:
          v->seek(0.1 * (i % 20));
          break;
        default:
          v->pause();
          break;
      }
      if (i % 10 == 0) (i % 20 == 0 ? audio->play() : audio->pause());
    }
    done = true;
  });
  const auto frame = [&] {
    for (auto& s : surfaces) (void)s.pull_video(quarl::native_surface::Clock::now(), nullptr);
    for (const auto& p : backend->players())
      backend->steer(p, [](VideoBackend::PlayerState& s) {
        s.status = macos::ItemStatus::Ready;
        s.duration = 2;
      });
    main.drain();
    turns->turn();
  };
  while (!done) frame();
  controls.join();
  for (const auto& v : videos) v->pause();
  audio->pause();
  frame();
  frame();  // the players made in the last turn are ready now, and park
  turns->open();
  while (macos::ticking()) main.drain();
  main.drain();
  for (const auto& v : videos) v->wait_posters();
  audio->wait_posters();
  EXPECT_LE(backend->live_players(), macos::kParkedPlayers);
  for (const auto& v : videos) EXPECT_EQ(v->snapshot().error, std::nullopt);
  macos::install_tick_timer(earlier);
  fs::remove_all(dir);
}

}  // namespace video_player_threads_test
