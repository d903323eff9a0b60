// The overlay panel's pointer bookkeeping and the kit's cursors, on the kit's stand-in with a
// clock the test moves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include <unistd.h>

#include "platform/appkit/objc.h"
#include "platform/macos/cursor.h"
#include "platform/macos/pointer.h"
#include "quarl_base/rc.h"
#include "quarl_test/rgba_png.h"

namespace {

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

// Two adjacent literals join into one selector. The failure table below pairs it with the class
// name to make this one send fail, so it must match the selector the cursor code sends, character
// for character.
constexpr const char* kRepInit =
    "initWithBitmapDataPlanes:pixelsWide:pixelsHigh:bitsPerSample:samplesPerPixel:hasAlpha:"
    "isPlanar:colorSpaceName:bitmapFormat:bytesPerRow:bitsPerPixel:";

// A kit with a stopped clock and a panel window at (100, 100) of 200 x 100 points.
struct PointerKit {
  // Time stands still until a test adds to t, so elapsed times are exact and the boundary cases
  // (99 ms against 100 ms) don't depend on how fast the machine is.
  Clock::time_point t = Clock::time_point(std::chrono::seconds(100));
  Id window;

  PointerKit() {
    appkit::reset_kit();
    // The lambda reads t through this, so the kit must stay where it was built: a copied or moved
    // PointerKit would leave the clock reading the old object.
    appkit::kit().now = [this] { return t; };
    window = appkit::make(appkit::class_named("NSWindow"));
    // Screen coordinates grow upward from the lower left corner, so the panel's top edge is at y =
    // 200. That is why at() subtracts: at(50, 25) puts the mouse at (150, 175) on the screen.
    window->put("frame", appkit::Rect{{100, 100}, {200, 100}});
    window->put("windowNumber", std::int64_t(7));
  }
  ~PointerKit() { appkit::reset_kit(); }
  // The pointer at a point of the window (top-left origin).
  void at(double x, double y) { appkit::kit().mouse = {100 + x, 200 - y}; }
  bool ignores() { return as_bool(appkit::send(window, "ignoresMouseEvents")); }
  // Tells "no cursor was set" apart from a named one, so a test can also check that nothing was
  // sent.
  std::string cursor_name() {
    const Id c = appkit::kit().cursor;
    return c ? as_string(c->get("name")) : std::string("(none)");
  }
};

// A capture outlives the button by a grace period. With no release among the recorded presses it
// ends at 100 ms, with one it lasts until 2000 ms; both limits are exclusive, so 99 and 1999 still
// hold.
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
    // The first member tells a press (true) from a release (false); the other two are the
    // position. Adding the release below is what selects the longer grace period.
    s.presses.push_back({true, 5, 5});
    if (c.recorded_release) s.presses.push_back({false, 5, 5});
    k.at(50, 50);
    // The first observe sees the button down, which must leave release_at empty. The clock may
    // start only at the first observe that finds it up.
    appkit::kit().buttons = 1;
    s.observe(*k.window, nullptr);
    EXPECT_FALSE(s.release_at);
    appkit::kit().buttons = 0;
    s.observe(*k.window, nullptr);  // first seen up
    EXPECT_EQ(s.release_at, k.t);
    // The clock moves after the stamp, so the next observe measures exactly elapsed_ms. The
    // observe that stamps can't end the capture itself.
    k.t += milliseconds(c.elapsed_ms);
    s.observe(*k.window, nullptr);
    SCOPED_TRACE(testing::Message() << c.recorded_release << " " << c.elapsed_ms);
    EXPECT_EQ(s.captured, c.still_captured);
    // The capture, its presses and the release stamp go together: once the period is over all
    // three are cleared, and until then all three stay.
    EXPECT_EQ(s.presses.empty(), !c.still_captured);
    EXPECT_EQ(bool(s.release_at), c.still_captured);
    // Captured, the panel takes the events outside every region too.
    EXPECT_EQ(k.ignores(), !c.still_captured);
  }
}

// Fifteen seconds pass over three observes, far more than the longest grace period of two. The
// capture must survive because the period counts from the button seen up, not from the press. Mode
// None would otherwise let the events through, so only the capture keeps the panel taking them.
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

// Regions are half open: the minimum edges belong to them, the maximum edges don't. Only mode
// Regions looks at them here; None and Legacy ignore the mouse even over a region, and All takes
// it with no regions at all.
TEST(PointerClickThrough, FollowsTheModeAndTheRegions) {
  struct Case {
    OverlayInput input;
    std::vector<macos::Region> regions;
    float x, y;
    bool ignores;
  };
  // Each region is min x, min y, max x, max y in window points from the top left. The gap from 50
  // to 100 belongs to neither.
  const std::vector<macos::Region> two{{0, 0, 50, 50}, {100, 0, 150, 50}};
  // The last case lies at (300, 300), beyond the 200 x 100 panel, and mode All still doesn't
  // ignore the mouse there.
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
    PointerState s(c.input, false);
    s.regions = c.regions;
    k.at(c.x, c.y);
    s.observe(*k.window, nullptr);
    EXPECT_EQ(k.ignores(), c.ignores)
        << quarl::overlay::options::debug_name(c.input) << " " << c.x << "," << c.y;
  }
}

// The window is told about click-through only when the answer changes, not at each observe. Moving
// between overlapping regions must not send anything, even though the region under the pointer
// changes.
TEST(PointerClickThrough, FlipsOnlyWhenThePointerLeavesEveryRegion) {
  PointerKit k;
  PointerState s(OverlayInput::Regions, false);
  s.regions = {{0, 0, 50, 50}, {40, 0, 120, 30}};
  // Starting out as click-through makes the first observe flip the window. That is the first of
  // the two flips counted at the end.
  k.window->put("ignoresMouseEvents", true);
  // Along a path from the first region through the overlap into the second, then out.
  const std::vector<std::pair<float, float>> path{{10, 10}, {45, 10}, {100, 10}, {100, 40}};
  std::vector<bool> seen;
  int flips = 0;
  for (auto [x, y] : path) {
    k.at(x, y);
    // The send log keeps growing, so counting starts from its size before this observe and earlier
    // flips aren't counted twice.
    const std::size_t before = appkit::kit().sends.size();
    s.observe(*k.window, nullptr);
    for (std::size_t i = before; i < appkit::kit().sends.size(); ++i)
      flips += appkit::kit().sends[i] == "setIgnoresMouseEvents:";
    seen.push_back(k.ignores());
  }
  // (45, 10) lies in both regions and (100, 10) in the second alone. (100, 40) is below the second
  // region's max y of 30, so the panel lets go only there.
  EXPECT_EQ(seen, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(flips, 2);  // into the first region, and out of the last
}

TEST(PointerObserve, CallsTheHookOnlyWhenThePointerMoves) {
  PointerKit k;
  PointerState s(OverlayInput::All, false);
  int calls = 0;
  const std::function<void()> hook = [&] { ++calls; };
  k.at(20, 20);
  // The first observe has no earlier position to match and calls the hook; the second finds the
  // pointer in the same place and doesn't.
  s.observe(*k.window, &hook);
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(s.inside);
  // A quarter of a point is enough to count as a move: positions are compared exactly, without a
  // tolerance. 20.25 has an exact float form, so the equality check below holds.
  k.at(20.25, 20);
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(s.last_pos, std::pair(20.25f, 20.0f));
  // Leaving reports once; outside and not captured, nothing more.
  k.at(250, 20);
  // The observe that first finds the pointer outside still reports, so the hook's owner learns
  // that it left.
  s.observe(*k.window, &hook);
  EXPECT_FALSE(s.inside);
  EXPECT_EQ(calls, 3);
  k.at(260, 20);
  s.observe(*k.window, &hook);
  EXPECT_EQ(calls, 3);
  // last_pos keeps the position of the exit, (250, 20). Later moves outside aren't recorded
  // either, not just unreported.
  EXPECT_EQ(s.last_pos, std::pair(250.0f, 20.0f));
  // A NaN position is never equal to the last one.
  k.window->put("frame", appkit::Rect{{std::numeric_limits<double>::quiet_NaN(), 100}, {200, 100}});
  // A NaN position isn't inside the frame, so without the capture nothing would be reported. The
  // button is held down to keep the release clock from starting.
  s.captured = true;
  appkit::kit().buttons = 1;
  s.observe(*k.window, &hook);
  s.observe(*k.window, &hook);
  // Both NaN observes report: the count goes from 3 to 5, although the mouse and the frame are the
  // same in both.
  EXPECT_EQ(calls, 5);
}

// Vertically a screen leaves out its bottom edge and includes its top: on the 800-point screen y =
// 800 is inside and y = 0 is not. Horizontally the left edge is inside and the right edge isn't,
// so x = 1280 already belongs to screen 2.
TEST(PointerObserve, TracksTheScreenWithTheTopEdgeInside) {
  struct Case {
    double x, y;
    std::optional<std::uint32_t> screen;
  };
  for (const Case c : {Case{10, 800, 1}, Case{10, 0, std::nullopt}, Case{10, 1, 1},
                       Case{1280, 400, 2}, Case{1279.5, 400, 1}, Case{3000, 10, std::nullopt}}) {
    PointerKit k;
    // Each entry is a frame and its screen number. The two screens share the edge x = 1280 but
    // differ in height.
    appkit::kit().screens = {{{{0, 0}, {1280, 800}}, 1}, {{{1280, 0}, {1024, 768}}, 2}};
    PointerState s(OverlayInput::None, true);
    appkit::kit().mouse = {c.x, c.y};
    s.observe(*k.window, nullptr);
    EXPECT_EQ(s.screen, c.screen) << c.x << "," << c.y;
  }
  // Off the main thread the screen is not followed.
  PointerKit k;
  appkit::kit().screens = {{{{0, 0}, {1280, 800}}, 1}};
  appkit::kit().main_thread = false;
  PointerState s(OverlayInput::None, true);
  // This point lies well inside screen 1, so an empty result can only come from the thread check.
  appkit::kit().mouse = {10, 10};
  s.observe(*k.window, nullptr);
  EXPECT_FALSE(s.screen);
}

// The panel covers x from 100 to 300 and y from 100 to 200, so all three positions are outside it
// and uncaptured. What calls the hook is the screen going from none to 1, then from 1 to 2; the
// move from 1000 to 1010 stays on screen 1 and is silent.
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

// reapply_cursor sends the stored cursor while the pointer is over the interactive part. Elsewhere
// it sets the arrow and forgets the stored one, so coming back needs a new cursor from the owner.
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
  s.captured = true;
  // This point is outside the 50 x 50 region but inside the frame, so the capture alone keeps the
  // text cursor.
  k.at(150, 90);
  s.reapply_cursor(*k.window);
  EXPECT_EQ(k.cursor_name(), "IBeamCursor");
  // x = 200 is the panel's right edge and counts as outside. Even a capture doesn't keep the
  // cursor there.
  k.at(200, 50);
  s.reapply_cursor(*k.window);
  EXPECT_EQ(k.cursor_name(), "arrowCursor");
}

// The trace reads its switch once per process: each case runs in a child of its own.
void expect_trace_line(const char* variable, const std::string& expected) {
  // A null variable unsets the switch and an empty string sets it to nothing. These are two
  // different cases: the callers below expect output for the empty string and none for null.
  if (variable)
    ::setenv("QUARL_OVERLAY_TRACE_INPUT", variable, 1);
  else
    ::unsetenv("QUARL_OVERLAY_TRACE_INPUT");
  PointerKit k;
  PointerState s(OverlayInput::Regions, false);
  // The 10.5 next to whole numbers checks the number format: the expected text prints 10.5 and 10,
  // without trailing zeros.
  s.regions = {{0, 0, 10.5, 10}, {20, 0, 30, 10}};
  k.at(50, 25);
  appkit::kit().buttons = 2;
  // Standard error into a file of the child's own (the death test reads the real one).
  std::FILE* sink = std::tmpfile();
  // Anything already buffered for standard error must go to the old target first, or it would land
  // in the sink and spoil the comparison.
  std::fflush(stderr);
  ::dup2(::fileno(sink), 2);
  // The pointer is outside both regions, so this observe turns click-through on and writes the
  // "flip" line by itself. It has no event, which the trace shows as kind=0 and event=(0, 0).
  s.observe(*k.window, nullptr);  // flips to click-through
  Id event = appkit::make(appkit::class_named("NSEvent"));
  event->put("type", std::int64_t(1));
  // The trace prints the event's own point as it stands, (3.5, 4), while cursor= and local= come
  // from the mouse.
  event->put("locationInWindow", appkit::Point{3.5, 4});
  s.trace(*k.window, "local", event.get());
  std::fflush(stderr);
  std::string out(4096, '\0');
  std::rewind(sink);
  // Cuts the buffer down to the bytes read, so the comparison sees no padding. Output beyond 4096
  // bytes would be lost, so longer expected texts need a larger buffer.
  out.resize(std::fread(out.data(), 1, out.size(), sink));
  if (out != expected)
    std::fprintf(stdout, "got:\n%s\nwanted:\n%s\n", out.c_str(), expected.c_str());
  // _Exit doesn't flush stdio buffers, so without this the got/wanted report could be lost.
  std::fflush(stdout);
  // The exit code is the whole result: the parent's EXPECT_EXIT checks for 0. _Exit also skips
  // static destructors and exit hooks in the child.
  std::_Exit(out == expected ? 0 : 1);
}

// googletest runs suites whose names end in DeathTest ahead of the others, so the forking here
// comes before the test below that starts a thread.
TEST(PointerTraceDeathTest, OneLinePerCallWhenTheVariableIsSet) {
  const std::string regions = "regions=[(0, 0, 10.5, 10), (20, 0, 30, 10)]\n";
  const std::string tail =
      " frame=(100, 100, 200, 100) input=Regions buttons=2 captured=false ignore=true ";
  // Both lines share the tail because nothing but the event differs. cursor= is on the screen and
  // local= in the panel: 150 - 100 = 50 and 200 - 175 = 25.
  const std::string expected =
      "overlay-input source=flip window=7 kind=0 event=(0, 0) cursor=(150, 175) local=(50, 25)" +
      tail + regions +
      "overlay-input source=local window=7 kind=1 event=(3.5, 4) cursor=(150, 175) local=(50, 25)" +
      tail + regions;
  EXPECT_EXIT(expect_trace_line("", expected), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(expect_trace_line(nullptr, ""), testing::ExitedWithCode(0), "");
}

// Turns the cursor the kit ends up with into a string to compare: its name if it has one, else the
// image's file or data size with the hot spot.
std::string cursor_set_for(CursorKind kind) {
  // Without the reset, a kind that sets nothing would show the cursor left by the previous kind
  // and could pass by accident.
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

// Most kinds map to a named kit cursor, while Move and Hidden are built from an image. Image
// without a picture falls back to the arrow.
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
  // Compares the objects, not their contents, so a second cursor built from the same file would
  // fail.
  EXPECT_EQ(appkit::kit().cursor, first);
}

// A built-in image cursor that can't be built becomes the arrow, and the failure is remembered for
// that kind on that thread. Hidden is first tried after the class is back, so it still succeeds.
TEST(PointerCursor, WithoutTheImageClassTheBuiltCursorsAreArrows) {
  PointerKit k;
  std::string move, hidden;
  // A thread of its own: the built-in image cursors are per thread.
  std::thread([&] {
    appkit::kit().absent_classes.insert("NSImage");
    move = cursor_set_for(CursorKind::Move);
    appkit::kit().absent_classes.clear();
    // The failed slot stays empty for the thread.
    move += " then " + cursor_set_for(CursorKind::Move);
    hidden = cursor_set_for(CursorKind::Hidden);
  }).join();
  EXPECT_EQ(move, "arrowCursor then arrowCursor");
  EXPECT_EQ(hidden, "data 55 hot 0,0");
}

quarl::cursor::image::CursorBitmap pointer_bitmap(std::uint32_t w, std::uint32_t h, float scale) {
  quarl::cursor::image::CursorBitmap b;
  b.width = w;
  b.height = h;
  b.scale = scale;
  // Widening to size_t before multiplying keeps the byte count from wrapping in 32 bits. The
  // pixels start out as transparent black, four bytes each.
  b.rgba.assign(std::size_t(w) * h * 4, 0);
  return b;
}

TEST(PointerNsCursor, PremultipliedAndSizedInPoints) {
  PointerKit k;
  // At scale 2, 64 pixels become 32 points. The hot spot is given in pixels here and halves as
  // well: (10, 21) becomes (5, 10.5), with the fraction kept.
  auto b = pointer_bitmap(64, 64, 2);
  b.hot_x = 10;
  b.hot_y = 21;
  // Each channel is multiplied by alpha / 255 and rounded: 255 at alpha 128 gives 128, all colour
  // goes at alpha 0, and at alpha 1 the channels 1, 2, 255 become 0, 0, 1.
  const std::vector<std::array<std::uint8_t, 4>> pixels{
      {255, 0, 0, 128}, {255, 255, 255, 255}, {200, 100, 50, 0}, {1, 2, 255, 1}};
  for (std::size_t i = 0; i < pixels.size(); ++i)
    std::copy(pixels[i].begin(), pixels[i].end(), b.rgba.begin() + long(i) * 4);
  const auto built = macos::cursor::ns_cursor(b);
  ASSERT_TRUE(built) << built.error();
  const Id image = as_id((*built)->get("image"));
  EXPECT_EQ(as_size(image->get("size")), (appkit::Size{32, 32}));
  EXPECT_EQ(as_point((*built)->get("hotSpot")), (appkit::Point{5, 10.5}));
  const Id rep = as_id(image->get("representation"));
  ASSERT_TRUE(rep);
  EXPECT_EQ(as_string(as_id(rep->get("colorSpace"))->get("name")), "sRGBColorSpace");
  const auto data = std::get<std::vector<std::uint8_t>>(rep->get("bitmapData"));
  // Stops the test on a short buffer, since the next check reads the first 16 bytes through
  // iterators.
  ASSERT_EQ(data.size(), 64u * 64 * 4);
  EXPECT_EQ(
      std::vector<std::uint8_t>(data.begin(), data.begin() + 16),
      (std::vector<std::uint8_t>{128, 0, 0, 128, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(PointerNsCursor, EachFailureHasItsText) {
  // "absent X" removes a class from the kit; other entries name a class and the selector to fail.
  // The order follows no rule, as each entry gets its own kit.
  const std::vector<std::pair<std::string, std::string>> table{
      {"absent NSBitmapImageRep", "NSBitmapImageRep is unavailable"},
      {"absent NSColorSpace", "NSColorSpace is unavailable"},
      {std::string("NSBitmapImageRep ") + kRepInit, "could not allocate a cursor bitmap"},
      {"NSBitmapImageRep bitmapData", "the cursor bitmap has no pixels"},
      {"NSImage initWithSize:", "NSImage refused the size"},
      {"NSCursor initWithImage:hotSpot:", "NSCursor refused the image"},
  };
  for (const auto& [failure, text] : table) {
    PointerKit k;
    // The seven characters cut off are "absent " with its space, leaving the bare class name.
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
  // A refused retag is not an error, unlike a missing NSColorSpace in the table above.
  appkit::kit().failures.insert("NSBitmapImageRep bitmapImageRepByRetaggingWithColorSpace:");
  const auto built = macos::cursor::ns_cursor(pointer_bitmap(4, 4, 1));
  ASSERT_TRUE(built);
  // An empty bitmap is no crash.
  EXPECT_TRUE(macos::cursor::ns_cursor(pointer_bitmap(0, 0, 2)));
}

TEST(PointerWindowCursor, ImageCursorsTakeOverTheCursorRects) {
  PointerKit k;
  // The image cache isn't part of the kit, so resetting the kit doesn't empty it. It is cleared
  // here and at the end so the size check below counts just this test's pictures.
  macos::cursor::IMAGES.clear();
  // Without a view or a window the value passes through.
  EXPECT_EQ(macos::cursor::window_cursor(nullptr, Cursor(CursorKind::Text)),
            Cursor(CursorKind::Text));
  Id view = appkit::make(appkit::class_named("NSView"));
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor(CursorKind::Text)), Cursor(CursorKind::Text));
  // Puts the view into a window. The same call with the view still on its own, just above, changed
  // nothing.
  appkit::send(k.window, "setContentView:", {view});

  std::vector<std::uint8_t> rgba(8 * 8 * 4, 0);
  rgba[0] = 255;
  rgba[3] = 128;
  quarl::cursor::CursorImage picture{
      quarl::Rc<const std::vector<std::uint8_t>>::make(quarl_test::rgba_png(rgba, 8, 8)), 1, 2};
  appkit::kit().sends.clear();
  // Nothing is left for the caller to apply: the picture's cursor is set right here and the
  // window's cursor rects are turned off, so they can't replace it.
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor::picture(picture)), std::nullopt);
  EXPECT_EQ(appkit::kit().sends, (std::vector<std::string>{"disableCursorRects"}));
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
  // With the rects already on, the query is the one message sent. The kit's cursor stays untouched
  // and the kind goes back to the caller.
  appkit::kit().sends.clear();
  appkit::kit().cursor.reset();
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor(CursorKind::Pointer)),
            Cursor(CursorKind::Pointer));
  EXPECT_EQ(appkit::kit().sends, (std::vector<std::string>{"areCursorRectsEnabled"}));
  EXPECT_EQ(k.cursor_name(), "(none)");

  // Re-asserting sets the cached cursor and never builds one.
  macos::cursor::reassert(picture);
  EXPECT_EQ(appkit::kit().cursor, built);
  appkit::kit().cursor.reset();
  // The same picture with another hot spot counts as a different cursor, so the cached one must
  // not be used for it. Nothing is set and the cache still holds one entry.
  quarl::cursor::CursorImage other = picture;
  other.hot_x = 3;
  macos::cursor::reassert(other);
  EXPECT_FALSE(appkit::kit().cursor);
  EXPECT_EQ(macos::cursor::IMAGES.size(), 1u);

  // A picture that cannot be decoded is the default kind.
  quarl::cursor::CursorImage broken{
      quarl::Rc<const std::vector<std::uint8_t>>::make(std::vector<std::uint8_t>{1, 2, 3}), 0, 0};
  // Three bytes can't be decoded as an image. The failure isn't reported; the caller gets a kind
  // it can apply like any system cursor.
  EXPECT_EQ(macos::cursor::window_cursor(view, Cursor::picture(broken)),
            Cursor(CursorKind::Default));
  macos::cursor::IMAGES.clear();
}

}  // namespace
