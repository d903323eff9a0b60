// Device screenshots through the screenshot tool: an agent on oculet-mcp, the real hub with the
// stand-ins of tests/fakes/bin first on its PATH (xcrun simctl io, ps, adb), and stand-in apps
// that say they run in a Simulator or on an Android emulator.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "b64.h"
#include "support/e2e.h"
#include "support/test_png.h"
#include "timing.h"

namespace {

using namespace oculet_test;
using Bytes = std::vector<std::uint8_t>;

const fs::path kPngPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";
// The device id that the made-up ps path carries. SimulatorScreenInPoints expects the same id in
// the simctl command, which shows that the hub found the Simulator through the path of the app's
// process.
constexpr const char* kUdid = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";
// Ends the captions of pictures taken from a screen. The captions of the app's own drawings go
// without it, since the app has drawn those already.
constexpr const char* kAlternative = "; source: \"app\" has the app draw it instead";
// Start of the caption when the app drew the whole window. EmulatorScreenThroughAdb also uses its
// length as an offset, so the reason for the fallback has to follow directly after this text.
constexpr const char* kDrawn =
    "screenshot of window (key), drawn by the app at 1\u00d7: its own window only, without the "
    "keyboard, system UI or anything on top";

// The caption of the app's drawing of the button, when the screen could not be used for `why`.
std::string button_drawn(std::string_view why, std::string_view summary) {
  // The two placeholders touch because `summary` brings its own leading space, as maps_summary()
  // returns it.
  return fmt::format(
      "screenshot of button \"Go\" #b1, drawn by the app at 1\u00d7: its own window "
      "only, without the keyboard, system UI or anything on top; the screen "
      "couldn't be captured ({}){}",
      why, summary);
}

void write_png(const fs::path& path, const Bytes& png) {
  // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
  // before a tool or the hub is told to read the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

json::Value frame(double x, double y, double w, double h) {
  return json::Object{{"h", h}, {"w", w}, {"x", x}, {"y", y}};
}
json::Value window(std::string id, json::Value frame, bool key = true, bool foreground = true) {
  // The id doubles as the title. It is copied both times because it is needed twice, while the
  // frame can be moved.
  return json::Object{{"foreground", foreground},
                      {"frame", std::move(frame)},
                      {"id", id},
                      {"key", key},
                      {"title", id}};
}

// The hello of an app in a Simulator or an emulator.
json::Value hello(std::string app_id, std::string name, int pid, std::string platform) {
  // Both kinds of device say `simulator: true`; the platform is what sets an emulator's hello
  // apart from a Simulator's.
  return json::Object{{"appId", std::move(app_id)},
                      {"name", std::move(name)},
                      {"pid", pid},
                      {"platform", std::move(platform)},
                      {"simulator", true}};
}

// One tree per window id, with "main" also under the empty id. Every window holds the same button
// #b1 at (10, 20), 50 by 30 points, so role:button finds one match in whichever window a test
// names, and a cut-out of it must be 50×30.
json::Value trees() {
  json::Value button = json::Object{
      {"id", "b1"}, {"role", "button"}, {"name", "Go"}, {"frame", frame(10, 20, 50, 30)}};
  auto tree = [&](std::string id) {
    return json::Object{
        {"window", id},
        {"root", json::Object{{"id", id}, {"role", "window"}, {"children", json::Array{button}}}}};
  };
  return json::Object{
      {"", tree("main")}, {"main", tree("main")}, {"carplay", tree("carplay")}, {"w2", tree("w2")}};
}

// What pngcheck and the independent decoder make of a picture an agent received.
struct Picture {
  Bytes png;
  // The size stays -1 when the independent decoder fails, so a check of the width or height fails
  // too instead of meeting a plausible number.
  std::int64_t width = -1;
  std::int64_t height = -1;
};

// Each test first calls start() (or start_simulator_app()), because the hub, the app and the agent
// are empty until then. After that shot() asks for a picture, simctl_io() and set_windows() change
// what the next shot meets, and calls() tells which tools ran.
class ScreenE2e : public ::testing::Test {
 protected:
  // `limits` are the hub's, as oculet_mcp_with_limits takes them (none: oculet-mcp's own).
  void start(const json::Value& said, json::Array windows,
             const std::vector<std::string>& limits = {}) {
    // The widths decide the results: 1179 is three times the 393 points of the main window, 2000
    // is more than the 1920 pixels a picture may be wide, and 800 equals the width of the CarPlay
    // window.
    write_png(tmp_ / "phone.png", make_png(1179, 180));
    write_png(tmp_ / "wide.png", make_png(2000, 30));
    write_png(tmp_ / "carplay.png", make_png(800, 48));
    // The entry with the empty name is the picture for a run without --display; "external" is the
    // one for --display=external.
    simctl_io(
        json::Object{{"screens", json::Object{{"", (tmp_ / "phone.png").string()},
                                              {"external", (tmp_ / "carplay.png").string()}}}});
    hub_.emplace(limits,
                 std::vector<std::pair<std::string, std::string>>{
                     {"PATH", kFakeBin.string() + ":" + std::getenv("PATH")},
                     {"FAKE_TOOL_LOG", (tmp_ / "calls").string()},
                     {"FAKE_PS_PATHS", (tmp_ / "ps.json").string()},
                     {"FAKE_SIMCTL_IO", (tmp_ / "io.json").string()},
                     {"FAKE_ADB_STATE", tmp_.path().string()}},
                 limits.empty() ? kOculetMcp : fs::path(OCULET_MCP_WITH_LIMITS));
    // An emulator's app comes through android.sock, which takes a hello's pid as it comes (the
    // fake adb knows the stand-in by it); a Simulator's app is a local process, which the fake
    // ps knows by its own pid.
    const bool device = said["platform"] == json::Value("android");
    // The app's own drawing is 5×3 pixels, a size that none of the screen pictures has.
    app_.emplace(device ? hub_->dir() / "android.sock" : hub_->socket(),
                 json::Object{{"hello", said},
                              {"ownPid", !device},
                              {"windows", std::move(windows)},
                              {"trees", trees()},
                              {"png", oculet_mcp::b64::encode(make_png(5, 3))}});
    // A fatal assertion here leaves start() but not the test that called it, so later failures in
    // the same test can be mere consequences of this one.
    ASSERT_FALSE(app_->hello().empty());
    pid_ = device ? *said["pid"].as_int() : app_->peer().child().pid();
    // Written after the app has started because its pid is the key. The hub was given just the
    // file's path, so the content may come later, as long as it is there before the first shot.
    write_file(tmp_ / "ps.json",
               fmt::format(R"({{"{}":"/Users/me/Library/Developer/CoreSimulator/Devices/{}/data/)"
                           R"(Containers/Bundle/Application/Maps.app/Maps"}})",
                           pid_, kUdid));
    // The agent goes through env so that its OCULET_MCP_DIR names this test's hub and not the
    // user's default one.
    agent_.emplace(std::vector<std::string>{
        "/usr/bin/env", "OCULET_MCP_DIR=" + hub_->dir().string(), kOculetMcp.string()});
    ASSERT_FALSE(ask("initialize", json::Object{{"protocolVersion", "2025-03-26"}}).is_null());
  }
  // The answers' footer for the Simulator's app.
  std::string maps_summary(std::string_view platform = "ios") const {
    // With pid 512 this gives " [com.example.Maps-512 (Maps, ios)]". The pid is known once start()
    // has run, so call it after that.
    return fmt::format(" [com.example.Maps-{} (Maps, {})]", pid_, platform);
  }
  void start_simulator_app(json::Array windows) {
    start(hello("com.example.Maps", "Maps", 4100, "ios"), std::move(windows));
  }
  // The hub's environment holds the path of io.json, not its content, so rewriting the file
  // changes what the next xcrun run answers without a restart of the hub.
  void simctl_io(const json::Value& io) { write_file(tmp_ / "io.json", json::dump(io)); }
  void set_windows(json::Array windows) {
    // The list replaces the former one as a whole. A window that should stay has to be passed
    // again, and one left out is gone.
    app_->command(json::Object{{"do", "set"}, {"key", "windows"}, {"value", std::move(windows)}});
    // The set is in force once the app answered a later request.
    ASSERT_FALSE(tool("inspect", json::Object{}).is_null());
  }

  json::Value ask(std::string method, json::Value params) {
    json::Value id = ++next_id_;
    agent_->send(
        json::Object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    // Messages with another id are passed over, so a notification that arrives in between isn't
    // taken for the answer.
    return agent_->wait_until([&](const json::Value& m) { return m["id"] == id; }, 60s);
  }
  json::Value tool(std::string name, json::Value arguments) {
    return ask("tools/call", json::Object{{"name", name}, {"arguments", arguments}})["result"];
  }
  // The caption of a screenshot, and its picture as the independent readers see it.
  std::string shot(json::Value arguments, Picture* picture = nullptr) {
    // A picture answer has two parts, the image and then the caption; an error has its text first.
    // The two early returns give strings that match no expected caption and leave *picture as the
    // previous shot set it, so check the caption along with the size.
    json::Value result = tool("screenshot", std::move(arguments));
    const json::Value& content = result["content"];
    if (result["isError"] == json::Value(true)) {
      return "error: " + std::string(content.at(0)["text"].string_or(""));
    }
    if (content.size() != 2) return "<no picture>";
    if (picture) *picture = read(std::string(content.at(0)["data"].string_or("")));
    return std::string(content.at(1)["text"].string_or(""));
  }
  Picture read(const std::string& data) {
    Picture p;
    // Data that isn't base64 becomes an empty file, which pngcheck then rejects, so the failure is
    // reported here as well as in the size.
    p.png = oculet_mcp::b64::decode(data).value_or(Bytes{});
    write_png(tmp_ / "got.png", p.png);
    auto checked = oculet::process::Command("pngcheck").arg((tmp_ / "got.png").string()).output();
    EXPECT_TRUE(checked && checked->status.success()) << (checked ? checked->out : "no pngcheck");
    auto read = oculet::process::Command(kPython)
                    .args({kPngPeer.string(), "read", (tmp_ / "got.png").string(),
                           (tmp_ / "got.rgba").string()})
                    .output();
    if (read && read->status.success()) {
      auto facts = json::parse(read->out);
      if (facts) {
        p.width = (*facts)["width"].as_int().value_or(-1);
        p.height = (*facts)["height"].as_int().value_or(-1);
      }
    }
    return p;
  }
  // The stand-ins' calls of `tool`, each a tab-separated line.
  std::vector<std::string> calls(std::string_view tool) {
    std::vector<std::string> out;
    std::istringstream in(file_text(tmp_ / "calls"));
    for (std::string line; std::getline(in, line);) {
      // The tab ends the tool's name, so a longer name with the same start doesn't match. `tool`
      // may hold tabs itself: "adb\t-s" picks the adb calls for one device and leaves out adb
      // devices. The log grows through the test, so counts include earlier shots.
      if (line.starts_with(std::string(tool) + "\t")) out.push_back(line);
    }
    return out;
  }

  // Declared first, so it is destroyed last: the agent, the app and the hub are gone before the
  // folder with their files is.
  TempDir tmp_;
  std::optional<Hub> hub_;
  std::optional<FakeApp> app_;
  std::optional<Peer> agent_;
  std::int64_t next_id_ = 0;
  // The pid the app said, which its target id ends with.
  std::int64_t pid_ = 0;
};

TEST_F(ScreenE2e, SimulatorScreenInPoints) {
  start_simulator_app({window("main", frame(0, 0, 393, 852))});
  Picture picture;
  EXPECT_EQ(
      shot(json::Object{}, &picture),
      std::string("screenshot of window (key) from the iOS Simulator screen, as the user sees "
                  "it (1 pixel = 1 point; pixel coordinates are window points, as click {x, "
                  "y} uses)") +
          kAlternative + maps_summary());
  // 1179 pixels over 393 points make 3 pixels to a point, so the 1179×180 capture shrinks to
  // 393×60.
  EXPECT_EQ(picture.width, 393);
  EXPECT_EQ(picture.height, 60);
  // Fatal, because the next check reads the first call.
  ASSERT_EQ(calls("xcrun").size(), 1u);
  EXPECT_TRUE(calls("xcrun")[0].starts_with(
      fmt::format("xcrun\tsimctl\tio\t{}\tscreenshot\t--type=png\t--mask=black\t/", kUdid)))
      << calls("xcrun")[0];

  // An element's frame is cut from the picture in points.
  EXPECT_EQ(
      shot(json::Object{{"target", "role:button"}}, &picture),
      std::string("screenshot of button \"Go\" #b1 from the iOS Simulator screen, as the user "
                  "sees it (1 pixel = 1 point)") +
          kAlternative + maps_summary());
  // The button spans rows 20 to 50 in points, which still fits in the picture's 60 rows, so its
  // cut-out keeps the full 50×30.
  EXPECT_EQ(picture.width, 50);
  EXPECT_EQ(picture.height, 30);

  // The window no longer starts at the screen's corner, but its right edge is still at 100.4 +
  // 292.6 = 393 points, so the picture keeps the scale of 3. The caption rounds the origin (100.4,
  // 37.6) to (100, 38).
  set_windows({window("main", frame(100.4, 37.6, 292.6, 700))});
  EXPECT_EQ(
      shot(json::Object{}, &picture),
      std::string("screenshot of window (key) from the iOS Simulator screen, as the user sees "
                  "it (1 pixel = 1 screen point; the window starts at (100, 38), so subtract "
                  "that for click {x, y})") +
          kAlternative + maps_summary());
  EXPECT_EQ(picture.width, 393);

  // 1179 pixels over 100 points is no screen's scale: the picture comes as captured.
  set_windows({window("main", frame(0, 0, 100, 300))});
  EXPECT_EQ(
      shot(json::Object{}, &picture),
      std::string("screenshot of window (key) from the iOS Simulator screen, as the user sees "
                  "it (device pixels; they don't map to window points here)") +
          kAlternative + maps_summary());
  // Equal bytes, not just equal size: without a scale, and below the width limit, the capture is
  // passed on unchanged.
  EXPECT_EQ(picture.png, make_png(1179, 180));
  // Cutting out an element needs a scale, so here the app draws the button. The screen was
  // captured first all the same, which the count of runs below includes.
  EXPECT_EQ(shot(json::Object{{"target", "role:button"}}),
            button_drawn("the screen's scale couldn't be worked out from the app's windows",
                         maps_summary()));

  // The window is still 100 points wide and 2000 / 100 = 20 is no screen's scale either. The
  // picture is also over the width limit, so it is reduced without mapping to points.
  simctl_io(json::Object{{"screens", json::Object{{"", (tmp_ / "wide.png").string()}}}});
  EXPECT_EQ(
      shot(json::Object{}, &picture),
      std::string("screenshot of window (key) from the iOS Simulator screen, as the user sees "
                  "it (scaled to 1920 pixels wide; pixels don't map to window points here)") +
          kAlternative + maps_summary());
  EXPECT_EQ(picture.width, 1920);

  // The window stays key but its app is in the background. The hub sees that from the window list,
  // so it runs no xcrun for this shot.
  set_windows({window("main", frame(0, 0, 393, 852), true, false)});
  EXPECT_EQ(shot(json::Object{}),
            std::string(kDrawn) +
                "; the app isn't in front, so the screen would show something else" +
                maps_summary());

  // Every shot went to a file of its own, and none is left.
  auto runs = calls("xcrun");
  // Seven shots were asked for; the one of the app in the background is the one without a run.
  EXPECT_EQ(runs.size(), 6u);
  std::set<std::string> files;
  for (const std::string& run : runs) {
    // The output file is the last field of the logged command, so it starts after the last tab.
    std::string file = run.substr(run.rfind('\t') + 1);
    EXPECT_NE(file.find("/oculet-shot-"), std::string::npos) << file;
    EXPECT_FALSE(fs::exists(file)) << file;
    files.insert(file);
  }
  EXPECT_EQ(files.size(), runs.size());
}

TEST_F(ScreenE2e, CarPlayAndTheDisplayRetry) {
  // "main" is the key window, so a shot without a window means that one; the CarPlay window has to
  // be named.
  start_simulator_app({window("main", frame(0, 0, 393, 852), true),
                       window("carplay", frame(0, 0, 800, 480), false)});
  Picture picture;
  EXPECT_EQ(shot(json::Object{{"window", "carplay"}}, &picture),
            std::string("screenshot of window carplay from the iOS Simulator screen, as the user "
                        "sees it (device pixels; they don't map to window points here)") +
                kAlternative + maps_summary());
  // 800 pixels over 800 points would give an even scale of 1, yet a CarPlay picture isn't mapped
  // to points and comes byte for byte.
  EXPECT_EQ(picture.png, make_png(800, 48));
  ASSERT_EQ(calls("xcrun").size(), 1u);
  // The external display is named in the very first run, without a refused attempt before it.
  EXPECT_NE(calls("xcrun")[0].find("\t--mask=black\t--display=external\t"), std::string::npos);

  // An element of the CarPlay window: refused before any tool runs.
  EXPECT_EQ(
      shot(json::Object{{"window", "carplay"}, {"target", "role:button"}}),
      button_drawn("this screen's image can't be lined up with element frames", maps_summary()));
  EXPECT_EQ(calls("xcrun").size(), 1u);

  // A Simulator with two displays: the second run names the one shaped like the chosen window.
  simctl_io(json::Object{
      {"screens", json::Object{{"internal", (tmp_ / "phone.png").string()},
                               {"external", (tmp_ / "carplay.png").string()}}},
      {"choose",
       "An error was encountered processing the command (domain=SimulatorKit, code=2):\n"
       "Cannot choose between multiple displays. Specify one with --display:\n"
       "  --display=internal  1179x2556\n  --display=external  800x480\n"}});
  // 393×852 has the shape of 1179×2556, both about 0.461 wide to high, and 800×480 that of the
  // external display. The id "w2" says nothing of CarPlay, so the shape has to decide.
  set_windows(
      {window("main", frame(0, 0, 393, 852), true), window("w2", frame(0, 0, 800, 480), false)});
  EXPECT_EQ(
      shot(json::Object{{"window", "w2"}}, &picture),
      std::string("screenshot of window w2 from the iOS Simulator screen, as the user sees it "
                  "(1 pixel = 1 point; pixel coordinates are window points, as click {x, y} "
                  "uses)") +
          kAlternative + maps_summary());
  EXPECT_EQ(picture.width, 800);
  // The key window is shaped like the internal display; 800 points are the widest window.
  EXPECT_EQ(shot(json::Object{}, &picture).find("screenshot of window (key) from the iOS"), 0u);
  // The scale comes from the widest window, even though that one is on the other display: 1179 /
  // 800 is about 1.474, and 180 / 1.474 gives 122 rows.
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.height, 122);
  auto runs = calls("xcrun");
  // One run for the CarPlay window, then two for each later shot: a refused one without --display
  // and one that names the display. The choice isn't kept, so the fourth run is again without it.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[1].find("--display="), std::string::npos);
  EXPECT_NE(runs[2].find("\t--mask=black\t--display=external\t"), std::string::npos) << runs[2];
  EXPECT_EQ(runs[3].find("--display="), std::string::npos);
  EXPECT_NE(runs[4].find("\t--mask=black\t--display=internal\t"), std::string::npos) << runs[4];
}

// A visionOS Simulator's picture never lines up with window points.
TEST_F(ScreenE2e, VisionOsPicturesStayAsCaptured) {
  start(hello("com.example.Maps", "Maps", 4100, "visionos"),
        {window("main", frame(0, 0, 393, 852))});
  const std::string summary = maps_summary("visionos");
  Picture picture;
  EXPECT_EQ(
      shot(json::Object{}, &picture),
      std::string("screenshot of window (key) from the visionOS Simulator screen, as the user "
                  "sees it (device pixels; they don't map to window points here)") +
          kAlternative + summary);
  // 1179 over 393 would be a scale of 3, as on iOS, so it is the platform that keeps the picture
  // unscaled.
  EXPECT_EQ(picture.png, make_png(1179, 180));
  EXPECT_EQ(shot(json::Object{{"target", "role:button"}}),
            button_drawn("this screen's image can't be lined up with element frames", summary));
  // Two shots but one run: the element was refused before a capture was tried.
  EXPECT_EQ(calls("xcrun").size(), 1u);
}

TEST_F(ScreenE2e, EmulatorScreenThroughAdb) {
  // The fake adb reads its state from the test's folder: this list of devices, and one JSON file
  // per device with the serial in its name.
  write_file(tmp_ / "devices.txt", "List of devices attached\nemulator-5554\tdevice\n");
  write_png(tmp_ / "emulator.png", make_png(1080, 90));
  // The pid under the package name equals the one in the app's hello. The hub asks each device
  // with pidof, and this match ties the app to emulator-5554.
  write_file(tmp_ / "device-emulator-5554.json",
             json::dump(json::Object{{"pids", json::Object{{"com.example.app", "4242"}}},
                                     {"screen", (tmp_ / "emulator.png").string()}}));
  start(hello("com.example.app", "Example", 4242, "android"),
        {window("main", frame(0, 0, 412, 915))});
  Picture picture;
  EXPECT_EQ(shot(json::Object{}, &picture),
            std::string("screenshot of window (key) from the Android device emulator-5554 screen, "
                        "as the user sees it (1 pixel = 1 point; pixel coordinates are window "
                        "points, as click {x, y} uses)") +
                kAlternative + " [device:com.example.app-4242 (Example, android)]");
  // The 1080 pixels are reduced to the 412 points of the window, a scale of about 2.62; it need
  // not be a whole number.
  EXPECT_EQ(picture.width, 412);
  // Besides the hub's own rounds of adb devices and reverse mappings:
  std::vector<std::string> shot_calls;
  for (const std::string& call : calls("adb\t-s")) {
    if (call.find("\treverse\t") == std::string::npos) shot_calls.push_back(call);
  }
  // The order matters: the device is confirmed by pidof before its screen is read. exec-out passes
  // the PNG through as raw bytes.
  EXPECT_EQ(shot_calls,
            (std::vector<std::string>{"adb\t-s\temulator-5554\tshell\tpidof\tcom.example.app",
                                      "adb\t-s\temulator-5554\texec-out\tscreencap\t-p"}));

  write_file(tmp_ / "device-emulator-5554.json",
             json::dump(json::Object{{"pids", json::Object{{"com.example.app", "4242"}}},
                                     {"screencap_error", "error: device offline"}}));
  // The position found must equal the length of kDrawn, so the reason stands right after the plain
  // caption, with nothing between them.
  EXPECT_EQ(shot(json::Object{})
                .find("; the screen couldn't be captured (adb screencap failed: "
                      "error: device offline) [device:com.example.app-4242"),
            std::string(kDrawn).size());
}

// A screencap that never ends is stopped at its limit (the hub's is cut to a second), and the
// advice is about the device.
TEST_F(ScreenE2e, HungScreencapBlamesTheDevice) {
  write_file(tmp_ / "devices.txt", "List of devices attached\nemulator-5554\tdevice\n");
  write_file(tmp_ / "device-emulator-5554.json",
             json::dump(json::Object{{"pids", json::Object{{"com.example.app", "4242"}}}}));
  write_file(tmp_ / "hang-exec-out", "120");
  // The limit is given in milliseconds: capture=1000 is the "within 1 s" of the expected caption.
  start(hello("com.example.app", "Example", 4242, "android"),
        {window("main", frame(0, 0, 412, 915))}, {"capture=1000"});
  // The run below uses the shortened limit, so the normal one is checked here by its constant.
  EXPECT_EQ(oculet_mcp::timing::kCaptureLimit, std::chrono::seconds(20));
  EXPECT_EQ(shot(json::Object{}),
            std::string(kDrawn) +
                "; the screen couldn't be captured (adb screencap didn't finish within 1 s; the "
                "device may be busy or disconnected. Try again, or check it with adb devices.) "
                "[device:com.example.app-4242 (Example, android)]");
}

}  // namespace
