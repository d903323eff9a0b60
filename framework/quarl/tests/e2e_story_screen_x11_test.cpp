// quarl-storyapp's story browser on screen, under the test's own X server on lavapipe with the
// validation layer on: the window as xwd shows it is the headless --whole-window picture, the
// stored sidebar width places its separator, and a drag of the edge stores the new width, read
// back by python3's json.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

#include "quarl_test/command.h"
#include "quarl_test/image_diff.h"
#include "quarl_test/screen_capture.h"
#include "quarl_test/xvfb.h"

namespace e2e_story_screen_x11_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for a file in `dir` to be written in place or renamed over.
bool wait_written(const fs::path& dir, std::chrono::seconds limit) {
  const int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
    return false;
  pollfd p{fd, POLLIN, 0};
  const bool seen =
      ::poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count())) == 1;
  ::close(fd);
  return seen;
}

// The story app's window under the display, its preferences in `prefs`.
class App {
 public:
  App(const std::string& display, const fs::path& dir, const fs::path& prefs) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
      ::setenv("QUARL_READY_DIR", (dir / "ready").c_str(), 1);
      ::setenv("QUARL_PREFS_DIR", prefs.c_str(), 1);
      if (std::freopen((dir / "app.out").c_str(), "w", stdout) == nullptr ||
          std::freopen((dir / "app.err").c_str(), "w", stderr) == nullptr)
        ::_exit(126);
      ::execl(QUARL_STORYAPP, QUARL_STORYAPP, "--playground", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() { stop(); }
  pid_t pid() const { return pid_; }
  // Ends the application; true when it was still running.
  bool stop() {
    if (pid_ <= 0) return false;
    int status = 0;
    const bool running = ::waitpid(pid_, &status, WNOHANG) == 0;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return running;
  }

 private:
  pid_t pid_ = -1;
};

// The screen cut to the window, read as ImageMagick reads it.
quarl_test::RgbImage capture(const fs::path& dir, const std::string& window, int n) {
  const std::string png = quarl_test::capture_screen(dir, window, n);
  return png.empty() ? quarl_test::RgbImage() : quarl_test::read_rgb(png);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class StoryOnScreen : public ::testing::Test {
 protected:
  StoryOnScreen()
      : dir_(fs::path(::testing::TempDir()) / ("story_screen_" + std::to_string(::getpid()))) {
    ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    fs::create_directories(dir_ / "ready");
    fs::create_directories(dir_ / "prefs");
  }
  ~StoryOnScreen() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // The application's window once it is drawn; its geometry.
  std::string start(App& app) {
    EXPECT_TRUE(quarl_test::wait_for_entry(dir_ / "ready", 0, 60s));
    return quarl_test::window_geometry(app.pid());
  }
  // Captures until the window shows `want` or 20 s pass: its first frames may still settle.
  int difference_from(const fs::path& dir, const std::string& window,
                      const quarl_test::RgbImage& want) {
    int most = -1;
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (int n = 0; most != 0 && std::chrono::steady_clock::now() < end; ++n) {
      if (n > 0) std::this_thread::sleep_for(100ms);
      most = quarl_test::largest_difference(capture(dir, window, n), want);
    }
    return most;
  }
  void no_validation_messages() {
    const std::string err = read_file(dir_ / "app.err");
    EXPECT_EQ(err.find("Validation"), std::string::npos) << err;
    const std::string out = read_file(dir_ / "app.out");
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
  }

  fs::path dir_;
};

// The window as the X server shows it is what a headless run pictures of the whole window.
TEST_F(StoryOnScreen, TheWindowIsTheHeadlessWholeWindowPicture) {
  const fs::path headless = dir_ / "headless.png";
  const std::string snap = std::string(QUARL_STORYAPP) +
                           " --playground --whole-window --scale 1 --snap '" + headless.string() +
                           "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(snap.c_str()), 0);
  const quarl_test::RgbImage want = quarl_test::read_rgb(headless.string());
  ASSERT_EQ(want.width, 1000);
  ASSERT_EQ(want.height, 700);

  quarl_test::Xvfb x("1280x800x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  App app(x.display(), dir_, dir_ / "prefs");
  const std::string window = start(app);
  ASSERT_FALSE(window.empty());
  EXPECT_LE(difference_from(dir_, window, want), 1);
  EXPECT_TRUE(app.stop());
  no_validation_messages();
}

// A stored width places the separator; a drag of the edge by 40 points stores the new width.
TEST_F(StoryOnScreen, TheStoredWidthPlacesTheEdgeAndADragStoresTheNewOne) {
  const fs::path stored = dir_ / "prefs" / "quarl-storyapp";
  fs::create_directories(stored);
  std::ofstream(stored / "prefs.json") << R"({"playground_sidebar_w": 300})";

  quarl_test::Xvfb x("1280x800x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  App app(x.display(), dir_, dir_ / "prefs");
  const std::string window = start(app);
  int w = 0, h = 0, left = 0, top = 0;
  ASSERT_EQ(std::sscanf(window.c_str(), "%dx%d+%d+%d", &w, &h, &left, &top), 4) << window;

  // The separator's column, one point wide, sits at x 300 with the stage's fill beside it.
  const auto column_at = [&](int n) {
    const quarl_test::RgbImage shot = capture(dir_, window, n);
    const auto at = [&](int px) {
      const std::size_t i = (std::size_t(350) * shot.width + px) * 3;
      return shot.rgb.size() > i + 2 ? std::string(shot.rgb, i, 3) : std::string();
    };
    return std::tuple{at(299), at(300), at(301)};
  };
  auto [before, edge, after] = column_at(0);
  for (int n = 1; (edge == before || edge == after) && n < 200; ++n) {
    std::this_thread::sleep_for(100ms);
    std::tie(before, edge, after) = column_at(n);
  }
  EXPECT_NE(edge, before);
  EXPECT_NE(edge, after);

  // A press on the edge, moved 40 points right in steps, and let go: the width is written then.
  const int x0 = left + 300, y0 = top + 350;
  std::string drag =
      "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1";
  for (int step = 5; step <= 40; step += 5)
    drag += " mousemove " + std::to_string(x0 + step) + " " + std::to_string(y0);
  drag += " mouseup 1";
  ASSERT_TRUE(std::system(drag.c_str()) == 0);
  ASSERT_TRUE(wait_written(stored, 20s));
  const std::string read = quarl_test::command_output(
      "python3 -c \"import json,sys; print(json.load(open(sys.argv[1]))['playground_sidebar_w'])\" "
      "'" +
      (stored / "prefs.json").string() + "'");
  EXPECT_EQ(read, "340.0\n");
  EXPECT_TRUE(app.stop());
  no_validation_messages();
}

}  // namespace e2e_story_screen_x11_test
