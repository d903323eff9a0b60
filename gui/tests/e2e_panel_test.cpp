// The panel as its users meet it: presses whose copies land on the desktop's clipboard, the
// developer command line against a real hub with an app, and an agent driving it over MCP.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "clipboard/native.h"
#include "clipboard_support.h"
#include "common/json.h"
#include "common/process.h"
#include "panel.h"
#include "panel_window.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/xvfb.h"
#include "sandbox.h"
#include "support/e2e.h"
#include "watch/watch.h"

namespace panel_e2e_test {
namespace {

namespace fs = std::filesystem;
namespace json = oculet::json;
namespace process = oculet::process;
namespace watch = oculet_mcp_gui::watch;
using namespace std::chrono_literals;
using gui_test::PanelWindow;

const fs::path kGui = OCULET_MCP_GUI_PROGRAM;
const fs::path kPngPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";

TEST(PanelCopies, LandOnTheClipboardWithTheirToasts) {
  const gui_test::Sandbox box;
  const quarl_test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  xvfb.export_display();
  PanelWindow w(false, std::chrono::system_clock::now());
  watch::HubStatus empty{.hub = "oculet-mcp 0.1.7", .pid = 9, .connected = true};
  w.state().status = empty;
  w.rebuild();
  struct Case {
    const char* key;
    const char* copied;
    const char* toast;
  };
  const Case cases[] = {
      {"snippet", "import Oculet\n\n#if DEBUG\nOculet.start()\n#endif\n",
       "Copied the Swift to paste at launch"},
      {"app-com.example.notes-4711", "com.example.notes-4711", "Copied the target id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.key == std::string_view("app-com.example.notes-4711")) {
      watch::HubStatus one = empty;
      one.apps.push_back(
          watch::AppRow{.target = "com.example.notes-4711", .name = "Notes", .platform = "macos"});
      w.state().status = one;
      w.rebuild();
    }
    ASSERT_TRUE(w.press(c.key));
    ASSERT_TRUE(quarl_test::drive::requests(w.rt).clipboard_pending.write);
    EXPECT_EQ(
        gui_test::landed(std::move(*quarl_test::drive::requests(w.rt).clipboard_pending.write)),
        c.copied);
    quarl_test::drive::clipboard_write(w.rt, std::nullopt);
    ASSERT_TRUE(w.state().toast);
    EXPECT_EQ(w.texts("toast-" + std::to_string(w.state().toast->id)),
              std::vector<std::string>{c.toast});
  }
  quarl::clipboard::native::shutdown();
  ::unsetenv("DISPLAY");
}

// The program's developer command line, headless, with the test's HOME and hub.
class Cli {
 public:
  explicit Cli(const fs::path& hub_dir) : hub_dir_(hub_dir) { fs::create_directories(home()); }
  fs::path home() const { return tmp_ / "home"; }
  fs::path file(const std::string& name) const { return tmp_ / name; }
  bool run(std::vector<std::string> args) const {
    auto out = process::Command(kGui.string())
                   .args(std::span<const std::string>(args))
                   .env("HOME", home().string())
                   .env("OCULET_MCP_DIR", hub_dir_.string())
                   .env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp_ / "no-bus").string())
                   .output();
    EXPECT_TRUE(out && out->status.success()) << (out ? out->err : "cannot run");
    return out && out->status.success();
  }
  // The window's elements by key: their rectangles in points.
  std::vector<std::pair<std::string, std::vector<double>>> keyed(const fs::path& tree) const {
    std::vector<std::pair<std::string, std::vector<double>>> out;
    const auto read = json::parse(oculet_test::file_text(tree));
    if (!read || !(*read)["elements"].as_array()) return out;
    for (const json::Value& e : *(*read)["elements"].as_array()) {
      const std::string* key = e["key"].as_string();
      const json::Array* rect = e["rect"].as_array();
      if (!key || !rect) continue;
      std::vector<double> r;
      for (const json::Value& v : *rect) r.push_back(v.as_number().value_or(0));
      out.emplace_back(*key, std::move(r));
    }
    return out;
  }
  // The "#RRGGBBAA" colours of the picture at the points, as png_peer.py reads them.
  std::vector<std::string> pixels(const fs::path& png, const std::vector<std::string>& points) {
    std::vector<std::string> argv{kPngPeer.string(), "pixels", png.string()};
    argv.insert(argv.end(), points.begin(), points.end());
    auto read =
        process::Command(oculet_test::kPython).args(std::span<const std::string>(argv)).output();
    std::vector<std::string> out;
    const auto parsed = json::parse(read ? read->out : "");
    if (!parsed || !(*parsed)["pixels"].as_array()) return out;
    for (const json::Value& p : *(*parsed)["pixels"].as_array()) out.emplace_back(p.string_or(""));
    return out;
  }

 private:
  oculet_test::TempDir tmp_;
  fs::path hub_dir_;
};

std::optional<std::vector<double>> rect_of(
    const std::vector<std::pair<std::string, std::vector<double>>>& keyed, std::string_view key) {
  for (const auto& [k, r] : keyed)
    if (k == key && r.size() == 4) return r;
  return std::nullopt;
}

// The pill's dot in pixels at `scale`: 9 points in from the pill's left and half its height
// down, plus the dot's own 6.5.
std::string pill_dot(const std::vector<double>& pill, double scale = 2) {
  return fmt::format("{},{}", static_cast<int>((pill[0] + 9 + 6.5) * scale),
                     static_cast<int>((pill[1] + pill[3] / 2) * scale));
}

// The width a PNG's header gives.
int png_width(const fs::path& png) {
  std::ifstream in(png, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
}

int channel(const std::string& hex, int i) {
  return std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16);
}

TEST(PanelCli, TreeAndPictureFollowTheRealHub) {
  oculet_test::Hub hub;
  oculet_test::FakeApp fake(hub.socket(), json::Object{{"ownPid", true}});
  const std::string target = fake.hello();
  Cli cli(hub.dir());
  ASSERT_TRUE(cli.run({"--window", "window", "--tree", cli.file("t.json").string(), "--snap",
                       cli.file("on.png").string()}));
  const auto keyed = cli.keyed(cli.file("t.json"));
  EXPECT_TRUE(rect_of(keyed, "app-" + target));
  EXPECT_TRUE(rect_of(keyed, "footer-quit"));
  const std::string tree = oculet_test::file_text(cli.file("t.json"));
  EXPECT_NE(tree.find(fmt::format("oculet-mcp 0.1.7 \u00b7 pid {}", hub.child().pid())),
            std::string::npos);
  const auto pill = rect_of(keyed, "pill");
  ASSERT_TRUE(pill);
  const std::vector<std::string> on = cli.pixels(cli.file("on.png"), {pill_dot(*pill)});
  ASSERT_EQ(on.size(), 1u);
  // Green: far more green than red or blue.
  EXPECT_GT(channel(on[0], 1), channel(on[0], 0) + 40) << on[0];
  EXPECT_GT(channel(on[0], 1), channel(on[0], 2) + 40) << on[0];
}

TEST(PanelCli, HubOffAndBothThemes) {
  oculet_test::TempDir none;
  Cli cli(none / "hub");
  struct Case {
    const char* theme;
    const char* corner;
  };
  for (const Case& c : {Case{"dark", "#1E1E1EFF"}, Case{"light", "#F6F6F6FF"}}) {
    SCOPED_TRACE(c.theme);
    const fs::path tree = cli.file(std::string(c.theme) + ".json");
    const fs::path png = cli.file(std::string(c.theme) + ".png");
    ASSERT_TRUE(cli.run({"--window", "window", "--theme", c.theme, "--tree", tree.string(),
                         "--snap", png.string()}));
    const auto keyed = cli.keyed(tree);
    EXPECT_TRUE(rect_of(keyed, "hub-off"));
    EXPECT_FALSE(rect_of(keyed, "apps"));
    const auto pill = rect_of(keyed, "pill");
    ASSERT_TRUE(pill);
    const std::vector<std::string> seen = cli.pixels(png, {"2,2", pill_dot(*pill)});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], c.corner);
    // Grey: the channels within a few steps of one another.
    EXPECT_LE(std::abs(channel(seen[1], 1) - channel(seen[1], 0)), 6) << seen[1];
    EXPECT_LE(std::abs(channel(seen[1], 1) - channel(seen[1], 2)), 6) << seen[1];
  }
}

// An agent's session on the panel: oculet-mcp with the test's hub, where an app is connected,
// launches the built program headless and reads, clicks and pictures its window form.
TEST(PanelAgent, InspectsClicksAndPicturesThePanel) {
  oculet_test::TempDir tmp;
  fs::create_directories(tmp / "tmp");
  oculet_test::AgentSession session(tmp / "tmp", 240s);
  std::optional<oculet_test::FakeApp> fake(std::in_place, session.hub().socket(),
                                           json::Object{{"ownPid", true}});
  const std::string target = fake->hello();
  Cli cli(session.hub().dir());
  const char* path = std::getenv("PATH");
  const std::string started = session.tool(
      "launch", json::Object{{"path", kGui.string()},
                             {"quarl", true},
                             {"window", "window"},
                             {"env", json::Object{{"HOME", cli.home().string()},
                                                  {"PATH", path ? path : "/usr/bin:/bin"}}}});
  ASSERT_TRUE(started.starts_with("started a Quarl headless session")) << started;

  const std::string first = session.tool("inspect");
  for (const std::string& seen :
       {"#app-" + target, std::string("#setup-toggle"), std::string("#footer-quit"),
        std::string("1 agent connected"),
        fmt::format("oculet-mcp 0.1.7 \u00b7 pid {}", session.hub().child().pid())}) {
    EXPECT_NE(first.find(seen), std::string::npos) << seen << "\n" << first;
  }
  EXPECT_EQ(first.find("#setup-list"), std::string::npos) << first;
  EXPECT_FALSE(
      session.tool("click", json::Object{{"target", "#setup-toggle"}}).starts_with("error"));
  const std::string toggled = session.tool("inspect");
  EXPECT_NE(toggled.find("#setup-list"), std::string::npos) << toggled;

  // The picture: a PNG that pngcheck takes, the pill's dot green.
  json::Value shot = session.result("screenshot", json::Object{});
  ASSERT_EQ(shot["content"].at(0)["type"], json::Value("image")) << json::dump(shot);
  std::ofstream(cli.file("shot.b64")) << shot["content"].at(0)["data"].string_or("");
  auto decoded = process::Command(oculet_test::kPython)
                     .args({"-c",
                            "import base64,sys\n"
                            "data = base64.b64decode(open(sys.argv[1]).read(), validate=True)\n"
                            "open(sys.argv[2], 'wb').write(data)",
                            cli.file("shot.b64").string(), cli.file("shot.png").string()})
                     .output();
  ASSERT_TRUE(decoded && decoded->status.success());
  const auto checked = process::Command("pngcheck").args({cli.file("shot.png").string()}).output();
  EXPECT_TRUE(checked && checked->status.success()) << (checked ? checked->out : "no pngcheck");
  ASSERT_TRUE(cli.run({"--window", "window", "--tree", cli.file("t.json").string()}));
  const auto pill = rect_of(cli.keyed(cli.file("t.json")), "pill");
  ASSERT_TRUE(pill);
  // The window is 360 points wide.
  const double scale = png_width(cli.file("shot.png")) / 360.0;
  const std::vector<std::string> dot = cli.pixels(cli.file("shot.png"), {pill_dot(*pill, scale)});
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_GT(channel(dot[0], 1), channel(dot[0], 0) + 40) << dot[0];

  // Once the app has gone, the next action runs the panel without it: the empty card offers the
  // snippet, and pressing it shows the first toast.
  fake.reset();
  EXPECT_TRUE(oculet_test::eventually(
      [&] {
        return cli.run({"--window", "window", "--tree", cli.file("gone.json").string()}) &&
               !rect_of(cli.keyed(cli.file("gone.json")), "app-" + target);
      },
      60s));
  EXPECT_FALSE(
      session.tool("click", json::Object{{"target", "#setup-toggle"}}).starts_with("error"));
  const std::string empty = session.tool("inspect");
  EXPECT_NE(empty.find("#snippet"), std::string::npos) << empty;
  const std::string clicked = session.tool("click", json::Object{{"target", "#snippet"}});
  EXPECT_TRUE(clicked.starts_with("clicked button \"Copy Oculet.start()\" #snippet")) << clicked;
  // The toast grows the panel, and the window grows with it.
  const std::string toasted = session.tool("inspect");
  EXPECT_NE(toasted.find("#toast-1"), std::string::npos) << toasted;
}

TEST(PanelCli, APressShowsTheFirstToast) {
  oculet_test::Hub hub;
  Cli cli(hub.dir());
  std::ofstream(cli.file("script.json"))
      << R"({"events": [{"t": 0.5, "type": "tap", "key": "snippet"}]})";
  // Its lapse 3.2 s later is PanelTime's: each second more here is many frames of the GPU. Only
  // the tree is read, so the run draws a point to a pixel and ten frames a second.
  ASSERT_TRUE(cli.run({"--window", "window", "--script", cli.file("script.json").string(), "--tree",
                       cli.file("t.json").string(), "--at", "1", "--scale", "1", "--fps", "10"}));
  EXPECT_TRUE(rect_of(cli.keyed(cli.file("t.json")), "toast-1"));
}

}  // namespace
}  // namespace panel_e2e_test
