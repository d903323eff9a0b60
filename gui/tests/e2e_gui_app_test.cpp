// oculet-mcp-gui as a user runs it: under an X server, a session bus and a tray of the test's
// own, following a real hub.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus_support.h"
#include "common/process.h"
#include "quarl_test/xvfb.h"
#include "support/e2e.h"
#include "support/line_reader.h"

namespace {

using namespace std::chrono_literals;
using gui_test::SessionBus;
using gui_test::TrayHost;
namespace fs = std::filesystem;
namespace json = oculet::json;
namespace process = oculet::process;

const fs::path kGui = OCULET_MCP_GUI_PROGRAM;

// The program with its display, bus, hub directory and HOME (an empty one of its own by
// default); stopped when dropped.
class GuiApp {
 public:
  GuiApp(const std::string& display, const std::string& bus, const fs::path& hub_dir,
         const std::vector<std::string>& args = {}, std::optional<fs::path> home = std::nullopt) {
    if (!home) {
      home = own_home_ / "home";
      fs::create_directories(*home);
    }
    process::Command c(kGui.string());
    c.args(args)
        .env("HOME", home->string())
        .env("DISPLAY", display)
        .env("DBUS_SESSION_BUS_ADDRESS", bus)
        .env("OCULET_MCP_DIR", hub_dir.string())
        .stdin_(process::Stdio::null())
        .stderr_(process::Stdio::piped());
    auto child = c.spawn();
    if (!child) throw std::runtime_error("cannot start oculet-mcp-gui");
    child_.emplace(std::move(*child));
    err_.reset(child_->stderr_fd());
  }
  ~GuiApp() {
    if (child_ && !ended_) {
      child_->kill(SIGKILL);
      (void)child_->wait();
    }
  }
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;

  // The program's first line of its own on standard error.
  std::string said() {
    for (;;) {
      auto line = err_.next(30s);
      if (!line) return "<nothing said>";
      if (line->starts_with("oculet-mcp-gui: ")) return *line;
    }
  }
  // What it writes to standard error from now until it ends.
  std::string rest() {
    std::string out;
    while (auto line = err_.next(30s)) out += *line + "\n";
    return out;
  }
  // Its exit status, once it ends within `limit`.
  std::optional<int> exit_status(std::chrono::milliseconds limit = 30s) {
    if (!oculet_test::ends(child_->pid(), limit)) return std::nullopt;
    auto status = child_->wait();
    ended_ = true;
    return status ? status->code() : std::nullopt;
  }

 private:
  oculet_test::TempDir own_home_;
  std::optional<process::Child> child_;
  oculet_test::LineReader err_;
  bool ended_ = false;
};

// Whether the window "Oculet" is mapped on the display.
bool mapped(const std::string& display) {
  auto out = process::Command("xdotool")
                 .args({"search", "--onlyvisible", "--name", "^Oculet$"})
                 .env("DISPLAY", display)
                 .output();
  return out && out->status.success() && !out->out.empty();
}

bool becomes_mapped(const std::string& display, bool want) {
  return oculet_test::eventually([&] { return mapped(display) == want; }, 30s);
}

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

// The visible "Oculet" windows and where xwininfo sees them.
std::vector<Geometry> shown(const std::string& display) {
  std::vector<Geometry> out;
  auto ids = process::Command("xdotool")
                 .args({"search", "--onlyvisible", "--name", "^Oculet$"})
                 .env("DISPLAY", display)
                 .output();
  if (!ids || !ids->status.success()) return out;
  std::istringstream lines(ids->out);
  for (std::string id; std::getline(lines, id);) {
    auto info = process::Command("xwininfo").args({"-id", id}).env("DISPLAY", display).output();
    if (!info || !info->status.success()) continue;
    Geometry g;
    const auto field = [&](std::string_view name) {
      const std::size_t at = info->out.find(name);
      return at == std::string::npos ? -1 : std::stoi(info->out.substr(at + name.size()));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.w = field("Width:");
    g.h = field("Height:");
    out.push_back(g);
  }
  return out;
}

// The height, in points, that a headless run of the program with this HOME and hub fits `form`
// to; -1 when it did not run.
int fitted_height(const std::string& form, const fs::path& home, const fs::path& hub_dir) {
  oculet_test::TempDir out;
  auto ran = process::Command(kGui.string())
                 .args({"--window", form, "--scale", "1", "--tree", (out / "t.json").string()})
                 .env("HOME", home.string())
                 .env("OCULET_MCP_DIR", hub_dir.string())
                 .output();
  if (!ran || !ran->status.success()) return -1;
  const json::Value tree =
      json::parse(oculet_test::file_text(out / "t.json")).value_or(json::Value());
  return static_cast<int>(tree["viewport"].at(1).as_number().value_or(-1));
}

TEST(GuiApp, WindowFormAtLaunchAndThePanelUnderTheItem) {
  quarl_test::Xvfb x("1440x900x24");
  ASSERT_TRUE(x.ok());
  SessionBus bus;
  TrayHost host(bus.address());
  oculet_test::TempDir hub_dir, home;
  // Both forms take their content's height, as a headless run measures it.
  const int window_height = fitted_height("window", home.path(), hub_dir / "hub");
  const int panel_height = fitted_height("panel", home.path(), hub_dir / "hub");
  ASSERT_GT(window_height, 0);
  ASSERT_GT(panel_height, 0);
  // No gui.json: the window form shows at launch, centred 120 below the top.
  GuiApp app(x.display(), bus.address(), hub_dir / "hub", {}, home.path());
  ASSERT_FALSE(host.wait_for("registered", 60s).is_null());
  const auto placed = [&](std::size_t count, auto&& where) {
    return oculet_test::eventually(
        [&] {
          const std::vector<Geometry> now = shown(x.display());
          return now.size() == count && where(now);
        },
        30s);
  };
  const auto centred = [&](const Geometry& g) {
    return g.w == 360 && g.h == window_height && g.x == (1440 - 360) / 2 && g.y == 120;
  };
  EXPECT_TRUE(placed(1, [&](const std::vector<Geometry>& now) { return centred(now[0]); }));

  // A click on the item at x 720 puts the panel's right edge 540 from the screen's, 6 below the
  // top; a second hides it again.
  EXPECT_EQ(host.activate(720, 10)["event"], json::Value("reply"));
  EXPECT_TRUE(placed(2, [&](const std::vector<Geometry>& now) {
    const Geometry& panel = centred(now[0]) ? now[1] : now[0];
    return panel.x + panel.w == 1440 - 540 && panel.y == 6 && panel.h == panel_height;
  }));
  EXPECT_EQ(host.activate(720, 10)["event"], json::Value("reply"));
  EXPECT_TRUE(placed(1, [&](const std::vector<Geometry>& now) { return centred(now[0]); }));
}

// Openbox on the display, managing what maps once its start-up marked the root window.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) : display_(display) {
    auto child = process::Command("openbox")
                     .args({"--sm-disable", "--startup",
                            "xprop -root -f _OCULET_TEST_WM 32c -set _OCULET_TEST_WM 1"})
                     .env("DISPLAY", display)
                     .stdin_(process::Stdio::null())
                     .stdout_(process::Stdio::null())
                     .stderr_(process::Stdio::null())
                     .spawn();
    if (child) child_.emplace(std::move(*child));
  }
  ~WindowManager() {
    if (!child_) return;
    child_->kill(SIGTERM);
    (void)child_->wait();
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool ready() const {
    return child_ && oculet_test::eventually(
                         [&] {
                           auto out = process::Command("xprop")
                                          .args({"-root", "_OCULET_TEST_WM"})
                                          .env("DISPLAY", display_)
                                          .output();
                           return out && out->out.find("= 1") != std::string::npos;
                         },
                         30s);
  }

 private:
  std::string display_;
  std::optional<process::Child> child_;
};

void click_at(const std::string& display, int x, int y) {
  auto out = process::Command("xdotool")
                 .args({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"})
                 .env("DISPLAY", display)
                 .output();
  EXPECT_TRUE(out && out->status.success());
}

TEST(GuiApp, ThePanelClosesWhenTheWindowFormTakesTheFocus) {
  quarl_test::Xvfb x("1440x900x24");
  ASSERT_TRUE(x.ok());
  const WindowManager wm(x.display());
  ASSERT_TRUE(wm.ready());
  SessionBus bus;
  TrayHost host(bus.address());
  oculet_test::TempDir hub_dir;
  GuiApp app(x.display(), bus.address(), hub_dir / "hub");
  ASSERT_FALSE(host.wait_for("registered", 60s).is_null());
  ASSERT_TRUE(oculet_test::eventually(
      [&] {
        const std::vector<Geometry> now = shown(x.display());
        return now.size() == 1 && now[0].y >= 120;
      },
      30s));
  const Geometry window = shown(x.display())[0];
  EXPECT_EQ(host.activate(720, 10)["event"], json::Value("reply"));
  ASSERT_TRUE(oculet_test::eventually([&] { return shown(x.display()).size() == 2; }, 30s));

  // A click into the window form, below the panel that drops over its top: the panel loses the
  // focus and closes.
  click_at(x.display(), window.x + 10, window.y + window.h - 10);
  EXPECT_TRUE(oculet_test::eventually([&] { return shown(x.display()).size() == 1; }, 30s));
  // A click on the desktop takes the focus from the window form, which stays: the panel comes
  // beside it again.
  click_at(x.display(), 20, 880);
  EXPECT_EQ(host.activate(720, 10)["event"], json::Value("reply"));
  EXPECT_TRUE(oculet_test::eventually([&] { return shown(x.display()).size() == 2; }, 30s));
}

TEST(GuiApp, ListsItsThreeWindows) {
  oculet_test::TempDir tmp;
  auto out = process::Command(kGui.string())
                 .args({"--list-windows"})
                 .env("HOME", tmp.path().string())
                 .env("OCULET_MCP_DIR", (tmp / "hub").string())
                 .env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp / "no-bus").string())
                 .output();
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->out, "panel\nwindow\nsettings\n");
}

TEST(GuiApp, FollowsTheHubInTheTrayAndKeepsOneInstance) {
  quarl_test::Xvfb x("1440x900x24");
  ASSERT_TRUE(x.ok());
  SessionBus bus;
  TrayHost host(bus.address());
  oculet_test::Hub hub;
  // Asked not to show its window at launch.
  oculet_test::TempDir home;
  const fs::path prefs = home / "Library/Application Support/oculet-mcp/gui.json";
  fs::create_directories(prefs.parent_path());
  std::ofstream(prefs) << R"({"showAtLaunch": false})";
  GuiApp app(x.display(), bus.address(), hub.dir(), {}, home.path());
  ASSERT_FALSE(host.wait_for("registered", 60s).is_null());
  EXPECT_TRUE(host.tooltip_becomes("Oculet: no apps connected"));
  EXPECT_FALSE(mapped(x.display())) << "no window at start";
  {
    oculet_test::FakeApp fake(hub.socket(), json::Object{{"ownPid", true}});
    (void)fake.hello();
    EXPECT_TRUE(host.tooltip_becomes("Oculet: 1 app connected"));
  }
  EXPECT_TRUE(host.tooltip_becomes("Oculet: no apps connected"));

  EXPECT_EQ(host.activate(720, 10)["event"], json::Value("reply"));
  EXPECT_TRUE(becomes_mapped(x.display(), true));
  EXPECT_EQ(host.activate(720, 10)["event"], json::Value("reply"));
  EXPECT_TRUE(becomes_mapped(x.display(), false)) << "a click while shown hides";

  // A second start hands over to the first, which brings its window.
  GuiApp second(x.display(), bus.address(), hub.dir());
  EXPECT_EQ(second.exit_status(), 0);
  EXPECT_TRUE(becomes_mapped(x.display(), true));

  hub.child().kill(SIGTERM);
  (void)hub.child().wait();
  EXPECT_TRUE(host.tooltip_becomes("Oculet: hub off"));
}

TEST(GuiApp, WithoutATrayOrABusItSaysWhyAndShowsTheWindow) {
  quarl_test::Xvfb x("1440x900x24");
  ASSERT_TRUE(x.ok());
  oculet_test::TempDir tmp;
  {
    SessionBus bus;
    GuiApp app(x.display(), bus.address(), tmp / "hub");
    EXPECT_TRUE(app.said().starts_with("oculet-mcp-gui: no tray takes the item"));
    EXPECT_TRUE(becomes_mapped(x.display(), true));
  }
  EXPECT_TRUE(becomes_mapped(x.display(), false));
  GuiApp app(x.display(), "unix:path=" + (tmp / "no-bus").string(), tmp / "hub");
  EXPECT_TRUE(app.said().starts_with("oculet-mcp-gui: no session bus"));
  EXPECT_TRUE(becomes_mapped(x.display(), true));
}

TEST(GuiApp, ASecondStartThatCannotReachTheFirstFailsWithALine) {
  SessionBus bus;
  TrayHost holder(bus.address());
  // Something holds the instance name but serves no Reopen.
  ASSERT_EQ(
      holder.ask(json::Object{{"do", "own"}, {"name", "com.velmora.oculet-mcp.gui"}})["event"],
      json::Value("reply"));
  oculet_test::TempDir tmp;
  GuiApp app("", bus.address(), tmp / "hub");
  EXPECT_TRUE(
      app.said().starts_with("oculet-mcp-gui: another instance holds "
                             "com.velmora.oculet-mcp.gui but did not answer"));
  EXPECT_EQ(app.exit_status(), 1);
}

// A headless run stands alone: no instance check (the name is held, and it runs all the same), no
// tray, no watcher; its window shows the hub as it is at the start.
TEST(GuiApp, AHeadlessRunShowsTheHubAsItIs) {
  SessionBus bus;
  TrayHost holder(bus.address());
  ASSERT_EQ(
      holder.ask(json::Object{{"do", "own"}, {"name", "com.velmora.oculet-mcp.gui"}})["event"],
      json::Value("reply"));
  oculet_test::Hub hub;
  oculet_test::FakeApp fake(hub.socket(), json::Object{{"ownPid", true}});
  const std::string target = fake.hello();
  oculet_test::TempDir tmp;
  const fs::path tree = tmp / "tree.json";
  GuiApp app("", bus.address(), hub.dir(), {"--window", "window", "--tree", tree.string()});
  EXPECT_EQ(app.exit_status(60s), 0);
  const std::string text = oculet_test::file_text(tree);
  EXPECT_NE(text.find("\"key\": \"app-" + target + "\""), std::string::npos) << text;
}

// Quit ends the process at once while the watcher follows the hub: exit status 0, no report of
// the sanitizers (no static destructor ran under a thread), and the hub answers on.
TEST(GuiApp, QuitEndsAtOnceAndTheHubRunsOn) {
  quarl_test::Xvfb x("1440x900x24");
  ASSERT_TRUE(x.ok());
  oculet_test::TempDir tmp;
  oculet_test::Hub hub;
  fs::create_directories(tmp / "home");
  // Where the button is, as a headless run of the same window lays it out.
  auto laid = process::Command(kGui.string())
                  .args({"--window", "window", "--tree", (tmp / "tree.json").string()})
                  .env("HOME", (tmp / "home").string())
                  .env("OCULET_MCP_DIR", hub.dir().string())
                  .output();
  ASSERT_TRUE(laid && laid->status.success());
  const auto tree = json::parse(oculet_test::file_text(tmp / "tree.json"));
  ASSERT_TRUE(tree);
  const json::Array* quit = nullptr;
  for (const json::Value& e : *(*tree)["elements"].as_array())
    if (e["key"] == json::Value("footer-quit")) quit = e["rect"].as_array();
  ASSERT_TRUE(quit && quit->size() == 4);
  const auto at = [&](std::size_t i) {
    return static_cast<int>((*quit)[i].as_number().value_or(0));
  };

  GuiApp app(x.display(), "unix:path=" + (tmp / "no-bus").string(), hub.dir(), {}, tmp / "home");
  EXPECT_TRUE(app.said().starts_with("oculet-mcp-gui: no session bus"));
  // Where it goes: centred, 120 below the top.
  ASSERT_TRUE(oculet_test::eventually(
      [&] {
        const std::vector<Geometry> now = shown(x.display());
        return now.size() == 1 && now[0].x == (1440 - 360) / 2 && now[0].y == 120;
      },
      30s));
  const Geometry window = shown(x.display())[0];
  const int qx = window.x + at(0) + at(2) / 2, qy = window.y + at(1) + at(3) / 2;
  // Once the first frame is drawn: the frame background, not the black of a new window.
  ASSERT_TRUE(oculet_test::eventually(
      [&] {
        auto pixel =
            process::Command("import")
                .args({"-window", "root", "-crop",
                       "1x1+" + std::to_string(window.x + 4) + "+" + std::to_string(window.y + 4),
                       "-depth", "8", "txt:-"})
                .env("DISPLAY", x.display())
                .output();
        return pixel && pixel->out.find("#000000") == std::string::npos &&
               pixel->out.find('#') != std::string::npos;
      },
      30s));
  click_at(x.display(), qx, qy);
  EXPECT_EQ(app.exit_status(30s), 0);
  const std::string said = app.rest();
  EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
  EXPECT_TRUE(oculet_test::answers(hub.socket()));
}

}  // namespace
