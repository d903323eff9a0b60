// The overlay panel's X11 window on an Xvfb of the test's own: showing it leaves the focus where
// it was (SDL's own show would take it when no window manager runs), and a click through it
// reaches the window below.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <string>

#include "platform/x11/overlay_window.h"
#include "quarl_test/command.h"
#include "quarl_test/xvfb.h"
#include "window/layer/sdl2.h"

namespace {

// The output's one line, without its line break.
std::string overlay_command_output(const std::string& command) {
  std::string out = quarl_test::command_output(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Waits for an event of the type on the window; a signal (a command ending) only wakes the wait.
XEvent overlay_wait_for(::Display* d, ::Window w, int type) {
  for (;;) {
    XEvent e;
    while (XCheckWindowEvent(d, w, ~0L, &e))
      if (e.type == type) return e;
    XFlush(d);
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, -1);
  }
}

TEST(OverlayX11, ShowsWithoutTakingTheFocusAndLetsClicksThrough) {
  quarl_test::Xvfb x("640x480x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  ::Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_TRUE(d);
  auto layer = quarl::window::layer::sdl2();
  ASSERT_TRUE(layer->has_session());

  // The window below: a plain client that takes the focus and hears its clicks.
  const ::Window root = DefaultRootWindow(d);
  const ::Window below = XCreateSimpleWindow(d, root, 0, 0, 300, 200, 0, 0, 0xffffff);
  XSelectInput(d, below, ButtonPressMask | StructureNotifyMask | FocusChangeMask);
  XMapWindow(d, below);
  overlay_wait_for(d, below, MapNotify);
  XSetInputFocus(d, below, RevertToParent, CurrentTime);
  overlay_wait_for(d, below, FocusIn);
  const std::string focused = overlay_command_output("xdotool getwindowfocus");
  ASSERT_EQ(focused, std::to_string(below));

  auto overlay = quarl::platform::x11::OverlayWindow::create("overlay", {50, 40}, {120, 80});
  ASSERT_TRUE(overlay) << overlay.error();
  // Selected before the window layer's connection maps it.
  XSelectInput(d, overlay->x_window(), StructureNotifyMask);
  XSync(d, False);
  overlay->show();
  overlay_wait_for(d, overlay->x_window(), MapNotify);
  XSync(d, False);
  EXPECT_EQ(overlay_command_output("xdotool getwindowfocus"), focused);
  const std::string id = std::to_string(overlay->x_window());
  const std::string state = overlay_command_output("xprop -id " + id + " _NET_WM_STATE");
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_EQ(overlay_command_output("xprop -id " + id + " _NET_WM_DESKTOP"),
            "_NET_WM_DESKTOP(CARDINAL) = 4294967295");
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  EXPECT_NE(overlay_command_output("xprop -id " + id + " _NET_WM_WINDOW_TYPE")
                .find("_NET_WM_WINDOW_TYPE_UTILITY"),
            std::string::npos);

  // The alpha is recorded for a compositor (Xvfb has none).
  overlay->set_alpha(0.5);
  EXPECT_EQ(overlay->alpha(), 0.5);
  EXPECT_EQ(overlay_command_output("xprop -id " + id + " _NET_WM_WINDOW_OPACITY"),
            "_NET_WM_WINDOW_OPACITY(CARDINAL) = 2147483648");

  // A click on the overlay stays there; through it, it reaches the window below.
  ASSERT_EQ(std::system("xdotool mousemove 100 80 click 1"), 0);
  ASSERT_TRUE(overlay->set_click_through(true));
  ASSERT_EQ(std::system("xdotool mousemove 101 81 click 1"), 0);
  const XEvent through = overlay_wait_for(d, below, ButtonPress);
  EXPECT_EQ(through.xbutton.x_root, 101);  // the first click never reached it
  EXPECT_EQ(through.xbutton.y_root, 81);

  overlay->hide();
  overlay_wait_for(d, overlay->x_window(), UnmapNotify);
  XCloseDisplay(d);
}

}  // namespace
