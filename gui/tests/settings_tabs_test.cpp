// The Settings window's pages as the user sees them, state by state, and what their controls do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "login_item/login_item.h"
#include "sandbox.h"
#include "settings/settings.h"
#include "settings/tabs.h"
#include "settings/theme.h"
#include "settings_support.h"
#include "setup/prefs.h"
#include "setup/server.h"
#include "workers.h"

namespace settings_tabs_test {
namespace {

namespace fs = std::filesystem;
namespace settings = oculet_mcp_gui::settings;
namespace login_item = oculet_mcp_gui::login_item;
namespace setup = oculet_mcp_gui::setup;
namespace watch = oculet_mcp_gui::watch;
using gui_test::read_all;
using gui_test::Sandbox;
using gui_test::SettingsHeld;
using quarl::el::El;
using settings::Settings;
using Seen = std::vector<std::string>;

Seen operator+(Seen a, const Seen& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

watch::HubStatus running(std::size_t apps, std::uint64_t sessions) {
  watch::HubStatus hub{
      .hub = "oculet-mcp 0.1.7", .pid = 4242, .sessions = sessions, .connected = true};
  for (std::size_t i = 0; i < apps; ++i)
    hub.apps.push_back({.target = "t" + std::to_string(i),
                        .app_id = "com.example.a",
                        .name = "Example",
                        .platform = "ios",
                        .pid = 100,
                        .simulator = true});
  return hub;
}

Seen page(Settings& s) { return SettingsHeld::seen(settings::general(s, settings::theme(false))); }

const Seen kLoginOff{"Startup", "Open Oculet at login", "(off) Open Oculet at login"};
const Seen kLaunchOn{"Open the Oculet window at launch",
                     "Otherwise Oculet waits in the menu bar until you click it.",
                     "(on) Open the Oculet window at launch"};
const Seen kDevelopment{"Updates", "Updates",
                        "A development build doesn't update itself; released builds do."};
Seen hub_rows(const Seen& status) {
  return Seen{"Hub", "Status"} + status +
         Seen{"Keep the hub running",
              "Starts at login and restarts if it stops, so apps connect without waiting for an "
              "agent.",
              "(off) Keep the hub running",
              "Socket",
              setup::hub_socket(),
              "Log",
              "Kept while the hub runs at login.",
              "[Open in Console]"};
}
const Seen kHubOff{"Agents start the hub when they need it.", "[Start Hub]"};
const Seen kUninstallWords{"Uninstall", "Uninstall Oculet",
                           "Removes the hub, Oculet in Claude Code and your other agents, the "
                           "skill and Oculet's files, moves the app to the Trash and quits."};

TEST(SettingsGeneral, EachStateShowsItsRowsWordForWord) {
  const Sandbox box;
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    Seen seen;
  };
  const Seen rest = kDevelopment + hub_rows(kHubOff) + kUninstallWords + Seen{"[Uninstall…]"};
  const std::vector<Case> cases{
      {"login off", [](Settings&) {}, kLoginOff + kLaunchOn + rest},
      {"login on", [](Settings& s) { s.login = login_item::Status::on; },
       Seen{"Startup", "Open Oculet at login", "(on) Open Oculet at login"} + kLaunchOn + rest},
      {"login unavailable", [](Settings& s) { s.login = login_item::Status::unavailable; },
       Seen{"Startup", "Open Oculet at login", "Unavailable"} + kLaunchOn + rest},
      {"login waiting for approval",
       [](Settings& s) { s.login = login_item::Status::needs_approval; },
       Seen{"Startup", "Open Oculet at login", "(on) Open Oculet at login",
            "Waiting for your approval", "macOS holds new login items until you allow them.",
            "[Open Login Items…]"} +
           kLaunchOn + rest},
      {"window not at launch", [](Settings& s) { s.show_at_launch = false; },
       kLoginOff +
           Seen{"Open the Oculet window at launch",
                "Otherwise Oculet waits in the menu bar until you click it.",
                "(off) Open the Oculet window at launch"} +
           rest},
      {"an action runs", [](Settings& s) { s.busy = true; },
       Seen{"Startup", "Open Oculet at login", "(working)"} + kLaunchOn + rest},
      {"automatic updates on", [](Settings& s) { s.auto_updates = true; },
       kLoginOff + kLaunchOn +
           Seen{"Updates", "Check for updates automatically",
                "Oculet checks once a day and asks before installing.",
                "(on) Check for updates automatically", "Check now", "[Check for Updates…]"} +
           hub_rows(kHubOff) + kUninstallWords + Seen{"[Uninstall…]"}},
      {"automatic updates off", [](Settings& s) { s.auto_updates = false; },
       kLoginOff + kLaunchOn +
           Seen{"Updates", "Check for updates automatically",
                "Oculet checks once a day and asks before installing.",
                "(off) Check for updates automatically", "Check now", "[Check for Updates…]"} +
           hub_rows(kHubOff) + kUninstallWords + Seen{"[Uninstall…]"}},
      {"one app, one agent", [](Settings& s) { s.hub = running(1, 1); },
       kLoginOff + kLaunchOn + kDevelopment + hub_rows({"Running · 1 app · 1 agent"}) +
           kUninstallWords + Seen{"[Uninstall…]"}},
      {"no apps, two agents", [](Settings& s) { s.hub = running(0, 2); },
       kLoginOff + kLaunchOn + kDevelopment + hub_rows({"Running · 0 apps · 2 agents"}) +
           kUninstallWords + Seen{"[Uninstall…]"}},
      {"three apps, no agent", [](Settings& s) { s.hub = running(3, 0); },
       kLoginOff + kLaunchOn + kDevelopment + hub_rows({"Running · 3 apps · 0 agents"}) +
           kUninstallWords + Seen{"[Uninstall…]"}},
      {"kept running", [](Settings& s) { s.launch_agent = true; },
       [] {
         Seen rows = hub_rows(kHubOff);
         *std::ranges::find(rows, "(off) Keep the hub running") = "(on) Keep the hub running";
         return kLoginOff + kLaunchOn + kDevelopment + rows + kUninstallWords +
                Seen{"[Uninstall…]"};
       }()},
      {"uninstall asked", [](Settings& s) { s.confirm_uninstall = true; },
       kLoginOff + kLaunchOn + kDevelopment + hub_rows(kHubOff) + kUninstallWords +
           Seen{"[Cancel]", "[Uninstall]"}},
      {"uninstall runs",
       [](Settings& s) {
         s.confirm_uninstall = true;
         s.busy = true;
       },
       Seen{"Startup", "Open Oculet at login", "(working)"} + kLaunchOn + kDevelopment +
           hub_rows(kHubOff) + kUninstallWords + Seen{"(working)"}},
      {"an outcome under the hub",
       [](Settings& s) {
         s.message = settings::Message{"can't start the hub", true};
       },
       kLoginOff + kLaunchOn + kDevelopment + hub_rows(kHubOff) + Seen{"can't start the hub"} +
           kUninstallWords + Seen{"[Uninstall…]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHeld held;
    c.set(held.state());
    EXPECT_EQ(page(held.state()), c.seen);
  }
}

TEST(SettingsGeneral, TheRowsAndTheirAccessibleNames) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  s.confirm_uninstall = true;
  const El root = settings::general(s, settings::theme(false));
  const El* now = SettingsHeld::find(root, "button-Uninstall");
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->get_label(), std::optional<std::string>("Uninstall Oculet now"));
  const El* socket = SettingsHeld::find(root, "socket");
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->get_help(), std::optional<std::string>(setup::hub_socket()));
  EXPECT_EQ((*socket->text())->font.family.kind, quarl::tok::Family::Kind::SystemMono);
}

TEST(SettingsGeneral, UninstallCancelledRunsNothing) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  held.press("tab-General");
  held.press("button-Uninstall…");
  EXPECT_TRUE(s.confirm_uninstall);
  held.press("button-Cancel");
  EXPECT_FALSE(s.confirm_uninstall);
  EXPECT_FALSE(s.busy);
  oculet_mcp_gui::workers::join_all();
  EXPECT_TRUE(held.run_updates().empty());
  EXPECT_TRUE(box.calls().empty());
  EXPECT_NE(SettingsHeld::find(held.view(), "button-Uninstall…"), nullptr);
}

// The login switch goes through the login-item service on a worker, and comes back as the note.
TEST(SettingsGeneral, TheLoginSwitchAsksTheServiceOnAWorker) {
  const Sandbox box;
  auto service = std::make_shared<login_item::Recording>();
  SettingsHeld held(settings::Machine{service, setup::Env::standard()});
  Settings& s = held.state();
  settings::refresh(s);
  held.press("switch-Open Oculet at login");
  EXPECT_TRUE(s.busy);
  oculet_mcp_gui::workers::join_all();
  held.run_updates();
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(service->calls, (std::vector<std::string>{"set on"}));
  EXPECT_EQ(s.login, login_item::Status::on);
  ASSERT_TRUE(s.message);
  EXPECT_FALSE(s.message->error);
  held.press("switch-Open Oculet at login");
  oculet_mcp_gui::workers::join_all();
  held.run_updates();
  EXPECT_EQ(service->calls, (std::vector<std::string>{"set on", "set off"}));
  EXPECT_EQ(s.login, login_item::Status::off);
}

// The launch switch writes gui.json at once; a folder that can't take it keeps the new value on
// screen and says why in red.
TEST(SettingsGeneral, TheLaunchSwitchWritesThePreferenceOrSaysWhyNot) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  settings::refresh(s);
  ASSERT_TRUE(s.show_at_launch);
  held.press("switch-Open the Oculet window at launch");
  EXPECT_FALSE(s.show_at_launch);
  EXPECT_EQ(read_all(*setup::prefs_path()), "{\n  \"showAtLaunch\": false\n}");
  EXPECT_EQ(s.message, std::nullopt);

  const fs::path folder = setup::prefs_path()->parent_path();
  fs::remove_all(folder);
  gui_test::write_all(folder, "");  // a file where the folder goes
  held.press("switch-Open the Oculet window at launch");
  EXPECT_TRUE(s.show_at_launch);
  ASSERT_TRUE(s.message);
  EXPECT_TRUE(s.message->error);
  EXPECT_FALSE(s.message->text.empty());
  const Seen seen = page(s);
  EXPECT_NE(std::ranges::find(seen, "(on) Open the Oculet window at launch"), seen.end());
  EXPECT_NE(std::ranges::find(seen, s.message->text), seen.end());
}

}  // namespace
}  // namespace settings_tabs_test
