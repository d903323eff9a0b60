// The kit's layer of the platform on the kit's stand-in: the overlay panel's pointer bookkeeping
// and the kit's cursors (with a clock the test moves), the window bridge, the overlay panel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include <unistd.h>

#include "overlay/options.h"
#include "platform/appkit/objc.h"
#include "platform/macos/appearance.h"
#include "platform/macos/cursor.h"
#include "platform/macos/panel.h"
#include "platform/macos/panel_bridge.h"
#include "platform/macos/pointer.h"
#include "quarl_base/rc.h"
#include "quarl_test/fake_cursor_sink.h"
#include "quarl_test/rgba_png.h"

namespace platform_macos_test {

using namespace quarl::platform;
using appkit::as_bool;
using appkit::as_id;
using appkit::as_int;
using appkit::as_point;
using appkit::as_size;
using appkit::as_string;
using appkit::Id;
using macos::PointerState;
using quarl::cursor::Cursor;
using quarl::cursor::CursorKind;
using quarl::overlay::options::OverlayInput;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The adjacent literals join into one selector. The failure table further down puts the class name
// and a space in front of it to make exactly this initialiser fail.
constexpr const char* kRepInit =
    "initWithBitmapDataPlanes:pixelsWide:pixelsHigh:bitsPerSample:samplesPerPixel:hasAlpha:"
    "isPlanar:colorSpaceName:bitmapFormat:bytesPerRow:bitsPerPixel:";

// A kit with a stopped clock and a panel window at (100, 100) of 200 x 100 points.
struct PointerKit {
  // Time stands still unless a test adds to t, so elapsed times are exact and a stored time can be
  // compared for equality.
  Clock::time_point t = Clock::time_point(std::chrono::seconds(100));
  Id window;

  PointerKit() {
    appkit::reset_kit();
    // The lambda holds this, so the fixture must stay in place while the kit uses the clock. The
    // destructor resets the kit while t still exists.
    appkit::kit().now = [this] { return t; };
    window = appkit::make(appkit::class_named("NSWindow"));
    window->put("frame", appkit::Rect{{100, 100}, {200, 100}});
    // The number comes back as window=7 in the expected trace lines.
    window->put("windowNumber", std::int64_t(7));
  }
  ~PointerKit() { appkit::reset_kit(); }
  // The pointer at a point of the window (top-left origin).
  void at(double x, double y) { appkit::kit().mouse = {100 + x, 200 - y}; }
  bool ignores() { return as_bool(appkit::send(window, "ignoresMouseEvents")); }
  // The text "(none)" means the kit holds no cursor at all, which lets a test tell that nothing
  // was sent from an arrow having been set.
  std::string cursor_name() {
    const Id c = appkit::kit().cursor;
    return c ? as_string(c->get("name")) : std::string("(none)");
  }
};

// A capture outlives the moment the button is seen up. The first observe without a button stores
// the time in release_at, and later ones measure from it. With no release in the queue the capture
// ends at 100 ms, and with one it ends at 2000 ms. One millisecond less keeps it in both cases.
TEST(PointerCapture, HeldAfterTheButtonIsSeenUp) {
  struct Case {
    bool recorded_release;
    int elapsed_ms;
    bool still_captured;
  };
  for (const Case c : {Case{false, 0, true}, Case{false, 99, true}, Case{false, 100, false},
                       Case{true, 100, true}, Case{true, 1999, true}, Case{true, 2000, false}}) {
    PointerKit k;
    PointerState s(OverlayInput::Regions, false);
    s.captured = true;
    // An entry is a down flag and a position. This one is the press that began the capture, and
    // the optional second entry is its release, whose presence selects the longer wait.
    s.presses.push_back({true, 5, 5});
    if (c.recorded_release) s.presses.push_back({false, 5, 5});
    // The window spans y 100 to 200 on a screen that counts upwards, so the point (50, 50) from
    // the top left is the screen point (150, 150).
    k.at(50, 50);
    // The button must be seen down first, to show that an observe during the press leaves
    // release_at empty.
    appkit::kit().buttons = 1;
    s.observe(*k.window, nullptr);
    EXPECT_FALSE(s.release_at);
    appkit::kit().buttons = 0;
    s.observe(*k.window, nullptr);  // first seen up
    EXPECT_EQ(s.release_at, k.t);
    k.t += milliseconds(c.elapsed_ms);
    s.observe(*k.window, nullptr);
    SCOPED_TRACE(testing::Message() << c.recorded_release << " " << c.elapsed_ms);
    EXPECT_EQ(s.captured, c.still_captured);
    // Entries still queued are dropped together with the capture, and so is the stored time, so
    // the next press starts from a clear state.
    EXPECT_EQ(s.presses.empty(), !c.still_captured);
    EXPECT_EQ(bool(s.release_at), c.still_captured);
    // Captured, the panel takes the events outside every region too.
    EXPECT_EQ(k.ignores(), !c.still_captured);
  }
}

// Each observe comes five seconds after the last, far beyond both waits, yet the button is still
// down and no wait begins. The mode is None, which by itself lets events through, so the false at
// the end can only come from the capture.
TEST(PointerCapture, APressedButtonKeepsTheCaptureWithoutAClock) {
  PointerKit k;
  PointerState s(OverlayInput::None, false);
  s.captured = true;
  appkit::kit().buttons = 1;
  for (int i = 0; i < 3; ++i) {
    k.t += std::chrono::seconds(5);
    s.observe(*k.window, nullptr);
  }
  EXPECT_TRUE(s.captured);
  EXPECT_FALSE(k.ignores());
}

TEST(PointerClickThrough, FollowsTheModeAndTheRegions) {
  struct Case {
    OverlayInput input;
    std::vector<macos::Region> regions;
    float x, y;
    bool ignores;
  };
  // A region is min x, min y, max x, max y, with the minimum inside and the maximum outside. The
  // two leave a gap from x 50 to 100, where the pointer goes through.
  const std::vector<macos::Region> two{{0, 0, 50, 50}, {100, 0, 150, 50}};
  for (const Case& c : std::vector<Case>{
           {OverlayInput::Regions, two, 10, 10, false},
           {OverlayInput::Regions, two, 120, 49, false},
           {OverlayInput::Regions, two, 50, 10, true},   // max x is outside
           {OverlayInput::Regions, two, 120, 50, true},  // max y is outside
           {OverlayInput::Regions, two, 0, 0, false},    // min is inside
           {OverlayInput::Regions, {}, 10, 10, true},
           {OverlayInput::None, two, 10, 10, true},
           {OverlayInput::Legacy, two, 10, 10, true},
           {OverlayInput::All, {}, 300, 300, false},
       }) {
    PointerKit k;
    // Legacy is handed over unresolved here and behaves like None, even over a region. A panel
    // made through Panel::adopt_kind turns it into None or All first, as a later test shows.
    PointerState s(c.input, false);
    s.regions = c.regions;
    k.at(c.x, c.y);
    s.observe(*k.window, nullptr);
    EXPECT_EQ(k.ignores(), c.ignores)
        << quarl::overlay::options::debug_name(c.input) << " " << c.x << "," << c.y;
  }
}

// The window is told to change only when the answer changes. Moving from one region to an
// overlapping one must not switch click-through on and off in between.
TEST(PointerClickThrough, FlipsOnlyWhenThePointerLeavesEveryRegion) {
  PointerKit k;
  PointerState s(OverlayInput::Regions, false);
  s.regions = {{0, 0, 50, 50}, {40, 0, 120, 30}};
  // Starting out click-through makes the first step into a region a real change, which accounts
  // for the first of the two flips.
  k.window->put("ignoresMouseEvents", true);
  // Along a path from the first region through the overlap into the second, then out.
  const std::vector<std::pair<float, float>> path{{10, 10}, {45, 10}, {100, 10}, {100, 40}};
  std::vector<bool> seen;
  int flips = 0;
  for (auto [x, y] : path) {
    k.at(x, y);
    // The log is read from this size onwards, so the count covers what observe sent and not the
    // query that ignores makes after it.
    const std::size_t before = appkit::kit().sends.size();
    s.observe(*k.window, nullptr);
    for (std::size_t i = before; i < appkit::kit().sends.size(); ++i)
      flips += appkit::kit().sends[i] == "setIgnoresMouseEvents:";
    seen.push_back(k.ignores());
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(flips, 2);  // into the first region, and out of the last
}

// The hook reports movement, not observation. A repeated position is silent, a move of a quarter
// point counts, and leaving the window counts once. Since the last position is stored only when it
// is reported, it stays at the first point outside.
TEST(PointerObserve, CallsTheHookOnlyWhenThePointerMoves) {
  PointerKit k;
  PointerState s(OverlayInput::All, false);
  int calls = 0;
  // The hook is passed by address and captures calls by reference, so both have to outlive the
  // observes below.
  const std::function<void()> hook = [&] { ++calls; };
  k.at(20, 20);
  s.observe(*k.window, &hook);
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(s.inside);
  k.at(20.25, 20);
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(s.last_pos, std::pair(20.25f, 20.0f));
  // Leaving reports once; outside and not captured, nothing more.
  k.at(250, 20);
  s.observe(*k.window, &hook);
  EXPECT_FALSE(s.inside);
  EXPECT_EQ(calls, 3);
  k.at(260, 20);
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 3);
  // The move to x 260 was not reported, so the stored position is still the one that announced the
  // exit.
  EXPECT_EQ(s.last_pos, std::pair(250.0f, 20.0f));
  // A NaN position is never equal to the last one.
  k.window->put("frame", appkit::Rect{{std::numeric_limits<double>::quiet_NaN(), 100}, {200, 100}});
  // A NaN position is not inside the window, so the capture is what makes observe report here, and
  // the held button keeps that capture from running out. Both observes count as moves, which takes
  // the total from 3 to 5.
  s.captured = true;
  appkit::kit().buttons = 1;
  s.observe(*k.window, &hook);
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 5);
}

TEST(PointerObserve, TracksTheScreenWithTheTopEdgeInside) {
  struct Case {
    double x, y;
    std::optional<std::uint32_t> screen;
  };
  // On x the left edge belongs to a screen and the right edge does not, so 1280 is on the second
  // one and 1279.5 on the first. On y it is the other way round: with a height of 800, the point
  // at 800 is on the screen and the point at 0 is on none.
  for (const Case c : {Case{10, 800, 1}, Case{10, 0, std::nullopt}, Case{10, 1, 1},
                       Case{1280, 400, 2}, Case{1279.5, 400, 1}, Case{3000, 10, std::nullopt}}) {
    PointerKit k;
    appkit::kit().screens = {{{{0, 0}, {1280, 800}}, 1}, {{{1280, 0}, {1024, 768}}, 2}};
    PointerState s(OverlayInput::None, true);
    // The pointer is set in screen coordinates directly, without the fixture's at, because the
    // screens and not the window are being tested.
    appkit::kit().mouse = {c.x, c.y};
    s.observe(*k.window, nullptr);
    EXPECT_EQ(s.screen, c.screen) << c.x << "," << c.y;
  }
  // Off the main thread the screen is not followed.
  PointerKit k;
  appkit::kit().screens = {{{{0, 0}, {1280, 800}}, 1}};
  appkit::kit().main_thread = false;
  PointerState s(OverlayInput::None, true);
  appkit::kit().mouse = {10, 10};
  s.observe(*k.window, nullptr);
  EXPECT_FALSE(s.screen);
}

// The panel covers x 100 to 300, so all three points are outside it. The first is reported because
// the screen goes from unknown to 1, the second stays on screen 1 and is silent, and the third
// crosses to screen 2. That gives the counts 1, 1 and 2.
TEST(PointerObserve, AScreenChangeOutsideThePanelReportsThePosition) {
  PointerKit k;
  appkit::kit().screens = {{{{0, 0}, {1280, 800}}, 1}, {{{1280, 0}, {1024, 768}}, 2}};
  PointerState s(OverlayInput::None, true);
  int calls = 0;
  const std::function<void()> hook = [&] { ++calls; };
  appkit::kit().mouse = {1000, 700};
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 1);
  appkit::kit().mouse = {1010, 700};
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 1);
  appkit::kit().mouse = {1300, 700};
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(s.screen, 2u);
}

// reapply_cursor sends the stored cursor again while the pointer is over the part that takes
// events. Anywhere else it sets the arrow and forgets the stored value, so a new value has to be
// stored before a cursor other than the arrow can return.
TEST(PointerCursor, ReappliedOverTheInteractivePartAndClearedOutside) {
  PointerKit k;
  PointerState s(OverlayInput::Regions, false);
  s.regions = {{0, 0, 50, 50}};
  s.reapply_cursor(*k.window);
  EXPECT_EQ(k.cursor_name(), "(none)");  // nothing stored: nothing sent
  s.cursor = Cursor(CursorKind::Pointer);
  k.at(10, 10);
  s.reapply_cursor(*k.window);
  EXPECT_EQ(k.cursor_name(), "pointingHandCursor");
  k.at(60, 10);  // inside the frame, outside the regions
  s.reapply_cursor(*k.window);
  EXPECT_EQ(k.cursor_name(), "arrowCursor");
  EXPECT_FALSE(s.cursor);
  // Re-entering does not bring it back.
  k.at(10, 10);
  s.reapply_cursor(*k.window);
  EXPECT_EQ(k.cursor_name(), "arrowCursor");
  // Captured, or in All mode, anywhere inside the frame keeps it; outside the frame never.
  s.cursor = Cursor(CursorKind::Text);
  // The region still ends at x 50, so only the capture makes the point (150, 90) interactive.
  s.captured = true;
  k.at(150, 90);
  s.reapply_cursor(*k.window);
  EXPECT_EQ(k.cursor_name(), "IBeamCursor");
  // The window is 200 points wide and its right edge is outside, so x 200 clears the cursor
  // despite the capture.
  k.at(200, 50);
  s.reapply_cursor(*k.window);
  EXPECT_EQ(k.cursor_name(), "arrowCursor");
}

// The trace reads its switch once per process: each case runs in a child of its own.
void expect_trace_line(const char* variable, const std::string& expected) {
  // The variable has to be in place before anything traces in this process, because its value is
  // read once. Being set is what counts: the empty string turns the trace on, and only a missing
  // variable keeps it quiet.
  if (variable)
    ::setenv("QUARL_OVERLAY_TRACE_INPUT", variable, 1);
  else
    ::unsetenv("QUARL_OVERLAY_TRACE_INPUT");
  PointerKit k;
  PointerState s(OverlayInput::Regions, false);
  s.regions = {{0, 0, 10.5, 10}, {20, 0, 30, 10}};
  // The mouse lands at (150, 175), from 100 + 50 and 200 - 25. The trace prints this as the cursor
  // and (50, 25) as the local point.
  k.at(50, 25);
  appkit::kit().buttons = 2;
  // Standard error into a file of the child's own (the death test reads the real one).
  std::FILE* sink = std::tmpfile();
  // Flushing before the descriptor is swapped keeps text buffered earlier out of the captured
  // output.
  std::fflush(stderr);
  ::dup2(::fileno(sink), 2);
  s.observe(*k.window, nullptr);  // flips to click-through
  Id event = appkit::make(appkit::class_named("NSEvent"));
  event->put("type", std::int64_t(1));
  event->put("locationInWindow", appkit::Point{3.5, 4});
  // Only this line carries an event, so it shows kind 1 and (3.5, 4), while the flip line before
  // it shows zeros for both.
  s.trace(*k.window, "local", event.get());
  std::fflush(stderr);
  // At most 4096 bytes are read back and the string is then cut to what arrived. Longer output
  // would be truncated and fail the comparison.
  std::string out(4096, '\0');
  std::rewind(sink);
  out.resize(std::fread(out.data(), 1, out.size(), sink));
  if (out != expected)
    std::fprintf(stdout, "got:\n%s\nwanted:\n%s\n", out.c_str(), expected.c_str());
  // _Exit runs no destructors or exit handlers and need not flush streams, so the mismatch report
  // has to be flushed by hand first.
  std::fflush(stdout);
  std::_Exit(out == expected ? 0 : 1);
}

// The helper compares the output itself and reports the result as an exit code. The death tests
// therefore check for code 0 and pass an empty pattern, which matches whatever the child wrote to
// standard error.
TEST(PointerTraceDeathTest, OneLinePerCallWhenTheVariableIsSet) {
  const std::string regions = "regions=[(0, 0, 10.5, 10), (20, 0, 30, 10)]\n";
  // Both trace lines end in the same window state, because nothing changes between the flip and
  // the local event. ignore=true is already the value after the flip.
  const std::string tail =
      " frame=(100, 100, 200, 100) input=Regions buttons=2 captured=false ignore=true ";
  const std::string expected =
      "overlay-input source=flip window=7 kind=0 event=(0, 0) cursor=(150, 175) local=(50, 25)" +
      tail + regions +
      "overlay-input source=local window=7 kind=1 event=(3.5, 4) cursor=(150, 175) local=(50, 25)" +
      tail + regions;
  EXPECT_EXIT(expect_trace_line("", expected), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(expect_trace_line(nullptr, ""), testing::ExitedWithCode(0), "");
}

// Sets a kind and describes the cursor the kit ended up with. A cursor with a name is described by
// the name alone. One built from an image is described by its file, or else by the size of its
// data, followed by the hot spot cut to whole points.
std::string cursor_set_for(CursorKind kind) {
  // Clearing first means a kind that sets nothing gives "(none)" and not the cursor of the call
  // before.
  appkit::kit().cursor.reset();
  macos::cursor::set_ns_cursor(Cursor(kind));
  const Id c = appkit::kit().cursor;
  if (!c) return "(none)";
  if (auto name = as_string(c->get("name")); !name.empty()) return name;
  const Id image = as_id(c->get("image"));
  if (!image) return "(no image)";
  const auto hot = as_point(c->get("hotSpot"));
  const std::string what =
      !as_string(image->get("file")).empty()
          ? as_string(image->get("file"))
          : "data " +
                std::to_string(std::get<std::vector<std::uint8_t>>(image->get("data")).size());
  return what + " hot " + std::to_string(int(hot.x)) + "," + std::to_string(int(hot.y));
}

// The table pins what each listed kind becomes. Move and Hidden are built from an image and so
// have no name to compare. Image, asked for without a picture, falls back to the arrow.
TEST(PointerCursor, EveryKindHasItsKitCursor) {
  PointerKit k;
  const std::string folder =
      "/System/Library/Frameworks/ApplicationServices.framework/Versions/A/Frameworks/"
      "HIServices.framework/Versions/A/Resources/cursors/";
  const std::vector<std::pair<CursorKind, std::string>> table{
      {CursorKind::Default, "arrowCursor"},
      {CursorKind::Pointer, "pointingHandCursor"},
      {CursorKind::Text, "IBeamCursor"},
      {CursorKind::Grab, "openHandCursor"},
      {CursorKind::Grabbing, "closedHandCursor"},
      {CursorKind::NotAllowed, "operationNotAllowedCursor"},
      {CursorKind::Move, folder + "move/cursor.pdf hot 8,8"},
      {CursorKind::ColumnResize, "resizeLeftRightCursor"},
      {CursorKind::RowResize, "resizeUpDownCursor"},
      {CursorKind::Crosshair, "crosshairCursor"},
      {CursorKind::Hidden, "data 55 hot 0,0"},
      {CursorKind::Image, "arrowCursor"},
  };
  for (const auto& [kind, expected] : table) EXPECT_EQ(cursor_set_for(kind), expected);
  // Built once per thread.
  macos::cursor::set_ns_cursor(Cursor(CursorKind::Move));
  const Id first = appkit::kit().cursor;
  macos::cursor::set_ns_cursor(Cursor(CursorKind::Move));
  // Comparing the two Ids shows that the second request gave back the same object and did not
  // build an equal one.
  EXPECT_EQ(appkit::kit().cursor, first);
}

TEST(PointerCursor, WithoutTheImageClassTheBuiltCursorsAreArrows) {
  PointerKit k;
  // The results are carried out of the thread in these strings. They are read only after join, so
  // the captures by reference stay valid and nothing is read while it is being written.
  std::string move, hidden;
  // A thread of its own: the built-in image cursors are per thread.
  std::thread([&] {
    appkit::kit().absent_classes.insert("NSImage");
    move = cursor_set_for(CursorKind::Move);
    // The class is available again before the second attempt, so the second arrow comes from the
    // remembered failure and not from a new one.
    appkit::kit().absent_classes.clear();
    // The failed slot stays empty for the thread.
    move += " then " + cursor_set_for(CursorKind::Move);
    // Hidden has a slot of its own that was not tried while the class was absent, so the failed
    // Move does not affect it.
    hidden = cursor_set_for(CursorKind::Hidden);
  }).join();
  EXPECT_EQ(move, "arrowCursor then arrowCursor");
  EXPECT_EQ(hidden, "data 55 hot 0,0");
}

// Builds a fully transparent bitmap of four bytes per pixel. The width is widened to size_t before
// multiplying, so the product is not computed in 32 bits. A size of zero gives an empty buffer,
// which one of the tests relies on.
quarl::cursor::image::CursorBitmap pointer_bitmap(std::uint32_t w, std::uint32_t h, float scale) {
  quarl::cursor::image::CursorBitmap b;
  b.width = w;
  b.height = h;
  b.scale = scale;
  b.rgba.assign(std::size_t(w) * h * 4, 0);
  return b;
}

// Sizes and hot spots are given in pixels and come out in points: at scale 2, 64 becomes 32, and
// the hot spot (10, 21) becomes (5, 10.5), with the half kept.
TEST(PointerNsCursor, PremultipliedAndSizedInPoints) {
  PointerKit k;
  auto b = pointer_bitmap(64, 64, 2);
  b.hot_x = 10;
  b.hot_y = 21;
  // Each colour is multiplied by alpha over 255. Red 255 at alpha 128 becomes 128, the opaque
  // pixel is unchanged, and alpha 0 clears the colour. At alpha 1 the value 255 becomes 1, while 1
  // and 2 round down to 0.
  const std::vector<std::array<std::uint8_t, 4>> pixels{
      {255, 0, 0, 128}, {255, 255, 255, 255}, {200, 100, 50, 0}, {1, 2, 255, 1}};
  // Only the first four pixels are overwritten, at byte offsets 0, 4, 8 and 12. That is why 16
  // bytes are compared at the end.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    std::copy(pixels[i].begin(), pixels[i].end(), b.rgba.begin() + long(i) * 4);
  const auto built = macos::cursor::ns_cursor(b);
  // The result holds either the cursor or an error text, so a failure here prints the reason.
  ASSERT_TRUE(built) << built.error();
  const Id image = as_id((*built)->get("image"));
  EXPECT_EQ(as_size(image->get("size")), (appkit::Size{32, 32}));
  EXPECT_EQ(as_point((*built)->get("hotSpot")), (appkit::Point{5, 10.5}));
  const Id rep = as_id(image->get("representation"));
  ASSERT_TRUE(rep);
  EXPECT_EQ(as_string(as_id(rep->get("colorSpace"))->get("name")), "sRGBColorSpace");
  const auto data = std::get<std::vector<std::uint8_t>>(rep->get("bitmapData"));
  ASSERT_EQ(data.size(), 64u * 64 * 4);
  EXPECT_EQ(
      std::vector<std::uint8_t>(data.begin(), data.begin() + 16),
      (std::vector<std::uint8_t>{128, 0, 0, 128, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 1, 1}));
}

// Building a cursor takes several kit calls, and each one that fails must end the build with a
// text of its own. A row makes a single step fail and checks that its text comes back.
TEST(PointerNsCursor, EachFailureHasItsText) {
  const std::vector<std::pair<std::string, std::string>> table{
      {"absent NSBitmapImageRep", "NSBitmapImageRep is unavailable"},
      {"absent NSColorSpace", "NSColorSpace is unavailable"},
      {std::string("NSBitmapImageRep ") + kRepInit, "could not allocate a cursor bitmap"},
      {"NSBitmapImageRep bitmapData", "the cursor bitmap has no pixels"},
      {"NSImage initWithSize:", "NSImage refused the size"},
      {"NSCursor initWithImage:hotSpot:", "NSCursor refused the image"},
  };
  for (const auto& [failure, text] : table) {
    // A new kit for each row keeps the failure of one row from reaching the next.
    PointerKit k;
    // Rows beginning with "absent " remove a whole class, and the 7 cuts off that prefix. The
    // other rows name a class and a selector whose call is to fail.
    if (failure.starts_with("absent "))
      appkit::kit().absent_classes.insert(failure.substr(7));
    else
      appkit::kit().failures.insert(failure);
    const auto built = macos::cursor::ns_cursor(pointer_bitmap(4, 4, 1));
    ASSERT_FALSE(built) << failure;
    EXPECT_EQ(built.error(), text);
  }
  // A retag the kit refuses keeps the untagged rep.
  PointerKit k;
  appkit::kit().failures.insert("NSBitmapImageRep bitmapImageRepByRetaggingWithColorSpace:");
  const auto built = macos::cursor::ns_cursor(pointer_bitmap(4, 4, 1));
  ASSERT_TRUE(built);
  // An empty bitmap is no crash.
  EXPECT_TRUE(macos::cursor::ns_cursor(pointer_bitmap(0, 0, 2)));
}

// window_cursor either deals with the cursor itself or hands the value back for the window layer
// to show. A picture is set directly and gives nullopt. A system kind is returned, and turns the
// cursor rects back on if a picture had turned them off.
TEST(PointerWindowCursor, ImageCursorsTakeOverTheCursorRects) {
  PointerKit k;
  // The cache of built pictures is separate from the kit and is cleared by hand at both ends, so
  // that its size can be checked and no cursor passes from one test to another.
  macos::cursor::IMAGES.clear();
  // Without a view or a window the value passes through.
  EXPECT_EQ(macos::cursor::window_cursor(nullptr, Cursor(CursorKind::Text)),
            Cursor(CursorKind::Text));
  Id view = appkit::make(appkit::class_named("NSView"));
  // This view is not yet in a window, so there are no cursor rects to manage and the value is
  // returned as it came.
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor(CursorKind::Text)), Cursor(CursorKind::Text));
  appkit::send(k.window, "setContentView:", {view});

  std::vector<std::uint8_t> rgba(8 * 8 * 4, 0);
  rgba[0] = 255;
  rgba[3] = 128;
  quarl::cursor::CursorImage picture{
      quarl::Rc<const std::vector<std::uint8_t>>::make(quarl_test::rgba_png(rgba, 8, 8)), 1, 2};
  appkit::kit().sends.clear();
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor::picture(picture)), std::nullopt);
  EXPECT_EQ(appkit::kit().sends, (std::vector<std::string>{"disableCursorRects"}));
  // The cursor is kept so that the later reassert can be checked against this very object.
  const Id built = appkit::kit().cursor;
  ASSERT_TRUE(built);
  // Built at scale 2: 8 pixels are 4 points, the hot spot in points as given.
  EXPECT_EQ(as_size(as_id(built->get("image"))->get("size")), (appkit::Size{4, 4}));
  EXPECT_EQ(as_point(built->get("hotSpot")), (appkit::Point{1, 2}));

  // A system kind turns the rects back on once.
  appkit::kit().sends.clear();
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor(CursorKind::Crosshair)),
            Cursor(CursorKind::Crosshair));
  EXPECT_EQ(appkit::kit().sends,
            (std::vector<std::string>{"areCursorRectsEnabled", "enableCursorRects",
                                      "invalidateCursorRectsForView:"}));
  EXPECT_EQ(as_id(k.window->get("invalidatedView")), view);
  EXPECT_EQ(k.cursor_name(), "crosshairCursor");
  appkit::kit().sends.clear();
  appkit::kit().cursor.reset();
  // The rects are already on, so one query is all that is sent. The kit's cursor stays empty
  // because showing the returned kind is now left to the window layer.
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor(CursorKind::Pointer)),
            Cursor(CursorKind::Pointer));
  EXPECT_EQ(appkit::kit().sends, (std::vector<std::string>{"areCursorRectsEnabled"}));
  EXPECT_EQ(k.cursor_name(), "(none)");

  // Re-asserting sets the cached cursor and never builds one.
  macos::cursor::reassert(picture);
  EXPECT_EQ(appkit::kit().cursor, built);
  appkit::kit().cursor.reset();
  quarl::cursor::CursorImage other = picture;
  // The hot spot is part of what identifies a cached picture. The same bytes with x 3 instead of 1
  // are not found, so nothing is set.
  other.hot_x = 3;
  macos::cursor::reassert(other);
  EXPECT_FALSE(appkit::kit().cursor);
  // The failed lookup added no entry, and only the picture built above is in the cache.
  EXPECT_EQ(macos::cursor::IMAGES.size(), 1u);

  // A picture that cannot be decoded is the default kind.
  quarl::cursor::CursorImage broken{
      quarl::Rc<const std::vector<std::uint8_t>>::make(std::vector<std::uint8_t>{1, 2, 3}), 0, 0};
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor::picture(broken)),
            Cursor(CursorKind::Default));
  macos::cursor::IMAGES.clear();
}

using RecordingSink = quarl_test::FakeCursorSink;

// Each call encodes the pixels into a new buffer. Two pictures from here can be equal only by
// content, and differ when their hot spots differ.
quarl::cursor::CursorImage os_cursor_picture(float hot_x) {
  return {quarl::Rc<const std::vector<std::uint8_t>>::make(
              quarl_test::rgba_png(std::vector<std::uint8_t>(4 * 4 * 4, 255), 4, 4)),
          hot_x, 0};
}

// OsCursor remembers what it applied last and calls the sink only when the request or the inside
// flag makes a difference. Equal bytes in another buffer count as the same picture, which is
// reasserted and not set anew.
TEST(OsCursorApply, TheSinkHearsOnlyChanges) {
  const quarl::cursor::CursorImage picture = os_cursor_picture(1);
  quarl::cursor::CursorImage same_bytes = os_cursor_picture(1);  // another buffer, equal bytes
  struct Step {
    Cursor request;
    bool inside;
    std::vector<std::string> calls;
  };
  // The numbers are those of the kinds: 0 is Default, 2 Text, 10 Hidden and 11 Image. A system
  // kind goes to the window layer and then to the kit, a picture to the window layer alone.
  // Leaving puts Default back once, and a second step outside is silent.
  const std::vector<Step> steps{
      {Cursor(CursorKind::Default), false, {}},  // nothing applied yet: nothing to undo
      {Cursor(CursorKind::Text), true, {"window 2", "kind 2"}},
      {Cursor(CursorKind::Text), true, {}},
      {Cursor(CursorKind::Hidden), true, {"window 10", "kind 10"}},
      {Cursor::picture(picture), true, {"window 11"}},
      {Cursor::picture(same_bytes), true, {"reassert"}},
      {Cursor::picture(os_cursor_picture(2)), true, {"window 11"}},
      {Cursor(CursorKind::Text), false, {"window 0", "kind 0"}},
      {Cursor(CursorKind::Text), false, {}},
      {Cursor(CursorKind::Text), true, {"window 2", "kind 2"}},
  };
  // The sink is shared with OsCursor, so the test can read and clear the log while the object is
  // using it.
  auto sink = std::make_shared<RecordingSink>();
  quarl::cursor::os::OsCursor os(sink);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    sink->calls.clear();
    os.apply(steps[i].request, steps[i].inside);
    EXPECT_EQ(sink->calls, steps[i].calls) << "step " << i;
    // Outside the window nothing counts as applied, so the same request has to be sent again on
    // the way back in.
    EXPECT_EQ(os.applied(), steps[i].inside ? std::optional(steps[i].request) : std::nullopt);
  }
}

TEST(OsCursorApply, APictureIsReassertedEveryFiftyMilliseconds) {
  auto sink = std::make_shared<RecordingSink>();
  quarl::cursor::os::OsCursor os(sink);
  const Clock::time_point now{std::chrono::seconds(5)};
  // With no picture applied there is no next time to wake for, and a reassert does nothing.
  EXPECT_EQ(os.reassert_at(now), std::nullopt);
  os.reassert();
  EXPECT_TRUE(sink->calls.empty());

  // A picture that could not be made shows the default kind through the window layer.
  sink->pictures_made = false;
  os.apply(Cursor::picture(os_cursor_picture(0)), true);
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"window 11", "kind 0"}));
  // The picture stays the applied request even though the default kind is showing, so the timer
  // still runs: the next reassert is due at 5 s plus 50 ms.
  EXPECT_EQ(os.reassert_at(now), now + milliseconds(50));
  sink->calls.clear();
  os.reassert();
  EXPECT_EQ(sink->calls, std::vector<std::string>{"reassert"});

  os.apply(Cursor(CursorKind::Move), true);
  EXPECT_EQ(os.reassert_at(now), std::nullopt);
  os.apply(Cursor::picture(os_cursor_picture(0)), true);
  // Leaving the window ends the reasserting just as a system kind does, because no picture is
  // applied any longer.
  os.apply(Cursor(CursorKind::Move), false);
  EXPECT_EQ(os.reassert_at(now), std::nullopt);
}

// The whole lifetime of the object is inside the death statement and apply is not called.
// Constructing it with a sink that cannot make the hidden cursor is already fatal.
TEST(OsCursorApplyDeathTest, ASinkWithoutTheHiddenCursorIsFatal) {
  EXPECT_DEATH(
      {
        auto sink = std::make_shared<RecordingSink>();
        sink->hidden_made = false;
        quarl::cursor::os::OsCursor os(sink);
      },
      "a 1x1 cursor image is valid");
}

// Through the kit: a picture takes over the cursor rects and is set again from the cache.
TEST(OsCursorApply, TheKitSinkSetsPicturesAndKinds) {
  PointerKit k;
  macos::cursor::IMAGES.clear();
  Id view = appkit::make(appkit::class_named("NSView"));
  appkit::send(k.window, "setContentView:", {view});
  quarl::cursor::os::OsCursor os(macos::cursor::sink(view));

  os.apply(Cursor::picture(os_cursor_picture(1)), true);
  const Id built = appkit::kit().cursor;
  ASSERT_TRUE(built);
  // The picture is 4 by 4 pixels and is built at scale 2, which makes it 2 points wide and high.
  EXPECT_EQ(as_size(as_id(built->get("image"))->get("size")), (appkit::Size{2, 2}));
  // With the kit's cursor cleared, finding the same object again proves that reassert set it from
  // the cache.
  appkit::kit().cursor.reset();
  os.reassert();
  EXPECT_EQ(appkit::kit().cursor, built);

  os.apply(Cursor(CursorKind::Pointer), true);
  EXPECT_EQ(k.cursor_name(), "pointingHandCursor");
  os.apply(Cursor(CursorKind::Hidden), true);
  EXPECT_TRUE(appkit::kit().cursor);
  EXPECT_TRUE(as_id(appkit::kit().cursor->get("image")));
  // The request is still Hidden, but outside the window it is undone and the arrow returns.
  os.apply(Cursor(CursorKind::Hidden), false);
  EXPECT_EQ(k.cursor_name(), "arrowCursor");
  macos::cursor::IMAGES.clear();
}

}  // namespace platform_macos_test

namespace platform_macos_test {

using namespace quarl::platform;
using appkit::Args;
using appkit::as_id;
using appkit::Caller;
using appkit::Class;
using appkit::Id;
using appkit::Point;
using appkit::Rect;
using appkit::Size;
using appkit::Value;
using macos::PointerState;
namespace bridge = macos::panel_bridge;
using quarl::overlay::options::OverlayInput;

// A class of the process's own, made once (classes live as long as the process).
Class* bridge_class(const char* name, const char* super) {
  // A class that already exists is returned as it is and super is not looked at, so a name must go
  // with the same superclass wherever it is used.
  if (Class* c = appkit::class_named(name)) return c;
  return appkit::allocate_class(appkit::class_named(super), name);
}

// The window layer's window, its panel and the content view, each with answers of its own.
struct BridgeScene {
  // The window and the panel hold a different value for each property set below. Whichever value
  // comes back from a query therefore shows which of the two answered.
  Id window, panel, view, window_screen, panel_screen;

  BridgeScene() {
    window = appkit::make(bridge_class("BridgeLayerWindow", "NSWindow"));
    panel = appkit::make(appkit::class_named("NSPanel"));
    view = appkit::make(bridge_class("BridgeContentView", "NSView"));
    window_screen = appkit::make(appkit::class_named("NSScreen"));
    panel_screen = appkit::make(appkit::class_named("NSScreen"));
    window->put("frame", Rect{{1, 2}, {3, 4}});
    panel->put("frame", Rect{{10, 20}, {30, 40}});
    window->put("visible", false);
    panel->put("visible", true);
    window->put("occlusionState", std::int64_t(0));
    panel->put("occlusionState", std::int64_t(2));
    window->put("backingScaleFactor", 1.0);
    panel->put("backingScaleFactor", 2.0);
    window->put("screen", window_screen);
    panel->put("screen", panel_screen);
    window->put("key", false);
    panel->put("key", true);
    window->put("inLiveResize", false);
    panel->put("inLiveResize", true);
    // The view goes to the panel alone and the window is given none, as after an adoption.
    appkit::send(panel, "setContentView:", {view});
  }
};

// Unbridged means there is no entry for this window, Bridged means an entry made with the last
// argument of new_kind false, and Adopted means one made with it true.
enum class Mode { Unbridged, Bridged, Adopted };

// Whether the panel answers, per the forwarding table.
bool panel_answers(const std::string& selector, Mode mode, Caller caller) {
  if (mode == Mode::Unbridged) return false;
  const bool own = caller == Caller::Framework;
  const bool adopted = mode == Mode::Adopted;
  // The content view is hidden from system callers in each mode: only the framework is led to the
  // panel's view.
  if (selector == "contentView") return own;
  // These describe what is on screen, or act on it, so the panel answers as soon as there is a
  // bridge, whoever asks.
  if (selector == "isVisible" || selector == "occlusionState" || selector == "backingScaleFactor" ||
      selector == "screen" || selector == "invalidateCursorRectsForView:")
    return true;
  if (selector == "frame" || selector == "isKeyWindow" || selector == "inLiveResize" ||
      selector == "setTitle:")
    return adopted;
  // What is left, such as setFrame:display: or setLevel:, moves to the panel only if it was
  // adopted and the framework is calling. From a system caller it stays with the layer's window.
  return adopted && own;  // the other commands
}

// Runs each query and command through all six pairs of mode and caller, and compares the receiver
// with the table in panel_answers. A change to the forwarding has to be made in that table too.
TEST(PanelBridge, QueriesAndCommandsPerSelectorAndCaller) {
  struct Command {
    std::string selector;
    std::string key;
    Value argument;
  };
  const std::vector<std::string> queries{"contentView",        "isVisible",   "occlusionState",
                                         "backingScaleFactor", "screen",      "frame",
                                         "isKeyWindow",        "inLiveResize"};
  const Id marker = appkit::make(appkit::class_named("NSView"));
  // Each argument differs from what the window and the panel hold at the start, so a changed value
  // under the key means that object received the command.
  const std::vector<Command> commands{
      {"invalidateCursorRectsForView:", "invalidatedView", marker},
      {"setFrame:display:", "frame", Rect{{7, 7}, {7, 7}}},
      {"setFrameOrigin:", "frame", Point{7, 7}},
      {"setContentSize:", "frame", Size{7, 7}},
      {"setTitle:", "title", std::string("seven")},
      {"setLevel:", "level", std::int64_t(7)},
      {"setIgnoresMouseEvents:", "ignoresMouseEvents", true},
  };
  for (const Mode mode : {Mode::Unbridged, Mode::Bridged, Mode::Adopted}) {
    for (const Caller caller : {Caller::Framework, Caller::System}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " caller " << int(caller));
      BridgeScene s;
      std::optional<bridge::Bridge> b;
      if (mode != Mode::Unbridged) {
        // Another window of the class is bridged, so the forwards are installed either way.
        b = bridge::Bridge::new_kind(s.window, s.panel, s.view, nullptr, mode == Mode::Adopted);
        ASSERT_TRUE(b);
      } else {
        BridgeScene other;
        // The bridge made here is a temporary and is gone after this statement. What remains is a
        // class with its forwards installed and no entry for the window under test.
        ASSERT_TRUE(bridge::Bridge::new_kind(other.window, other.panel, other.view, nullptr, true));
      }
      for (const std::string& q : queries) {
        const Value got = appkit::send(s.window, q, {}, caller);
        // For the content view the scene's own view is the expected answer, so that check does not
        // depend on the panel's reply.
        const Value from_panel = q == "contentView" ? Value{s.view} : appkit::send(s.panel, q);
        // Some values are stored under a name other than their selector: isVisible reads "visible"
        // and isKeyWindow reads "key".
        const Value from_window = s.window->get(q == "isVisible"     ? "visible"
                                                : q == "isKeyWindow" ? "key"
                                                : q == "contentView" ? "contentView"
                                                                     : q);
        EXPECT_EQ(got, panel_answers(q, mode, caller) ? from_panel : from_window) << q;
      }
      for (const Command& c : commands) {
        // Each command gets a scene of its own, because an earlier setFrame: would otherwise
        // already have changed the frame a later one is checked against.
        BridgeScene fresh;
        std::optional<bridge::Bridge> fb;
        if (mode != Mode::Unbridged)
          fb = bridge::Bridge::new_kind(fresh.window, fresh.panel, fresh.view, nullptr,
                                        mode == Mode::Adopted);
        const Value window_before = fresh.window->get(c.key);
        const Value panel_before = fresh.panel->get(c.key);
        appkit::send(fresh.window, c.selector, {c.argument}, caller);
        const bool to_panel = panel_answers(c.selector, mode, caller);
        EXPECT_EQ(fresh.panel->get(c.key) != panel_before, to_panel) << c.selector;
        // setTitle: reaches the layer's window as well.
        const bool to_window = !to_panel || c.selector == "setTitle:";
        EXPECT_EQ(fresh.window->get(c.key) != window_before, to_window) << c.selector;
      }
    }
  }
}

// The forwards are installed into a class, while the entry belongs to a window. A second window of
// the same class adds an entry but no class. A class is refused if it is NSWindow itself or has
// its own version of a forwarded method.
TEST(PanelBridge, InstallsOncePerClassAndRefusesOwnMethods) {
  BridgeScene a, b;
  auto first = bridge::Bridge::new_kind(a.window, a.panel, a.view, nullptr, true);
  ASSERT_TRUE(first);
  const std::size_t count = bridge::INSTALLED().classes.size();
  auto second = bridge::Bridge::new_kind(b.window, b.panel, b.view, nullptr, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(bridge::INSTALLED().classes.size(), count);
  EXPECT_EQ(bridge::WINDOWS.size(), 2u);

  // NSWindow itself, and a class that answers a forwarded selector with its own method.
  Id plain = appkit::make(appkit::class_named("NSWindow"));
  EXPECT_FALSE(bridge::Bridge::new_kind(plain, a.panel, a.view, nullptr, true));
  Class* own = bridge_class("BridgeOwnFrameWindow", "NSWindow");
  own->add_method("frame", "{CGRect}@:", [](appkit::Object&, const Class&, const Args&, Caller) {
    return Value{Rect{{5, 5}, {5, 5}}};
  });
  Id mine = appkit::make(own);
  EXPECT_FALSE(bridge::Bridge::new_kind(mine, a.panel, a.view, nullptr, true));
  // The refusal left the class's own method in place, so it still gives its own frame.
  EXPECT_EQ(appkit::send(mine, "frame"), Value(Rect{{5, 5}, {5, 5}}));
  // A view class that defines hitTest: itself cannot take the hit test.
  Class* hitting = bridge_class("BridgeHittingView", "NSView");
  hitting->add_method("hitTest:", "@@:{CGPoint=dd}",
                      [](appkit::Object&, const Class&, const Args&, Caller) { return Value{}; });
  BridgeScene c;
  Id view = appkit::make(hitting);
  // The pointer state is what asks for the hit test to be taken over. The window class is one that
  // was accepted before, so it is the view class that causes the refusal.
  EXPECT_FALSE(bridge::Bridge::new_kind(
      c.window, c.panel, view, std::make_shared<PointerState>(OverlayInput::None, false), false));

  // Dropped, the windows answer as before.
  first.reset();
  second.reset();
  EXPECT_TRUE(bridge::WINDOWS.empty());
  EXPECT_EQ(appkit::send(a.window, "frame"), Value(Rect{{1, 2}, {3, 4}}));
}

TEST(PanelBridgeDeathTest, AForwardOnAnUnpatchedClassIsFatal) {
  BridgeScene s;
  ASSERT_TRUE(bridge::Bridge::new_kind(s.window, s.panel, s.view, nullptr, true));
  // The method is taken from a class that has the forwards and is then run on a plain NSWindow. No
  // ordinary send would pair the two, so this is the only way to reach the check.
  const appkit::Method* forward = s.window->cls()->resolve("frame");
  Id plain = appkit::make(appkit::class_named("NSWindow"));
  EXPECT_DEATH(forward->imp(*plain, *s.window->cls(), {}, Caller::Framework),
               "internal error: entered unreachable code: Quarl's forwards only run on classes "
               "it installed them into");
}

// With a pointer state attached, the view answers a hit test with itself only where the panel
// takes events, and otherwise with nothing. Mode and capture decide as they do in PointerState, so
// the two must agree on what is interactive.
TEST(PanelBridge, HitTestLetsClicksThroughOutsideTheRegions) {
  struct Case {
    OverlayInput input;
    bool captured;
    bool flipped;
    Point at;  // in the superview, which the view fills
    bool hits;
  };
  // The view is 100 x 50 points; one region at the top-left corner.
  for (const Case& c : std::vector<Case>{
           {OverlayInput::Regions, false, true, {5, 5}, true},
           {OverlayInput::Regions, false, true, {5, 45}, false},
           {OverlayInput::Regions, false, false, {5, 45}, true},  // unflipped: y from the top
           {OverlayInput::Regions, false, false, {5, 5}, false},
           {OverlayInput::Regions, true, true, {90, 40}, true},
           {OverlayInput::None, false, true, {5, 5}, false},
           {OverlayInput::All, false, true, {90, 40}, true},
       }) {
    BridgeScene s;
    auto pointer = std::make_shared<PointerState>(c.input, false);
    // The region is measured from the top left. In an unflipped view of height 50, y 45 is 50 - 45
    // = 5 from the top and hits, while y 5 is 45 from the top and misses. A flipped view uses y as
    // it is.
    pointer->regions = {{0, 0, 20, 10}};
    pointer->captured = c.captured;
    s.view->put("bounds", Rect{{0, 0}, {100, 50}});
    s.view->put("flipped", c.flipped);
    auto b = bridge::Bridge::new_kind(s.window, s.panel, s.view, pointer, false);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->hit_test);
    const Id hit = as_id(appkit::send(s.view, "hitTest:", {c.at}, Caller::System));
    EXPECT_EQ(hit, c.hits ? s.view : Id{}) << int(c.input) << " " << c.at.x << "," << c.at.y;
    // A view of the same class without an entry answers as before.
    Id other = appkit::make(s.view->cls());
    EXPECT_EQ(as_id(appkit::send(other, "hitTest:", {c.at})), other);
  }
  // The bridges went out of scope with each round of the loop and took their view entries with
  // them.
  EXPECT_TRUE(bridge::VIEWS.empty());
}

TEST(PanelBridge, ALostViewIsPutBackAndRemembered) {
  BridgeScene s;
  auto b = bridge::Bridge::new_kind(s.window, s.panel, s.view, nullptr, true);
  ASSERT_TRUE(b);
  EXPECT_FALSE(bridge::reattach(s.panel));                                       // intact
  EXPECT_FALSE(bridge::reattach(appkit::make(appkit::class_named("NSPanel"))));  // unknown

  // Taken out, and the layer's window took it back behind the panel's back.
  appkit::send(s.view, "removeFromSuperview");
  // Writing the property directly bypasses setContentView:, so the window claims the view without
  // the panel hearing of it.
  s.window->put("contentView", s.view);
  EXPECT_EQ(as_id(appkit::send(s.panel, "contentView")), Id{});
  // The result true means the view had to be moved back. The panel holds it again and the layer's
  // window has let go of it.
  EXPECT_TRUE(bridge::reattach(s.panel));
  EXPECT_EQ(as_id(appkit::send(s.panel, "contentView")), s.view);
  EXPECT_EQ(as_id(appkit::send(s.view, "window")), s.panel);
  EXPECT_EQ(s.window->get("contentView"), Value{Id{}});
  EXPECT_EQ(s.panel->get("firstResponder"), Value(s.view));  // the panel is key
  // The loss is remembered under the panel's address. A second reattach finds the view in place
  // and returns false, and dropping the bridge removes the note, so no address of a dead panel
  // remains.
  EXPECT_TRUE(bridge::LOST.contains(s.panel.get()));
  EXPECT_FALSE(bridge::reattach(s.panel));
  b.reset();
  EXPECT_TRUE(bridge::LOST.empty());
}

}  // namespace platform_macos_test

namespace platform_macos_test {

using macos::Panel;
using macos::PanelKind;
using std::chrono::milliseconds;

// A layer window with a title, a shadow, size limits, a frame and a delegate, holding its view.
struct PanelScene {
  Id window, view, delegate;

  // The kit is reset before anything is made and again at the end, so failures, monitors and sends
  // do not leak between scenes, including those made in a loop.
  PanelScene() {
    appkit::reset_kit();
    window = appkit::make(bridge_class("BridgeLayerWindow", "NSWindow"));
    view = appkit::make(bridge_class("BridgeContentView", "NSView"));
    delegate = appkit::make(appkit::class_named("NSObject"));
    window->put("styleMask", std::int64_t(15));
    window->put("title", std::string("Main"));
    window->put("hasShadow", true);
    window->put("contentMinSize", appkit::Size{100, 50});
    window->put("contentMaxSize", appkit::Size{900, 700});
    window->put("frame", appkit::Rect{{100, 100}, {400, 300}});
    window->put("delegate", delegate);
    appkit::send(window, "setContentView:", {view});
  }
  ~PanelScene() { appkit::reset_kit(); }
};

// Asks by sending the selector, so a method of the panel's class can decide the answer. Reading
// with get, as some checks do, shows only the stored value.
appkit::Value panel_prop(const Panel& p, const char* selector) {
  return appkit::send(p.panel, selector);
}

// Searches everything logged since the last clear, so a test that asks about one call has to clear
// the log just before it.
bool sent(const std::string& selector) {
  const auto& sends = appkit::kit().sends;
  return std::find(sends.begin(), sends.end(), selector) != sends.end();
}

// Adopting makes a new panel, copies the window's settings onto it, moves the view over and
// bridges the two. Dropping the result undoes the move.
TEST(OverlayPanel, AdoptingAWindowCopiesItOntoTheFloatingPanel) {
  PanelScene s;
  auto p = Panel::adopt_window(s.view, {}, false, {0, 0});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->panel->cls()->name(), "QuarlOverlayPanel");
  // The window's own mask of 15 is kept and one bit, 128, is added to it.
  EXPECT_EQ(panel_prop(*p, "styleMask"), appkit::Value(std::int64_t(15 | 128)));
  EXPECT_EQ(panel_prop(*p, "collectionBehavior"), appkit::Value(std::int64_t(0x40151)));
  EXPECT_EQ(panel_prop(*p, "level"), appkit::Value(std::int64_t(3)));
  EXPECT_EQ(panel_prop(*p, "title"), appkit::Value(std::string("Main")));
  EXPECT_EQ(panel_prop(*p, "hasShadow"), appkit::Value(true));
  // A zero content size: the layer window's frame, not the size.
  EXPECT_EQ(panel_prop(*p, "frame"), appkit::Value(appkit::Rect{{100, 100}, {400, 300}}));
  EXPECT_EQ(panel_prop(*p, "contentMinSize"), appkit::Value(appkit::Size{100, 50}));
  EXPECT_EQ(panel_prop(*p, "contentMaxSize"), appkit::Value(appkit::Size{900, 700}));
  // The delegate is shared and not replaced, so the same object now serves the panel.
  EXPECT_EQ(panel_prop(*p, "delegate"), appkit::Value(s.delegate));
  EXPECT_EQ(panel_prop(*p, "ignoresMouseEvents"), appkit::Value(false));
  EXPECT_EQ(panel_prop(*p, "canBecomeKeyWindow"), appkit::Value(true));
  EXPECT_EQ(panel_prop(*p, "canBecomeMainWindow"), appkit::Value(false));
  EXPECT_EQ(p->panel->get("becomesKeyOnlyIfNeeded"), appkit::Value(false));
  EXPECT_EQ(p->panel->get("floatingPanel"), appkit::Value(true));
  EXPECT_EQ(p->panel->get("hidesOnDeactivate"), appkit::Value(false));
  EXPECT_EQ(p->panel->get("opaque"), appkit::Value(false));
  EXPECT_EQ(p->panel->get("backing"), appkit::Value(std::int64_t(2)));
  // The view moved; the framework still finds it through the layer's window.
  EXPECT_EQ(as_id(panel_prop(*p, "contentView")), s.view);
  // The caller decides the answer: the framework is shown the view as if it had never moved, and
  // the system sees that the window has none.
  EXPECT_EQ(as_id(appkit::send(s.window, "contentView", {}, Caller::Framework)), s.view);
  EXPECT_EQ(as_id(appkit::send(s.window, "contentView", {}, Caller::System)), Id{});
  EXPECT_EQ(as_id(appkit::send(s.view, "window")), p->panel);
  EXPECT_TRUE(appkit::kit().monitors.empty());

  // Dropped: the layer's window has its view back.
  p.reset();
  EXPECT_EQ(as_id(s.window->get("contentView")), s.view);
  EXPECT_TRUE(bridge::WINDOWS.empty());
}

// The options are applied over what adoption copied or chose. The level goes from 3 to 8 and the
// copied shadow is turned off.
TEST(OverlayPanel, TheWindowOptionsApplyAfterAdopting) {
  PanelScene s;
  macos::MacWindowOptions options;
  options.level = 8;
  options.collection_behavior = 1;
  options.shadow = false;
  options.private_sharing = true;
  auto p = Panel::adopt_window(s.view, options, true, {0, 0});
  ASSERT_TRUE(p);
  EXPECT_EQ(panel_prop(*p, "level"), appkit::Value(std::int64_t(8)));
  EXPECT_EQ(panel_prop(*p, "collectionBehavior"), appkit::Value(std::int64_t(1)));
  EXPECT_EQ(panel_prop(*p, "hasShadow"), appkit::Value(false));
  // Private sharing takes effect only while the panel is shown. Until then the sharing type keeps
  // the ordinary value 1, although the wish is already recorded.
  EXPECT_EQ(panel_prop(*p, "sharingType"), appkit::Value(std::int64_t(1)));  // not shown yet
  EXPECT_TRUE(p->visibility->is_private);
  // A launcher made hidden starts clear and lets the pointer through.
  EXPECT_EQ(panel_prop(*p, "alphaValue"), appkit::Value(0.0));
  EXPECT_EQ(panel_prop(*p, "ignoresMouseEvents"), appkit::Value(true));
}

// Unlike an adopted window, this panel takes its look from the kind. The level is 25 plus the
// offset of 2, the style mask is 128 without the window's bits, and the frame is the given size at
// the origin.
TEST(OverlayPanel, AKindOfItsOwnSitsAtTheStatusLevelPlusItsOffset) {
  struct Case {
    OverlayInput input;
    bool legacy_interactive;
    bool ignores;
    OverlayInput resolved;
  };
  // Legacy is settled by the flag beside it: false makes it None and true makes it All. A Regions
  // panel starts out letting events through, although its mode can take them later.
  for (const Case c : {Case{OverlayInput::Regions, false, true, OverlayInput::Regions},
                       Case{OverlayInput::Legacy, false, true, OverlayInput::None},
                       Case{OverlayInput::Legacy, true, false, OverlayInput::All},
                       Case{OverlayInput::All, false, false, OverlayInput::All}}) {
    PanelScene s;
    PanelKind kind;
    kind.input = c.input;
    kind.level_offset = 2;
    kind.focusable = false;
    auto p = Panel::adopt_kind(s.view, c.legacy_interactive, kind, nullptr, {320, 200}, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(panel_prop(*p, "level"), appkit::Value(std::int64_t(27)));
    EXPECT_EQ(panel_prop(*p, "styleMask"), appkit::Value(std::int64_t(128)));
    EXPECT_EQ(panel_prop(*p, "frame"), appkit::Value(appkit::Rect{{0, 0}, {320, 200}}));
    EXPECT_EQ(panel_prop(*p, "ignoresMouseEvents"), appkit::Value(c.ignores));
    EXPECT_EQ(p->pointer->input, c.resolved);
    EXPECT_EQ(p->bridge->hit_test, true);
    EXPECT_EQ(panel_prop(*p, "canBecomeKeyWindow"), appkit::Value(false));
    EXPECT_EQ(p->panel->get("becomesKeyOnlyIfNeeded"), appkit::Value(true));
    // It may cover the menu bar; an adopted window may not.
    appkit::kit().screens = {{{{0, 0}, {1280, 800}}, 1}};
    // The rectangle reaches from 780 to 800, the very top of the screen, and this panel may keep
    // it. The adopted panel at the end is moved down to 756, which puts its top edge at 776, 24
    // points below the screen's.
    const appkit::Rect top{{0, 780}, {100, 20}};
    EXPECT_EQ(appkit::send(p->panel, "constrainFrameRect:toScreen:", {top, Id{}}),
              appkit::Value(top));
  }
  PanelScene s;
  auto adopted = Panel::adopt_window(s.view, {}, false, {0, 0});
  appkit::kit().screens = {{{{0, 0}, {1280, 800}}, 1}};
  EXPECT_EQ(appkit::send(adopted->panel,
                         "constrainFrameRect:toScreen:", {appkit::Rect{{0, 780}, {100, 20}}, Id{}}),
            appkit::Value(appkit::Rect{{0, 756}, {100, 20}}));
}

// Each block takes away one thing adoption needs and expects no panel. Where the view was in a
// window before, it must be found there afterwards, so a failed attempt leaves the window usable.
TEST(OverlayPanel, AdoptionFailsWithoutItsParts) {
  {
    PanelScene s;
    appkit::kit().main_thread = false;
    EXPECT_FALSE(Panel::adopt_window(s.view, {}, false, {0, 0}));
  }
  {
    PanelScene s;
    EXPECT_FALSE(Panel::adopt_window(nullptr, {}, false, {0, 0}));
    // This view exists but is in no window, so there is nothing to adopt.
    EXPECT_FALSE(Panel::adopt_window(appkit::make(appkit::class_named("NSView")), {}, false, {}));
  }
  {
    PanelScene s;
    // Here the panel itself is made and one call on it fails.
    appkit::kit().failures.insert("QuarlOverlayPanel windowNumber");
    EXPECT_FALSE(Panel::adopt_window(s.view, {}, false, {0, 0}));
    EXPECT_EQ(as_id(s.window->get("contentView")), s.view);
  }
  {
    // A plain NSWindow cannot take the forwards: the view goes back.
    PanelScene s;
    Id plain = appkit::make(appkit::class_named("NSWindow"));
    appkit::send(plain, "setContentView:", {s.view});
    EXPECT_FALSE(Panel::adopt_window(s.view, {}, false, {0, 0}));
    EXPECT_EQ(as_id(plain->get("contentView")), s.view);
    EXPECT_EQ(as_id(appkit::send(s.view, "window")), plain);
  }
}

TEST(OverlayPanel, ShowingOrdersFrontWithoutTakingFocus) {
  PanelScene s;
  auto p = Panel::adopt_window(s.view, {}, false, {0, 0});
  ASSERT_TRUE(p);
  // Adoption sends many messages of its own, so the log is cleared to leave only those of show.
  appkit::kit().sends.clear();
  p->show(milliseconds(0));
  EXPECT_TRUE(sent("orderFrontRegardless"));
  EXPECT_FALSE(sent("makeKeyAndOrderFront:"));
  EXPECT_FALSE(sent("makeKeyWindow"));
  // The panel could become key but is not made so: it is ordered front without activating, and
  // focus stays where it was.
  EXPECT_FALSE(p->is_key());
  EXPECT_EQ(panel_prop(*p, "isVisible"), appkit::Value(true));
  EXPECT_EQ(panel_prop(*p, "alphaValue"), appkit::Value(1.0));
  EXPECT_EQ(panel_prop(*p, "sharingType"), appkit::Value(std::int64_t(1)));
  EXPECT_EQ(p->visibility->generation, 1u);
  EXPECT_TRUE(p->shown);
  // Shown again while visible on another space: ordered out and back onto this one.
  p->panel->put("onActiveSpace", false);
  appkit::kit().sends.clear();
  p->show(milliseconds(0));
  // The collection behaviour is set twice, once for the move to this space and once to restore it.
  // The value checked afterwards is the original one.
  const std::vector<std::string> expected{
      "orderOut:", "setCollectionBehavior:", "setCollectionBehavior:", "orderFrontRegardless"};
  std::vector<std::string> order;
  // Other sends may come in between, so the log is reduced to the three selectors whose order
  // matters.
  for (const auto& sel : appkit::kit().sends)
    if (sel == "orderOut:" || sel == "setCollectionBehavior:" || sel == "orderFrontRegardless")
      order.push_back(sel);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(panel_prop(*p, "collectionBehavior"), appkit::Value(std::int64_t(0x40151)));
  // Visible on this space: only the alpha.
  p->panel->put("onActiveSpace", true);
  appkit::kit().sends.clear();
  p->show(milliseconds(0));
  EXPECT_FALSE(sent("orderOut:"));
  EXPECT_FALSE(sent("orderFrontRegardless"));
  EXPECT_TRUE(sent("setAlphaValue:"));
}

// A fade ends in a completion that the kit only stores, so the test can run them late. Each show
// or hide outdates the one before, and a completion that finds itself outdated must change
// nothing. Otherwise the end of the show would cut the hide short.
TEST(OverlayPanel, AStaleFadeCompletionDoesNothing) {
  PanelScene s;
  auto p = Panel::adopt_window(s.view, {}, false, {0, 0});
  ASSERT_TRUE(p);
  p->show(milliseconds(200));
  EXPECT_TRUE(*p->fading);
  // The panel already reports itself visible while the fade in is running, because drawing has to
  // go on during it.
  EXPECT_EQ(panel_prop(*p, "occlusionState"), appkit::Value(std::int64_t(2)));
  p->hide(milliseconds(200));
  EXPECT_TRUE(p->visibility->visible);  // until the fade out completes
  // The completions are moved out of the kit and called by hand in the order they were made. The
  // durations are in seconds, so 200 ms reads 0.2.
  auto completions = std::move(appkit::kit().completions);
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(appkit::kit().durations, (std::vector<double>{0.2, 0.2}));
  completions[0]();  // the show's: a hide took over
  EXPECT_TRUE(*p->fading);
  EXPECT_EQ(panel_prop(*p, "isVisible"), appkit::Value(true));
  // This one belongs to the latest request, so it orders the panel out and ends the fade.
  completions[1]();
  EXPECT_FALSE(*p->fading);
  EXPECT_FALSE(p->visibility->visible);
  EXPECT_EQ(panel_prop(*p, "isVisible"), appkit::Value(false));
  EXPECT_EQ(panel_prop(*p, "sharingType"), appkit::Value(std::int64_t(1)));
  EXPECT_EQ(panel_prop(*p, "occlusionState"), appkit::Value(std::int64_t(0)));
}

TEST(OverlayPanel, AZeroDurationHideOrdersOutAtOnce) {
  PanelScene s;
  macos::MacWindowOptions options;
  options.private_sharing = true;
  auto p = Panel::adopt_window(s.view, options, false, {0, 0});
  ASSERT_TRUE(p);
  p->show(milliseconds(0));
  // For a private panel the sharing type is 0 while shown and goes back to 1 once hidden.
  EXPECT_EQ(panel_prop(*p, "sharingType"), appkit::Value(std::int64_t(0)));  // private, shown
  // The panel is made key so that hide has a key state to give up.
  appkit::send(p->panel, "makeKeyWindow");
  appkit::kit().sends.clear();
  p->hide(milliseconds(0));
  EXPECT_EQ(panel_prop(*p, "isVisible"), appkit::Value(false));
  EXPECT_EQ(panel_prop(*p, "alphaValue"), appkit::Value(0.0));
  EXPECT_EQ(panel_prop(*p, "sharingType"), appkit::Value(std::int64_t(1)));
  EXPECT_EQ(panel_prop(*p, "ignoresMouseEvents"), appkit::Value(true));
  EXPECT_TRUE(sent("resignKeyWindow"));
  EXPECT_FALSE(p->is_key());
  // With a duration of zero no animation is started, so the whole hide is finished when the call
  // returns.
  EXPECT_TRUE(appkit::kit().completions.empty());
}

TEST(OverlayPanel, APrewarmedPanelReportsItselfVisible) {
  PanelScene s;
  auto p = Panel::adopt_window(s.view, {}, false, {0, 0});
  ASSERT_TRUE(p);
  {
    // Prewarming lasts as long as the returned guard, so it has to be held in a variable.
    // Meanwhile the panel is ordered in but clear and click-through: it counts as visible and can
    // draw, yet nobody sees or hits it.
    const auto guard = p->prewarm();
    EXPECT_EQ(panel_prop(*p, "occlusionState"), appkit::Value(std::int64_t(2)));
    EXPECT_EQ(panel_prop(*p, "alphaValue"), appkit::Value(0.0));
    EXPECT_EQ(panel_prop(*p, "isVisible"), appkit::Value(true));
    EXPECT_EQ(panel_prop(*p, "ignoresMouseEvents"), appkit::Value(true));
    // The layer's window answers the same through the bridge.
    EXPECT_EQ(appkit::send(s.window, "occlusionState", {}, Caller::System),
              appkit::Value(std::int64_t(2)));
  }
  EXPECT_EQ(panel_prop(*p, "occlusionState"), appkit::Value(std::int64_t(0)));
  EXPECT_EQ(panel_prop(*p, "isVisible"), appkit::Value(false));
}

// A left press (type 1) or release (2) on the panel at a point of its content (top-left origin).
appkit::Id panel_click(const Panel& p, std::int64_t type, double x, double y) {
  Id event = appkit::make(appkit::class_named("NSEvent"));
  event->put("type", type);
  // The event refers to the panel weakly and does not keep it alive.
  event->put("window", appkit::Weak{p.panel});
  const double height = appkit::as_rect(appkit::send(p.panel, "frame")).size.height;
  // Window coordinates count from the bottom, so y is turned over: in a panel 100 high, 10 from
  // the top becomes 90.
  event->put("locationInWindow", appkit::Point{x, height - y});
  return event;
}

// The monitors put clicks into the pointer state's queue. A press where the mode takes events
// starts a capture and is queued, and its release follows it, which makes two entries. A press
// elsewhere leaves the queue empty, and so does its release.
TEST(OverlayPanel, MonitorsQueueClicksPerInputMode) {
  struct Case {
    OverlayInput input;
    appkit::Point at;
    std::size_t queued;
  };
  for (const Case c :
       {Case{OverlayInput::Regions, {10, 10}, 2}, Case{OverlayInput::Regions, {60, 10}, 0},
        Case{OverlayInput::All, {60, 10}, 2}, Case{OverlayInput::None, {10, 10}, 0}}) {
    PanelScene s;
    PanelKind kind;
    kind.input = c.input;
    kind.track_screen = true;  // monitors in every mode
    int wakes = 0;
    // The callback refers to wakes, which is declared before the panel and so outlives it.
    auto wake = std::make_shared<const std::function<void()>>([&] { ++wakes; });
    auto p = Panel::adopt_kind(s.view, false, kind, wake, {200, 100}, false);
    ASSERT_TRUE(p);
    p->pointer->regions = {{0, 0, 50, 50}};
    p->show(milliseconds(0));
    // One monitor hears events meant for other applications and one hears the process's own. They
    // are installed by show and taken away by hide.
    ASSERT_EQ(appkit::kit().monitors.size(), 2u);
    EXPECT_TRUE(appkit::kit().monitors[0].global);
    EXPECT_FALSE(appkit::kit().monitors[1].global);
    for (const auto& m : appkit::kit().monitors) EXPECT_EQ(m.mask, 0x80000E6u);
    const int before = wakes;
    EXPECT_TRUE(appkit::dispatch_event(panel_click(*p, 1, c.at.x, c.at.y), true));
    EXPECT_EQ(p->pointer->captured, c.queued > 0);
    EXPECT_TRUE(appkit::dispatch_event(panel_click(*p, 2, c.at.x, c.at.y), true));
    EXPECT_EQ(p->pointer->presses.size(), c.queued) << int(c.input);
    if (c.queued) {
      EXPECT_EQ(p->pointer->presses.front(), (macos::Press{true, float(c.at.x), float(c.at.y)}));
    }
    // Another application's event reaches the global monitor.
    appkit::dispatch_event(panel_click(*p, 1, 0, 0), false);
    // Each of the three events wakes the owner once, including those that queue nothing.
    EXPECT_EQ(wakes, before + 3);
    p->hide(milliseconds(0));
    EXPECT_TRUE(appkit::kit().monitors.empty());
    // Hiding also drops the capture and the queue. The third event was a press of its own, and no
    // release for it would arrive once the monitors are gone.
    EXPECT_FALSE(p->pointer->captured);
    EXPECT_TRUE(p->pointer->presses.empty());
  }
  // An adopted window's panel installs none.
  PanelScene s;
  // The same check for an adopted window: showing it must leave the monitor list empty.
  auto p = Panel::adopt_window(s.view, {}, false, {0, 0});
  p->show(milliseconds(0));
  EXPECT_TRUE(appkit::kit().monitors.empty());
}

TEST(OverlayPanel, ALostViewIsReattachedOnShowAndOnInput) {
  PanelScene s;
  PanelKind kind;
  kind.input = OverlayInput::Regions;
  auto p = Panel::adopt_kind(s.view, false, kind, nullptr, {200, 100}, false);
  ASSERT_TRUE(p);
  appkit::send(s.view, "removeFromSuperview");
  testing::internal::CaptureStderr();
  p->show(milliseconds(0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: panel lost its view; reattached\n");
  EXPECT_EQ(as_id(panel_prop(*p, "contentView")), s.view);
  // show puts the view back and also clears the note of the loss, so nothing is left for a later
  // keep_view to do.
  EXPECT_TRUE(bridge::LOST.empty());

  appkit::send(s.view, "removeFromSuperview");
  // A capture and a queued press are set up by hand to see what becomes of them once the view is
  // lost.
  p->pointer->captured = true;
  p->pointer->presses.push_back({true, 1, 1});
  testing::internal::CaptureStderr();
  // Here the loss is noticed while an event is being delivered. The view goes back at once so that
  // the event finds it, but the pointer state is left alone and the loss stays on record.
  appkit::send(p->panel, "sendEvent:", {panel_click(*p, 1, 1, 1)}, Caller::System);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: panel lost its view; reattached on input\n");
  EXPECT_EQ(as_id(panel_prop(*p, "contentView")), s.view);
  EXPECT_TRUE(bridge::LOST.contains(p->panel.get()));
  EXPECT_TRUE(p->pointer->captured);  // until the next keep_view
  testing::internal::CaptureStderr();
  // The view is already in place, so nothing is printed. The record of the loss makes this call
  // drop the old capture and its queue.
  p->keep_view();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(bridge::LOST.contains(p->panel.get()));
  EXPECT_FALSE(p->pointer->captured);
  EXPECT_TRUE(p->pointer->presses.empty());
}

}  // namespace platform_macos_test

namespace platform_macos_test {

// This delegate says the window is hidden, so an answer of true below can only come from the one
// put in its place.
struct HiddenLayerDelegate final : quarl::gpu::LayerDelegate {
  bool window_visible() const override { return false; }
};

TEST(OverlayPanel, APresumedShownLayerSeesAVisibleWindowForOneDraw) {
  quarl::gpu::Layer layer;
  const auto before = std::make_shared<HiddenLayerDelegate>();
  layer.delegate = before;
  {
    // make swaps the layer's delegate for one that reports a visible window, and the guard puts
    // the old one back when it is destroyed. The scope around it stands for one draw.
    auto guard = macos::PresumeShown::make(&layer);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(layer.delegate);
    EXPECT_TRUE(layer.delegate->window_visible());
    const auto* shown = dynamic_cast<const macos::ShownWindow*>(layer.delegate.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->object()->cls()->name(), "QuarlShownWindow");
    EXPECT_EQ(as_id(appkit::send(shown->object(), "window")), shown->object());
    const Id action = as_id(
        appkit::send(shown->object(), "actionForLayer:forKey:", {Id{}, std::string("contents")}));
    ASSERT_TRUE(action);
    // In Core Animation an NSNull action means that no action runs, so new contents appear without
    // an implicit animation.
    EXPECT_EQ(action->cls()->name(), "NSNull");
  }
  EXPECT_EQ(layer.delegate, before);
  EXPECT_FALSE(macos::PresumeShown::make(nullptr));
}

}  // namespace platform_macos_test

namespace platform_macos_test {

// The window layer's delegate hears appearance changes only between two appearances.
TEST(AppearanceGuard, TheLayerDelegateHearsOnlyChangesBetweenAppearances) {
  namespace appearance = quarl::platform::macos::appearance;
  using appkit::Args;
  using appkit::Caller;
  using appkit::Class;
  using appkit::Object;
  using appkit::Value;
  Class* object_class = appkit::class_named("NSObject");
  Class* appearance_class = appkit::class_named("NSAppearance");
  if (!appearance_class) appearance_class = appkit::allocate_class(object_class, "NSAppearance");
  Class* delegate = appkit::class_named(appearance::kLayerDelegate);
  // Classes stay for the life of the process, so the delegate class must not have been made by
  // anything that ran earlier.
  ASSERT_FALSE(delegate) << "made once, here";
  delegate = appkit::allocate_class(object_class, std::string(appearance::kLayerDelegate));
  // The list is static because the method below belongs to a class that outlives this test, and
  // because a lambda without captures can still reach it.
  static std::vector<std::pair<Id, Id>> heard;  // (old, new) of every change the delegate heard
  delegate->add_method(appearance::kObserve, "v@:@@@^v",
                       [](Object&, const Class&, const Args& args, Caller) {
                         // The arguments are the path, the target, the change and the context, so
                         // index 2 is the change holding the old and new values.
                         const Id change = as_id(args.at(2));
                         heard.emplace_back(as_id(change->get(appearance::kOldKey)),
                                            as_id(change->get(appearance::kNewKey)));
                         return Value{};
                       });
  // A class that only inherits the observer is left alone.
  Class* heir = appkit::allocate_class(delegate, "AppearanceGuardHeir");
  appearance::install("AppearanceGuardHeir");
  // The inherited method still belongs to the parent and no original was saved, so installing by
  // this name had no effect on either class.
  EXPECT_EQ(heir->definer(appearance::kObserve), delegate);
  EXPECT_FALSE(appearance::ORIGINAL());
  appearance::install();
  ASSERT_TRUE(appearance::ORIGINAL());
  const appkit::Method* guard = delegate->resolve(appearance::kObserve);
  appearance::install();  // once
  // A second install leaves the same method in place, so the guard does not end up wrapped around
  // itself.
  EXPECT_EQ(delegate->resolve(appearance::kObserve), guard);

  const Id d = appkit::make(delegate), window = appkit::make(object_class);
  const Id aqua = appkit::make(appearance_class), dark = appkit::make(appearance_class);
  const Id marker = appkit::make(object_class);  // not an appearance
  const auto notify = [&](const std::string& path, const Id& target, const Id& before,
                          const Id& after) {
    // The list is emptied first, so the returned copy holds only what this one notification let
    // through.
    heard.clear();
    const Id change = appkit::make(object_class);
    change->put(appearance::kOldKey, before);
    change->put(appearance::kNewKey, after);
    appkit::send(d, appearance::kObserve, {path, target, change, Value{}});
    return heard;
  };
  using Heard = std::vector<std::pair<Id, Id>>;
  // Another path, or a missing target, is passed on as it came, even though the new value is not
  // an appearance.
  EXPECT_EQ(notify("frame", window, aqua, marker), (Heard{{aqua, marker}}));
  EXPECT_EQ(notify("effectiveAppearance", nullptr, aqua, marker), (Heard{{aqua, marker}}));
  // From no appearance with none seen yet: from the new one.
  EXPECT_EQ(notify("effectiveAppearance", window, marker, aqua), (Heard{{aqua, aqua}}));
  EXPECT_EQ(notify("effectiveAppearance", window, aqua, dark), (Heard{{aqua, dark}}));
  // A change to something that is not an appearance is held back and does not alter what was last
  // seen, which is still dark.
  EXPECT_EQ(notify("effectiveAppearance", window, dark, marker), Heard{});
  EXPECT_EQ(notify("effectiveAppearance", window, nullptr, nullptr), Heard{});
  // The old value is no appearance, so the last one seen takes its place and the delegate hears a
  // change from dark to aqua.
  EXPECT_EQ(notify("effectiveAppearance", window, marker, aqua), (Heard{{dark, aqua}}));
  // The last appearance is stored on the observed window, so each target has its own.
  EXPECT_EQ(as_id(window->get(appearance::kLastSeen)), aqua);
}

}  // namespace platform_macos_test
