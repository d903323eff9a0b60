// The Settings window end to end: the uninstall that ends the app (in a forked child) or keeps
// it running when the Trash is on another file system, a code block's copy under an X server of
// the test's own, and the real program headless, as its developer command line and as an agent
// drive it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/native.h"
#include "common/json.h"
#include "common/process.h"
#include "login_item/login_item.h"
#include "quarl_test/ended.h"
#include "quarl_test/wake_count.h"
#include "quarl_test/xvfb.h"
#include "sandbox.h"
#include "settings/form.h"
#include "settings/settings.h"
#include "settings_support.h"
#include "support/e2e.h"
#include "support/png_check.h"
#include "uninstall_fixture.h"
#include "workers.h"

namespace e2e_settings_test {
namespace {

namespace fs = std::filesystem;
namespace json = oculet::json;
namespace settings = oculet_mcp_gui::settings;
using gui_test::Sandbox;
using gui_test::SettingsHeld;

settings::Machine machine_for(const Sandbox& box, const fs::path& exe) {
  return {std::make_shared<oculet_mcp_gui::login_item::Recording>(), box.env(exe)};
}

TEST(SettingsUninstall, ASuccessEndsTheAppWithStatusZero) {
  const Sandbox box;
  gui_test::UninstallFixture fixture(box);
  const quarl_test::Ended ended = quarl_test::ended_in_child([&] {
    SettingsHeld held(machine_for(box, fixture.executable()));
    held.state().hub.pid = fixture.hub_pid();
    settings::uninstall(held.state());
    // The worker ends the process; joining it is what main does before it returns.
    oculet_mcp_gui::workers::join_all();
    std::fputs("the uninstall came back", stderr);
  });
  EXPECT_EQ(ended.status, 0) << ended.err;
  fixture.check();
}

// As a user uninstalls in the window: the built program in the app's bundle, run headless on
// Settings against the real hub, whose pid it learns from the hub's status as the app does.
TEST(SettingsUninstall, ThroughTheWindowTheProgramRemovesItselfAndEnds) {
  const Sandbox box;
  gui_test::UninstallFixture fixture(box, gui_test::UninstallFixture::Hub::real);
  fs::remove(fixture.executable());
  std::error_code linked;
  fs::create_hard_link(OCULET_MCP_GUI_PROGRAM, fixture.executable(), linked);
  if (linked) fs::copy_file(OCULET_MCP_GUI_PROGRAM, fixture.executable());
  const fs::path script = box.root() / "script.json";
  gui_test::write_all(script, R"([{"t": 0.3, "type": "click", "key": "tab-General"},
                                  {"t": 0.6, "type": "click", "key": "button-Uninstall…"},
                                  {"t": 0.9, "type": "click", "key": "button-Uninstall"}])");
  auto ran = oculet::process::Command(fixture.executable().native())
                 .args({"--window", "settings", "--script", script.string()})
                 .output();
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status.code(), 0) << ran->err;
  EXPECT_EQ(ran->err.find("ERROR: "), std::string::npos) << ran->err;
  // Before it: the two reads of Claude Code's registration, the panels' and Settings'.
  fixture.check({"claude\tmcp\tget\toculet", "claude\tmcp\tget\toculet"});
}

TEST(SettingsUninstall, ATrashOnAnotherFileSystemKeepsTheAppRunningAndSaysWhy) {
  const Sandbox box;
  struct stat tmp, shm;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(box.root().c_str(), &tmp) != 0 ||
      tmp.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  box.tool("launchctl", "launchctl");
  box.tool("defaults");
  ::setenv("XDG_DATA_HOME", (box.root() / "data").c_str(), 1);
  std::string elsewhere = "/dev/shm/oculet-test-XXXXXX";
  ASSERT_TRUE(::mkdtemp(elsewhere.data()));
  const fs::path exe = fs::path(elsewhere) / "Oculet.app/Contents/MacOS/Oculet";
  gui_test::make_executable(exe, "#!/bin/sh\n");

  SettingsHeld held(machine_for(box, exe));
  settings::Settings& s = held.state();
  s.confirm_uninstall = true;
  s.message = settings::Message{"Oculet opens at login", false};
  settings::uninstall(s);
  EXPECT_TRUE(s.busy);
  // The outcome line keeps its text while the uninstall runs; a second press does nothing.
  EXPECT_EQ(s.message, (settings::Message{"Oculet opens at login", false}));
  settings::uninstall(s);
  oculet_mcp_gui::workers::join_all();
  EXPECT_EQ(held.run_updates().size(), 1u);
  EXPECT_FALSE(s.busy);
  EXPECT_FALSE(s.confirm_uninstall);
  EXPECT_EQ(s.message, (settings::Message{"Removed Oculet's setup, but couldn't move the app to "
                                          "the Trash: Invalid cross-device link",
                                          true}));
  EXPECT_TRUE(fs::exists(exe));
  fs::remove_all(elsewhere);
}

// With an X server to hold the clipboard the block copies, shows "Copied" and asks to be woken
// just after; a second copy restarts its time.
TEST(SettingsCopy, ACodeBlockCopiesAndShowsCopiedUntilItsTimeEnds) {
  const quarl_test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  xvfb.export_display();
  SettingsHeld held;
  settings::Settings& s = held.state();
  auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  s.machine.env.now = [&now] { return now; };
  const settings::Theme t = settings::theme(false);
  const auto copy = [&] {
    const quarl::el::El block = settings::code(t, s, "snippet", "oculet-mcp --help");
    const quarl::el::El* button = SettingsHeld::find(block, "button-Copy");
    EXPECT_NE(button, nullptr);
    quarl::el::tx::Tx tx;
    if (!button) return tx;
    quarl::states::States states(s);
    button->handlers()->on_press(states, tx);
    return tx;
  };
  const auto shown = [&] {
    const quarl::el::El block = settings::code(t, s, "snippet", "oculet-mcp --help");
    return SettingsHeld::find(block, "button-Copy") ? "Copy" : "Copied";
  };
  const quarl::el::tx::Tx tx = copy();
  EXPECT_TRUE(tx.clipboard_write.has_value());
  EXPECT_EQ(tx.wakes, (std::vector<quarl::el::tx::Duration>{{1, 550'000'000}}));
  EXPECT_EQ(s.message, std::nullopt);
  now += std::chrono::milliseconds(1400);
  EXPECT_STREQ(shown(), "Copied");
  now += std::chrono::milliseconds(200);
  EXPECT_STREQ(shown(), "Copy");
  // Copied again at 1.6 s: shown until 3.1 s.
  EXPECT_TRUE(copy().clipboard_write.has_value());
  EXPECT_EQ(s.message, std::nullopt) << s.message->text;
  now += std::chrono::milliseconds(1400);
  EXPECT_STREQ(shown(), "Copied");
  now += std::chrono::milliseconds(200);
  EXPECT_STREQ(shown(), "Copy");
}

// What "Copy Version" leaves on the desktop's clipboard, read back by xclip: the frame's write
// handed to the process's clipboard worker, as a window's flush does.
std::string copied_version(SettingsHeld& held) {
  quarl::el::tx::Tx tx = held.press("button-Copy Version");
  EXPECT_TRUE(tx.clipboard_write.has_value());
  if (!tx.clipboard_write) return "";
  quarl_test::WakeCount wakes;
  quarl::clipboard::Client client;
  client.connect(wakes.wake());
  quarl::clipboard::Pending pending;
  pending.write = std::move(*tx.clipboard_write);
  pending.read_ids.push_back(1);
  int seen = wakes.count();
  client.flush(pending);
  std::vector<quarl::clipboard::Reply> replies;
  while (replies.empty()) {
    if (!wakes.wait_for(++seen)) return "no answer";
    client.receive(replies);
  }
  auto read = oculet::process::Command("xclip").args({"-o", "-selection", "clipboard"}).output();
  return read ? read->out : "xclip did not run";
}

TEST(SettingsCopy, CopyVersionNamesTheHubOrItsAbsence) {
  const quarl_test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  xvfb.export_display();
  SettingsHeld held;
  settings::Settings& s = held.state();
  s.tab = settings::Tab::about;
  EXPECT_EQ(copied_version(held), "Oculet 0.1.7 · hub not running");
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_EQ(s.copied->key, "version");
  s.hub =
      oculet_mcp_gui::watch::HubStatus{.hub = "oculet-mcp 0.1.7", .pid = 4242, .connected = true};
  EXPECT_EQ(copied_version(held), "Oculet 0.1.7 · oculet-mcp 0.1.7 (pid 4242)");
  quarl::clipboard::native::shutdown();
  ::unsetenv("DISPLAY");
}

// The element of the accessibility tree whose key is `key`, or null.
const json::Value* keyed(const json::Value& node, std::string_view key) {
  if (node["key"] == json::Value(std::string(key))) return &node;
  if (const json::Array* children = node["children"].as_array())
    for (const json::Value& child : *children)
      if (const json::Value* in = keyed(child, key)) return in;
  return nullptr;
}

// The program headless on the Settings window with `script`, its HOME a fresh one; its tree,
// read once the script has settled. Only the tree is read, so the run draws a point to a pixel
// and ten frames a second: the software rasterizer pays for every pixel of every frame.
json::Value run_headless(const Sandbox& box, const std::string& script) {
  const fs::path file = box.root() / "script.json", tree = box.root() / "tree.json";
  gui_test::write_all(file, script);
  auto ran = oculet::process::Command(OCULET_MCP_GUI_PROGRAM)
                 .args({"--window", "settings", "--script", file.string(), "--tree", tree.string(),
                        "--scale", "1", "--fps", "10"})
                 .output();
  EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : "did not run");
  return json::parse(gui_test::read_all(tree)).value_or(json::Value());
}

TEST(SettingsApp, PressingATabShowsItsPageAndTitle) {
  const Sandbox box;
  const json::Value tree =
      run_headless(box, R"([{"t": 0.3, "type": "click", "key": "tab-AI Tools"}])");
  const json::Value& root = tree["accessibility"];
  EXPECT_EQ(root["name"], json::Value("Oculet Settings"));
  ASSERT_NE(keyed(root, "page-AI Tools"), nullptr) << json::dump(root);
  EXPECT_EQ(keyed(root, "page-General"), nullptr);
  const json::Value* tab = keyed(root, "tab-AI Tools");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ((*tab)["role"], json::Value("tab"));
  EXPECT_NE(json::dump((*tab)["states"]).find("\"selected\""), std::string::npos)
      << json::dump(*tab);
  EXPECT_EQ((*tab)["bounds"].at(2), json::Value(74.0));
  EXPECT_EQ((*tab)["bounds"].at(3), json::Value(50.0));
  EXPECT_EQ((*keyed(root, "tab-General"))["states"], json::Value());
  // The pressed tab holds the focus, from which the window's keys reach its key handler.
  std::vector<std::string> focused;
  for (const json::Value& e : *tree["elements"].as_array())
    if (e["focused"] == json::Value(true)) focused.emplace_back(e["key"].string_or(""));
  EXPECT_EQ(focused, std::vector<std::string>{"tab-AI Tools"});
  const std::string dumped = json::dump(root);
  EXPECT_NE(dumped.find(R"("name":"AI Tools","role":"heading")"), std::string::npos) << dumped;
}

// As an agent drives it: launched through the hub where an app is connected, the hub's line
// read on General, a tab clicked by role and name, the page and its heading read back, and a
// picture that pngcheck takes.
TEST(SettingsApp, AnAgentOpensATabAndPicturesTheWindow) {
  const Sandbox box;
  fs::create_directories(box.root() / "tmp");
  oculet_test::AgentSession session(box.root() / "tmp", std::chrono::seconds(240));
  oculet_test::FakeApp fake(session.hub().socket(), json::Object{{"ownPid", true}});
  (void)fake.hello();
  const char* path = std::getenv("PATH");
  const std::string started = session.tool(
      "launch", json::Object{{"path", OCULET_MCP_GUI_PROGRAM},
                             {"quarl", true},
                             {"window", "settings"},
                             {"env", json::Object{{"HOME", box.home().string()},
                                                  {"PATH", path ? path : "/usr/bin:/bin"}}}});
  ASSERT_TRUE(started.starts_with("started a Quarl headless session")) << started;
  // The app, and the agent's own session.
  const std::string general = session.tool("inspect");
  EXPECT_NE(general.find("\"Running \u00b7 1 app \u00b7 1 agent\""), std::string::npos) << general;
  const std::string clicked =
      session.tool("click", json::Object{{"target", "role:tab \"AI Tools\""}});
  EXPECT_FALSE(clicked.starts_with("error")) << clicked;
  const std::string outline = session.tool("inspect");
  EXPECT_NE(outline.find("#page-AI Tools"), std::string::npos) << outline;
  // The title band's heading; the outline words headings as text.
  EXPECT_NE(outline.find("text \"AI Tools\" #root/#0/#0\n"), std::string::npos) << outline;

  // A platform's choice made by the agent lands in this HOME's policy file.
  EXPECT_FALSE(session.tool("click", json::Object{{"target", "role:tab \"Screenshots\""}})
                   .starts_with("error"));
  const std::string chosen =
      session.tool("click", json::Object{{"target", "#seg-shot-ios-Device"}});
  EXPECT_FALSE(chosen.starts_with("error")) << chosen;
  const fs::path policy = box.home() / "Library/Application Support/oculet-mcp/screenshots.json";
  EXPECT_TRUE(oculet_test::eventually([&] { return fs::exists(policy); }));
  EXPECT_EQ(json::parse(gui_test::read_all(policy)).value_or(json::Value())["platforms"],
            json::Value(json::Object{{"ios", "screen"}}));

  json::Value shot = session.result("screenshot", json::Object{});
  ASSERT_EQ(shot["content"].at(0)["type"], json::Value("image")) << json::dump(shot);
  const std::vector<std::uint8_t> png =
      oculet_test::checked_png(std::string(shot["content"].at(0)["data"].string_or("")));
  EXPECT_GT(png.size(), 8u);
}

}  // namespace
}  // namespace e2e_settings_test
