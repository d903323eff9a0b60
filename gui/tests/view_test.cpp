// The panel's view through the runtime in virtual time: statuses handed to the fan-out, local
// facts from a temporary HOME, and what the user sees of them, byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "actions.h"
#include "app/app.h"
#include "app_row.h"
#include "common/json.h"
#include "common/process.h"
#include "fan_out.h"
#include "footer.h"
#include "glyphs/glyphs.h"
#include "launch_agent.h"
#include "panel.h"
#include "panel_window.h"
#include "quarl_test/drive.h"
#include "sandbox.h"
#include "settings/settings.h"
#include "settings_support.h"
#include "setup/env.h"
#include "watch/watch.h"
#include "widgets.h"
#include "workers.h"

namespace view_test {
namespace {

using gui_test::PanelWindow;
using oculet_mcp_gui::Panel;
namespace watch = oculet_mcp_gui::watch;
namespace setup = oculet_mcp_gui::setup;
namespace fan_out = oculet_mcp_gui::fan_out;
using Strings = std::vector<std::string>;

// The wall clock the rows' ages are read against.
constexpr std::chrono::system_clock::time_point kWall{std::chrono::seconds(1'800'000'000)};

// Hands one event to the fan-out as the watcher does; the panel window is app A.
void hand(PanelWindow& w, watch::Event event) {
  // One flag serves all calls in the process: it starts as true and hand() never sets it back, so
  // whatever the fan-out stores there carries over from one event, and one test, to the next.
  static std::atomic<bool> restart_tried{true};
  // The fan-out takes two panels, so the second gets a handle on a Shared of its own that no
  // window here draws. What the tests see comes through w.handle() alone.
  const quarl::app::AppHandle<Panel> other(std::make_shared<quarl::app::Shared>());
  const setup::Env env;
  // Both effects are empty functions, so an event handed over here can change the panel's state
  // but restarts nothing and touches no menu-bar item.
  fan_out::fan_out(
      std::move(event), fan_out::Panels{w.handle(), other}, restart_tried, env,
      fan_out::Effects{.restart = [](std::uint64_t) {}, .item = [](std::size_t, bool) {}});
}

// The name and pid are fixed because the footer cases spell them out: "oculet-mcp 0.1.7 · pid
// 4242". The session count drives the status line, and 0 sessions still means a running hub.
watch::HubStatus hub(std::uint64_t sessions, std::vector<watch::AppRow> apps = {}) {
  return watch::HubStatus{.hub = "oculet-mcp 0.1.7",
                          .apps = std::move(apps),
                          .pid = 4242,
                          .sessions = sessions,
                          .connected = true};
}

// Every app is named "App", so rows are told apart by target, which also makes the node key:
// target "t-ios" is found as "app-t-ios". A connected_at of 0 stands for an unknown time, and such
// a row is expected to show no age.
watch::AppRow app(std::string target, std::string platform, bool simulator,
                  std::vector<std::string> toolkits, std::uint64_t connected_at) {
  return watch::AppRow{.target = std::move(target),
                       .name = "App",
                       .platform = std::move(platform),
                       .toolkits = std::move(toolkits),
                       .connected_at = connected_at,
                       .simulator = simulator};
}

// Counts back from kWall in whole seconds since the epoch: ago(150) is 1'799'999'850, which a row
// shows as "2 min" because the half minute is dropped. The subtraction is unsigned, so an argument
// above 1'800'000'000 would wrap round to a huge future time.
std::uint64_t ago(std::uint64_t seconds) {
  return static_cast<std::uint64_t>(
             std::chrono::duration_cast<std::chrono::seconds>(kWall.time_since_epoch()).count()) -
         seconds;
}

// Each case gets a sandbox and a window of its own, so nothing set up for one reaches the next.
// Only the keys a case lists are checked; it says nothing about the rest of the panel.
TEST(PanelView, ShowsTheHubTheAppsTheChecklistAndTheFooter) {
  struct Case {
    const char* name;
    std::optional<watch::HubStatus> status;  // none: the hub is off
    // Runs before the window is built, so that the files and variables it sets are in place
    // whenever the panel first looks for them.
    std::function<void(const gui_test::Sandbox&)> files;
    // Goes to the window's constructor, so the state is already changed before a status is handed
    // over and before the frames that the checks read.
    std::function<void(Panel&)> state;
    // (key, the texts under it in order); an empty list: the key is absent.
    std::vector<std::pair<std::string, Strings>> want;
  };
  // The two fillers do nothing, but the table needs them: the loop calls `files` without testing
  // it, and calling an empty std::function throws.
  const auto none = [](const gui_test::Sandbox&) {};
  const auto as_is = [](Panel&) {};
  // The count in the setup header leaves out "Other agents": with Claude Code, the skill, Codex
  // and the hub switch there are five rows but "0 of 4 done". When the hub switch is the only
  // step, the header says "All set" even though the switch is off.
  const std::vector<Case> cases = {
      {"hub off, the program found",
       std::nullopt,
       [](const gui_test::Sandbox&) { ::setenv("OCULET_MCP_BIN", OCULET_MCP_PROGRAM, 1); },
       as_is,
       {{"hub-off", {"Apps connect through the hub", "Agents start it on demand.", "Start Hub"}},
        {"apps", {}},
        {"pill", {"Off"}},
        {"footer-quit", {"Quit"}}}},
      {"hub off, no program",
       std::nullopt,
       none,
       as_is,
       {{"hub-off",
         {"Apps connect through the hub", "Agents start it on demand.",
          "oculet-mcp isn't installed"}},
        {"start", {}}}},
      {"hub off, starting",
       std::nullopt,
       [](const gui_test::Sandbox&) { ::setenv("OCULET_MCP_BIN", OCULET_MCP_PROGRAM, 1); },
       [](Panel& p) { p.busy = oculet_mcp_gui::step::kStartHub; },
       {{"hub-off", {"Apps connect through the hub", "Agents start it on demand."}},
        {"start", {}}}},
      {"no agent yet, no apps",
       hub(0),
       none,
       as_is,
       {{"hub-off", {}},
        {"pill", {"Live"}},
        {"apps",
         {"Connected Apps", "No apps connected",
          "Run a Debug build of your app that calls Oculet.start(). It finds the hub on "
          "its own.",
          "Oculet.start()"}}}},
      {"three apps",
       hub(1, {app("t-ios", "ios", true, {"uikit", "swiftui"}, ago(150)),
               app("t-and", "android", true, {}, 0), app("t-lin", "linux", false, {}, 0)}),
       none,
       as_is,
       {{"apps",
         {"Connected Apps", "3", "App", "iOS Simulator \u00b7 UIKit, SwiftUI \u00b7 2 min", "App",
          "Android emulator", "App", "linux"}},
        {"empty", {}}}},
      {"nothing to set up",
       hub(2),
       none,
       as_is,
       {{"setup", {"Setup", "All set"}}, {"setup-list", {}}}},
      {"nothing to set up, shown",
       hub(2),
       none,
       [](Panel& p) { p.show_setup = true; },
       {{"setup",
         {"Setup", "All set", "Keep the hub running", "Off: agents start it on demand",
          "Other agents", "Any other MCP client", "Set Up\u2026"}}}},
      {"four steps, Claude Code not checked",
       hub(2),
       [](const gui_test::Sandbox& box) {
         // This one program brings two steps, Claude Code itself and the agent skill; alone, as in
         // the next case, it gives "0 of 3 done" together with the hub switch.
         box.fake("claude", box.home() / ".local/bin");
         // The bare folder is enough for a Codex row. With no config file in it, the step still
         // shows as to be done.
         std::filesystem::create_directories(box.home() / ".codex");
       },
       as_is,
       {{"setup",
         {"Setup", "0 of 4 done", "Claude Code", "Checking\u2026", "Agent skill",
          "Teaches Claude to test your apps", "Install", "Codex",
          "Adds the server to Codex's config", "Add", "Keep the hub running",
          "Off: agents start it on demand", "Other agents", "Any other MCP client",
          "Set Up\u2026"}}}},
      {"Claude Code not found",
       hub(2),
       [](const gui_test::Sandbox& box) { box.fake("claude", box.home() / ".local/bin"); },
       [](Panel& p) { p.claude_code = std::optional<bool>(); },
       {{"setup",
         {"Setup", "0 of 3 done", "Claude Code", "Adds the server for all your projects", "Add",
          "Agent skill", "Teaches Claude to test your apps", "Install", "Keep the hub running",
          "Off: agents start it on demand", "Other agents", "Any other MCP client",
          "Set Up\u2026"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gui_test::Sandbox box;
    c.files(box);
    PanelWindow w(false, kWall, c.state);
    // With no status nothing is handed over at all, and the panel must draw the hub as off from
    // its initial state.
    if (c.status) hand(w, watch::event::Status{*c.status});
    w.frames(0.1);
    for (const auto& [key, texts] : c.want) {
      SCOPED_TRACE(key);
      // An empty list means the key must be absent, so the table cannot express a node that is
      // present but holds no text.
      if (texts.empty()) {
        EXPECT_FALSE(w.has(key));
      } else {
        EXPECT_EQ(w.texts(key), texts);
      }
    }
  }
}

TEST(PanelForms, TheWindowHasItsTitleBarAndOpaqueCards) {
  struct Case {
    bool window;
    bool dark;
    const char* frame;
    // Only the window form fixes the card colours. In the panel form the card must equal whatever
    // the palette gives for the theme, so a change to the palette needs no change here.
    const char* card;  // the hub-off card's fill; none: the palette's
  };
  const Case cases[] = {
      {false, false, "#f6f6f6", nullptr},
      {false, true, "#1e1e1e", nullptr},
      {true, false, "#f6f6f6", "#ffffff"},
      {true, true, "#1e1e1e", "#2b2b2b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window ? "window" : "panel") + (c.dark ? " dark" : " light"));
    const gui_test::Sandbox box;
    PanelWindow w(c.window, kWall, {}, c.dark);
    EXPECT_EQ(w.has("titlebar"), c.window);
    const auto& root = w.find("root")->paint;
    EXPECT_EQ(root.fill_color, *quarl::color::hex(c.frame));
    // The menu-bar panel draws its own rounded corners, radius 18; the window form must fill its
    // frame square to the edges.
    EXPECT_FLOAT_EQ(root.radii[0], c.window ? 0 : 18);
    EXPECT_EQ(w.find("hub-off")->paint.fill_color,
              c.card ? *quarl::color::hex(c.card) : oculet_mcp_gui::palette(c.dark).card);
  }
}

// Known names are turned into labels ("uikit" to "UIKit", "tvos" to "tvOS") while unknown ones
// such as "mystery" and "linux" pass through as sent. Ages use the largest unit that fits: 7200 s
// is "2 hr" and 3 * 86400 s is "3 d".
TEST(PanelRows, CarryTheirPlatformGlyphAndLabel) {
  const gui_test::Sandbox box;
  PanelWindow w(false, kWall);
  hand(w,
       watch::event::Status{hub(
           1, {app("t-ios", "ios", true, {"uikit"}, ago(7200)), app("t-lin", "linux", false, {}, 0),
               app("t-tv", "tvos", false, {"swiftui", "mystery"}, ago(3 * 86400))})});
  w.frames(0.5);
  // The first icon depends on the platform; the second is the copy mark, since pressing a row
  // copies its target id, as the label below says.
  EXPECT_EQ(w.icons("app-t-ios"), (Strings{"oculet-phone", "oculet-copy"}));
  EXPECT_EQ(w.icons("app-t-lin"), (Strings{"oculet-window", "oculet-copy"}));
  EXPECT_EQ(w.texts("app-t-ios"), (Strings{"App", "iOS Simulator \u00b7 UIKit \u00b7 2 hr"}));
  EXPECT_EQ(w.texts("app-t-tv"), (Strings{"App", "tvOS \u00b7 SwiftUI, mystery \u00b7 3 d"}));
  // The accessible label joins name, details and action in one sentence, because the row as a
  // whole is a single button.
  EXPECT_EQ(w.label("app-t-lin"), "App, linux. Copy target id");
  EXPECT_EQ(w.find("app-t-lin")->role, "button");
}

TEST(PanelHeader, StatusLineAndFooterFollowTheHub) {
  struct Case {
    std::optional<watch::HubStatus> status;
    const char* line;
    const char* footer;
  };
  // Only the name is cleared and the pid stays 4242. The footer must then fall back to the same
  // text as with the hub off and drop the pid too, while the status line still counts the agent.
  watch::HubStatus unnamed = hub(1);
  unnamed.hub.clear();
  const Case cases[] = {
      {std::nullopt, "Hub is off", "oculet-mcp 0.1.7"},
      {hub(0), "Waiting for an agent", "oculet-mcp 0.1.7 \u00b7 pid 4242"},
      {hub(1), "1 agent connected", "oculet-mcp 0.1.7 \u00b7 pid 4242"},
      {hub(2), "2 agents connected", "oculet-mcp 0.1.7 \u00b7 pid 4242"},
      {unnamed, "1 agent connected", "oculet-mcp 0.1.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const gui_test::Sandbox box;
    PanelWindow w(false, kWall);
    if (c.status) hand(w, watch::event::Status{*c.status});
    w.frames(0.1);
    const Strings all = w.texts("root");
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[1], c.line);                 // after "Oculet"
    EXPECT_EQ(all[all.size() - 4], c.footer);  // then Settings, Hub Log, Quit
    // The pill's label follows whether there is a status, not the number of agents: hub(0) is "Hub
    // running" as well.
    EXPECT_EQ(w.label("pill"), c.status ? "Hub running" : "Hub stopped");
  }
}

TEST(PanelTime, ActivityLastsUntilItsWake) {
  const gui_test::Sandbox box;
  PanelWindow w(false, kWall);
  hand(w, watch::event::Status{hub(1, {app("t1", "macos", false, {"appkit"}, 0)})});
  w.frames(0.5);
  EXPECT_FALSE(w.has("active"));
  // Read before the event is handed over, so that both limits below count from the event. The
  // checks at 2.3 s and 2.5 s lie on either side of the wake, which pins its time to within 0.2 s.
  const double at = quarl_test::drive::clock(w.rt);
  // The event names the app by its target, so it has to match the "t1" of the status above for a
  // row to become active.
  hand(w, watch::event::UiChanged{"t1"});
  w.until(at + 2.3);
  EXPECT_TRUE(w.has("active"));
  EXPECT_EQ(w.texts("active"), Strings{"Active"});
  // No event comes after it: the fan-out's wake at 2.45 s rebuilds the row.
  w.until(at + 2.5);
  EXPECT_FALSE(w.has("active"));
}

// What python3's tomllib reads of the file: the Oculet server's command, or why not.
std::string toml_command(const std::filesystem::path& file) {
  // The path goes in as an argument, so it needs no quoting inside the script, and end='' drops
  // the newline so that the result compares directly with a path. A missing key makes python exit
  // with an error, and its traceback then becomes part of the returned text. tomllib needs Python
  // 3.11 or later.
  auto out = oculet::process::Command("python3")
                 .args({"-c",
                        "import sys, tomllib\n"
                        "print(tomllib.load(open(sys.argv[1], 'rb'))['mcp_servers']['oculet']"
                        "['command'], end='')",
                        file.string()})
                 .output();
  return out && out->status.success() ? out->out : "unreadable: " + (out ? out->err : "");
}

TEST(PanelPresses, SetUpStepsHubLogAndTheToggle) {
  const gui_test::Sandbox box;
  ::setenv("OCULET_MCP_BIN", OCULET_MCP_PROGRAM, 1);
  // The folder adds a Codex step to the hub switch, which makes the "0 of 2 done" below. Without
  // it there would be no "Add" button to press.
  std::filesystem::create_directories(box.home() / ".codex");
  PanelWindow w(false, kWall);
  hand(w, watch::event::Status{hub(1)});
  w.frames(0.1);
  EXPECT_EQ(w.texts("setup")[1], "0 of 2 done");

  // Codex's "Add": a spinner while the step runs, then its outcome, and the row done.
  ASSERT_TRUE(w.press("button-Add"));
  // The step runs on a worker in real time while the window's clock is virtual, so frames alone
  // would not wait for it. Joining first makes sure the outcome is there for the next frames to
  // draw.
  oculet_mcp_gui::workers::join_all();
  w.frames(0.1);
  EXPECT_EQ(w.texts("toast-1"), Strings{"Added Oculet to Codex. Restart it to pick it up."});
  // Read back with python's parser rather than the program's own code, so a file that only the
  // program itself could read would fail here.
  EXPECT_EQ(toml_command(box.home() / ".codex/config.toml"), OCULET_MCP_PROGRAM);
  EXPECT_EQ(w.texts("setup")[1], "1 of 2 done");
  EXPECT_FALSE(w.has("button-Add"));

  // Hub Log without a log: the reason as an error toast, and the panel stays.
  ASSERT_TRUE(w.press("footer-Hub Log"));
  // Toast keys count up over the panel's life, so this second toast is "toast-2" even though it
  // takes the place of the first.
  EXPECT_EQ(w.texts("toast-2"),
            Strings{"No hub log yet. The hub writes one when it runs at login."});
  EXPECT_EQ(w.icons("toast-2"), Strings{"oculet-alert"});
  // No request to the panel's own window means it is not asked to close, unlike the press on
  // Settings in the panel form further down.
  EXPECT_EQ(quarl_test::drive::window_request(w.rt), std::nullopt);

  // All done: the toggle shows the list and hides it again.
  gui_test::write_all(*oculet_mcp::cli::launch_agent_path(), "");
  // The file was written without the panel's knowledge, so the local facts have to be read again
  // and the view rebuilt before the step counts as done. An empty file is enough: its presence
  // decides.
  oculet_mcp_gui::refresh_local(w.state());
  w.rebuild();
  ASSERT_TRUE(w.state().launch_agent);
  EXPECT_EQ(w.label("setup-toggle"), "Show setup");
  EXPECT_FALSE(w.has("setup-list"));
  ASSERT_TRUE(w.press("setup-toggle"));
  EXPECT_EQ(w.label("setup-toggle"), "Hide setup");
  EXPECT_TRUE(w.has("setup-list"));
  ASSERT_TRUE(w.press("setup-toggle"));
  // Showing is checked straight after the press, hiding only after half a second of virtual time,
  // which leaves the list room to linger briefly while it closes.
  w.frames(0.5);
  EXPECT_FALSE(w.has("setup-list"));
}

// Without HOME the panel says why, as error toasts, and writes nothing anywhere.
TEST(PanelPresses, WithoutHomeTheStepsSayWhy) {
  const gui_test::Sandbox box;
  ::setenv("OCULET_MCP_BIN", OCULET_MCP_PROGRAM, 1);
  // A path built from a missing HOME could turn out relative and land in the current directory. An
  // empty directory of the test's own makes such a stray write show up in the check at the end.
  const gui_test::TempDir cwd;
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  ::unsetenv("HOME");
  {
    // With nothing to set up the list is folded away, and the switch pressed below would not
    // exist. Setting show_setup opens it from the start.
    PanelWindow w(false, kWall, [](Panel& p) { p.show_setup = true; });
    hand(w, watch::event::Status{hub(1)});
    w.frames(0.1);
    // Nothing can be found without HOME: no agent rows, the checklist complete.
    EXPECT_EQ(w.texts("setup")[1], "All set");
    // The switch of "Keep the hub running".
    std::optional<std::string> sw;
    // The switch is looked up by its role within the list, and its path then serves as the key to
    // press. Without agent rows it is the only switch expected; were there several, the last would
    // win.
    for (const std::uint32_t i : w.under("setup-list"))
      if (quarl_test::drive::nodes(w.rt)[i].role == "switch")
        sw = quarl_test::drive::nodes(w.rt)[i].path;
    ASSERT_TRUE(sw);
    ASSERT_TRUE(w.press(*sw));
    oculet_mcp_gui::workers::join_all();
    w.frames(0.1);
    EXPECT_EQ(w.texts("toast-1"), Strings{"oculet-mcp: HOME isn't set"});
    EXPECT_EQ(w.icons("toast-1"), Strings{"oculet-alert"});
    ASSERT_TRUE(w.press("footer-Hub Log"));
    EXPECT_EQ(w.texts("toast-2"), Strings{"HOME isn't set"});
  }
  // Goes back before `cwd` is destroyed, so the process does not stay in a deleted directory. The
  // inner block has already destroyed the window by then, so the two checks below also cover
  // anything its destructor wrote.
  std::filesystem::current_path(was);
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  EXPECT_TRUE(std::filesystem::is_empty(box.home()));
}

// "Set Up…" and the footer's Settings bring the Settings window, the first at AI Tools; the
// menu-bar panel closes first, the window form stays.
TEST(PanelSettings, SetUpAndSettingsOpenTheSettingsWindow) {
  // Takes the place of the running Settings window: whatever the panel asks of Settings collects
  // here until take() removes it, so the test can look at the requests without a second window.
  auto settings = std::make_shared<quarl::app::Shared>();
  oculet_mcp_gui::settings::set_handle(
      quarl::app::AppHandle<oculet_mcp_gui::settings::Settings>(settings));
  using oculet_mcp_gui::settings::Tab;
  struct Case {
    bool window;
    const char* key;
    Tab shown;  // from a Settings window left at the Screenshots tab
  };
  const Case cases[] = {{false, "button-Set Up\u2026", Tab::ai_tools},
                        {true, "button-Set Up\u2026", Tab::ai_tools},
                        {false, "footer-Settings", Tab::screenshots},
                        {true, "footer-Settings", Tab::screenshots}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.window ? " (window)" : " (panel)"));
    const gui_test::Sandbox box;
    // The "Set Up…" button sits in the checklist, which has to be open for the press to find it.
    PanelWindow w(c.window, kWall, [](Panel& p) { p.show_setup = true; });
    hand(w, watch::event::Status{hub(1)});
    settings->take();  // the status the fan-out handed Settings
    ASSERT_TRUE(w.press(c.key));
    quarl::app::Requests asked = settings->take();
    EXPECT_TRUE(asked.window.has_value() && asked.focus);
    // The updates are only queued functions, so they are run on a Settings state set to
    // Screenshots. "Set Up…" must move it to AI Tools, while the footer's Settings must leave the
    // tab where the user had it.
    gui_test::SettingsHeld held;
    held.state().tab = Tab::screenshots;
    held.run(std::move(asked.updates));
    EXPECT_EQ(held.state().tab, c.shown);
    // A request to the panel's own window is expected exactly in the menu-bar form, which closes;
    // the window form must make none.
    EXPECT_EQ(quarl_test::drive::window_request(w.rt).has_value(), !c.window);
  }
}

// Seconds on the runtime's clock at which the shown toast started.
double toast_start(PanelWindow& w) {
  // Works back from the end: `until` lies 3.2 s, a toast's life, after its start. A toast that
  // ends 3.75 s after kOrigin began at 0.55 s. The 3.2 must match the panel's own lifetime, or the
  // limits in the test below shift.
  return std::chrono::duration<double>(w.state().toast->until - PanelWindow::kOrigin).count() - 3.2;
}

TEST(PanelTime, ToastsShowForTheirLifeAndErrorsDrawRed) {
  const gui_test::Sandbox box;
  PanelWindow w(false, kWall);
  hand(w, watch::event::Status{hub(1)});
  w.frames(0.5);
  // The step's work is replaced by a function that returns a ready outcome, so the toast is tested
  // without installing anything.
  oculet_mcp_gui::act(w.state(), oculet_mcp_gui::step::kSkill,
                      [] { return setup::Outcome("Installed the skill"); });
  oculet_mcp_gui::workers::join_all();
  w.frames(0.05);
  ASSERT_TRUE(w.state().toast);
  const double at = toast_start(w);
  ASSERT_TRUE(w.has("toast-1"));
  EXPECT_EQ(w.texts("toast-1"), Strings{"Installed the skill"});
  EXPECT_EQ(w.find("toast-1")->role, "status");
  EXPECT_EQ(w.icons("toast-1"), Strings{"oculet-check"});
  // The checks at 3.1 s and 3.3 s enclose the 3.2 s life.
  w.until(at + 3.1);
  EXPECT_TRUE(w.has("toast-1"));
  // Nothing else happens: the toast's own wake rebuilds the view once it has lapsed.
  w.until(at + 3.3);
  EXPECT_FALSE(w.has("toast-1"));

  // An unexpected outcome takes the same route as a success, but must end in the alert icon and
  // the red fill.
  oculet_mcp_gui::act(w.state(), oculet_mcp_gui::step::kCodex,
                      [] { return setup::Outcome(std::unexpected("HOME isn't set")); });
  oculet_mcp_gui::workers::join_all();
  w.frames(0.05);
  ASSERT_TRUE(w.has("toast-2"));
  EXPECT_EQ(w.icons("toast-2"), Strings{"oculet-alert"});
  const oculet_mcp_gui::Palette p = oculet_mcp_gui::palette(false);
  quarl::color::Color fill = p.red;
  // The expected fill is the light palette's red at 11 % opacity; only the alpha is replaced, so a
  // new red in the palette is followed without a change here.
  fill.a = 0.11f;
  EXPECT_EQ(w.find("toast-2")->paint.fill_color, fill);
}

TEST(PanelHostile, HugeAndOddHubDataStaysOneLineRows) {
  const gui_test::Sandbox box;
  // What a hostile hub may send: control characters and 64 KiB in the texts, the largest time.
  std::string odd = "a\\nb\\tc\\u0001d\\r";
  // The doubled backslashes keep the escapes as JSON text, so the parser turns them into real
  // control characters. `odd` is 16 bytes and each round of the loop adds 3, two for the é and one
  // for the x, so the name ends at exactly 65536 bytes.
  std::string name = odd;
  while (name.size() < 65536) name += "\u00e9x";
  std::string apps;
  for (int i = 0; i < 1000; ++i) {
    // Only the first three apps get the huge name and platform, and all thousand get the odd
    // toolkit; the later rows thus give a normal height to compare with. The time is the largest
    // 64-bit value, and doubled braces are literal ones for fmt.
    apps += fmt::format(
        R"({}{{"target": "t{}", "name": "{}", "platform": "{}", "toolkits": ["{}"],
            "connectedAt": 18446744073709551615, "simulator": true}})",
        i ? "," : "", i, i < 3 ? name : "App", i < 3 ? name : "ios", odd);
  }
  const auto result = oculet::json::parse(
      fmt::format(R"({{"hub": "oculet-mcp 0.1.7", "pid": 1, "sessions": 1, "apps": [{}]}})", apps));
  ASSERT_TRUE(result);
  watch::HubStatus status = watch::HubStatus::from_status(*result);
  // The JSON carries no such flag, so it is set by hand, as hub() does.
  status.connected = true;
  ASSERT_EQ(status.apps.size(), 1000u);
  PanelWindow w(false, kWall);
  hand(w, watch::event::Status{status});
  // The real text comes after 65536 line breaks and is followed by a delete character and a
  // terminal colour sequence, so neither the length nor the breaks may stretch the row.
  hand(w, watch::event::Log{"t0", std::string(65536, '\n') + "tail\x7f\x1b[31m"});
  w.frames(0.1);
  EXPECT_EQ(w.texts("apps")[1], "1000");
  // The last app has a plain name and platform, so its row gives the height of one with ordinary
  // texts.
  const float height = w.find("app-t999")->rect.h;
  for (const char* target : {"app-t0", "app-t1", "app-t500", "app-t999"}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(w.has(target));
    // The first row has its log line too: one line more.
    if (target != std::string_view("app-t0")) EXPECT_FLOAT_EQ(w.find(target)->rect.h, height);
    // The slack of 20 leaves room for the one log line of the first row, but not for a name that
    // wraps over many lines.
    EXPECT_LT(w.find(target)->rect.h, height + 20);
    for (const std::string& text : w.texts(target)) {
      EXPECT_EQ(text.find_first_of("\n\r\t\x01\x1b\x7f"), std::string::npos);
      // The limit is in bytes, not characters, and holds for each text by itself.
      EXPECT_LE(text.size(), 1024u);
    }
  }
  // A connection time far in the future must read as "just now" rather than wrap into a huge age.
  EXPECT_NE(w.texts("app-t500")[1].find("just now"), std::string::npos);
  EXPECT_EQ(w.texts("app-t0").size(), 3u);  // name, details, the last log line
}

}  // namespace
}  // namespace view_test
