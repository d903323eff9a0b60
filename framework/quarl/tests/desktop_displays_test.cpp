// The virtual desktop's displays: the script's "displays" and "pointer", where windows open and
// where placement requests put them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/json.h"
#include "headless/desktop/displays.h"
#include "headless/desktop/setup.h"
#include "quarl_test/rgba_png.h"
#include "windows/options.h"

namespace {

namespace json = oculet::json;
using quarl::desktop::displays::VirtualDesktop;
using quarl::desktop::displays::VirtualDisplay;
namespace w = quarl::windows;

// The text must be valid JSON, as the result is used without a check.
json::Value script_of(std::string_view text) { return *json::parse(text); }

// `fallback` is a size in points for a script without displays; `scale` is the run's scale, which
// a display takes when it gives none.
std::expected<VirtualDesktop, std::string> from(std::string_view text,
                                                std::optional<std::array<double, 2>> fallback = {},
                                                double scale = 2) {
  const json::Value v = script_of(text);
  return VirtualDesktop::from_script_sized(&v, fallback, scale);
}

TEST(DesktopDisplays, ScriptErrorsAreExactAndComeInTheirOrder) {
  // Displays are numbered from 0 in the messages, so the bad third one is "display 2". A width of
  // 0 is refused like a negative height. A scale written as a string is an error, while a null one
  // counts as not given.
  const struct {
    const char* script;
    const char* error;
  } rows[] = {
      {R"({"displays": {}})", R"(script: "displays" must be an array)"},
      {R"({"displays": 3})", R"(script: "displays" must be an array)"},
      {R"({"displays": []})", R"(script: "displays" is empty)"},
      {R"({"displays": [{"frame": [0,0,10,10]}, {"frame": [0,0,10,10]}, {"frame": [0,0,0,100]}]})",
       R"(script: display 2 needs "frame": [x, y, width, height])"},
      {R"({"displays": [{"frame": [0,0,10,10], "scale": 0}]})",
       R"(script: display 0 "scale" must be a number above 0)"},
      {R"({"displays": [{"frame": [0,0,10,10], "scale": -1}]})",
       R"(script: display 0 "scale" must be a number above 0)"},
      {R"({"displays": [{"frame": [0,0,10,10], "scale": "2"}]})",
       R"(script: display 0 "scale" must be a number above 0)"},
      // The frame is judged before the scale.
      {R"({"displays": [{"frame": [0,0,10], "scale": 0}]})",
       R"(script: display 0 needs "frame": [x, y, width, height])"},
      {R"({"displays": [{"frame": [0,0,10,"10"]}]})",
       R"(script: display 0 needs "frame": [x, y, width, height])"},
      {R"({"displays": [{"frame": [0,0,10,-1]}]})",
       R"(script: display 0 needs "frame": [x, y, width, height])"},
      {R"({"displays": [[0,0,10,10]]})",
       R"(script: display 0 needs "frame": [x, y, width, height])"},
      {R"({"displays": [{}]})", R"(script: display 0 needs "frame": [x, y, width, height])"},
      {R"({"pointer": [1, 2, 3]})", R"(script: "pointer" must be [x, y])"},
      {R"({"pointer": [1, "2"]})", R"(script: "pointer" must be [x, y])"},
      {R"({"pointer": null})", R"(script: "pointer" must be [x, y])"},
      // Displays before the pointer.
      {R"({"pointer": [1], "displays": []})", R"(script: "displays" is empty)"},
  };
  for (const auto& row : rows) {
    const auto got = from(row.script);
    // Must stop the test here, since error() may be read only when there is no value.
    ASSERT_FALSE(got.has_value()) << row.script;
    EXPECT_EQ(got.error(), row.error) << row.script;
  }
}

TEST(DesktopDisplays, WithoutDisplaysOnePrimaryDisplay) {
  // 1920 x 1080 pixels at scale 2 are 960 x 540 points.
  const VirtualDisplay full{{0, 0, 960, 540}, 2, 1, true};
  // No script, a script that is a bare array of events, and an object without "displays" all have
  // to give the same desktop.
  for (const VirtualDesktop& d : {*VirtualDesktop::from_script_sized(nullptr, std::nullopt, 2),
                                  *from(R"([{"t": 0, "kind": "mark"}])"), *from("{}")}) {
    ASSERT_EQ(d.displays.size(), 1u);
    EXPECT_EQ(d.displays[0], full);
    EXPECT_FALSE(d.pointer);
  }
  // 1920 x 1080 pixels at the run's scale.
  EXPECT_EQ(VirtualDesktop::from_script_sized(nullptr, std::nullopt, 1)->displays[0],
            (VirtualDisplay{{0, 0, 1920, 1080}, 1, 1, true}));
  // The fallback is already in points: 800 x 600 stays as it is at scale 2 and is not halved.
  EXPECT_EQ(from("{}", std::array<double, 2>{800, 600})->displays[0],
            (VirtualDisplay{{0, 0, 800, 600}, 2, 1, true}));
  // A fallback does not replace scripted displays.
  EXPECT_EQ(from(R"({"displays": [{"frame": [0,0,10,20]}]})", std::array<double, 2>{800, 600})
                ->displays[0]
                .frame,
            (quarl::BasicRect<double>{0, 0, 10, 20}));
}

TEST(DesktopDisplays, ElementFieldsTakeTheirFallbacks) {
  const auto d = from(R"({"displays": [
      {"frame": [0, 0, 100, 50], "scale": null, "id": 4, "primary": 1},
      {"frame": [100.5, -20, 30, 40], "scale": 1.5, "id": -3, "primary": true},
      {"frame": [0, 0, 1, 1], "id": 7.5},
      {"frame": [0, 0, 1, 1], "id": 4294967297}]})",
                      std::nullopt, 3);
  ASSERT_TRUE(d.has_value()) << d.error();
  // The null scale takes the run's 3, and "primary": 1 is not the boolean true, so the display is
  // not primary.
  EXPECT_EQ(d->displays[0], (VirtualDisplay{{0, 0, 100, 50}, 3, 4, false}));
  // A negative id is not usable, so the display's place counted from 1 stands in: the second
  // display gets 2. The fractional 7.5 below becomes 3 in the same way.
  EXPECT_EQ(d->displays[1], (VirtualDisplay{{100.5, -20, 30, 40}, 1.5, 2, true}));
  EXPECT_EQ(d->displays[2].id, 3u);
  // 4294967297 is 2^32 + 1, which leaves 1.
  EXPECT_EQ(d->displays[3].id, 1u);  // the low 32 bits
  EXPECT_EQ(d->primary().id, 2u);
  EXPECT_EQ(from(R"({"pointer": [3, 4.5]})")->pointer, (std::array<double, 2>{3, 4.5}));
}

TEST(DesktopDisplays, TheServersScriptGivesOneRetinaDisplay) {
  // The value the server's Quarl backend writes for an app with several windows.
  json::Object script;
  script["events"] = json::Array{};
  script["displays"] = json::Array{json::Object{
      {"frame", json::Array{0, 0, 1280, 800}}, {"id", 1}, {"primary", true}, {"scale", 2}}};
  // Written out and parsed again, so the test reads the values as they arrive in a script's text
  // and not as they were built here.
  const json::Value v = *json::parse(json::dump(script));
  // The fallback of 10 x 10 and the run's scale of 1 both differ from the script, so either one
  // leaking in would show.
  const auto d = VirtualDesktop::from_script_sized(&v, std::array<double, 2>{10, 10}, 1);
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->displays.size(), 1u);
  EXPECT_EQ(d->displays[0], (VirtualDisplay{{0, 0, 1280, 800}, 2, 1, true}));
  // Records are in pixels: 1280 x 800 points at scale 2 give 2560 x 1600.
  EXPECT_EQ(d->display_records(),
            (std::vector<w::Display>{{"headless", std::nullopt, {0, 0}, {2560, 1600}, 2, true}}));
}

TEST(DesktopDisplays, RecordsRoundHalvesAwayAndClamp) {
  const auto d = from(R"({"displays": [
      {"frame": [-0.25, 0.75, 100.25, 0.25], "scale": 2},
      {"frame": [1e12, -1e12, 1e12, 1], "scale": 1}]})");
  ASSERT_TRUE(d.has_value());
  const std::vector<w::Display> r = d->display_records();
  // At scale 2, -0.25 becomes -0.5 and rounds to -1, and 0.75 becomes 1.5 and rounds to 2.
  EXPECT_EQ(r[0].position, (std::array<std::int32_t, 2>{-1, 2}));
  // 100.25 becomes 200.5 and rounds to 201; 0.25 becomes 0.5 and rounds to 1.
  EXPECT_EQ(r[0].size, (std::array<std::uint32_t, 2>{201, 1}));
  // 1e12 does not fit in 32 bits, so positions stop at the signed limits and the width at the
  // unsigned one, where a plain cast would be undefined.
  EXPECT_EQ(r[1].position, (std::array<std::int32_t, 2>{INT32_MAX, INT32_MIN}));
  EXPECT_EQ(r[1].size, (std::array<std::uint32_t, 2>{UINT32_MAX, 1}));
  EXPECT_EQ(r[1].name, "headless");
  EXPECT_FALSE(r[1].monitor);
}

TEST(DesktopDisplays, PixelsAcrossAScale2AndAScale1Display) {
  // In pixels A covers x from 0 to 2880 and B from 1440 to 3360, so the two overlap between 1440
  // and 2880, and the cases below settle which display owns a position there.
  const auto d = from(R"({"displays": [
      {"frame": [0, 0, 1440, 900], "scale": 2},
      {"frame": [1440, 0, 1920, 1080], "scale": 1}]})");
  ASSERT_TRUE(d.has_value());
  // The first column past A's pixels. B has scale 1, so the position comes back unchanged.
  EXPECT_EQ(d->to_points(2880, 0), (std::array<float, 2>{2880, 0}));
  // In both of B's rectangles, and in A's pixels only: B.
  EXPECT_EQ(d->to_points(2879, 10), (std::array<float, 2>{2879, 10}));
  EXPECT_EQ(d->display_at(std::array{2000, 0}).id, 2u);
  // Left of B's edge at 1440, so this is A's, and its scale of 2 halves both coordinates.
  EXPECT_EQ(d->to_points(1000, 10), (std::array<float, 2>{500, 5}));
  // In A's pixels alone.
  EXPECT_EQ(d->display_at(std::array{1400, 1000}).id, 1u);
  // y = 1000 is below A's 900 points but within its 1800 pixels, which is enough when no other
  // display claims the position.
  EXPECT_EQ(d->to_points(1400, 1000), (std::array<float, 2>{700, 500}));
  // B ends at 1440 + 1920 = 3360, which is itself outside, so 3359 is its last column.
  EXPECT_EQ(d->display_at(std::array{3359, 0}).id, 2u);
  EXPECT_EQ(d->display_at(std::array{3360, 0}).id, 1u);  // nowhere: the primary
  EXPECT_EQ(d->display_at(std::nullopt).id, 1u);
  // The position is turned into points by B's scale of 1; the size is already in points.
  EXPECT_EQ(d->open_at(std::array{2880, 100}, 300, 200), (quarl::Rect{2880, 100, 300, 200}));
}

TEST(DesktopDisplays, OpenCentredOnWholePoints) {
  const auto d = from(R"({"displays": [{"frame": [0, 0, 1001, 600]}, {"frame": [5, 5, 10, 10]}]})");
  ASSERT_TRUE(d.has_value());
  // Neither is marked primary: the first serves.
  EXPECT_EQ(d->open_at(std::nullopt, 300, 200), (quarl::Rect{351, 200, 300, 200}));
  // A window larger than its display is neither shrunk nor moved inside: both offsets are -0.5,
  // and halves round away from zero to -1.
  EXPECT_EQ(d->open_at(std::nullopt, 1002, 601), (quarl::Rect{-1, -1, 1002, 601}));
  const auto off = from(R"({"displays": [{"frame": [-100, 50, 400, 300], "primary": true}]})");
  // -100 + (400 - 101) / 2 is 49.5, which rounds to 50, and 50 + (300 - 100) / 2 is 150.
  EXPECT_EQ(off->open_at(std::nullopt, 101, 100), (quarl::Rect{50, 150, 101, 100}));
}

TEST(DesktopDisplays, PlacementByScreenAndAnchor) {
  // The pointer at (2000, 10) is on the second display, so choosing by pointer and choosing the
  // primary give different ids.
  const auto d = from(R"({"pointer": [2000, 10], "displays": [
      {"frame": [0, 0, 1440, 900], "id": 1, "primary": true},
      {"frame": [1440, 0, 1920, 1080], "scale": 1, "id": 5}]})");
  ASSERT_TRUE(d.has_value());
  using w::anchor::Edge;
  const auto place = [&](w::Screen screen, w::Anchor anchor, float width, float height) {
    return d->place(w::PlaceRequest{w::screen::Main{}, screen, anchor}, width, height);
  };
  using Frame = quarl::Rect;
  // An End edge counts back from the far side: 1440 - 360 - 8 = 1072. Bottom gives 900 - 100 - 4 =
  // 796. Centring keeps its half point, (1920 - 101) / 2 = 909.5, unlike open_at. The unknown id 9
  // falls back to the primary display, and so does monitor 2^32 + 5, which must not be cut to 32
  // bits and taken for 5. A Rect's width of 0 becomes 1.
  const struct {
    w::Screen screen;
    w::Anchor anchor;
    float width, height;
    std::uint32_t id;
    Frame frame;
  } rows[] = {
      {w::screen::Main{},
       Edge{w::HAlign::End, w::VSide::Top, 8, 4},
       360,
       100,
       1,
       {1072, 4, 360, 100}},
      {w::screen::Id{9},
       Edge{w::HAlign::Start, w::VSide::Bottom, 8, 4},
       100,
       100,
       1,
       {8, 796, 100, 100}},
      {w::screen::Id{5},
       Edge{w::HAlign::Centre, w::VSide::Top, 0, 0},
       101,
       10,
       5,
       {1440 + 909.5f, 0, 101, 10}},
      {w::screen::Monitor{5}, w::anchor::Fill{}, 1, 1, 5, {1440, 0, 1920, 1080}},
      {w::screen::Monitor{(1ull << 32) + 5}, w::anchor::Fill{}, 1, 1, 1, {0, 0, 1440, 900}},
      {w::screen::Pointer{}, w::anchor::TopCentre{}, 20, 20, 5, {1440 + 950, 0, 20, 20}},
      {w::screen::Main{}, w::anchor::Rect{10, 20, 0, 30}, 500, 500, 1, {10, 20, 1, 30}},
      // A zero-size window is placed as 1 x 1.
      {w::screen::Main{}, Edge{w::HAlign::End, w::VSide::Bottom, 0, 0}, 0, 0, 1, {1439, 899, 1, 1}},
  };
  for (const auto& row : rows) {
    const auto [id, frame] = place(row.screen, row.anchor, row.width, row.height);
    EXPECT_EQ(id, row.id);
    EXPECT_EQ(frame, row.frame);
  }
  // Without a pointer, or with one on no display, the pointer's screen is the primary one.
  const auto lone =
      from(R"({"displays": [{"frame": [0,0,10,10]}, {"frame": [10,0,10,10], "primary": true}]})");
  // There is no pointer, and the second display is marked primary, so its default id of 2 is
  // expected and not the first one's.
  EXPECT_EQ(lone->place({w::screen::Main{}, w::screen::Pointer{}, w::anchor::Fill{}}, 1, 1).first,
            2u);
  const auto away = from(R"({"pointer": [-5, -5], "displays": [{"frame": [0,0,10,10], "id": 3}]})");
  // No display is marked primary here, so the first one serves, with its own id.
  EXPECT_EQ(away->place({w::screen::Main{}, w::screen::Pointer{}, w::anchor::Fill{}}, 1, 1).first,
            3u);
}

TEST(DesktopDisplays, TheToolingsDesktopTakesItsFallbackFromTheBackdrop) {
  // An array and not a pointer to a literal, because mkstemp writes the final name over the X's.
  char path[] = "/tmp/desk-backdrop-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // Four bytes a pixel. The width and height differ, so swapping them would show.
  const std::vector<std::uint8_t> png =
      quarl_test::rgba_png(std::vector<std::uint8_t>(300 * 100 * 4, 255), 300, 100);
  // Checks the full length, since a short write would leave a cut-off image whose size could not
  // be relied on.
  ASSERT_EQ(::write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  ::close(fd);
  quarl::tooling::args::Args args;
  args.desktop = path;
  args.scale = 1.5f;
  // The image's pixels are divided by the run's scale: 300 / 1.5 = 200 and 100 / 1.5 is about
  // 66.7.
  EXPECT_EQ(quarl::tooling::desktop(args, nullptr).displays[0],
            (VirtualDisplay{{0, 0, 200, 100.0 / 1.5}, 1.5, 1, true}));
  // An explicit size wins over the image's and is in points already, so the scale does not divide
  // it.
  args.size = std::array<float, 2>{640, 480};
  EXPECT_EQ(quarl::tooling::desktop(args, nullptr).displays[0].frame,
            (quarl::BasicRect<double>{0, 0, 640, 480}));
  // Only a --desktop run has a fallback size.
  args.desktop.reset();
  // args.size is still 640 x 480 here but is ignored, and the default pixels apply: 1920 / 1.5 =
  // 1280 and 1080 / 1.5 = 720.
  EXPECT_EQ(quarl::tooling::desktop(args, nullptr).displays[0].frame,
            (quarl::BasicRect<double>{0, 0, 1280, 720}));
  ::unlink(path);
}

// googletest runs suites whose names end in DeathTest before the others, so the child processes
// start before other tests can leave threads behind.
TEST(DesktopDisplaysDeathTest, TheToolingsDesktopEndsTheRunOnItsErrors) {
  quarl::tooling::args::Args args;
  args.desktop = "/nonexistent/backdrop.png";
  EXPECT_EXIT(quarl::tooling::desktop(args, nullptr), testing::ExitedWithCode(2),
              "^/nonexistent/backdrop.png: No such file or directory\n$");
  // Cleared so that the missing image cannot end the run first and the script's error is the one
  // reported.
  args.desktop.reset();
  const json::Value bad = *json::parse(R"({"displays": []})");
  EXPECT_EXIT(quarl::tooling::desktop(args, &bad), testing::ExitedWithCode(2),
              "^script: \"displays\" is empty\n$");
}

}  // namespace
