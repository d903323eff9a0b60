// Window requests from another thread reach a real window: window_demo --remote under the test's
// own X server and openbox, each command sent through the application's handle by the demo's
// command thread, each step awaited on the X events or the line that shows it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "quarl_test/command.h"
#include "quarl_test/demo_process.h"
#include "quarl_test/image_diff.h"
#include "quarl_test/openbox.h"
#include "quarl_test/x11_wait.h"
#include "quarl_test/xvfb.h"

namespace e2e_window_requests_x11_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChannelTolerance = 1;

using quarl_test::largest_difference;
using quarl_test::read_rgb;

// window_demo --remote, with or without --release-on-hide.
quarl_test::DemoProcess remote_demo(const std::string& display, const fs::path& log,
                                    bool release_on_hide) {
  std::vector<std::string> argv{QUARL_WINDOW_DEMO, "--remote"};
  if (release_on_hide) argv.push_back("--release-on-hide");
  return quarl_test::DemoProcess(display, log, std::move(argv));
}

std::string offscreen_png(const fs::path& dir, const std::string& name, const std::string& extra) {
  const std::string path = (dir / (name + ".png")).string();
  const std::string out = quarl_test::command_output(
      "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation " + std::string(QUARL_WINDOW_DEMO) +
      " --png '" + path + "' --size 400x300 " + extra + " && echo done");
  EXPECT_EQ(out, "done\n");
  return path;
}

std::string capture_png(const fs::path& dir, ::Window window, const std::string& name) {
  const std::string xwd = (dir / (name + ".xwd")).string();
  const std::string png = (dir / (name + ".png")).string();
  const std::string command = "xwd -silent -id " + std::to_string(window) + " > '" + xwd +
                              "' && convert 'xwd:" + xwd + "' 'png:" + png + "'";
  return std::system(command.c_str()) == 0 ? png : std::string();
}

std::string map_state(const std::string& display, ::Window w) {
  const std::string info = quarl_test::command_output("xwininfo -display " + display + " -id " +
                                                      std::to_string(w) + " | grep 'Map State'");
  return info.substr(info.find(':') + 1);
}

std::string focus_of(const std::string& display) {
  return quarl_test::command_output("DISPLAY=" + display + " xdotool getwindowfocus");
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::array<long, 4> frame_extents(::Display* d, ::Window w) {
  std::array<long, 4> out{};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && count == 4)
    for (int i = 0; i < 4; ++i) out[i] = reinterpret_cast<long*>(data)[i];
  if (data) XFree(data);
  return out;
}

struct Session {
  fs::path dir;
  quarl_test::Xvfb x{"1280x800x24"};
  std::optional<quarl_test::Openbox> wm;
  ::Display* d = nullptr;

  explicit Session(const std::string& name) {
    ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    dir = fs::path(::testing::TempDir()) / (name + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (!x.ok()) return;
    x.export_display();
    wm.emplace(x.display());
    d = XOpenDisplay(x.display().c_str());
  }
  ~Session() {
    if (d) XCloseDisplay(d);
    fs::remove_all(dir);
  }
  bool ok() const { return d && wm && wm->ok(); }
  void watch(::Window w) {
    XSelectInput(d, w, StructureNotifyMask | FocusChangeMask);
    XSync(d, False);
  }
  std::string errors() const {
    return quarl_test::command_output("cat '" + (dir / "demo.err").string() + "'");
  }
  // A quit ends the loop with success, and the demo reported no validation error or fault.
  void quit(quarl_test::DemoProcess& demo) const {
    ASSERT_TRUE(demo.send("quit"));
    EXPECT_EQ(demo.exit_status(), 0);
    const std::string err = errors();
    EXPECT_EQ(err.find("Validation"), std::string::npos) << err;
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  }
};

::Window window_in(const std::optional<std::string>& line) {
  return ::Window(quarl_test::demo_window_in(line));
}

TEST(WindowRequestsX11, HideShowPlaceFocusUpdateCloseAndQuitFromAnotherThread) {
  Session s("window_requests_");
  ASSERT_TRUE(s.ok());
  const std::string first_png = offscreen_png(s.dir, "offscreen", "");
  const std::string hello_png = offscreen_png(s.dir, "offscreen-hello", "--label 'Hello there'");
  quarl_test::DemoProcess demo = remote_demo(s.x.display(), s.dir / "demo.err", false);
  const ::Window w = window_in(demo.until("window_demo: first frame "));
  ASSERT_NE(w, 0u);
  s.watch(w);
  EXPECT_LE(largest_difference(read_rgb(capture_png(s.dir, w, "first")), read_rgb(first_png)),
            kChannelTolerance);

  // Hide: unmapped.
  ASSERT_TRUE(demo.send("hide"));
  ASSERT_TRUE(quarl_test::x11_wait_for(s.d, UnmapNotify, w));
  EXPECT_EQ(map_state(s.x.display(), w), " IsUnMapped\n");

  // Show: mapped, the focus where it was.
  const std::string focus_before = focus_of(s.x.display());
  ASSERT_TRUE(demo.send("show"));
  ASSERT_TRUE(quarl_test::x11_wait_for(s.d, MapNotify, w));
  ASSERT_TRUE(quarl_test::Openbox::round_trip(s.d));
  EXPECT_EQ(map_state(s.x.display(), w), " IsViewable\n");
  EXPECT_EQ(focus_of(s.x.display()), focus_before);
  EXPECT_NE(focus_of(s.x.display()), std::to_string(w) + "\n");

  // Place at the top centre: the frame's top-left at ((1280 - 400) / 2, 0), the content inside
  // the manager's borders.
  ASSERT_TRUE(demo.send("place"));
  const std::array<long, 4> extents = frame_extents(s.d, w);
  const std::pair<int, int> placed{int((1280 - 400) / 2 + extents[0]), int(extents[2])};
  std::pair<int, int> at{-1, -1};
  while (at != placed && quarl_test::x11_wait_for(s.d, ConfigureNotify, w))
    at = quarl_test::absolute_origin(s.x.display(), w);
  EXPECT_EQ(at, placed);

  // Focus: the keyboard focus moves to it.
  ASSERT_TRUE(demo.send("focus"));
  // Focus that follows the pointer into the window does not count.
  std::optional<XEvent> in;
  while ((in = quarl_test::x11_wait_for(s.d, FocusIn, w)) && in->xfocus.detail >= NotifyPointer) {
  }
  ASSERT_TRUE(in);
  ASSERT_TRUE(quarl_test::Openbox::round_trip(s.d));
  EXPECT_EQ(focus_of(s.x.display()), std::to_string(w) + "\n");

  // The focus given to another window reaches the runtime as a lost focus, after the gained one.
  ASSERT_TRUE(demo.until("window_demo: focus 1"));
  const ::Window other = XCreateSimpleWindow(s.d, DefaultRootWindow(s.d), 0, 0, 60, 40, 0, 0, 0);
  XSelectInput(s.d, other, StructureNotifyMask);
  XMapWindow(s.d, other);
  ASSERT_TRUE(quarl_test::x11_wait_for(s.d, MapNotify, other));
  ASSERT_TRUE(quarl_test::Openbox::round_trip(s.d));
  ASSERT_EQ(std::system(("xdotool windowfocus " + std::to_string(other)).c_str()), 0);
  EXPECT_TRUE(demo.until("window_demo: focus 0"));
  XDestroyWindow(s.d, other);
  XSync(s.d, False);

  // An update from the thread: the next frame shows the new label.
  ASSERT_TRUE(demo.send("label Hello there"));
  ASSERT_TRUE(demo.until("window_demo: label Hello there"));
  const quarl_test::RgbImage hello = read_rgb(hello_png);
  int apart = -1;
  for (int n = 0; n < 100 && !(apart >= 0 && apart <= kChannelTolerance); ++n)
    apart =
        largest_difference(read_rgb(capture_png(s.dir, w, "hello-" + std::to_string(n))), hello);
  EXPECT_GE(apart, 0);
  EXPECT_LE(apart, kChannelTolerance);

  // A Close of a window that hides on close hides it, and the loop goes on.
  ASSERT_TRUE(demo.send("close"));
  ASSERT_TRUE(quarl_test::x11_wait_for(s.d, UnmapNotify, w));
  EXPECT_TRUE(demo.running());
  ASSERT_TRUE(demo.send("show"));
  ASSERT_TRUE(quarl_test::x11_wait_for(s.d, MapNotify, w));

  // A quit ends the loop with success.
  s.quit(demo);
}

TEST(WindowRequestsX11, AWindowReleasedOnHideComesBackWithTheSameFirstFrame) {
  Session s("window_release_");
  ASSERT_TRUE(s.ok());
  const std::string first_png = offscreen_png(s.dir, "offscreen", "");
  quarl_test::DemoProcess demo = remote_demo(s.x.display(), s.dir / "demo.err", true);
  const ::Window w = window_in(demo.until("window_demo: first frame "));
  ASSERT_NE(w, 0u);
  s.watch(w);
  const std::string before = capture_png(s.dir, w, "before");
  EXPECT_LE(largest_difference(read_rgb(before), read_rgb(first_png)), kChannelTolerance);

  // Hidden, the platform window goes.
  ASSERT_TRUE(demo.send("hide"));
  ASSERT_TRUE(quarl_test::x11_wait_for(s.d, DestroyNotify, w));

  // Shown again: a new window whose first frame is the one before.
  ASSERT_TRUE(demo.send("show"));
  const ::Window again = window_in(demo.until("window_demo: first frame "));
  ASSERT_NE(again, 0u);
  const std::string after = capture_png(s.dir, again, "after");
  EXPECT_EQ(largest_difference(read_rgb(after), read_rgb(before)), 0);

  s.quit(demo);
}

TEST(WindowRequestsX11, AClickPressesTheButtonTheWheelScrollsAndAResizeReachesTheView) {
  Session s("window_input_");
  ASSERT_TRUE(s.ok());
  const std::string pressed_png = offscreen_png(s.dir, "offscreen-pressed", "--label Pressed");
  quarl_test::DemoProcess demo = remote_demo(s.x.display(), s.dir / "demo.err", false);
  const ::Window w = window_in(demo.until("window_demo: first frame "));
  ASSERT_NE(w, 0u);
  s.watch(w);
  const std::string id = std::to_string(w);
  const auto xdotool = [&](const std::string& args) {
    return std::system(("xdotool " + args).c_str());
  };

  // A click on the button (its top-left at 24, 24; 140 x 36) presses it: the label changes.
  // A click sent before the window has heard of its focus does not press (it cost a 3 s wait
  // and a second click), so the first goes once the demo says it has the focus. The window
  // manager may still be placing the window then, so a click that finds it elsewhere is sent
  // again.
  ASSERT_TRUE(demo.until("window_demo: focus 1"));
  std::optional<std::string> pressed_line;
  for (int n = 0; n < 20 && !pressed_line; ++n) {
    ASSERT_EQ(xdotool("mousemove --window " + id + " 90 40 click 1"), 0);
    pressed_line = demo.until("window_demo: label Pressed", std::chrono::seconds(3));
  }
  ASSERT_TRUE(pressed_line);
  const quarl_test::RgbImage pressed = read_rgb(pressed_png);
  int apart = -1;
  for (int n = 0; n < 100 && !(apart >= 0 && apart <= kChannelTolerance); ++n)
    apart = largest_difference(read_rgb(capture_png(s.dir, w, "pressed-" + std::to_string(n))),
                               pressed);
  EXPECT_GE(apart, 0);
  EXPECT_LE(apart, kChannelTolerance);

  // Three wheel steps down over the list: three lines of 40 points.
  ASSERT_EQ(xdotool("mousemove --window " + id + " 100 200"), 0);
  ASSERT_EQ(xdotool("click 5 click 5 click 5"), 0);
  EXPECT_TRUE(demo.until("window_demo: scroll 120"));

  // A new size from outside is the view's.
  ASSERT_EQ(xdotool("windowsize " + id + " 500 320"), 0);
  EXPECT_TRUE(demo.until("window_demo: view 500x320"));

  s.quit(demo);
}

// The menu window the demo's button opens: mapped over the root, override-redirect, and tracking
// once it took the keyboard from the demo's window (which hears that as a grab's focus-out).
::Window wait_menu(::Display* d, ::Window demo) {
  for (;;) {
    const std::optional<XEvent> mapped =
        quarl_test::x11_wait_for(d, MapNotify, DefaultRootWindow(d));
    if (!mapped) return 0;
    if (!mapped->xmap.override_redirect) continue;
    for (;;) {
      const std::optional<XEvent> out = quarl_test::x11_wait_for(d, FocusOut, demo);
      if (!out) return 0;
      if (out->xfocus.mode == NotifyGrab) return mapped->xmap.window;
    }
  }
}

// Whether the menu window is destroyed, as the root's substructure reports it.
bool menu_gone(::Display* d, ::Window menu) {
  for (;;) {
    const std::optional<XEvent> e =
        quarl_test::x11_wait_for(d, DestroyNotify, DefaultRootWindow(d));
    if (!e) return false;
    if (e->xdestroywindow.window == menu) return true;
  }
}

TEST(WindowRequestsX11, APopUpMenuShowsOnAClickAndAnswersAPickEscapeACancelAndAPressOutside) {
  Session s("window_popup_");
  ASSERT_TRUE(s.ok());
  quarl_test::DemoProcess demo(s.x.display(), s.dir / "demo.err",
                               {QUARL_WINDOW_DEMO, "--remote", "--menu"});
  const ::Window w = window_in(demo.until("window_demo: first frame "));
  ASSERT_NE(w, 0u);
  s.watch(w);
  XSelectInput(s.d, DefaultRootWindow(s.d), SubstructureNotifyMask);
  XSync(s.d, False);
  ASSERT_TRUE(demo.until("window_demo: focus 1"));
  const std::string id = std::to_string(w);
  const auto xdotool = [&](const std::string& args) {
    return std::system(("xdotool " + args).c_str());
  };
  // The button: its top-left at 24, 24 in the window, 140 x 36.
  const auto open_menu = [&] {
    EXPECT_EQ(xdotool("mousemove --window " + id + " 90 40 click 1"), 0);
    return wait_menu(s.d, w);
  };
  const auto origin = [&](::Window of) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(s.d, of, DefaultRootWindow(s.d), 0, 0, &x, &y, &child);
    return std::array<int, 2>{x, y};
  };

  const ::Window menu = open_menu();
  ASSERT_NE(menu, 0u);
  // Hung from the button's bottom-left, at least as wide as the button.
  const std::array<int, 2> at = origin(menu), content = origin(w);
  EXPECT_EQ(at[0], content[0] + 24);
  EXPECT_EQ(at[1], content[1] + 60);
  const quarl_test::RgbImage shot = read_rgb(capture_png(s.dir, menu, "menu"));
  ASSERT_GE(shot.width, 140);
  // Rows from the top: 4 of margin, One and Two of 22, a separator of 9, Three and Four of 22.
  ASSERT_EQ(shot.height, 4 + 22 + 22 + 9 + 22 + 22 + 4);
  const auto pixel = [&](int x, int y) {
    const std::size_t at_ = (std::size_t(y) * shot.width + x) * 3;
    return std::array<int, 3>{std::uint8_t(shot.rgb[at_]), std::uint8_t(shot.rgb[at_ + 1]),
                              std::uint8_t(shot.rgb[at_ + 2])};
  };
  // The darkest ink of a row's band, left of where a title ends.
  const auto darkest = [&](int top, int left, int right) {
    int most = 255;
    for (int y = top; y < top + 22; ++y)
      for (int x = left; x < right; ++x) most = std::min(most, pixel(x, y)[0]);
    return most;
  };
  EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{170, 170, 176}));  // the border
  EXPECT_EQ(pixel(shot.width / 2, 2), (std::array<int, 3>{246, 246, 247}));
  EXPECT_EQ(pixel(shot.width / 2, 4 + 44 + 4), (std::array<int, 3>{214, 214, 218}));
  EXPECT_LT(darkest(4, 22, 60), 80);    // One, in the text's ink
  EXPECT_LT(darkest(26, 4, 18), 80);    // Two's check mark
  EXPECT_GT(darkest(4, 4, 18), 240);    // One has none
  EXPECT_GT(darkest(57, 22, 70), 130);  // Three, disabled, in grey
  EXPECT_LT(darkest(79, 22, 60), 80);   // Four

  // A click on a disabled row picks nothing; one on Four picks it, and the menu goes.
  ASSERT_EQ(xdotool("mousemove " + std::to_string(at[0] + 40) + " " + std::to_string(at[1] + 68) +
                    " click 1"),
            0);
  ASSERT_EQ(xdotool("mousemove " + std::to_string(at[0] + 40) + " " + std::to_string(at[1] + 90) +
                    " click 1"),
            0);
  EXPECT_TRUE(demo.until("window_demo: label picked four"));
  EXPECT_TRUE(menu_gone(s.d, menu));

  // Escape dismisses it: the callback hears nothing picked.
  ASSERT_NE(open_menu(), 0u);
  ASSERT_EQ(xdotool("key Escape"), 0);
  EXPECT_TRUE(demo.until("window_demo: label picked nothing"));

  // The keys pick: Down twice passes One and lands on Two.
  ASSERT_NE(open_menu(), 0u);
  ASSERT_EQ(xdotool("key Down Down Return"), 0);
  EXPECT_TRUE(demo.until("window_demo: label picked two"));

  // The window's loop runs on while its menu tracks: a hide sent from another thread reaches it
  // and cancels the menu, whose callback hears nothing picked.
  const ::Window cancelled = open_menu();
  ASSERT_NE(cancelled, 0u);
  ASSERT_TRUE(demo.send("hide"));
  EXPECT_TRUE(menu_gone(s.d, cancelled));
  ASSERT_TRUE(demo.send("show"));
  ASSERT_TRUE(demo.send("focus"));
  EXPECT_TRUE(demo.until("window_demo: label picked nothing"));
  ASSERT_TRUE(demo.until("window_demo: focus 1"));
  ASSERT_NE(open_menu(), 0u);
  ASSERT_EQ(xdotool("key Down Return"), 0);
  EXPECT_TRUE(demo.until("window_demo: label picked one"));

  // A press outside the menu dismisses it too, and the press stays with the menu.
  ASSERT_NE(open_menu(), 0u);
  ASSERT_EQ(xdotool("mousemove " + std::to_string(content[0] + 300) + " " +
                    std::to_string(content[1] + 250) + " click 1"),
            0);
  EXPECT_TRUE(demo.until("window_demo: label picked nothing"));

  s.quit(demo);
}

TEST(WindowRequestsX11, FrameRequestsResizeAtOnceOrAnimatedAndZoomToggles) {
  Session s("window_frame_");
  ASSERT_TRUE(s.ok());
  quarl_test::DemoProcess demo = remote_demo(s.x.display(), s.dir / "demo.err", false);
  const ::Window w = window_in(demo.until("window_demo: first frame "));
  ASSERT_NE(w, 0u);
  s.watch(w);
  const auto geometry = [&] {
    XSync(s.d, False);
    XWindowAttributes a{};
    XGetWindowAttributes(s.d, w, &a);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(s.d, w, DefaultRootWindow(s.d), 0, 0, &x, &y, &child);
    return std::array<int, 4>{x, y, a.width, a.height};
  };
  // Waits for the window's configure events until it has the size.
  const auto sized = [&](int width, int height) {
    for (;;) {
      const std::array<int, 4> now = geometry();
      if (now[2] == width && now[3] == height) return true;
      if (!quarl_test::x11_wait_for(s.d, ConfigureNotify, w)) return false;
    }
  };
  ASSERT_TRUE(demo.until("window_demo: focus 1"));
  const std::array<int, 4> before = geometry();

  // At once: the content takes the size, where it was.
  ASSERT_TRUE(demo.send("frame 500 380"));
  EXPECT_TRUE(demo.until("window_demo: view 500x380"));
  ASSERT_TRUE(sized(500, 380));
  EXPECT_EQ(geometry()[0], before[0]);
  EXPECT_EQ(geometry()[1], before[1]);

  // Animated: frame by frame through sizes between, to the target.
  ASSERT_TRUE(demo.send("frame-animated 300 240"));
  const std::optional<std::string> step = demo.until("window_demo: view ");
  ASSERT_TRUE(step);
  EXPECT_NE(*step, "window_demo: view 300x240") << "no size between";
  EXPECT_TRUE(demo.until("window_demo: view 300x240"));
  ASSERT_TRUE(sized(300, 240));

  // Below the smallest size the window takes (200 x 150), the request stops there.
  ASSERT_TRUE(demo.send("frame 20 20"));
  EXPECT_TRUE(demo.until("window_demo: view 200x150"));
  ASSERT_TRUE(sized(200, 150));

  // Zoom: the manager maximizes the window, and again gives it back.
  const auto state = [&] {
    return quarl_test::command_output("xprop -id " + std::to_string(w) + " _NET_WM_STATE");
  };
  ASSERT_TRUE(demo.send("zoom"));
  for (int n = 0; n < 200 && state().find("MAXIMIZED_VERT") == std::string::npos; ++n)
    ASSERT_TRUE(quarl_test::x11_wait_for(s.d, ConfigureNotify, w));
  EXPECT_NE(state().find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state();
  ASSERT_TRUE(demo.send("zoom"));
  ASSERT_TRUE(sized(200, 150));
  EXPECT_EQ(state().find("MAXIMIZED"), std::string::npos) << state();

  s.quit(demo);
}

TEST(WindowRequestsX11, TwoWindowsOfOneApplicationShareOneDevice) {
  Session s("window_two_");
  ASSERT_TRUE(s.ok());
  const std::string first_png = offscreen_png(s.dir, "offscreen", "");
  ::setenv("QUARL_GPU_LOG", "1", 1);
  quarl_test::DemoProcess demo(s.x.display(), s.dir / "demo.err",
                               {QUARL_WINDOW_DEMO, "--remote", "--second"});
  ::unsetenv("QUARL_GPU_LOG");
  const ::Window a = window_in(demo.until("window_demo: first frame "));
  const ::Window b = window_in(demo.until("window_demo: first frame "));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  // The manager may stack the second over the first: apart, each shows whole.
  for (const auto& [w, place] : {std::pair{a, "30 20"}, std::pair{b, "700 400"}}) {
    s.watch(w);
    ASSERT_EQ(std::system(("xdotool windowmove " + std::to_string(w) + " " + place).c_str()), 0);
    ASSERT_TRUE(quarl_test::x11_wait_for(s.d, ConfigureNotify, w));
  }
  // Both draw the same first frame on the one device.
  const quarl_test::RgbImage first = read_rgb(first_png);
  for (const ::Window w : {a, b}) {
    int apart = -1;
    for (int n = 0; n < 100 && !(apart >= 0 && apart <= kChannelTolerance); ++n)
      apart = largest_difference(
          read_rgb(capture_png(s.dir, w, std::to_string(w) + "-" + std::to_string(n))), first);
    EXPECT_GE(apart, 0);
    EXPECT_LE(apart, kChannelTolerance);
  }
  ASSERT_TRUE(demo.send("quit"));
  EXPECT_EQ(demo.exit_status(), 0);
  const std::string err = s.errors();
  std::size_t devices = 0;
  for (std::size_t at = err.find("quarl: a surface draws with "); at != std::string::npos;
       at = err.find("quarl: a surface draws with ", at + 1))
    ++devices;
  EXPECT_EQ(devices, 1u) << err;
  EXPECT_EQ(err.find("Validation"), std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
}

}  // namespace e2e_window_requests_x11_test
