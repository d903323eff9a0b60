// A Quarl application's first pixels in a real window: window_demo opens its SDL window under the
// test's own X server on lavapipe with the validation layer on, and the window as xwd takes it
// equals window_demo's offscreen PNG of the same frame, before and after a resize.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "quarl_test/command.h"
#include "quarl_test/image_diff.h"
#include "quarl_test/xvfb.h"

namespace e2e_window_demo_x11_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One 8-bit channel off by at most this much counts as equal.
constexpr int kTolerance = 1;

using Image = quarl_test::RgbImage;
using quarl_test::largest_difference;
using quarl_test::read_rgb;

bool pngcheck(const std::string& path) {
  return std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()) == 0;
}

class Demo {
 public:
  Demo(const std::string& display, const fs::path& log) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    child_.pid = ::fork();
    if (child_.pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
      if (std::freopen(log.c_str(), "w", stderr) == nullptr) ::_exit(126);
      ::execl(QUARL_WINDOW_DEMO, QUARL_WINDOW_DEMO, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Demo() { ::close(out_); }

  // The line the application prints when its first frame is presented; empty after `limit`.
  std::string first_line(std::chrono::milliseconds limit) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1 || ::read(out_, &c, 1) != 1)
        return {};
      line.push_back(c);
    }
    return line;
  }

  // What the application printed after its first line, once it stopped.
  std::string rest() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    return out;
  }

  // Ends the application and answers whether it had exited on its own: it must still run.
  bool stop() {
    int status = 0;
    const bool running = ::waitpid(child_.pid, &status, WNOHANG) == 0;
    ::kill(child_.pid, SIGKILL);
    ::waitpid(child_.pid, nullptr, 0);
    child_.pid = -1;
    return running;
  }

 private:
  quarl_test::ChildProcess child_;
  int out_ = -1;
};

// The offscreen frame of the given size, written by window_demo; the validation layer reports on
// standard output, which must stay empty.
std::string offscreen(const fs::path& dir, const std::string& size) {
  const std::string path = (dir / ("offscreen-" + size + ".png")).string();
  const std::string out = quarl_test::command_output(
      "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation " + std::string(QUARL_WINDOW_DEMO) +
      " --png '" + path + "' --size " + size + " && echo done");
  EXPECT_EQ(out, "done\n");
  return out == "done\n" ? path : std::string();
}

// The window as the X server holds it, written as a PNG.
std::string capture(const fs::path& dir, const std::string& window, int n) {
  const std::string xwd = (dir / ("window-" + std::to_string(n) + ".xwd")).string();
  const std::string png = (dir / ("window-" + std::to_string(n) + ".png")).string();
  const std::string command = "xwd -silent -id " + window + " > '" + xwd +
                              "' && convert 'xwd:" + xwd + "' 'png:" + png + "'";
  return std::system(command.c_str()) == 0 ? png : std::string();
}

// A frame wider than lavapipe's largest texture is refused with its reason and status 2, before
// the GPU makes anything the validation layer would report, and no file is written.
TEST(WindowDemo, AnOffscreenFrameBeyondTheGpuIsRefused) {
  ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("window_demo_beyond_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "x.png").string();
  EXPECT_EQ(quarl_test::command_output("VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation " +
                                       std::string(QUARL_WINDOW_DEMO) + " --png '" + path +
                                       "' --size 20000x100 2>&1; echo status $?"),
            "window_demo: --size 20000x100: a texture of 20000 x 100 is beyond the GPU's limit of "
            "16384 texels a side\nstatus 2\n");
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(dir);
}

TEST(WindowDemo, FirstFrameInAWindowEqualsTheOffscreenFrameBeforeAndAfterAResize) {
  ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("window_demo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  quarl_test::Xvfb x("1024x768x24");
  ASSERT_TRUE(x.ok());
  x.export_display();

  const std::string small = offscreen(dir, "400x300");
  ASSERT_FALSE(small.empty());
  Demo demo(x.display(), dir / "demo.err");
  const std::string line = demo.first_line(60s);
  ASSERT_EQ(line.rfind("window_demo: first frame ", 0), 0u) << line;
  const std::string window = line.substr(25, line.size() - 26);

  const std::string first = capture(dir, window, 0);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(pngcheck(first));
  EXPECT_TRUE(pngcheck(small));
  const Image want = read_rgb(small);
  ASSERT_EQ(want.width, 400);
  ASSERT_EQ(want.height, 300);
  const int difference = largest_difference(read_rgb(first), want);
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, kTolerance);

  // The resized window redraws at its new size; taken until it shows that frame.
  const std::string large = offscreen(dir, "500x320");
  ASSERT_FALSE(large.empty());
  const Image want_large = read_rgb(large);
  ASSERT_EQ(std::system(("xdotool windowsize " + window + " 500 320").c_str()), 0);
  int resized = -1;
  std::string taken;
  const auto end = std::chrono::steady_clock::now() + 20s;
  for (int n = 1; std::chrono::steady_clock::now() < end; ++n) {
    taken = capture(dir, window, n);
    resized = largest_difference(read_rgb(taken), want_large);
    if (resized >= 0 && resized <= kTolerance) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(resized, 0);
  EXPECT_LE(resized, kTolerance);
  EXPECT_TRUE(pngcheck(taken));
  EXPECT_TRUE(demo.stop());
  EXPECT_EQ(demo.rest(), "");

  const std::string err = quarl_test::command_output("cat '" + (dir / "demo.err").string() + "'");
  EXPECT_EQ(err.find("Validation"), std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  fs::remove_all(dir);
}

}  // namespace e2e_window_demo_x11_test
