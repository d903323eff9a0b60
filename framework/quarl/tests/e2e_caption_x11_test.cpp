// The framework's caption on a real window: window_demo --caption under the test's own X server
// and openbox, its buttons and title bar worked with xdotool, each step awaited on the X events
// or the line that shows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "quarl_test/command.h"
#include "quarl_test/demo_process.h"
#include "quarl_test/openbox.h"
#include "quarl_test/x11_wait.h"
#include "quarl_test/xvfb.h"

namespace e2e_caption_x11_test {

namespace fs = std::filesystem;

// window_demo's title bar, and the framework's buttons in it from the right edge.
constexpr int kCaptionHeight = 32;
constexpr int kButtonWidth = 46;

struct CaptionSession {
  fs::path dir;
  quarl_test::Xvfb x{"1280x800x24"};
  std::optional<quarl_test::Openbox> wm;
  ::Display* d = nullptr;

  CaptionSession() {
    ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    dir = fs::path(::testing::TempDir()) / ("caption_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (!x.ok()) return;
    wm.emplace(x.display());
    d = XOpenDisplay(x.display().c_str());
  }
  ~CaptionSession() {
    if (d) XCloseDisplay(d);
    fs::remove_all(dir);
  }
  bool ok() const { return d && wm && wm->ok(); }

  bool xdotool(const std::string& args) const {
    return std::system(("DISPLAY=" + x.display() + " xdotool " + args).c_str()) == 0;
  }
  // Clicks the point of the window, in its own pixels.
  bool click(::Window w, int px, int py) const {
    return xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(px) + " " +
                   std::to_string(py) + " click 1");
  }
  int width(::Window w) const {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) ? a.width : -1;
  }
  // The two maximized states xprop lists for the window.
  std::pair<bool, bool> maximized(::Window w) const {
    const std::string state = quarl_test::command_output("xprop -display " + x.display() + " -id " +
                                                         std::to_string(w) + " _NET_WM_STATE");
    return {state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos,
            state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos};
  }
  // Waits on the window's property changes until xprop lists both maximized states or neither.
  bool await_maximized(::Window w, bool on) const {
    const std::pair<bool, bool> want{on, on};
    while (maximized(w) != want)
      if (!quarl_test::x11_wait_for(d, PropertyNotify, w)) return false;
    return true;
  }
  // Whether the pixel of the window is white, as the server holds it.
  bool white(::Window w, int px, int py) const {
    XImage* image = XGetImage(d, w, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return (pixel & 0xff) > 200 && ((pixel >> 8) & 0xff) > 200 && ((pixel >> 16) & 0xff) > 200;
  }
  // Waits until the close button's cross shows at its resting place, the 10-pixel box 28 pixels
  // in from the right edge and 11 down: on a resize the buttons ride the layout's spring to the
  // new edge (the others pass that place on the way), and a click has to find them there. Each
  // read a round trip to the server.
  bool await_close_glyph(::Window w) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const int left = width(w) - 28, top = 11;
      // Both diagonals near each corner, nothing between them at the top.
      if (white(w, left + 1, top + 1) && white(w, left + 8, top + 1) &&
          white(w, left + 1, top + 8) && white(w, left + 8, top + 8) &&
          !white(w, left + 4, top + 1))
        return true;
    }
    return false;
  }
  std::string errors() const {
    return quarl_test::command_output("cat '" + (dir / "demo.err").string() + "'");
  }
};

// The centre of a caption button counted from the window's right edge (0: Close).
int button_x(int window_width, int from_right) {
  return window_width - kButtonWidth * from_right - kButtonWidth / 2;
}

TEST(CaptionX11, DragMaximizeRestoreAndCloseThroughTheFrameworksCaption) {
  CaptionSession s;
  ASSERT_TRUE(s.ok());
  quarl_test::DemoProcess demo(s.x.display(), s.dir / "demo.err", {QUARL_WINDOW_DEMO, "--caption"});
  const ::Window w = ::Window(quarl_test::demo_window_in(demo.until("window_demo: first frame ")));
  ASSERT_NE(w, 0u);
  XSelectInput(s.d, w, StructureNotifyMask | PropertyChangeMask | LeaveWindowMask);
  XSync(s.d, False);
  ASSERT_TRUE(quarl_test::Openbox::round_trip(s.d));
  const int width = s.width(w);
  ASSERT_EQ(width, 400);

  // A press on the title bar hands the pointer to the manager, which moves the window with it.
  const std::pair<int, int> start = quarl_test::absolute_origin(s.x.display(), w);
  ASSERT_TRUE(s.xdotool("mousemove --window " + std::to_string(w) + " 100 " +
                        std::to_string(kCaptionHeight / 2) + " mousedown 1"));
  std::optional<XEvent> left;
  while ((left = quarl_test::x11_wait_for(s.d, LeaveNotify, w)) &&
         left->xcrossing.mode != NotifyGrab) {
  }
  ASSERT_TRUE(left) << "the manager never took the pointer";
  ASSERT_TRUE(s.xdotool("mousemove_relative -- 50 30 mouseup 1"));
  const std::pair<int, int> moved{start.first + 50, start.second + 30};
  std::pair<int, int> at = start;
  while (at != moved && quarl_test::x11_wait_for(s.d, ConfigureNotify, w))
    at = quarl_test::absolute_origin(s.x.display(), w);
  EXPECT_EQ(at, moved);

  // Maximize: both states set, and the view laid out at the whole screen.
  ASSERT_TRUE(s.click(w, button_x(width, 1), kCaptionHeight / 2));
  ASSERT_TRUE(s.await_maximized(w, true));
  EXPECT_TRUE(demo.until("window_demo: view 1280x800"));
  const int wide = s.width(w);
  EXPECT_EQ(wide, 1280);
  ASSERT_TRUE(s.await_close_glyph(w));

  // The same button, now Restore, clears them.
  ASSERT_TRUE(s.click(w, button_x(wide, 1), kCaptionHeight / 2));
  ASSERT_TRUE(s.await_maximized(w, false));
  EXPECT_TRUE(demo.until("window_demo: view 400x300"));
  ASSERT_TRUE(s.await_close_glyph(w));

  // Close ends the only window, and with it the program.
  ASSERT_TRUE(s.click(w, button_x(s.width(w), 0), kCaptionHeight / 2));
  EXPECT_EQ(demo.exit_status(), 0);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx ", static_cast<unsigned long>(w));
  EXPECT_EQ(
      quarl_test::command_output("xwininfo -display " + s.x.display() + " -root -tree").find(id),
      std::string::npos);
  const std::string err = s.errors();
  EXPECT_EQ(err.find("Validation"), std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
}

}  // namespace e2e_caption_x11_test
