// Cursors on SDL2 under X11, read back from the server through XFixes over a window the test
// opened on an Xvfb of its own.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cursor/os.h"
#include "cursor/sdl.h"
#include "quarl_base/rc.h"
#include "quarl_test/openbox.h"
#include "quarl_test/rgba_png.h"
#include "quarl_test/x11_wait.h"
#include "quarl_test/xvfb.h"
#include "window/layer/sdl2.h"

namespace {

using quarl::cursor::Cursor;
using quarl::cursor::CursorKind;

struct ServerCursor {
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  std::vector<std::uint32_t> argb;
};

// Forgets the notices already received, so that the next one is about the next change.
void drain_server_events(::Display* d) {
  XSync(d, False);
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
  }
}

// Waits for the server to say that the shown cursor changed, then reads it; an empty cursor when
// no notice came.
ServerCursor next_server_cursor(::Display* d) {
  int event_base = 0, error_base = 0;
  XFixesQueryExtension(d, &event_base, &error_base);
  ServerCursor out;
  if (!quarl_test::x11_wait_for(d, event_base + XFixesCursorNotify)) return out;
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  if (!image) return out;
  out.width = image->width;
  out.height = image->height;
  out.hot_x = image->xhot;
  out.hot_y = image->yhot;
  for (int i = 0; i < image->width * image->height; ++i)
    out.argb.push_back(std::uint32_t(image->pixels[i]));
  XFree(image);
  return out;
}

struct Shown {
  bool made;  // what apply answered
  ServerCursor cursor;
};

// Applies a cursor and reads back what the server shows then.
Shown shown_after(::Display* d, const Cursor& cursor, float scale) {
  drain_server_events(d);
  const bool made = quarl::cursor::sdl::apply(cursor, scale);
  return {made, next_server_cursor(d)};
}

struct Same {
  int width, height, hot_x, hot_y;
};
void expect_geometry(const ServerCursor& c, Same want) {
  EXPECT_EQ(c.width, want.width);
  EXPECT_EQ(c.height, want.height);
  EXPECT_EQ(c.hot_x, want.hot_x);
  EXPECT_EQ(c.hot_y, want.hot_y);
}

// Without a window manager and under openbox.
class SdlCursor : public ::testing::TestWithParam<bool> {};

TEST_P(SdlCursor, PicturesReachTheServerPremultipliedAndHiddenIsClear) {
  quarl_test::Xvfb x("320x240x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  std::optional<quarl_test::Openbox> manager;
  if (GetParam()) {
    manager.emplace(x.display());
    ASSERT_TRUE(manager->ok());
  }
  auto layer = quarl::window::layer::sdl2();
  ASSERT_TRUE(layer->has_session());
  auto& loop = dynamic_cast<quarl::window::layer::ActiveLoop&>(*layer);
  quarl::windows::WindowOptions options;
  options.position = {{0, 0}};
  auto created = loop.create_window(
      quarl::windows::attributes(options, "cursor", std::nullopt, true, 200, 150));
  ASSERT_TRUE(created) << created.error();

  const std::unique_ptr<::Display, int (*)(::Display*)> connection(
      XOpenDisplay(x.display().c_str()), XCloseDisplay);
  ::Display* d = connection.get();
  ASSERT_TRUE(d);
  int event_base = 0, error_base = 0;
  ASSERT_TRUE(XFixesQueryExtension(d, &event_base, &error_base));
  const ::Window root = DefaultRootWindow(d);
  XFixesSelectCursorInput(d, root, XFixesDisplayCursorNotifyMask);
  // The pointer inside the window once it shows (a manager maps it in its own time).
  const std::optional<std::int64_t> number = (*created)->number();
  ASSERT_TRUE(number);
  const ::Window window = ::Window(*number);
  XSelectInput(d, window, StructureNotifyMask);
  XSync(d, False);
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, window, &attributes);
  if (attributes.map_state != IsViewable) {
    ASSERT_TRUE(quarl_test::x11_wait_for(d, MapNotify, window));
  }
  XWarpPointer(d, 0, window, 0, 0, 0, 0, 50, 40);
  XSync(d, False);

  // 3 x 2 points, straight alpha, drawn at scale 2 (each colour a 2 x 2 block, so the window
  // layer's nearest pixel per point finds it); the hot spot (1, 1) in points.
  const std::vector<std::uint8_t> colours{255, 0, 0,   128, 255, 255, 255, 255, 10, 20, 30,  0,
                                          0,   0, 255, 255, 200, 100, 50,  51,  1,  2,  255, 1};
  std::vector<std::uint8_t> rgba(6 * 4 * 4);
  for (std::size_t row = 0; row < 4; ++row)
    for (std::size_t col = 0; col < 6; ++col)
      for (std::size_t k = 0; k < 4; ++k)
        rgba[(row * 6 + col) * 4 + k] = colours[((row / 2) * 3 + col / 2) * 4 + k];
  quarl::cursor::CursorImage picture{
      quarl::Rc<const std::vector<std::uint8_t>>::make(quarl_test::rgba_png(rgba, 6, 4)), 1, 1};
  const auto [made, shown] = shown_after(d, Cursor::picture(picture), 2);
  ASSERT_TRUE(made);
  expect_geometry(shown, {3, 2, 1, 1});
  // ARGB words, each colour (c x a + 127) / 255.
  EXPECT_EQ(shown.argb, (std::vector<std::uint32_t>{0x80800000, 0xffffffff, 0x00000000, 0xff0000ff,
                                                    0x3328140a, 0x01000001}));

  const ServerCursor hidden = shown_after(d, Cursor(CursorKind::Hidden), 1).cursor;
  expect_geometry(hidden, {16, 16, 0, 0});
  EXPECT_EQ(hidden.argb, std::vector<std::uint32_t>(16 * 16, 0));

  // A picture at scale 2 is half its pixels in points, its hot spot halved.
  std::vector<std::uint8_t> big(8 * 8 * 4, 255);
  quarl::cursor::CursorImage large{
      quarl::Rc<const std::vector<std::uint8_t>>::make(quarl_test::rgba_png(big, 8, 8)), 3, 2};
  expect_geometry(shown_after(d, Cursor::picture(large), 2).cursor, {4, 4, 3, 2});

  // The open hand comes from the cursor theme, or the core font when the theme has none.
  const auto [hand_made, open] = shown_after(d, Cursor(CursorKind::Grab), 1);
  EXPECT_TRUE(hand_made);
  EXPECT_GT(open.width, 0);
  EXPECT_NE(open.argb, std::vector<std::uint32_t>(open.argb.size(), 0));

  // A picture that cannot be read falls back to the arrow.
  quarl::cursor::CursorImage broken{
      quarl::Rc<const std::vector<std::uint8_t>>::make(std::vector<std::uint8_t>{1, 2}), 0, 0};
  const auto [picture_made, arrow] = shown_after(d, Cursor::picture(broken), 1);
  EXPECT_FALSE(picture_made);
  EXPECT_GT(arrow.width, 0);
  EXPECT_NE(arrow.argb, std::vector<std::uint32_t>(arrow.argb.size(), 0));

  // A window's cursor state through the window layer's sink: a picture drawn at scale 2, and set
  // again over whatever replaced it.
  quarl::cursor::os::OsCursor os((*created)->cursor_sink());
  drain_server_events(d);
  os.apply(Cursor::picture(large), true);
  const ServerCursor applied = next_server_cursor(d);
  expect_geometry(applied, {4, 4, 3, 2});
  drain_server_events(d);
  quarl::cursor::sdl::apply(Cursor(CursorKind::Text), 1);
  EXPECT_NE(next_server_cursor(d).argb, applied.argb);
  os.reassert();
  EXPECT_EQ(next_server_cursor(d).argb, applied.argb);
  // Leaving the window shows the arrow.
  os.apply(Cursor::picture(large), false);
  EXPECT_EQ(next_server_cursor(d).argb, arrow.argb);
}

INSTANTIATE_TEST_SUITE_P(Managers, SdlCursor, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "Openbox" : "NoManager");
                         });

}  // namespace
