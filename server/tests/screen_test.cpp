// Device screenshots piece by piece: process paths, windows in front, the scale and the displays
// simctl offers, and the device of an Android target found with the adb stand-in.
#include "screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "android.h"
#include "support/adb_stand_in.h"

namespace {

using namespace oculet_test;
namespace screen = oculet_mcp::screen;
namespace android = oculet_mcp::android;
namespace targets = oculet_mcp::targets;

// A null argument leaves its key out altogether, because a window that says nothing about being in
// front is treated differently from one that says false. `foreground` is a json::Value so that a
// test can also pass something that isn't a boolean.
json::Value window(std::string id, json::Value foreground = json::Value(),
                   json::Value frame = json::Value()) {
  json::Value w = json::Object{{"id", std::move(id)}};
  if (!foreground.is_null()) w["foreground"] = std::move(foreground);
  if (!frame.is_null()) w["frame"] = std::move(frame);
  return w;
}

json::Value frame(double x, double y, double w, double h) {
  return json::Object{{"h", h}, {"w", w}, {"x", x}, {"y", y}};
}

TEST(ScreenPieces, SimulatorDeviceInAProcessPath) {
  // Mixes upper and lower case on purpose: hex digits of either case are accepted, and the id
  // comes back as written.
  const std::string udid = "0A1B2C3D-4E5F-6789-abcd-EF0123456789";
  // The id may end the path or be followed by a slash. One character too few, a "g" among the hex
  // digits, or "devices" in lower case means that there is no id.
  const std::pair<std::string, std::optional<std::string>> paths[] = {
      {"/Users/me/Library/Developer/CoreSimulator/Devices/" + udid + "/data/App.app/App", udid},
      {"/x/CoreSimulator/Devices/" + udid, udid},
      {"/x/CoreSimulator/Devices/" + udid.substr(1) + "/App", std::nullopt},
      {"/x/CoreSimulator/Devices/0A1B2C3D-4E5F-6789-abcd-EF012345678g/App", std::nullopt},
      {"/x/CoreSimulator/devices/" + udid + "/App", std::nullopt},
      {"/Applications/Notes.app/Contents/MacOS/Notes", std::nullopt},
  };
  for (const auto& [path, expected] : paths)
    EXPECT_EQ(screen::udid_in_path(path), expected) << path;
}

TEST(ScreenPieces, InFront) {
  // Only an explicit false counts as not in front: a missing value and the string "yes" both count
  // as in front. The "carplay" window never decides, so its true doesn't help when "main" is
  // false, and no windows at all means not in front.
  const std::pair<std::vector<json::Value>, bool> cases[] = {
      {{}, false},
      {{window("carplay", false), window("main", false)}, false},
      {{window("carplay", true), window("main", false)}, false},
      {{window("main")}, true},
      {{window("main", false), window("other", "yes")}, true},
      {{window("main", true)}, true},
  };
  for (const auto& [windows, front] : cases) {
    EXPECT_EQ(screen::in_front(windows), front) << json::dump(json::Array(windows));
  }
}

TEST(ScreenPieces, ScaleFromTheWindows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<json::Value> windows;
    std::uint32_t width;
    // Screenshot pixels per point, or nullopt when the windows give no believable scale.
    std::optional<double> factor;
  };
  // The scale is the picture's width over the width that the windows span together: 200 + 193 =
  // 393, and 1179 / 393 = 3. The "carplay" window and the one with a NaN frame are ignored. 1965 /
  // 393 = 5 is too large, 360 / 400 = 0.9 is just accepted, and 359 / 400 falls below it. A window
  // 40 points wide is refused although 120 / 40 would give 3.
  const Case cases[] = {
      {{window("main", true, frame(0, 0, 393, 852))}, 1179, 3.0},
      {{window("a", true, frame(0, 0, 100, 50)), window("b", true, frame(200, 0, 193, 50))},
       1179,
       3.0},
      {{window("carplay", true, frame(0, 0, 800, 480)), window("m", true, frame(0, 0, 393, 852))},
       1179,
       3.0},
      {{window("main", true, frame(0, 0, 40, 40))}, 120, std::nullopt},
      {{window("main", true, frame(0, 0, 393, 852))}, 1965, std::nullopt},  // 5
      {{window("main", true, frame(0, 0, 393, 852))}, 4000, std::nullopt},
      {{window("main", true, frame(0, 0, 400, 852))}, 360, 0.9},
      {{window("main", true, frame(0, 0, 400, 852))}, 359, std::nullopt},
      {{window("main")}, 1179, std::nullopt},
      {{}, 1179, std::nullopt},
      {{window("main", true, frame(nan, 0, 393, 1)), window("m", true, frame(0, 0, 393, 1))},
       1179,
       3.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screen::screen_scale(c.windows, c.width), c.factor)
        << json::dump(json::Array(c.windows)) << " " << c.width;
  }
  // A frame needs all four numbers; with h missing there is none, not one with a height of 0.
  EXPECT_EQ(screen::frame_of(json::Object{{"frame", json::Object{{"x", 1}, {"y", 2}, {"w", 3}}}}),
            std::nullopt);
  EXPECT_EQ(screen::frame_of(window("m", true, frame(1, 2.5, 3, 4))),
            (oculet_mcp::tree::Frame{1, 2.5, 3, 4}));
}

TEST(ScreenPieces, DisplaysSimctlOffers) {
  // An option line may be indented with spaces or a tab, and its numbers may carry a plus sign.
  // Skipped are the line without a size, the width 4294967296, which is one more than 32 bits
  // hold, and the last line, where --display isn't at the start.
  auto options = screen::display_options(
      "An error was encountered processing the command (code=2):\n"
      "Cannot choose between multiple displays. Specify one with --display:\n"
      "  --display=internal   Internal display   1179x2556\n"
      "\t--display=external   CarPlay            +800x+480\n"
      "  --display=broken     no size\n"
      "  --display=wide       too wide           4294967296x1\n"
      "the display list ends --display=x 1x1\n");
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].name, "internal");
  EXPECT_EQ(options[0].width, 1179u);
  EXPECT_EQ(options[0].height, 2556u);
  EXPECT_EQ(options[1].name, "external");
  EXPECT_EQ(options[1].width, 800u);
  EXPECT_EQ(options[1].height, 480u);
}

// Fills in only the fields that finding a device depends on; a test leaves out the pid or the
// package to see how that is reported.
targets::Target target(std::string platform, json::Value info, std::optional<std::uint32_t> pid,
                       std::optional<std::string> app_id = std::nullopt) {
  targets::Target t;
  t.id = "t";
  t.platform = std::move(platform);
  t.info = std::move(info);
  t.pid = pid;
  t.app_id = std::move(app_id);
  return t;
}

TEST_F(AdbStandIn, AndroidDeviceOfATarget) {
  // The daemon's messages before the heading must not be taken for devices. One serial is followed
  // by a space and the others by a tab, and both forms count.
  write("devices.txt",
        "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
        "List of devices attached\nR5CT1 device\nemulator-5554\tdevice\nemulator-5556\tdevice\n\n");
  write("device-R5CT1.json", R"({"pids":{"com.other":"9"}})");
  // An app may have several processes, so the target's pid has to be looked for among all that
  // pidof prints.
  write("device-emulator-5554.json", R"({"pids":{"com.example.app":"77 4242"}})");
  write("device-emulator-5556.json", R"({"pids":{"com.example.app":"4242"}})");
  json::Value info = json::Object{{"simulator", true}};

  auto found = screen::device(target("android", info, 4242, "com.example.app"));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->describe(), "Android device emulator-5554");
  // Devices are asked in the order listed, and the search ends at the first whose pids include
  // 4242. emulator-5556 has that pid too, but is never asked.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "adb\tdevices", "adb\t-s\tR5CT1\tshell\tpidof\tcom.example.app",
                         "adb\t-s\temulator-5554\tshell\tpidof\tcom.example.app"}));

  // No device has pid 5, and with two running the package a choice would be a guess, so it fails
  // and names both.
  EXPECT_EQ(screen::device(target("android", info, 5, "com.example.app")).error(),
            "com.example.app runs on several devices (emulator-5554, emulator-5556) and none "
            "matches its pid");
  // Without a pid the package alone is enough, as long as a single device runs it.
  auto only = screen::device(target("android", info, std::nullopt, "com.other"));
  ASSERT_TRUE(only && *only);
  EXPECT_EQ((*only)->describe(), "Android device R5CT1");
  EXPECT_EQ(screen::device(target("android", info, 1, "com.absent")).error(),
            "com.absent isn't running on any device adb sees");
  EXPECT_EQ(screen::device(target("android", info, 1)).error(),
            "the app didn't report its package");
  // Reading the record also empties it, so the check below sees only what the next lookup ran.
  calls();
  // `adb shell` hands its words to a shell on the device, where "; reboot" would be a second
  // command, so the name is checked before adb is started.
  EXPECT_EQ(screen::device(target("android", info, 1, "com.x; reboot")).error(),
            "\"com.x; reboot\" isn't an Android package name");
  EXPECT_EQ(calls(), std::vector<std::string>{}) << "adb never runs with that package";

  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(screen::device(target("android", info, 1, "com.a")).error(), "adb isn't installed");
}

TEST_F(AdbStandIn, ScreensOfOtherPlatforms) {
  // nullopt means that there is no device whose screen could be taken, which isn't an error. A Mac
  // app, a target not marked as a simulator, one without info and a Quarl session all end here.
  EXPECT_EQ(screen::device(target("macos", json::Object{}, 5)), std::nullopt);
  EXPECT_EQ(screen::device(target("ios", json::Object{{"simulator", false}}, 5)), std::nullopt);
  EXPECT_EQ(screen::device(target("ios", json::Value(), 5)), std::nullopt);
  EXPECT_EQ(screen::device(target("quarl", json::Value(), std::nullopt)), std::nullopt);
  // Once the target is marked as a simulator a device is expected, so a missing pid is an error
  // and not nullopt.
  EXPECT_EQ(screen::device(target("tvos", json::Object{{"simulator", true}}, std::nullopt)).error(),
            "the app didn't report its pid");
  // The stand-in ps prints the path of a live process: this one, outside any Simulator.
  EXPECT_EQ(screen::device(target("ios", json::Object{{"simulator", true}}, ::getpid())).error(),
            fmt::format("can't tell which Simulator process {} runs on", ::getpid()));
  const std::string udid = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";
  // Maps this test's own pid to a path inside a Simulator's folder. The doubled braces are fmt's
  // way of writing a literal one.
  write("ps.json",
        fmt::format(R"({{"{}":"/d/CoreSimulator/Devices/{}/data/A.app/A"}})", ::getpid(), udid));
  ::setenv("FAKE_PS_PATHS", (tmp_ / "ps.json").c_str(), 1);
  auto sim = screen::device(target("visionos", json::Object{{"simulator", true}}, ::getpid()));
  ASSERT_TRUE(sim && *sim);
  EXPECT_EQ((*sim)->describe(), "visionOS Simulator");
  // std::get throws if the device is of another kind, so this also checks that a Simulator was
  // chosen.
  EXPECT_EQ(std::get<screen::Simulator>((*sim)->kind).udid, udid);
}

TEST_F(AdbStandIn, AdbRunsAreBounded) {
  auto adb = android::adb();
  ASSERT_TRUE(adb);
  EXPECT_EQ(*adb, kFakeBin / "adb");
  // The hang is set to 60 against a limit of 1 second in the next call, so only the limit can end
  // that run early.
  write("hang-devices", "60");
  EXPECT_EQ(android::run_adb(*adb, {"devices"}, std::chrono::seconds(1)).error(),
            "adb didn't finish within 1 s");
  // A program that can't be started is reported with the system's own message, apart from one that
  // ran and failed.
  EXPECT_EQ(android::run_adb(tmp_ / "nothing-here", {"devices"}).error(),
            "can't run adb: No such file or directory");
  // When adb itself fails, what it printed becomes the error text.
  EXPECT_EQ(android::run_adb(*adb, {"-s", "x", "frobnicate"}).error(),
            "adb stand-in: unsupported arguments ['frobnicate']");
}

}  // namespace
