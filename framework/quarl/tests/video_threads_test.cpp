// One video's controls changed and settled from four threads while the frame loop pulls it and
// its poster worker publishes stills: the change hook is called at most once per version, under
// ThreadSanitizer without a report.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "live/source.h"
#include "native_surface/surface.h"
#include "quarl_test/video_backend.h"
#include "video/video.h"

namespace video_threads_test {

TEST(VideoControlThreads, ControlsSettlesPullsAndPostersTogether) {
  auto backend = quarl_test::VideoBackend::make();
  backend->add("clip", quarl_test::VideoBackend::clip(20, 0.1));
  auto video = backend->video("clip");
  std::atomic<std::uint64_t> calls{0};
  video->set_on_change([&] { ++calls; });
  quarl::native_surface::NativeSurface surface;
  surface.set_video(video);
  std::atomic<int> woken{0};
  auto wake = quarl::live::Wake::create([&] { ++woken; });

  // Paused at first: a poster is asked for before any player exists, whatever the threads do.
  (void)surface.pull_video(quarl::native_surface::Clock::now(), wake);
  std::atomic<int> running{4};
  std::vector<std::thread> controls;
  for (int t = 0; t < 4; ++t) {
    controls.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        switch ((i + t) % 6) {
          case 0:
            video->play();
            break;
          case 1:
            video->pause();
            break;
          case 2:
            video->seek(0.1 * (i % 20));
            break;
          case 3:
            video->set_rate(i % 2 ? 1.0f : 2.0f);
            break;
          case 4:
            video->set_muted(i % 2 == 0);
            break;
          default:
            video->settle(true);
            break;
        }
        (void)video->snapshot();
      }
      --running;
    });
  }
  // The frame loop, on the main thread: each pull may ask the worker for a poster.
  while (running > 0) {
    (void)surface.pull_video(quarl::native_surface::Clock::now(), wake);
    (void)wake->take_pending();
  }
  for (std::thread& t : controls) t.join();
  video->pause();
  (void)surface.pull_video(quarl::native_surface::Clock::now(), wake);
  video->wait_posters();
  backend->wait_generators_gone();
  video->settle(true);
  EXPECT_GE(calls.load(), 1u);
  EXPECT_LE(calls.load(), video->version());
  EXPECT_EQ(video->snapshot().error, std::nullopt);
  EXPECT_FALSE(backend->images().empty());
}

}  // namespace video_threads_test
