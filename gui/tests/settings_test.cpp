// The Settings window's state: what a refresh reads, what opening and the hub's status change,
// the start-up check of Claude Code, the actions one at a time, and the update controls over the
// tests' own plugin. Whatever fills the updater's main-thread slot runs in a forked child.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "login_item/login_item.h"
#include "main_queue/main_queue.h"
#include "quarl_test/ended.h"
#include "sandbox.h"
#include "settings/settings.h"
#include "settings_support.h"
#include "setup/claude.h"
#include "updater/updater.h"
#include "workers.h"

namespace settings_test {
namespace {

namespace fs = std::filesystem;
namespace settings = oculet_mcp_gui::settings;
namespace login_item = oculet_mcp_gui::login_item;
namespace setup = oculet_mcp_gui::setup;
namespace updater = oculet_mcp_gui::updater;
namespace main_queue = oculet_mcp_gui::main_queue;
using gui_test::read_all;
using gui_test::Sandbox;
using gui_test::SettingsHeld;
using gui_test::write_all;
using settings::Settings;

// Every fact a refresh reads, in one line.
std::string facts(const Settings& s) {
  // No value prints as a dash, which keeps a setting that couldn't be read apart from one that is
  // off: three agents read as on, off and on give "101", three unread ones "---".
  const auto flag = [](std::optional<bool> b) { return b ? (*b ? '1' : '0') : '-'; };
  // The status prints as its enum number, so the expected strings lean on the order of
  // login_item::Status: off is 0, on 1, needs_approval 2, unavailable 3.
  std::string out = "login=" + std::to_string(static_cast<int>(s.login));
  out += std::string(" show=") + (s.show_at_launch ? '1' : '0');
  out += std::string(" agent=") + (s.launch_agent ? '1' : '0');
  // Two digits, installed and then outdated. A current skill prints "10" and an old one "01", as
  // an outdated skill doesn't count as installed.
  out += std::string(" skill=") + (s.skill_installed ? '1' : '0') + (s.skill_outdated ? '1' : '0');
  out += " agents=";
  for (const std::optional<bool>& a : s.agents) out += flag(a);
  out += std::string(" updates=") + flag(s.auto_updates);
  // Only the sizes of the policy's two maps, platforms first: two platforms and one app print as
  // "2/1".
  out += " shots=" + std::to_string(s.shots.platforms.size()) + "/" +
         std::to_string(s.shots.apps.size());
  return out;
}

// The main queue's work, held until the test runs it on its own thread.
class Poster {
 public:
  Poster() {
    // The installed function keeps a pointer to this object, so the object has to stay where it is
    // for as long as the poster is set. Work may come from any thread, hence the lock.
    main_queue::set_poster([this](main_queue::Work work) {
      const std::scoped_lock lock(mutex_);
      held_.push_back(std::move(work));
    });
  }
  // Takes the function away before the members it uses are gone. Work still held at this point is
  // dropped without running.
  ~Poster() { main_queue::set_poster({}); }
  // A copy would hold its own list while the installed function still filled the first one, and
  // its destructor would unset the poster early.
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;
  // Runs what was posted; how much there was.
  std::size_t drain() {
    std::vector<main_queue::Work> now;
    {
      const std::scoped_lock lock(mutex_);
      // The list is emptied under the lock but run outside it. Work that posts more work would
      // otherwise lock the same mutex twice on one thread; what it posts waits for the next drain
      // and isn't in this count.
      now = std::exchange(held_, {});
    }
    for (main_queue::Work& w : now) w();
    return now.size();
  }

 private:
  std::mutex mutex_;
  // In the order of posting, which is also the order drain runs it; guarded by mutex_.
  std::vector<main_queue::Work> held_;
};

// A fixture Oculet.app whose Frameworks folder holds `plugin` (none: nothing there); the
// executable inside it.
fs::path bundle_with(const Sandbox& box, std::optional<fs::path> plugin) {
  // The plugin is found from the executable's path, so both sit under one Contents folder:
  // MacOS/Oculet and Frameworks/liboculet-update.so.
  const fs::path app = box.root() / "Oculet.app/Contents";
  gui_test::make_executable(app / "MacOS/Oculet", "#!/bin/sh\n");
  if (plugin) {
    fs::create_directories(app / "Frameworks");
    // Whichever plugin is given takes the one file name the updater looks for. copy_file fails
    // when the target exists, so a second call in the same sandbox needs the old bundle removed
    // first.
    fs::copy_file(*plugin, app / "Frameworks/liboculet-update.so");
  }
  return app / "MacOS/Oculet";
}

// The update controller started from `exe`'s bundle, as main's start-up runs it.
void start_updater(const Sandbox& box, const fs::path& exe) {
  // The poster lives for this call only: start posts its work, the drain runs it on this thread,
  // and the controller it made stays behind for the later refresh to ask.
  Poster poster;
  updater::start(box.env(exe));
  poster.drain();
}

// One row of the table: files prepares the home before the fork, login builds the service inside
// the child, and facts is the exact line the child has to print.
struct Home {
  const char* name;
  std::function<void(const Sandbox&)> files;
  std::function<std::shared_ptr<login_item::Service>()> login;
  bool plugin;
  const char* facts;
};

TEST(SettingsRefresh, ReadsEveryFactOfTheMachine) {
  // Works in two steps: the outer call fixes the status, and the function it returns makes a new
  // Recording with that status each time it is called.
  const auto recording = [](login_item::Status status) {
    return [status] {
      auto r = std::make_shared<login_item::Recording>();
      r->current = status;
      return std::shared_ptr<login_item::Service>(r);
    };
  };
  // The service that reads desktop entries, so the rows using it write a file where the others set
  // a status.
  const auto autostart = [] { return std::make_shared<login_item::Autostart>(); };
  const Home homes[] = {
      {"an empty home", [](const Sandbox&) {}, recording(login_item::Status::off), false,
       "login=0 show=1 agent=0 skill=00 agents=--- updates=- shots=0/0"},
      {"everything set up",
       [](const Sandbox& box) {
         const fs::path h = box.home();
         write_all(h / "Library/Application Support/oculet-mcp/gui.json",
                   "{\n  \"showAtLaunch\": false\n}");
         write_all(h / "Library/LaunchAgents/com.velmora.oculet-mcp.daemon.plist", "<plist/>");
         // A failed ASSERT returns from this lambda only; the test would go on and fail again on
         // the skill digits.
         ASSERT_TRUE(setup::install_skill());
         // The three agents come out as "101": this file names the server, the .cursor folder
         // below holds no configuration and so reads as off, and the Codex file names it again.
         // With none of these files each one reads as a dash.
         write_all(h / "Library/Application Support/Claude/claude_desktop_config.json",
                   R"({"mcpServers": {"oculet": {"command": "x"}}})");
         fs::create_directories(h / ".cursor");
         write_all(h / ".codex/config.toml", "[mcp_servers.oculet]\ncommand = \"x\"\n");
         write_all(h / "Library/Application Support/oculet-mcp/screenshots.json",
                   R"({"platforms": {"ios": "app", "android": "screen"}, "apps": {"a": "app"}})");
       },
       recording(login_item::Status::on), true,
       "login=1 show=0 agent=1 skill=10 agents=101 updates=1 shots=2/1"},
      {"an old skill, waiting for approval",
       [](const Sandbox& box) {
         // Any text other than the current skill's counts as outdated, which gives "01".
         write_all(box.home() / ".claude/skills/oculet-mcp/SKILL.md", "old\n");
       },
       recording(login_item::Status::needs_approval), false,
       "login=2 show=1 agent=0 skill=01 agents=--- updates=- shots=0/0"},
      {"no login-item service", [](const Sandbox&) {}, recording(login_item::Status::unavailable),
       true, "login=3 show=1 agent=0 skill=00 agents=--- updates=1 shots=0/0"},
      {"an autostart entry",
       [](const Sandbox& box) {
         write_all(box.home() / ".config/autostart/com.velmora.oculet-mcp.desktop",
                   "[Desktop Entry]\nExec=x\n");
       },
       autostart, false, "login=1 show=1 agent=0 skill=00 agents=--- updates=- shots=0/0"},
      {"a hidden autostart entry",
       [](const Sandbox& box) {
         // Hidden=true in a desktop entry means it is to be treated as deleted, so login is 0
         // although the file exists.
         write_all(box.home() / ".config/autostart/com.velmora.oculet-mcp.desktop",
                   "[Desktop Entry]\nHidden=true\n");
       },
       autostart, false, "login=0 show=1 agent=0 skill=00 agents=--- updates=- shots=0/0"},
  };
  for (const Home& home : homes) {
    SCOPED_TRACE(home.name);
    // A new sandbox for each row, so no file of an earlier home reaches the next.
    const Sandbox box;
    home.files(box);
    const quarl_test::Ended ended = quarl_test::ended_in_child([&] {
      const fs::path exe = bundle_with(
          box, home.plugin ? std::optional<fs::path>(FAKE_UPDATE_PLUGIN) : std::nullopt);
      // Has to come before the refresh, which reads the update setting from the running
      // controller. With the plugin the line says updates=1, without it a dash.
      start_updater(box, exe);
      SettingsHeld held({home.login(), box.env(exe)});
      settings::refresh(held.state());
      // The child's memory is lost to the parent when it ends, so the facts travel over stderr and
      // are compared there.
      std::fputs(facts(held.state()).c_str(), stderr);
    });
    EXPECT_EQ(ended.status, 99);
    EXPECT_EQ(ended.err, home.facts);
  }
}

TEST(SettingsRefresh, OpeningReadsThePolicyAgainAndKeepsOrSetsTheTab) {
  const Sandbox box;
  // The Settings app's handle, whoever set it first in this program.
  settings::set_handle(quarl::app::AppHandle<Settings>(std::make_shared<quarl::app::Shared>()));
  // open and hub_changed leave their requests in this shared object. The handle may be one that an
  // earlier test set, so the take below throws away whatever is still waiting.
  const std::shared_ptr<quarl::app::Shared> shared = settings::handle()->shared();
  (void)shared->take();
  SettingsHeld held;
  // Opening only files requests: the window and its focus are checked here, and the tab and the
  // facts change once the updates have run on the held state.
  const auto open = [&](std::optional<settings::Tab> tab) {
    settings::open(tab);
    quarl::app::Requests r = shared->take();
    EXPECT_TRUE(r.window.has_value() && r.focus);
    held.run(std::move(r.updates));
  };
  // No tab asked for keeps the current one, and with no policy file yet the policy is empty.
  open(std::nullopt);
  EXPECT_EQ(held.state().tab, settings::Tab::general);
  EXPECT_TRUE(held.state().shots.platforms.empty());
  // Edited outside the app while the window was closed.
  const fs::path policy = box.home() / "Library/Application Support/oculet-mcp/screenshots.json";
  // Written after the first opening, so the rule for ios can only show up if the second opening
  // reads the file again.
  write_all(policy, R"({"platforms": {"ios": "screen"}})");
  open(settings::Tab::ai_tools);
  EXPECT_EQ(held.state().tab, settings::Tab::ai_tools);
  EXPECT_EQ(held.state().shots.platform("ios"), oculet_mcp::policy::Rule::screen);
  EXPECT_NE(SettingsHeld::find(held.view(), "page-AI Tools"), nullptr);
  // A policy cut short, or no JSON at all, is the empty one.
  for (const char* bad : {R"({"platforms": {"ios": "scr)", "screen"}) {
    SCOPED_TRACE(bad);
    // The state still holds the rule for ios on the first pass, so an empty policy afterwards
    // shows that an unreadable file replaces the old rules and doesn't leave them standing.
    write_all(policy, bad);
    open(std::nullopt);
    EXPECT_EQ(held.state().tab, settings::Tab::ai_tools);
    EXPECT_EQ(held.state().shots, oculet_mcp::policy::Screenshots{});
  }
  // The hub's status replaces the mirrored one whole, without a refresh.
  oculet_mcp_gui::watch::HubStatus status{.hub = "oculet-mcp 1.0", .pid = 42, .connected = true};
  // A valid policy is put in place on purpose: had hub_changed refreshed, ios would now have a
  // rule, and the empty policy expected below would fail.
  write_all(policy, R"({"platforms": {"ios": "app"}})");
  settings::hub_changed(status);
  held.run(shared->take().updates);
  EXPECT_EQ(held.state().hub, status);
  EXPECT_EQ(held.state().shots, oculet_mcp::policy::Screenshots{});
}

// The window's own factory: refreshed through the service it was given, then Claude Code checked
// on a worker (or at once, for a headless run).
TEST(SettingsWindow, TheFactoryRefreshesThenChecksClaudeCode) {
  const Sandbox box;
  box.fake("claude", box.home() / ".local/bin");
  struct Case {
    int mcp_get;  // the fake's status; -1: no claude at all
    bool headless;
    // The outer optional says whether the check has answered, the inner one whether there is a
    // claude to ask, and the bool what it said. A missing claude is thus an answer with no value
    // inside, not an absent answer.
    std::optional<std::optional<bool>> claude_code;
  };
  // Status 0 from the fake reads as true and 1 as false. The row without claude comes last,
  // because the fake is installed once before the loop and that row deletes it.
  const Case cases[] = {{0, false, std::optional<bool>(true)},
                        {1, false, std::optional<bool>(false)},
                        {1, true, std::optional<bool>(false)},
                        {-1, false, std::optional<bool>()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mcp_get);
    if (c.mcp_get < 0) fs::remove(box.home() / ".local/bin/claude");
    if (c.mcp_get >= 0) box.answer("claude", "mcp", c.mcp_get);
    // The status is set on this one object, so finding needs_approval in the state shows that the
    // factory asked the service it was handed.
    auto login = std::make_shared<login_item::Recording>();
    login->current = login_item::Status::needs_approval;
    quarl::windows::WindowSpec<Settings> spec =
        settings::window({login, setup::Env::standard()}, c.headless);
    EXPECT_EQ(spec.key, "settings");
    EXPECT_EQ(spec.app.definition().name, "Oculet Settings");
    EXPECT_EQ(spec.app.definition().size, (std::array<float, 2>{580, 560}));
    ASSERT_TRUE(spec.app.titlebar_request());
    EXPECT_EQ(spec.app.titlebar_request()->position, (std::array<float, 2>{14, 14}));
    EXPECT_EQ(spec.app.titlebar_request()->height, 84);
    EXPECT_TRUE(spec.app.window_flags().fit_content);
    EXPECT_FALSE(spec.app.window_flags().open_at_start);
    // Taken before the app is moved from below; the worker's update arrives through it.
    const std::shared_ptr<quarl::app::Shared> shared = spec.app.shared();
    quarl::app::Parts<Settings> parts = std::move(spec.app).into_parts(std::nullopt);
    EXPECT_EQ(parts.state.login, login_item::Status::needs_approval);
    // A headless run has its answer already. Otherwise the answer can only come as an update, so
    // the state stays without one here even if the worker has finished.
    EXPECT_EQ(parts.state.claude_code.has_value(), c.headless);
    // Once the workers have ended, their updates are all in the queue, and the take below can't
    // miss a late one.
    oculet_mcp_gui::workers::join_all();
    quarl::runtime::AppState state = quarl::runtime::AppState::of(std::move(parts.state));
    // Applies the queued updates by hand, as the runtime would, with each one having to accept the
    // Settings state.
    for (quarl::app::Update& u : shared->take_updates()) {
      quarl::el::tx::Tx tx;
      EXPECT_TRUE(u(state, tx));
    }
    EXPECT_EQ(state.as<Settings>().claude_code, c.claude_code);
  }
}

TEST(SettingsAct, OneActionAtATimeAndItsOutcomeAsTheNote) {
  const Sandbox box;
  box.fake("claude", box.home() / ".local/bin");
  box.answer("claude", "mcp", 0);
  SettingsHeld held;
  Settings& s = held.state();
  // Shared and atomic because the action runs on a worker thread, while the lambda that holds it
  // may be copied.
  auto runs = std::make_shared<std::atomic<int>>(0);
  s.message = settings::Message{"earlier", false};
  // act changes the state at once, setting busy and clearing the note, and leaves the action
  // itself to a worker.
  settings::act(s, [runs] {
    ++*runs;
    // Done while the action runs: the next refresh shows it.
    EXPECT_TRUE(setup::install_skill());
    return setup::Outcome("Installed the skill");
  });
  EXPECT_TRUE(s.busy);
  EXPECT_EQ(s.message, std::nullopt);
  // A second press while the first runs does nothing, and queues nothing.
  settings::act(s, [runs] {
    ++*runs;
    return setup::Outcome("again");
  });
  oculet_mcp_gui::workers::join_all();
  EXPECT_EQ(runs->load(), 1);
  // The worker is done, but busy ends only with its update, so the window never offers a new
  // action before the outcome is shown.
  EXPECT_TRUE(s.busy);
  // A single update carries the outcome, the refreshed facts and the answer about Claude Code, so
  // they change together.
  EXPECT_EQ(held.run_updates().size(), 1u);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.message, (settings::Message{"Installed the skill", false}));
  EXPECT_EQ(s.claude_code, std::optional<std::optional<bool>>(true));
  EXPECT_TRUE(s.skill_installed);

  // A failure: its text, as an error; Claude Code is checked again all the same.
  box.answer("claude", "mcp", 1);
  settings::act(s, [] { return setup::Outcome(std::unexpected("can't start the hub")); });
  oculet_mcp_gui::workers::join_all();
  held.run_updates();
  EXPECT_EQ(s.message, (settings::Message{"can't start the hub", true}));
  EXPECT_EQ(s.claude_code, std::optional<std::optional<bool>>(false));
  // The next action clears it as it starts.
  settings::act(s, [] { return setup::Outcome("ok"); });
  EXPECT_EQ(s.message, std::nullopt);
  // Lets the last action finish and be applied while the sandbox and the state it uses still
  // exist.
  oculet_mcp_gui::workers::join_all();
  held.run_updates();
}

// Without a usable plugin there is no controller: the controls post work that does nothing, and
// the setting reads none.
TEST(Updater, WithoutAUsablePluginTheControlsDoNothing) {
  const Sandbox box;
  ::setenv("FAKE_UPDATE_LOG", (box.root() / "update.log").c_str(), 1);
  struct Case {
    const char* name;
    std::function<fs::path()> bundle;
  };
  const Case cases[] = {
      {"no plugin", [&] { return bundle_with(box, std::nullopt); }},
      {"a directory at its path",
       [&] {
         fs::path exe = bundle_with(box, std::nullopt);
         // A directory where the file should be: a test for existence alone would accept it, and
         // only loading it fails.
         fs::create_directories(exe.parent_path() / "../Frameworks/liboculet-update.so");
         return exe;
       }},
      {"a plugin without the setter",
       [&] { return bundle_with(box, fs::path(FAKE_UPDATE_PARTIAL)); }},
      {"a development build", [&] { return box.root() / "bin/oculet-mcp-gui"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one sandbox. The directory left by the second row would otherwise stand where
    // the third copies its plugin, and that copy would fail.
    fs::remove_all(box.root() / "Oculet.app");
    const fs::path exe = c.bundle();
    EXPECT_EQ(updater::load_framework(box.env(exe)).has_value(), false);
    const quarl_test::Ended ended = quarl_test::ended_in_child([&] {
      Poster poster;
      updater::start(box.env(exe));
      updater::check_now();
      updater::set_checks_automatically(false);
      // One piece of work each from start, check_now and set_checks_automatically. They are posted
      // even with no controller, and running them here has to do no harm.
      std::fprintf(stderr, "posted %zu, ", poster.drain());
      SettingsHeld held({std::make_shared<login_item::Recording>(), box.env(exe)});
      settings::refresh(held.state());
      // Prints whether there is a setting at all, not its value: a setting that is off would still
      // say "a setting".
      std::fputs(held.state().auto_updates ? "a setting" : "none", stderr);
    });
    EXPECT_EQ(ended.err, "posted 3, none");
  }
  // The fake plugin logs its calls to this file, so its absence shows that no row reached one.
  EXPECT_FALSE(fs::exists(box.root() / "update.log"));
  ::unsetenv("FAKE_UPDATE_LOG");
}

TEST(Updater, CallsReachThePluginOnlyWhenTheMainQueueRunsThem) {
  const Sandbox box;
  const fs::path log = box.root() / "update.log";
  ::setenv("FAKE_UPDATE_LOG", log.c_str(), 1);
  const fs::path exe = bundle_with(box, fs::path(FAKE_UPDATE_PLUGIN));
  const quarl_test::Ended ended = quarl_test::ended_in_child([&] {
    Poster poster;
    // The brackets make an empty log visible: before anything has run it reads as "[]".
    const auto said = [&] { return "[" + read_all(log) + "]"; };
    std::string out;
    updater::start(box.env(exe));
    out += said();
    // start has only posted its work, so there is no controller yet and the setting has no value.
    out += updater::checks_automatically() ? "set " : "unset ";
    poster.drain();
    out += said();
    // The value may be taken now that the drain has made the controller. Asking goes straight to
    // the plugin, which adds "read" to the log.
    out += *updater::checks_automatically() ? "on " : "off ";
    updater::check_now();
    // check_now is posted but not run, so the log still ends with "read"; "check" appears after
    // the drain below.
    out += said();
    poster.drain();
    updater::set_checks_automatically(false);
    poster.drain();
    // This second question is what puts the last "read" after "set off" in the final log.
    out += *updater::checks_automatically() ? "on " : "off ";
    out += said();
    std::fputs(out.c_str(), stderr);
  });
  EXPECT_EQ(ended.err,
            "[]unset [start\n]on [start\nread\n]off [start\nread\ncheck\nset off\nread\n]");
  ::unsetenv("FAKE_UPDATE_LOG");
}

}  // namespace
}  // namespace settings_test
