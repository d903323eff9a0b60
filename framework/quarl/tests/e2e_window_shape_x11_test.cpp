// A window of the SDL layer on an Xvfb of the test's own, through the kit's window operations:
// rounded corners of radius 10 cut the window's shape (the root's pixels, read back by
// ImageMagick, show the desktop in the corners and the window just inside the arc), also for
// window_demo --rounded drawing its frame on lavapipe, and the window's geometry survives the
// flip to the kit's coordinates and back as xwininfo sees it.
#include <gtest/gtest.h>

// Before Xlib, whose macros (None, Bool) would stand in for names of these.
#include "platform/appkit/objc.h"
#include "platform/macos/geometry.h"
#include "platform/macos/window_shape.h"
#include "platform/x11/kit_window.h"
#include "window/layer/sdl2.h"

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "quarl_test/command.h"
#include "quarl_test/demo_process.h"
#include "quarl_test/x11_wait.h"
#include "quarl_test/xvfb.h"

namespace appkit = quarl::platform::appkit;

namespace {

constexpr unsigned long kDesktop = 0x336699;
constexpr unsigned long kWindow = 0xcc3300;

// "x y w h" of xwininfo's absolute corner and size.
std::array<int, 4> shape_xwininfo(const std::string& display, ::Window w) {
  const std::string out =
      quarl_test::command_output("xwininfo -display " + display + " -id " + std::to_string(w));
  const auto field = [&out](const std::string& name) {
    const auto at = out.find(name);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + name.size());
  };
  return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
          field("Height:")};
}

// The root's pixel as "RRGGBB", read by ImageMagick from the server. (xwd pastes each window's
// bounding box when windows of other visuals show, so a shaped window's cut corners would read
// as its own.)
std::string shape_root_pixel(const std::string& display, int px, int py) {
  const std::string out = quarl_test::command_output(
      "import -display " + display + " -window root png:- | convert png:- -format '%[hex:p{" +
      std::to_string(px) + "," + std::to_string(py) + "}]' info:-");
  return out.substr(0, 6);
}

std::string shape_hex_colour(unsigned long rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06lX", rgb);
  return buf;
}

class WindowShapeX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    x.emplace("320x240x24");
    ASSERT_TRUE(x->ok());
    x->export_display();
    d = XOpenDisplay(x->display().c_str());
    ASSERT_TRUE(d);
    // The desktop: a window of its own colour under everything.
    desktop = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 240, 0, 0, kDesktop);
    XSelectInput(d, desktop, StructureNotifyMask);
    XMapWindow(d, desktop);
    ASSERT_TRUE(quarl_test::x11_wait_for(d, MapNotify, desktop));
    layer = quarl::window::layer::sdl2();
    ASSERT_TRUE(layer->has_session());
    quarl::windows::Attributes a;
    a.title = "shape";
    a.size = {120, 80};
    a.position = std::array<std::int32_t, 2>{30, 40};
    a.decorations = false;
    a.transparent = true;
    a.visible = false;
    // The SDL layer is its own running loop.
    auto* loop = dynamic_cast<quarl::window::layer::ActiveLoop*>(layer.get());
    ASSERT_TRUE(loop);
    auto made = loop->create_window(a);
    ASSERT_TRUE(made);
    window = *made;
    xw = ::Window(*window->number());
    XSelectInput(d, xw, StructureNotifyMask);
    XSync(d, False);
    appkit::reset_kit();
    appkit::kit().screens = quarl::platform::x11::sdl_screens();
    kit = quarl::platform::x11::kit_window(xw);
    ASSERT_TRUE(kit);
    view = appkit::as_id(appkit::send(kit, "contentView"));
  }
  void TearDown() override {
    appkit::reset_kit();
    window.reset();
    layer.reset();
    if (d) XCloseDisplay(d);
  }

  void show() {
    window->set_visible(true);
    ASSERT_TRUE(quarl_test::x11_wait_for(d, MapNotify, xw));
    XSync(d, False);
  }

  // The root's pixel as "RRGGBB", through xwd and ImageMagick.
  std::string pixel(int px, int py) { return shape_root_pixel(x->display(), px, py); }

  static std::string hex(unsigned long rgb) { return shape_hex_colour(rgb); }

  // The corners of the window at (x0, y0) of w x h: the desktop in the corner pixels and
  // diagonally one pixel outside the arc, the window one pixel inside it.
  void expect_rounded(int x0, int y0, int w, int h) {
    const std::string backdrop = hex(kDesktop), own = hex(kWindow);
    for (const auto [cx, cy, sx, sy] :
         {std::array<int, 4>{x0, y0, 1, 1}, std::array<int, 4>{x0 + w - 1, y0, -1, 1},
          std::array<int, 4>{x0, y0 + h - 1, 1, -1},
          std::array<int, 4>{x0 + w - 1, y0 + h - 1, -1, -1}}) {
      EXPECT_EQ(pixel(cx, cy), backdrop) << cx << "," << cy;
      // The arc crosses the diagonal 2.93 pixels in: pixel 2's centre is outside, 3's inside.
      EXPECT_EQ(pixel(cx + 2 * sx, cy + 2 * sy), backdrop) << cx << "," << cy;
      EXPECT_EQ(pixel(cx + 3 * sx, cy + 3 * sy), own) << cx << "," << cy;
    }
    EXPECT_EQ(pixel(x0 + w / 2, y0), own);
    EXPECT_EQ(pixel(x0, y0 + h / 2), own);
  }

  std::optional<quarl_test::Xvfb> x;
  ::Display* d = nullptr;
  std::unique_ptr<quarl::window::layer::WindowLayer> layer;
  std::shared_ptr<quarl::window::layer::Window> window;
  ::Window xw = 0;
  ::Window desktop = 0;
  appkit::Id kit, view;
};

}  // namespace

// A plain window of the desktop's visual and colormap: the shape is what the root shows.
TEST_F(WindowShapeX11, RoundedCornersCutTheShape) {
  const ::Window plain =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 30, 40, 120, 80, 0, 0, kWindow);
  XSelectInput(d, plain, StructureNotifyMask);
  XSync(d, False);
  const appkit::Id rounded = quarl::platform::x11::kit_window(plain);
  ASSERT_TRUE(rounded);
  const appkit::Id content = appkit::as_id(appkit::send(rounded, "contentView"));
  quarl::platform::macos::MacWindowOptions o;
  o.corner_radius = 10;
  quarl::platform::macos::window_shape::apply_corners(content, o, true, true);
  XMapWindow(d, plain);
  ASSERT_TRUE(quarl_test::x11_wait_for(d, MapNotify, plain));
  XSync(d, False);
  expect_rounded(30, 40, 120, 80);
  // A new size keeps the corners.
  quarl::platform::macos::set_window_frame(content, {20, 30, 90, 60});
  XSync(d, False);
  expect_rounded(20, 30, 90, 60);
}

TEST_F(WindowShapeX11, GeometryRoundTripsThroughTheFlip) {
  show();
  namespace macos = quarl::platform::macos;
  const auto g = macos::window_geometry(view);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->frame, (macos::Frame{30, 40, 120, 80}));
  EXPECT_EQ(g->visible, (macos::Frame{0, 0, 320, 240}));
  EXPECT_EQ(shape_xwininfo(x->display(), xw), (std::array<int, 4>{30, 40, 120, 80}));
  // In the kit's coordinates the window's bottom is 240 - 40 - 80 above the screen's.
  EXPECT_EQ(appkit::as_rect(appkit::send(kit, "frame")), (appkit::Rect{{30, 120}, {120, 80}}));

  macos::set_window_frame(view, {50, 60, 100, 70});
  EXPECT_EQ(shape_xwininfo(x->display(), xw), (std::array<int, 4>{50, 60, 100, 70}));
  EXPECT_EQ(macos::window_geometry(view)->frame, (macos::Frame{50, 60, 100, 70}));
}

// The framework's own window: the host cuts the transparent borderless window's shape and draws
// its dark frame into it.
TEST(WindowShapeDemoX11, TheHostRoundsATransparentBorderlessWindow) {
  quarl_test::Xvfb x("640x480x24");
  ASSERT_TRUE(x.ok());
  ::Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_TRUE(d);
  const ::Window desktop =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, kDesktop);
  XSelectInput(d, desktop, StructureNotifyMask);
  XMapWindow(d, desktop);
  ASSERT_TRUE(quarl_test::x11_wait_for(d, MapNotify, desktop));
  const std::string log = ::testing::TempDir() + "window_shape_demo.log";
  quarl_test::DemoProcess demo(x.display(), log, {QUARL_WINDOW_DEMO, "--rounded"});
  const std::optional<std::string> first = demo.until("window_demo: first frame ");
  ASSERT_TRUE(first) << quarl_test::command_output("cat " + log);
  const ::Window w = ::Window(std::stoull(first->substr(first->rfind(' ') + 1)));
  const std::array<int, 4> g = shape_xwininfo(x.display(), w);
  ASSERT_EQ(g[2], 400);
  ASSERT_EQ(g[3], 300);
  const auto at = [&](int dx, int dy) {
    return shape_root_pixel(x.display(), g[0] + dx, g[1] + dy);
  };
  // The window's own colour, inside its padding; the present may reach the screen a little after
  // the program hears of it.
  std::string own = at(12, 12);
  for (int tries = 0; tries < 100 && own == shape_hex_colour(kDesktop); ++tries) own = at(12, 12);
  ASSERT_NE(own, shape_hex_colour(kDesktop));
  for (const auto [cx, cy, sx, sy] :
       {std::array<int, 4>{0, 0, 1, 1}, std::array<int, 4>{399, 0, -1, 1},
        std::array<int, 4>{0, 299, 1, -1}, std::array<int, 4>{399, 299, -1, -1}}) {
    EXPECT_EQ(at(cx, cy), shape_hex_colour(kDesktop)) << cx << "," << cy;
    EXPECT_EQ(at(cx + 2 * sx, cy + 2 * sy), shape_hex_colour(kDesktop)) << cx << "," << cy;
    EXPECT_EQ(at(cx + 3 * sx, cy + 3 * sy), own) << cx << "," << cy;
  }
  EXPECT_EQ(at(200, 0), own);
  XCloseDisplay(d);
}
