// The overlay panel's X11 window on an Xvfb of the test's own: showing it leaves the focus where
// it was (SDL's own show would take it when no window manager runs), and a click through it
// reaches the window below; a panel drives it.
#include <gtest/gtest.h>

// Before Xlib, whose macros (None, Bool) would stand in for names of these.
#include "platform/appkit/objc.h"
#include "platform/macos/panel.h"
#include "window/win.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <any>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/x11/overlay_window.h"
#include "quarl_test/command.h"
#include "quarl_test/openbox.h"
#include "quarl_test/x11_wait.h"
#include "quarl_test/xvfb.h"
#include "window/layer/sdl2.h"

namespace {

// The output's one line, without its line break.
std::string overlay_command_output(const std::string& command) {
  std::string out = quarl_test::command_output(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The window's top-left corner on the root.
std::array<int, 2> overlay_root_position(::Display* d, ::Window w) {
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

// The window a manager framed the window in; the window itself without a manager.
::Window overlay_frame(::Display* d, ::Window w) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return w;
  if (children) XFree(children);
  return parent == root ? w : parent;
}

// An Xvfb of the test's own, without a window manager or under openbox (which decides focus and
// placement itself), and a plain window that has the focus and hears its clicks.
class OverlayX11 : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    x.emplace("640x480x24");
    ASSERT_TRUE(x->ok());
    x->export_display();
    if (GetParam()) {
      manager.emplace(x->display());
      ASSERT_TRUE(manager->ok());
    }
    connection.reset(XOpenDisplay(x->display().c_str()));
    d = connection.get();
    ASSERT_TRUE(d);
    layer = quarl::window::layer::sdl2();
    ASSERT_TRUE(layer->has_session());

    below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0xffffff);
    XSelectInput(d, below, ButtonPressMask | StructureNotifyMask | FocusChangeMask);
    XSizeHints where{};
    where.flags = USPosition;  // a manager keeps it where it was put
    XSetWMNormalHints(d, below, &where);
    XMapWindow(d, below);
    ASSERT_TRUE(quarl_test::x11_wait_for(d, MapNotify, below));
    // A manager may focus the new window itself: focus it, and again after each focus that left.
    XSetInputFocus(d, below, RevertToParent, CurrentTime);
    for (;;) {
      ::Window has = 0;
      int revert = 0;
      XGetInputFocus(d, &has, &revert);
      if (has == below) break;
      ASSERT_TRUE(quarl_test::x11_wait_for(d, FocusIn, below));
    }
    focused = overlay_command_output("xdotool getwindowfocus");
    ASSERT_EQ(focused, std::to_string(below));
  }

  // Waits for a window to be mapped and, under a manager, for the manager to have decided its
  // focus (it does so before it answers anything sent later).
  void wait_shown(::Window w) {
    ASSERT_TRUE(quarl_test::x11_wait_for(d, MapNotify, w));
    if (manager) {
      ASSERT_TRUE(quarl_test::Openbox::round_trip(d));
    }
    XSync(d, False);
  }

  // Sets the window's input region through `change` and waits until the server (and a manager's
  // frame) has it.
  void wait_region(::Window w, const std::function<void()>& change) {
    const ::Window frame = overlay_frame(d, w);
    int shape_base = 0, shape_error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XShapeQueryExtension(d, &shape_base, &shape_error));
    ASSERT_TRUE(XShapeQueryVersion(d, &major, &minor));
    XShapeSelectInput(d, frame, ShapeNotifyMask);
    XSync(d, False);  // selected before the window layer's connection changes the region
    change();
    ASSERT_TRUE(quarl_test::x11_wait_for(d, shape_base + ShapeNotify, frame));
    // The manager copies the region onto its frame: its own shape notice comes after ours.
    if (manager) {
      ASSERT_TRUE(quarl_test::Openbox::round_trip(d));
    }
  }

  static int click(int x, int y) {
    return std::system(
        ("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str());
  }

  std::optional<quarl_test::Xvfb> x;
  std::optional<quarl_test::Openbox> manager;
  std::unique_ptr<::Display, int (*)(::Display*)> connection{nullptr, XCloseDisplay};
  ::Display* d = nullptr;
  std::unique_ptr<quarl::window::layer::WindowLayer> layer;
  ::Window below = 0;
  std::string focused;
};

TEST_P(OverlayX11, ShowsWithoutTakingTheFocusAndLetsClicksThrough) {
  auto overlay = quarl::platform::x11::OverlayWindow::create("overlay", {50, 40}, {120, 80});
  ASSERT_TRUE(overlay) << overlay.error();
  // Selected before the window layer's connection maps it.
  XSelectInput(d, overlay->x_window(), StructureNotifyMask);
  XSync(d, False);
  overlay->show();
  wait_shown(overlay->x_window());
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

  // A click on the overlay stays there; through it, it reaches the window below. A manager
  // places both windows itself and gives its frame the input region of the window it holds.
  const std::array<int, 2> at = overlay_root_position(d, overlay->x_window());
  const std::array<int, 2> below_at = overlay_root_position(d, below);
  for (int i = 0; i < 2; ++i) {
    ASSERT_LE(below_at[i], at[i] + 10);
    ASSERT_GT(below_at[i] + (i ? 200 : 300), at[i] + 11);
  }
  ASSERT_EQ(click(at[0] + 10, at[1] + 10), 0);
  wait_region(overlay->x_window(), [&] { ASSERT_TRUE(overlay->set_click_through(true)); });
  ASSERT_EQ(click(at[0] + 11, at[1] + 11), 0);
  const std::optional<XEvent> through = quarl_test::x11_wait_for(d, ButtonPress, below);
  ASSERT_TRUE(through);
  EXPECT_EQ(through->xbutton.x_root, at[0] + 11);  // the first click never reached it
  EXPECT_EQ(through->xbutton.y_root, at[1] + 11);

  overlay->hide();
  EXPECT_TRUE(quarl_test::x11_wait_for(d, UnmapNotify, overlay->x_window()));
  // A manager withdraws the window, dropping its state, before it is shown again.
  if (manager) ASSERT_TRUE(quarl_test::Openbox::round_trip(d));
  // Shown again, it holds its state again, sticky once (a manager keeps sticky as the desktop).
  overlay->show();
  wait_shown(overlay->x_window());
  const std::string again = overlay_command_output("xprop -id " + id + " _NET_WM_STATE");
  EXPECT_NE(again.find("_NET_WM_STATE_ABOVE"), std::string::npos) << again;
  EXPECT_NE(again.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << again;
  std::size_t stickies = 0;
  for (std::size_t found = again.find("_NET_WM_STATE_STICKY"); found != std::string::npos;
       found = again.find("_NET_WM_STATE_STICKY", found + 1))
    ++stickies;
  EXPECT_EQ(stickies, manager ? 0u : 1u) << again;
  EXPECT_EQ(overlay_command_output("xprop -id " + id + " _NET_WM_DESKTOP"),
            "_NET_WM_DESKTOP(CARDINAL) = 4294967295");
}

// A panel window on X11: the overlay window takes the layer's window in and follows the panel.
TEST_P(OverlayX11, APanelDrivesItsOverlayWindow) {
  namespace appkit = quarl::platform::appkit;
  auto& loop = dynamic_cast<quarl::window::layer::ActiveLoop&>(*layer);
  quarl::windows::WindowOptions options;
  options.position = {{50, 40}};
  auto created = loop.create_window(
      quarl::windows::attributes(options, "panel", std::nullopt, false, 120, 80));
  ASSERT_TRUE(created) << created.error();
  const ::Window content = ::Window(*(*created)->number());
  std::optional<quarl::platform::macos::Panel> panel =
      quarl::platform::macos::Panel::adopt_layer_window(quarl::window::win::panel_source(**created),
                                                        {}, true, {120, 80});
  ASSERT_TRUE(panel);
  const auto& record = std::any_cast<quarl::platform::macos::OverlayRecord&>(panel->panel->ivar);
  ASSERT_TRUE(record.x11);
  const ::Window overlay = ::Window(record.x11->x_window());
  EXPECT_EQ(overlay_frame(d, content), overlay);  // its parent
  XSelectInput(d, overlay, StructureNotifyMask);
  XSync(d, False);
  const std::string id = std::to_string(overlay);
  // A launcher starts hidden: clear, and letting clicks through.
  EXPECT_EQ(overlay_command_output("xprop -id " + id + " _NET_WM_WINDOW_OPACITY"),
            "_NET_WM_WINDOW_OPACITY(CARDINAL) = 0");

  panel->show(quarl::platform::macos::Panel::Duration::zero());
  wait_shown(overlay);
  EXPECT_EQ(overlay_command_output("xdotool getwindowfocus"), focused);
  EXPECT_EQ(overlay_command_output("xprop -id " + id + " _NET_WM_WINDOW_OPACITY"),
            "_NET_WM_WINDOW_OPACITY(CARDINAL) = 4294967295");

  // Taking every mouse event, a click stays on the panel; ignoring them, it goes below.
  const std::array<int, 2> at = overlay_root_position(d, overlay);
  ASSERT_EQ(click(at[0] + 10, at[1] + 10), 0);
  wait_region(overlay, [&] { appkit::send(panel->panel, "setIgnoresMouseEvents:", {true}); });
  ASSERT_EQ(click(at[0] + 11, at[1] + 11), 0);
  const std::optional<XEvent> through = quarl_test::x11_wait_for(d, ButtonPress, below);
  ASSERT_TRUE(through);
  EXPECT_EQ(through->xbutton.x_root, at[0] + 11);  // the first click never reached it

  panel->hide(quarl::platform::macos::Panel::Duration::zero());
  EXPECT_TRUE(quarl_test::x11_wait_for(d, UnmapNotify, overlay));
  // Dropped, the panel gives the layer's window back to the root.
  XSelectInput(d, content, StructureNotifyMask);
  XSync(d, False);
  panel.reset();
  ASSERT_TRUE(quarl_test::x11_wait_for(d, ReparentNotify, content));
  EXPECT_EQ(overlay_frame(d, content), content);
}

INSTANTIATE_TEST_SUITE_P(Managers, OverlayX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "Openbox" : "NoManager");
                         });

}  // namespace
