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
#include "common/json.h"
#include "common/process.h"
#include "panel.h"
#include "panel_window.h"
#include "quarl_test/xvfb.h"
#include "clipboard_support.h"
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
      one.apps.push_back(watch::AppRow{
          .target = "com.example.notes-4711", .name = "Notes", .platform = "macos"});
      w.state().status = one;
      w.rebuild();
    }
    ASSERT_TRUE(w.press(c.key));
    ASSERT_TRUE(w.rt.clipboard_pending.write);
    EXPECT_EQ(gui_test::landed(std::move(*w.rt.clipboard_pending.write)), c.copied);
    w.rt.clipboard_pending.write.reset();
    ASSERT_TRUE(w.state().toast);
    EXPECT_EQ(w.texts("toast-" + std::to_string(w.state().toast->id)), std::vector<std::string>{c.toast});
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
    auto read = process::Command(oculet_test::kPython)
                    .args(std::span<const std::string>(argv))
                    .output();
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

// The pill's dot, at scale 2: 9 points in from the pill's left and half its height down, plus
// the dot's own 6.5.
std::string pill_dot(const std::vector<double>& pill) {
  return fmt::format("{},{}", static_cast<int>((pill[0] + 9 + 6.5) * 2),
                     static_cast<int>((pill[1] + pill[3] / 2) * 2));
}

int channel(const std::string& hex, int i) { return std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16); }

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

}  // namespace
}  // namespace panel_e2e_test
