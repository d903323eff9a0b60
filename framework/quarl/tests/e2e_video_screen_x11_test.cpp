// quarl-testapp's scene "video" played on screen, without headless options, under the test's own
// X server on lavapipe with the validation layer on: two captures of the window some real time
// apart show two of the clip's colours, and the sound SDL's disk driver wrote is the tone's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "quarl_test/command.h"
#include "quarl_test/image_diff.h"
#include "quarl_test/media_clips.h"
#include "quarl_test/screen_capture.h"
#include "quarl_test/xvfb.h"

namespace e2e_video_screen_x11_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Frame n's colour, as media_clips makes it.
std::array<int, 3> clip_colour(int n) {
  return {(53 * n) % 200 + 30, (97 * n) % 200 + 30, (29 * n + 60) % 200 + 30};
}

// The clip frame whose colour is nearest, and how far it is.
std::pair<int, int> nearest(const std::array<int, 3>& rgb) {
  int best = -1, distance = 1 << 30;
  for (int n = 0; n < 20; ++n) {
    const std::array<int, 3> c = clip_colour(n);
    int d = 0;
    for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(c[i] - rgb[i]));
    if (d < distance) {
      distance = d;
      best = n;
    }
  }
  return {best, distance};
}

std::vector<std::int16_t> samples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The testapp's window under the display.
class App {
 public:
  App(const std::string& display, const fs::path& dir, const fs::path& sound) {
    child_.pid = ::fork();
    if (child_.pid == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
      ::setenv("QUARL_READY_DIR", (dir / "ready").c_str(), 1);
      ::setenv("SDL_AUDIODRIVER", "disk", 1);
      ::setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
      if (std::freopen((dir / "app.out").c_str(), "w", stdout) == nullptr ||
          std::freopen((dir / "app.err").c_str(), "w", stderr) == nullptr)
        ::_exit(126);
      const std::string media = "media=" + (dir / "clip.mp4").string();
      const std::string audio = "audio=" + (dir / "tone.ogg").string();
      ::execl(QUARL_TESTAPP, QUARL_TESTAPP, "--scene", "video", media.c_str(), audio.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  pid_t pid() const { return child_.pid; }
  // Ends the application; true when it was still running.
  bool stop() {
    int status = 0;
    const bool running = ::waitpid(child_.pid, &status, WNOHANG) == 0;
    ::kill(child_.pid, SIGTERM);
    ::waitpid(child_.pid, nullptr, 0);
    child_.pid = -1;
    return running;
  }

 private:
  quarl_test::ChildProcess child_;
};

// Two captures some real time apart, as a viewer sees the clip play: the wait is the point.
TEST(VideoOnScreen, TheClipPlaysWithItsSoundInRealTime) {
  ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("video_screen_" + std::to_string(::getpid()));
  fs::create_directories(dir / "ready");
  ASSERT_TRUE(quarl_test::media_clips::colours_mp4(dir));
  // A second of a 440 Hz tone, stereo at 48 kHz, in Ogg Vorbis, which the app decodes itself;
  // oggdec's decoding of it, raw, is what the device should play.
  ASSERT_TRUE(quarl_test::media_clips::ffmpeg(
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a libvorbis " +
      (dir / "tone.ogg").string()));
  ASSERT_EQ(std::system(("oggdec --quiet -R -o '" + (dir / "tone.raw").string() + "' '" +
                         (dir / "tone.ogg").string() + "'")
                            .c_str()),
            0);
  quarl_test::Xvfb x("640x480x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  const fs::path sound = dir / "sound.raw";
  App app(x.display(), dir, sound);
  ASSERT_TRUE(quarl_test::wait_for_entry(dir / "ready", 0, 60s));
  // The screen cut to the first window: the application's second window lies over its first,
  // which alone holds nothing a capture of it could show.
  const std::string window = quarl_test::window_geometry(app.pid());
  ASSERT_FALSE(window.empty());

  // The clip frame the window shows at the video's centre, and how far its colour is.
  int n = 0;
  const auto shown = [&] {
    const std::string png = quarl_test::capture_screen(dir, window, n++);
    const quarl_test::RgbImage image = quarl_test::read_rgb(png);
    if (image.width < 160 || image.height < 90) return std::pair{-1, 1 << 30};
    const std::size_t at = (std::size_t(45) * image.width + 80) * 3;
    return nearest({static_cast<unsigned char>(image.rgb[at]),
                    static_cast<unsigned char>(image.rgb[at + 1]),
                    static_cast<unsigned char>(image.rgb[at + 2])});
  };
  // The first capture once the player's frames are on screen, the second 0.6 s after it.
  std::pair<int, int> at_first = shown();
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (at_first.second > 12 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    at_first = shown();
  }
  EXPECT_LE(at_first.second, 12);
  std::this_thread::sleep_for(600ms);
  const std::pair<int, int> second = shown();
  EXPECT_LE(second.second, 12);
  const std::vector<int> frames{at_first.first, second.first};
  EXPECT_NE(frames[0], frames[1]);
  EXPECT_TRUE(app.stop());

  // After the leading silence the device played the tone's samples, within 1 LSB, over most of
  // its second (its last moment may be cut as the loop starts over).
  const std::vector<std::int16_t> played = samples(sound), tone = samples(dir / "tone.raw");
  const auto first = [](const std::vector<std::int16_t>& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i;
  };
  const std::size_t p = first(played), t = first(tone);
  const std::size_t length = 48000 * 2 * 8 / 10;
  ASSERT_GE(played.size(), p + length);
  ASSERT_GE(tone.size(), t + length);
  // Decoders may differ by 1 in the first samples that leave silence, so the two starts are
  // matched within a few stereo frames.
  int worst = 1 << 30;
  for (std::ptrdiff_t shift = -8; shift <= 8; shift += 2) {
    const std::ptrdiff_t from = std::ptrdiff_t(p) + shift;
    if (from < 0 || std::size_t(from) + length > played.size()) continue;
    int here = 0;
    for (std::size_t i = 0; i < length && here <= 1; ++i)
      here = std::max(here, std::abs(int(played[std::size_t(from) + i]) - int(tone[t + i])));
    worst = std::min(worst, here);
  }
  EXPECT_LE(worst, 1);

  const std::string err = quarl_test::command_output("cat '" + (dir / "app.err").string() + "'");
  EXPECT_EQ(err.find("Validation"), std::string::npos) << err;
  const std::string out = quarl_test::command_output("cat '" + (dir / "app.out").string() + "'");
  EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace e2e_video_screen_x11_test
