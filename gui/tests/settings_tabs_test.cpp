// The Settings window's pages as the user sees them, state by state, and what their controls do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "login_item/login_item.h"
#include "policy.h"
#include "sandbox.h"
#include "settings/settings.h"
#include "settings/tabs.h"
#include "settings/theme.h"
#include "settings_support.h"
#include "setup/prefs.h"
#include "setup/server.h"
#include "setup/shell.h"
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

// The left operand is taken by value, so shared constants such as kLoginOff are copied and stay
// unchanged, while in a chain like a + b + c the partial result is moved along. Order matters: the
// lists are compared entry by entry in reading order.
Seen operator+(Seen a, const Seen& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A connected hub with `apps` rows whose targets run t0, t1 and so on. The rows share one app id,
// name and pid, which is enough for counting; tests that tell apps apart call running(0, n) and
// then assign hub.apps themselves.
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

// Builds the General page directly in the light theme, so the result doesn't depend on which tab
// the state has selected. Going through held.view() would also show whatever surrounds the page in
// the window.
Seen page(Settings& s) { return SettingsHeld::seen(settings::general(s, settings::theme(false))); }

// A row reads as its title, then its detail if it has one, then its control. A switch is listed
// with its own accessible label, which is why the title comes back after "(off)".
const Seen kLoginOff{"Startup", "Open Oculet at login", "(off) Open Oculet at login"};
const Seen kLaunchOn{"Open the Oculet window at launch",
                     "Otherwise Oculet waits in the menu bar until you click it.",
                     "(on) Open the Oculet window at launch"};
// The first "Updates" is the section heading, the second the row's title. These words stand while
// auto_updates holds no value; once it is set, to true or to false, the two update rows take their
// place.
const Seen kDevelopment{"Updates", "Updates",
                        "A development build doesn't update itself; released builds do."};
constexpr std::string_view kKeepRunning =
    "Starts at login and restarts if it stops, so apps connect without waiting for an agent.";
// The status is a list because its length differs: kHubOff adds a sentence and a button, a running
// hub one sentence such as "Running · 1 app · 1 agent". The socket path is asked for on each call,
// so the tests get it after their Sandbox is set up, which a namespace-level constant would not.
Seen hub_rows(const Seen& status) {
  return Seen{"Hub", "Status"} + status +
         Seen{"Keep the hub running",
              std::string(kKeepRunning),
              "(off) Keep the hub running",
              "Socket",
              setup::hub_socket(),
              "Log",
              "Kept while the hub runs at login.",
              "[Open in Console]"};
}
const Seen kHubOff{"Agents start the hub when they need it.", "[Start Hub]"};
constexpr std::string_view kUninstallDetail =
    "Removes the hub, Oculet in Claude Code and your other agents, the skill and Oculet's files, "
    "moves the app to the Trash and quits.";
// Stops before the controls, since those depend on the state: "[Uninstall…]" at rest, "[Cancel]"
// and "[Uninstall]" once asked, "(working)" while it runs.
const Seen kUninstallWords{"Uninstall", "Uninstall Oculet", std::string(kUninstallDetail)};

// Each case changes as few fields as it can on a fresh state and compares the whole page, so a row
// that appears, vanishes or moves elsewhere on the page fails too.
TEST(SettingsGeneral, EachStateShowsItsRowsWordForWord) {
  // Declared before everything else in the test, so it is set up before a path is asked for and
  // torn down after the states that were built under it.
  const Sandbox box;
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    Seen seen;
  };
  // The part below the startup rows when updates, hub and uninstall are all at their defaults. A
  // case that touches one of these three spells its list out instead of using this.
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
         // Changes the one entry that differs in a copy of the rows. The text searched for must
         // match the entry in hub_rows letter for letter, because the position found is written
         // through directly.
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
         // Both flags are needed: confirm_uninstall picks the uninstall row's asked state, and
         // busy then puts one spinner where Cancel and Uninstall were. With busy alone, as in "an
         // action runs", the row keeps its "[Uninstall…]" button.
         s.confirm_uninstall = true;
         // The login switch turns into a spinner as well, while the launch switch and the hub's
         // switch and buttons stay as they were.
         s.busy = true;
       },
       Seen{"Startup", "Open Oculet at login", "(working)"} + kLaunchOn + kDevelopment +
           hub_rows(kHubOff) + kUninstallWords + Seen{"(working)"}},
      {"an outcome under the hub",
       [](Settings& s) {
         // The second field marks the message as an error. Its text belongs between the hub's last
         // row and the uninstall heading, so the expected list puts it there and not at the end.
         s.message = settings::Message{"can't start the hub", true};
       },
       kLoginOff + kLaunchOn + kDevelopment + hub_rows(kHubOff) + Seen{"can't start the hub"} +
           kUninstallWords + Seen{"[Uninstall…]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state per case, since the setters change just what they name and would otherwise
    // inherit busy, confirm_uninstall or a message from the case before.
    SettingsHeld held;
    c.set(held.state());
    EXPECT_EQ(page(held.state()), c.seen);
  }
}

// The seen lists take a button's words from its key, not from its label, so a wrong accessible
// name would pass there. This test reads the label, help text and font themselves.
TEST(SettingsGeneral, TheRowsAndTheirAccessibleNames) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  s.confirm_uninstall = true;
  const El root = settings::general(s, settings::theme(false));
  // Keys are compared whole: "button-Uninstall" is the confirming button, while
  // "button-Uninstall…" with the ellipsis is the one that asks first. The confirming one is in the
  // tree because confirm_uninstall was set before the page was built.
  const El* now = SettingsHeld::find(root, "button-Uninstall");
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->get_label(), std::optional<std::string>("Uninstall Oculet now"));
  const El* socket = SettingsHeld::find(root, "socket");
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->get_help(), std::optional<std::string>(setup::hub_socket()));
  // Equality on the kind is enough to tell the system's monospaced face from the others; the size
  // isn't checked here.
  EXPECT_EQ((*socket->text())->font.family.kind, quarl::tok::Family::Kind::SystemMono);
}

// Each press builds a new view from the current state, so "button-Cancel" can be found just
// because the press before it set confirm_uninstall. The order of the presses is part of the test.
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
  // Waits for workers before looking at the queue. Without it, an empty queue could merely mean
  // that a worker started by mistake hadn't finished yet.
  oculet_mcp_gui::workers::join_all();
  EXPECT_TRUE(held.run_updates().empty());
  EXPECT_TRUE(box.calls().empty());
  EXPECT_NE(SettingsHeld::find(held.view(), "button-Uninstall…"), nullptr);
}

// The login switch goes through the login-item service on a worker, and comes back as the note.
TEST(SettingsGeneral, TheLoginSwitchAsksTheServiceOnAWorker) {
  const Sandbox box;
  // The test keeps its own reference to the service handed to the Machine, so it can read the
  // recorded calls after the workers have used it.
  auto service = std::make_shared<login_item::Recording>();
  SettingsHeld held(settings::Machine{service, setup::Env::standard()});
  Settings& s = held.state();
  settings::refresh(s);
  held.press("switch-Open Oculet at login");
  // Checked before joining: the press itself has to raise busy, so that the page shows a spinner
  // from the first moment and not just once the worker reports back.
  EXPECT_TRUE(s.busy);
  // The order matters: joining makes sure the worker has queued its result, and run_updates then
  // applies it to the state. Run the other way round, the queue could still be empty and busy
  // would stay set.
  oculet_mcp_gui::workers::join_all();
  held.run_updates();
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(service->calls, (std::vector<std::string>{"set on"}));
  EXPECT_EQ(s.login, login_item::Status::on);
  ASSERT_TRUE(s.message);
  EXPECT_FALSE(s.message->error);
  // The same key now belongs to a switch that is on, because press builds the view anew; that is
  // why this press asks for "set off".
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
  // Compared byte for byte: two spaces of indent and no newline at the end. There is no join or
  // run_updates before it, so the file has to be written within the press.
  EXPECT_EQ(read_all(*setup::prefs_path()), "{\n  \"showAtLaunch\": false\n}");
  EXPECT_EQ(s.message, std::nullopt);

  // Putting a plain file where the folder belongs makes the save fail without relying on
  // permissions, which would not stop a test run as root. The folder must go first, as a file
  // can't be written over it.
  const fs::path folder = setup::prefs_path()->parent_path();
  fs::remove_all(folder);
  gui_test::write_all(folder, "");  // a file where the folder goes
  held.press("switch-Open the Oculet window at launch");
  // The first press turned the value off, so this one turns it on, and it stays on although the
  // save failed: the state follows the user, and the message reports the disk.
  EXPECT_TRUE(s.show_at_launch);
  ASSERT_TRUE(s.message);
  EXPECT_TRUE(s.message->error);
  EXPECT_FALSE(s.message->text.empty());
  const Seen seen = page(s);
  EXPECT_NE(std::ranges::find(seen, "(on) Open the Oculet window at launch"), seen.end());
  EXPECT_NE(std::ranges::find(seen, s.message->text), seen.end());
}

// The AI Tools page's rows below the intro, by key: the agent row, Claude Code and the skill.
Seen row(const Settings& s, std::string_view key) {
  // Kept in a local because find returns a pointer into this tree; the strings are copied out of
  // it before it is destroyed on return.
  const El root = settings::ai_tools(s, settings::theme(false));
  const El* found = SettingsHeld::find(root, key);
  // A missing row gives "(none)" instead of a null access, so a test can expect a row's absence
  // and a failure prints something readable.
  return found ? SettingsHeld::seen(*found) : Seen{"(none)"};
}

constexpr std::string_view kAiIntro =
    "Let Claude, Codex and other agents see and use the apps you're building: read their screens, "
    "tap and type, take screenshots and check accessibility.";
constexpr std::string_view kAiLocal =
    "Runs on this Mac only, over a private socket. Nothing is served on the network, and apps "
    "need no Screen Recording or Accessibility permission.";

// Checks the full page once for the default client, then walks through the four clients and
// compares just the parts that change with them: snippet, hint and agent row.
TEST(SettingsAiTools, ThePageWordForWord) {
  const Sandbox box;
  const fs::path server = box.root() / "bin/oculet-mcp";
  gui_test::make_executable(server, "#!/bin/sh\n");
  ::setenv("OCULET_MCP_BIN", server.c_str(), 1);
  SettingsHeld held;
  Settings& s = held.state();
  s.tab = settings::Tab::ai_tools;
  // The value is an optional inside an optional. Here the check has been made and the answer is
  // "not added", which gives the "[Add]" button; with the outer one empty the row would show a
  // spinner.
  s.claude_code = std::optional<bool>(false);
  // The path is expected in double quotes, the form shell_quote gives a word without characters
  // such as $ or a backslash. A sandbox root holding one of those would need single quotes here.
  const std::string line = "claude mcp add --scope user oculet -- \"" + server.native() + "\"";
  EXPECT_EQ(SettingsHeld::seen(settings::ai_tools(s, settings::theme(false))),
            (Seen{std::string(kAiIntro),
                  std::string(kAiLocal),
                  "Set up",
                  "{Claude Code*}",
                  "{Claude Desktop}",
                  "{Cursor}",
                  "{Codex}",
                  "Run this in a terminal, or use Add to Claude Code below.",
                  line,
                  "[Copy]",
                  "Claude Code",
                  "Add to Claude Code",
                  "For all your projects.",
                  "[Add]",
                  "Agent skill",
                  "Teaches Claude the loop: inspect, act, wait, check, and how to audit for WCAG.",
                  "[Install]",
                  "What it can do",
                  "Read each screen as a tree of labeled elements",
                  "Tap, type, press keys and scroll through the app's own input",
                  "Take screenshots the app renders itself",
                  "Check labels, contrast, Dynamic Type and target sizes",
                  "Read what the app prints, and run the hooks it registers",
                  "Only Debug builds that include the harness connect. Release builds never do."}));

  struct Case {
    settings::Client client;
    const char* hint;
    std::string snippet;
    // The title of the row that adds Oculet to this client, or null when the page must have no
    // such row. Claude Code is the null case, having its own "claude-code" row.
    const char* agent;
  };
  const std::string json = "{\n  \"mcpServers\": {\n    \"oculet\": {\n      \"command\": \"" +
                           server.native() + "\"\n    }\n  }\n}";
  const Case cases[] = {
      {settings::Client::claude_code, "Run this in a terminal, or use Add to Claude Code below.",
       line, nullptr},
      {settings::Client::claude_desktop, "Add to claude_desktop_config.json.", json,
       "Add to Claude Desktop"},
      {settings::Client::cursor, "Add to ~/.cursor/mcp.json.", json, "Add to Cursor"},
      {settings::Client::codex, "Add to ~/.codex/config.toml.",
       "[mcp_servers.oculet]\ncommand = \"" + server.native() + "\"", "Add to Codex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    // One entry each for Claude Desktop, Cursor and Codex; false means the check found it can be
    // added, which gives "[Add]". Left without a value, the row would say "Not installed".
    s.agents = {false, false, false};
    // The client's number picks its segment label, so the array below must follow the enum's
    // order. Cursor, for example, is 2 here, while its place in s.agents is 1, as Claude Code has
    // no entry there.
    const auto index = static_cast<std::size_t>(c.client);
    held.press("seg-client-" +
               std::string(std::array{"Claude Code", "Claude Desktop", "Cursor", "Codex"}[index]));
    EXPECT_EQ(s.client, c.client);
    const Seen set_up = row(s, "client");
    EXPECT_EQ(set_up, (Seen{c.snippet, "[Copy]"}));
    // The element keyed "client" holds the snippet and its Copy button but not the hint, so the
    // hint is looked for on the whole page.
    const Seen all = SettingsHeld::seen(settings::ai_tools(s, settings::theme(false)));
    EXPECT_NE(std::ranges::find(all, c.hint), all.end());
    if (c.agent) {
      EXPECT_EQ(
          row(s, "agent"),
          (Seen{c.agent, "Edits its config file for you, keeping a backup beside it.", "[Add]"}));
    } else {
      EXPECT_EQ(row(s, "agent"), Seen{"(none)"});
    }
  }
}

// The agent, Claude Code and skill rows are driven by separate fields, so each case sets a mix and
// checks the last entry of all three, where the control or the outcome stands.
TEST(SettingsAiTools, EachAgentClaudeCodeAndSkillState) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  // Cursor reads s.agents[1], the entry the cases set. With Claude Code selected there would be no
  // agent row to look at.
  s.client = settings::Client::cursor;
  const std::string detail = "Edits its config file for you, keeping a backup beside it.";
  const std::string cc = "For all your projects.";
  const std::string skill =
      "Teaches Claude the loop: inspect, act, wait, check, and how to audit for WCAG.";
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    std::string agent, claude, skill;
  };
  const std::vector<Case> cases{
      {"not installed, before the first check", [](Settings& x) { x.agents[1] = std::nullopt; },
       "Not installed", "(working)", "[Install]"},
      {"to add, Claude Code not found",
       [](Settings& x) {
         x.agents[1] = false;
         // Sets the outer optional with an empty inner one: checked, and no Claude Code found.
         // This differs from reset(), which empties the outer one and brings back the spinner of a
         // check that hasn't answered.
         x.claude_code = std::optional<bool>();
       },
       "[Add]", "Not installed", "[Install]"},
      {"added, Claude Code to add, skill outdated",
       [](Settings& x) {
         x.agents[1] = true;
         x.claude_code = std::optional<bool>(false);
         // Enough by itself for "[Update]"; skill_installed stays false in this case.
         x.skill_outdated = true;
       },
       "Added", "[Add]", "[Update]"},
      {"all done",
       [](Settings& x) {
         x.agents[1] = true;
         x.claude_code = std::optional<bool>(true);
         x.skill_installed = true;
       },
       "Added", "Added", "Installed"},
      {"busy: spinners, but the skill keeps its button",
       [](Settings& x) {
         x.agents[1] = false;
         x.claude_code = std::optional<bool>(false);
         x.busy = true;
       },
       "(working)", "(working)", "[Install]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one state, so what they may leave behind is cleared first. agents[1] isn't
    // cleared here because every case sets it; a new case has to do so too.
    s.busy = false;
    s.skill_installed = s.skill_outdated = false;
    s.claude_code.reset();
    c.set(s);
    EXPECT_EQ(row(s, "agent"), (Seen{"Add to Cursor", detail, c.agent}));
    EXPECT_EQ(row(s, "claude-code"), (Seen{"Add to Claude Code", cc, c.claude}));
    EXPECT_EQ(row(s, "skill"), (Seen{"Agent skill", skill, c.skill}));
  }
  // The outdated skill's button is the accent one, the missing skill's the plain one.
  s = Settings{.handle = s.handle, .machine = s.machine};
  // Starts from a default state that keeps just the handle and machine, so nothing from the last
  // case above, busy included, affects the buttons' colours. Each tree is built while its flag is
  // set and kept for the comparison.
  s.skill_outdated = true;
  const El outdated = settings::ai_tools(s, settings::theme(false));
  s.skill_outdated = false;
  const El missing = settings::ai_tools(s, settings::theme(false));
  const settings::Theme t = settings::theme(false);
  EXPECT_EQ(SettingsHeld::find(outdated, "button-Update")->paint().fill_color, t.palette.accent);
  EXPECT_NE(SettingsHeld::find(missing, "button-Install")->paint().fill_color, t.palette.accent);
}

// Runs `program` with `args`; its output.
std::string output_of(const std::string& program, const std::vector<std::string>& args) {
  // A run that fails yields "failed: " and the reason, which can't equal an expected "same" or
  // empty output, so the cause shows up in the test's message.
  const setup::Outcome out = setup::run(program, args);
  return out ? *out : "failed: " + out.error();
}

// A path that means something to a shell, to JSON and to TOML comes out of each snippet as the
// one path it is, and running the command line runs nothing else.
TEST(SettingsAiTools, SnippetsHandTheServerPathOverWhateverItHolds) {
  const Sandbox box;
  // One folder name, as it contains no slash: spaces, double and single quotes, a backslash, two
  // command substitutions, an exclamation mark and a line break. JSON and TOML must escape some of
  // these, the shell others.
  const fs::path dir = box.root() / "odd \"q\" \\ 'a' $(touch x) `touch y` !z\nend";
  const fs::path server = dir / "oculet-mcp";
  gui_test::make_executable(server, "#!/bin/sh\n");
  ::setenv("OCULET_MCP_BIN", server.c_str(), 1);
  // Stops here if the server isn't the odd path; otherwise the snippets could agree on some
  // ordinary path and prove nothing.
  ASSERT_EQ(setup::server_path(), server.native());
  SettingsHeld held;
  Settings& s = held.state();
  // Selects the client and returns the first entry of its row, the snippet; the second is the Copy
  // button. It leaves s.client changed, so each use names its client.
  const auto snippet_for = [&](settings::Client c) {
    s.client = c;
    return row(s, "client").front();
  };
  const fs::path file = box.root() / "snippet";

  // The snippet goes through a file and the expected path through an argument, so neither has to
  // be quoted again inside the Python program. Comparing the whole object also catches extra keys,
  // and repr shows what was read when it differs.
  gui_test::write_all(file, snippet_for(settings::Client::cursor));
  EXPECT_EQ(output_of(oculet_test::kPython,
                      {"-c",
                       "import json, sys\n"
                       "d = json.load(open(sys.argv[1]))\n"
                       "print('same' if d == {'mcpServers': {'oculet': {'command': sys.argv[2]}}}"
                       " else repr(d))",
                       file.native(), server.native()}),
            "same");
  // Overwrites the same file with the TOML snippet. It is opened as 'rb' because tomllib.load
  // takes a binary file.
  gui_test::write_all(file, snippet_for(settings::Client::codex));
  EXPECT_EQ(output_of(oculet_test::kPython,
                      {"-c",
                       "import tomllib, sys\n"
                       "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                       "print('same' if d == {'mcp_servers': {'oculet': {'command': sys.argv[2]}}}"
                       " else repr(d))",
                       file.native(), server.native()}),
            "same");

  // The command line, run by a shell in an empty folder, with a claude that records its words.
  const fs::path args = box.root() / "claude-args";
  gui_test::make_executable(
      box.bin() / "claude",
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + args.native() + "'\n");
  // The substitutions in the path would create files named x and y in the current folder, so the
  // command runs in an empty one where any such file shows.
  const fs::path here = box.root() / "here";
  fs::create_directories(here);
  const std::string line = snippet_for(settings::Client::claude_code);
  // The quote after "--" is a single one, unlike in the word-for-word test: within double quotes
  // the shell would still run $(touch x) and the backticks.
  EXPECT_TRUE(line.starts_with("claude mcp add --scope user oculet -- '")) << line;
  EXPECT_EQ(output_of("/bin/sh", {"-c", "cd '" + here.native() + "' && " + line}), "");
  std::string words = read_all(args);
  std::vector<std::string> got;
  // Each word ends with a zero byte, so find succeeds while text is left. For "mcp\0add\0" the
  // first word is [0, 3), the next search starts at 4 and the loop ends at 8. An empty file gives
  // no words, and the comparison below fails.
  for (std::size_t at = 0; at < words.size();) {
    const std::size_t end = words.find('\0', at);
    got.push_back(words.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"mcp", "add", "--scope", "user", "oculet", "--",
                                           server.native()}));
  EXPECT_TRUE(fs::is_empty(here));
  EXPECT_FALSE(fs::exists(box.root() / "x"));
}

// A word gets double quotes unless it holds a character they don't make harmless, such as $, a
// backtick, a backslash, a double quote or !, or a tab; then it gets single quotes. An apostrophe
// alone keeps double quotes. Within single quotes it becomes '\'': close, escaped quote, reopen,
// as in "/it's $(x)". The empty word still gives "", so it isn't lost as an argument.
TEST(SettingsAiTools, ShellQuoting) {
  struct Case {
    std::string_view word, quoted;
  };
  const Case cases[] = {
      {"/usr/local/bin/oculet-mcp", "\"/usr/local/bin/oculet-mcp\""},
      {"/Applications/My Tools/oculet-mcp", "\"/Applications/My Tools/oculet-mcp\""},
      {"/a'b", "\"/a'b\""},
      {"/a$b", "'/a$b'"},
      {"/a\"b", "'/a\"b'"},
      {"/a\\b", "'/a\\b'"},
      {"/a`b`", "'/a`b`'"},
      {"/a!b", "'/a!b'"},
      {"/a\tb", "'/a\tb'"},
      {"/it's $(x)", "'/it'\\''s $(x)'"},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(setup::shell_quote(c.word), c.quoted) << c.word;
}

using oculet_mcp::policy::Rule;
using oculet_mcp::policy::Screenshots;

// The platform and the simulator flag together decide which platform an app counts as: "android"
// with true is the emulator, with false the device. The pid is always 7, which the Apps page test
// expects as "pid 7".
watch::AppRow app_of(std::string target, std::string id, std::string name, std::string platform,
                     bool simulator) {
  return {.target = std::move(target),
          .app_id = std::move(id),
          .name = std::move(name),
          .platform = std::move(platform),
          .pid = 7,
          .simulator = simulator};
}

// `ios` is the label selected for the iOS Simulator, and "" means its default; the other five
// platforms are expected on Default. "Device", for example, gives "{Default}", "{App drawing}",
// "{Device*}" under the first label.
Seen platform_rows(const std::string& ios) {
  Seen out{"Platforms"};
  for (const char* label : {"iOS Simulator", "tvOS Simulator", "watchOS Simulator",
                            "visionOS Simulator", "Android emulator", "Android device"}) {
    out.emplace_back(label);
    if (std::string_view(label) == "iOS Simulator" && !ios.empty()) {
      out = out + Seen{ios == "Default" ? "{Default*}" : "{Default}",
                       ios == "App drawing" ? "{App drawing*}" : "{App drawing}",
                       ios == "Device" ? "{Device*}" : "{Device}"};
    } else {
      out = out + Seen{"{Default*}", "{App drawing}", "{Device}"};
    }
  }
  return out + Seen{
                   "macOS apps capture their own window (on macOS 14.4 or later, with no Screen "
                   "Recording permission); choose for each one under Apps. Quarl apps always "
                   "use the app's drawing."};
}

const Seen kShotsIntro{
    "Agents get either the device's screen, as the user sees it, or the app's own drawing of its "
    "window. Default lets the agent choose, and uses the screen where it can be captured (the "
    "app's drawing on a physical phone). App drawing or Device makes that the only kind agents "
    "get."};

const Seen kAppsEmpty{"Apps",
                      "Connected Simulator and Android apps appear here, to set a rule for one "
                      "app that overrides its platform's."};

// The policy file as python3 reads it: "same" when it holds `expected` (a Python literal).
std::string file_holds(const std::string& expected) {
  // Compares parsed values, so key order and spacing in the file don't matter, but a missing or
  // extra key does. `expected` is pasted into the program as code and must therefore be a valid
  // Python literal.
  return output_of(oculet_test::kPython, {"-c",
                                          "import json, sys\nd = json.load(open(sys.argv[1]))\n"
                                          "print('same' if d == " +
                                              expected + " else repr(d))",
                                          *oculet_mcp::policy::path()});
}

TEST(SettingsScreenshots, PlatformChoicesAreWrittenAtOnce) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  // press looks in the window's view, which has the page of the selected tab, so the tab must be
  // set before a segment of this page can be found.
  s.tab = settings::Tab::screenshots;
  settings::refresh(s);
  const auto page_of = [&] {
    return SettingsHeld::seen(settings::screenshots(settings::theme(false), s));
  };
  EXPECT_EQ(page_of(), kShotsIntro + platform_rows("") + kAppsEmpty);
  held.press("seg-shot-ios-Device");
  EXPECT_EQ(file_holds("{'apps': {}, 'names': {}, 'platforms': {'ios': 'screen'}}"), "same");
  // Loads the rule back from disk, which shows that the file is readable by the policy code itself
  // and not just by Python.
  EXPECT_EQ(Screenshots::load().platform("ios"), Rule::screen);
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_EQ(page_of(), kShotsIntro + platform_rows("Device") + kAppsEmpty);
  held.press("seg-shot-android-device-App drawing");
  EXPECT_EQ(file_holds("{'apps': {}, 'names': {}, 'platforms': {'ios': 'screen', "
                       "'android-device': 'app'}}"),
            "same");
  // Default is stored as no entry at all. After both are set back the platforms object is empty,
  // and the loaded policy equals a newly made one.
  held.press("seg-shot-ios-Default");
  held.press("seg-shot-android-device-Default");
  EXPECT_EQ(file_holds("{'apps': {}, 'names': {}, 'platforms': {}}"), "same");
  EXPECT_EQ(Screenshots::load(), Screenshots{});
}

TEST(SettingsScreenshots, AnAppRowWritesItsRuleAndName) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  s.tab = settings::Tab::screenshots;
  s.hub = running(0, 1);
  s.hub.apps = {app_of("t1", "com.example.notes", "Notes", "ios", true),
                app_of("t2", "com.example.mac", "Mac Notes", "macos", false)};
  // Set in memory and not saved here, yet the file holds 'ios': 'app' after the first press,
  // because a save writes the whole policy and not just the rule that changed.
  s.shots.set_platform("ios", Rule::app);
  const El* row = nullptr;
  const El root = held.view();
  row = SettingsHeld::find(root, "shot-app-com.example.notes");
  ASSERT_NE(row, nullptr);
  // The detail names the rule that applies through the platform, App drawing here, and
  // "{Platform*}" shows that the app has no rule of its own.
  EXPECT_EQ(SettingsHeld::seen(*row),
            (Seen{"Notes", "com.example.notes · iOS Simulator: App drawing", "{Platform*}",
                  "{App drawing}", "{Device}"}));
  EXPECT_EQ(SettingsHeld::find(root, "shot-app-com.example.mac"), nullptr);
  held.press("seg-shot-app-com.example.notes-Device");
  EXPECT_EQ(file_holds("{'apps': {'com.example.notes': 'screen'}, 'names': {'com.example.notes': "
                       "'Notes'}, 'platforms': {'ios': 'app'}}"),
            "same");
  EXPECT_EQ(Screenshots::load().app("com.example.notes"), Rule::screen);
  // Platform removes the rule and the name; the connected app stays listed.
  held.press("seg-shot-app-com.example.notes-Platform");
  EXPECT_EQ(file_holds("{'apps': {}, 'names': {}, 'platforms': {'ios': 'app'}}"), "same");
  EXPECT_NE(SettingsHeld::find(held.view(), "shot-app-com.example.notes"), nullptr);
  // Not connected any more, it goes once its rule does.
  held.press("seg-shot-app-com.example.notes-Device");
  // With no app connected, the row now rests on the stored rule alone. Choosing Platform removes
  // that rule, so the next view has no reason left to list it.
  s.hub.apps.clear();
  EXPECT_NE(SettingsHeld::find(held.view(), "shot-app-com.example.notes"), nullptr);
  held.press("seg-shot-app-com.example.notes-Platform");
  EXPECT_EQ(SettingsHeld::find(held.view(), "shot-app-com.example.notes"), nullptr);
}

// The list drawn is not the list pressed: an app that connected or left in between never gets
// another's rule, and a press for an app no longer listed does nothing.
TEST(SettingsScreenshots, APressFollowsTheAppItWasDrawnFor) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  s.tab = settings::Tab::screenshots;
  s.hub = running(0, 1);
  s.hub.apps = {app_of("t1", "com.b", "B", "ios", true), app_of("t2", "com.c", "C", "tvos", true)};
  // This tree is kept and its handlers run later against a changed state. held.press would hide
  // the case, since it draws a new view right before each press.
  const El drawn = held.view();
  const auto press_drawn = [&](std::string_view key) {
    const El* seg = SettingsHeld::find(drawn, key);
    ASSERT_NE(seg, nullptr) << key;
    quarl::states::States states(s);
    quarl::el::tx::Tx tx;
    seg->handlers()->on_press(states, tx);
  };
  // An app sorting before both connects: the rows move down one.
  s.hub.apps.push_back(app_of("t0", "com.a", "A", "ios", true));
  press_drawn("seg-shot-app-com.b-Device");
  EXPECT_EQ(s.shots.apps, (std::map<std::string, Rule, std::less<>>{{"com.b", Rule::screen}}));
  EXPECT_EQ(s.shots.names.at("com.b"), "B");
  // C leaves before its press lands: nothing changes, nothing is written.
  s.hub.apps.erase(s.hub.apps.begin() + 1);
  const std::string before = read_all(*oculet_mcp::policy::path());
  press_drawn("seg-shot-app-com.c-App drawing");
  EXPECT_EQ(s.shots.apps, (std::map<std::string, Rule, std::less<>>{{"com.b", Rule::screen}}));
  EXPECT_EQ(read_all(*oculet_mcp::policy::path()), before);
}

TEST(SettingsScreenshots, TheAppListMergesRulesWithConnectedApps) {
  using App = settings::ShotApp;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rules;  // id, stored name ("" for none)
    std::vector<watch::AppRow> connected;
    std::vector<App> listed;
  };
  // A listed app is its id, the name shown and its platform key, which is empty when it isn't
  // connected. A rule without a stored name shows the id as the name. Byte order puts "Com.a"
  // before "com.b", since capitals come before small letters.
  const std::vector<Case> cases{
      {"nothing", {}, {app_of("t", "com.mac", "Mac", "macos", false)}, {}},
      {"a rule, not connected, with and without its name",
       {{"com.z", "Zed"}, {"com.y", ""}},
       {},
       {{"com.y", "com.y", std::nullopt}, {"com.z", "Zed", std::nullopt}}},
      {"a rule and the connected app: one row, the app's name and platform",
       {{"com.a", "Old"}},
       {app_of("t", "com.a", "New", "android", true)},
       {{"com.a", "New", "android-emulator"}}},
      {"two Simulators with one app: the later names it",
       {},
       {app_of("t1", "com.a", "First", "ios", true), app_of("t2", "com.a", "Second", "ios", true)},
       {{"com.a", "Second", "ios"}}},
      {"no app id, or a platform without a key, is left out",
       {},
       {app_of("t1", "", "Nameless", "ios", true), app_of("t2", "com.q", "Q", "quarl", false),
        app_of("t3", "com.d", "D", "android", false)},
       {{"com.d", "D", "android-device"}}},
      {"in byte order of the id",
       {{"com.b", "B"}},
       {app_of("t1", "com.c", "C", "watchos", true), app_of("t2", "Com.a", "A", "visionos", true)},
       {{"Com.a", "A", "visionos"}, {"com.b", "B", std::nullopt}, {"com.c", "C", "watchos"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHeld held;
    Settings& s = held.state();
    for (const auto& [id, name] : c.rules) {
      // Which rule it is makes no difference to the list, just that there is one. A missing name
      // is left out of the map instead of being stored as an empty string.
      s.shots.apps[id] = Rule::app;
      if (!name.empty()) s.shots.names[id] = name;
    }
    s.hub.apps = c.connected;
    EXPECT_EQ(settings::shot_apps(s), c.listed);
  }
}

TEST(SettingsScreenshots, AFolderThatCantBeWrittenKeepsTheChoiceAndSaysWhy) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  s.tab = settings::Tab::screenshots;
  // A save has to create a file inside this folder, so a plain file of the same name makes it
  // fail. Removing that file further down lets the next save go through.
  const fs::path folder = fs::path(*oculet_mcp::policy::path()).parent_path();
  gui_test::write_all(folder, "");  // a file where the folder goes
  held.press("seg-shot-tvos-App drawing");
  EXPECT_EQ(s.shots.platform("tvos"), Rule::app);
  ASSERT_TRUE(s.message);
  EXPECT_TRUE(s.message->error);
  EXPECT_TRUE(s.message->text.starts_with("can't ")) << s.message->text;
  const El root = held.view();
  const El* note = SettingsHeld::find(root, "note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(SettingsHeld::text_of(*note), s.message->text);
  EXPECT_EQ((*note->text())->color, settings::theme(false).palette.red);
  // The segment drawn as selected follows the choice in memory, so the user sees what was picked
  // together with the reason it wasn't saved.
  EXPECT_TRUE(SettingsHeld::find(root, "seg-shot-tvos-App drawing")->extras().selected);
  // A save that works again clears the line.
  fs::remove(folder);
  held.press("seg-shot-tvos-Device");
  EXPECT_EQ(s.message, std::nullopt);
}

constexpr std::string_view kSwiftHint =
    "Add the Oculet package to your project (File › Add Package Dependencies…, then Add Local… for "
    "a checkout) and link the Oculet library to your app target. Then start it at launch:";
constexpr std::string_view kExpoHint =
    "Install the config plugin and add it to app.json. Prebuild links the harness into Debug "
    "builds through Swift Package Manager.";
constexpr std::string_view kNoCodeHint =
    "An agent can attach to a Debug build that's already running, or launch one, and load the "
    "harness into it with lldb. Ask it to use the attach or launch tool.";

constexpr std::string_view kExpoSnippet =
    "npm install --save-dev oculet-mcp\n\n// app.json\n"
    "{ \"expo\": { \"plugins\": [\"oculet-mcp\"] } }";

TEST(SettingsApps, EachKindAndHubStateWordForWord) {
  const Sandbox box;
  struct Case {
    const char* name;
    // The key of the segment pressed to choose the kind; it is pressed for Swift too, so no case
    // relies on which kind a new state starts with.
    const char* press;
    std::function<void(Settings&)> set;
    Seen seen;
  };
  const Seen swift{"{Swift*}",
                   "{Expo}",
                   "{Without Code}",
                   std::string(kSwiftHint),
                   "import Oculet\n\n#if DEBUG\nOculet.start()\n#endif",
                   "[Copy]"};
  const Seen off{"Connected now", "The hub isn't running. It starts when an agent needs it."};
  const std::vector<Case> cases{
      {"Swift, hub off", "seg-kind-Swift", [](Settings&) {}, Seen{"Add the harness"} + swift + off},
      {"Expo, hub running without apps", "seg-kind-Expo",
       [](Settings& s) { s.hub = running(0, 0); },
       Seen{"Add the harness", "{Swift}", "{Expo*}", "{Without Code}", std::string(kExpoHint),
            std::string(kExpoSnippet), "[Copy]", "Connected now",
            "None yet. Run a Debug build that includes the harness and it appears here."}},
      {"Without Code: no code block", "seg-kind-Without Code", [](Settings&) {},
       Seen{"Add the harness", "{Swift}", "{Expo}", "{Without Code*}", std::string(kNoCodeHint)} +
           off},
      {"connected apps in hub order", "seg-kind-Swift",
       [](Settings& s) {
         // running() supplies the connected hub and its apps are then replaced. They are sorted
         // neither by name nor by target, so the expected rows show that this page keeps the hub's
         // order, unlike the Screenshots list.
         s.hub = running(0, 1);
         s.hub.apps = {app_of("t9", "com.z", "Zed", "ios", true),
                       app_of("t1", "com.a", "Alpha", "android", false),
                       app_of("t2", "com.m", "Mac", "macos", false)};
         // Differs from the 7 that app_of gives, so the page has to print each app's own pid to
         // match.
         s.hub.apps[1].pid = 31337;
       },
       Seen{"Add the harness"} + swift +
           Seen{"Connected now", "Zed", "iOS Simulator · com.z", "pid 7", "Alpha",
                "Android device · com.a", "pid 31337", "Mac", "macOS · com.m", "pid 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHeld held;
    Settings& s = held.state();
    s.tab = settings::Tab::apps;
    c.set(s);
    held.press(c.press);
    EXPECT_EQ(SettingsHeld::seen(settings::apps(s, settings::theme(false))), c.seen);
  }
  // The hub going off with apps listed: the next status shows the hub-off words.
  SettingsHeld held;
  Settings& s = held.state();
  s.hub = running(2, 1);
  // Rows are keyed by target: running(2, 1) makes t0 and t1 with the same app id, so a key made
  // from the id couldn't tell them apart.
  ASSERT_NE(SettingsHeld::find(settings::apps(s, settings::theme(false)), "app-t1"), nullptr);
  s.hub = watch::HubStatus{};
  const Seen after = SettingsHeld::seen(settings::apps(s, settings::theme(false)));
  // Just the last two entries are compared, since the connection section closes the page. An app
  // row left over from the earlier status would push them out of place.
  EXPECT_EQ(Seen(after.end() - 2, after.end()), off);
}

// With no value in auto_updates the page offers no update button and the log button carries the
// accent colour. Once it has one, "Check for Updates…" is added in front and the log button loses
// the accent.
TEST(SettingsAbout, ThePageWithAndWithoutAnUpdateController) {
  const Sandbox box;
  SettingsHeld held;
  Settings& s = held.state();
  const settings::Theme t = settings::theme(false);
  // Builds the page from the state as it is at each call, so the same helper serves after every
  // change below.
  const auto page_of = [&] { return SettingsHeld::seen(settings::about(s, t)); };
  const Seen top{"Oculet", "Version 0.1.7",
                 "Lets coding agents see and use the apps you build, from inside the app."};
  const Seen rights{"© 2026 The Oculet authors"};
  const Seen plain = top + Seen{"[Open Hub Log…]", "[Copy Version]"} + rights;
  EXPECT_EQ(page_of(), plain);
  // The page here is a temporary that lasts until the end of this check, so the colour is read at
  // once and the found pointer isn't kept.
  EXPECT_EQ(SettingsHeld::find(settings::about(s, t), "button-Open Hub Log…")->paint().fill_color,
            t.palette.accent);
  s.auto_updates = true;
  const Seen with_updates =
      top + Seen{"[Check for Updates…]", "[Open Hub Log…]", "[Copy Version]"} + rights;
  EXPECT_EQ(page_of(), with_updates);
  EXPECT_NE(SettingsHeld::find(settings::about(s, t), "button-Open Hub Log…")->paint().fill_color,
            t.palette.accent);
  // An error of its buttons shows under them.
  s.message = settings::Message{"can't open the hub log", true};
  const Seen with_error =
      top +
      Seen{"[Check for Updates…]", "[Open Hub Log…]", "[Copy Version]", "can't open the hub log"} +
      rights;
  EXPECT_EQ(page_of(), with_error);
}

TEST(SettingsAbout, TheVersionTextNamesTheHubOrItsAbsence) {
  // A default status is a hub that isn't connected. With one connected, the text takes the hub's
  // own name and pid from the status, and having no apps and no sessions doesn't make it count as
  // stopped.
  EXPECT_EQ(settings::version_text(watch::HubStatus{}), "Oculet 0.1.7 · hub not running");
  EXPECT_EQ(settings::version_text(running(0, 0)), "Oculet 0.1.7 · oculet-mcp 0.1.7 (pid 4242)");
}
}  // namespace
}  // namespace settings_tabs_test
