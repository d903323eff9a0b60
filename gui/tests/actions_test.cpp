// The panel's actions: set-up steps on a worker, toasts, the two shortcuts, the local facts, and
// what a panel without HOME shows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions.h"
#include "app/app.h"
#include "edit/keys.h"
#include "el/tx.h"
#include "panel.h"
#include "runtime/state/app_state.h"
#include "sandbox.h"
#include "settings/settings.h"
#include "setup/agents.h"
#include "setup/claude.h"
#include "setup/server.h"
#include "workers.h"

namespace actions_test {
namespace {

using oculet_mcp_gui::Panel;
using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::el::tx::Tx;
namespace setup = oculet_mcp_gui::setup;

struct Held {
  explicit Held(bool window = false)
      : shared(std::make_shared<quarl::app::Shared>()),
        state(quarl::runtime::AppState::of(
            Panel{.handle = quarl::app::AppHandle<Panel>(shared), .window = window})) {}
  std::shared_ptr<quarl::app::Shared> shared;
  quarl::runtime::AppState state;
  Panel& panel() { return state.as<Panel>(); }
  // The queued updates, run as the loop runs them; how many there were.
  std::size_t drain(std::vector<quarl::el::tx::Duration>* wakes = nullptr) {
    std::size_t n = 0;
    for (quarl::app::Update& update : shared->take_updates()) {
      Tx tx;
      EXPECT_TRUE(update(state, tx));
      if (wakes) wakes->insert(wakes->end(), tx.wakes.begin(), tx.wakes.end());
      ++n;
    }
    return n;
  }
};

TEST(Act, RunsOneStepAtATimeAndReportsItsOutcome) {
  const gui_test::Sandbox box;
  const std::filesystem::path claude = box.fake("claude", box.home() / ".local/bin");
  box.answer("claude", "mcp", 0, "oculet: ok\n");
  Held held;
  auto runs = std::make_shared<std::atomic<int>>(0);
  const auto job = [runs] {
    ++*runs;
    return setup::Outcome("Installed the skill");
  };
  oculet_mcp_gui::act(held.panel(), oculet_mcp_gui::step::kSkill, job);
  EXPECT_EQ(held.panel().busy, oculet_mcp_gui::step::kSkill);
  // A second press while the step runs does nothing.
  oculet_mcp_gui::act(held.panel(), oculet_mcp_gui::step::kCodex, job);
  oculet_mcp_gui::workers::join_all();
  EXPECT_EQ(runs->load(), 1);
  EXPECT_EQ(held.panel().busy, oculet_mcp_gui::step::kSkill);  // only the updates clear it
  std::vector<quarl::el::tx::Duration> wakes;
  EXPECT_EQ(held.drain(&wakes), 2u);
  Panel& p = held.panel();
  EXPECT_EQ(p.busy, std::nullopt);
  ASSERT_TRUE(p.toast);
  EXPECT_EQ(p.toast->text, "Installed the skill");
  EXPECT_FALSE(p.toast->error);
  EXPECT_EQ(p.toast->id, 1u);
  EXPECT_EQ(wakes, (std::vector<quarl::el::tx::Duration>{{3, 250'000'000}}));
  // The second update: Claude Code's registration as the fake `claude` answered it.
  EXPECT_EQ(p.claude_code, std::optional<std::optional<bool>>(std::optional(true)));
  EXPECT_TRUE(p.claude);  // re-read by the first update
  // A failing job: its error text, as an error.
  oculet_mcp_gui::act(p, oculet_mcp_gui::step::kStartHub,
                      [] { return setup::Outcome(std::unexpected("can't start the hub")); });
  oculet_mcp_gui::workers::join_all();
  held.drain();
  EXPECT_EQ(held.panel().toast->text, "can't start the hub");
  EXPECT_TRUE(held.panel().toast->error);
  EXPECT_EQ(held.panel().toast->id, 2u);
}

TEST(Toast, LastsItsOwnLifeAndTakesTheNextId) {
  Held held;
  auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(50));
  held.panel().steady = [&now] { return now; };
  held.panel().frame_read = {};
  Tx tx;
  oculet_mcp_gui::toast(held.panel(), tx, "one", false);
  now += std::chrono::seconds(1);
  oculet_mcp_gui::toast(held.panel(), tx, "two", true);
  const oculet_mcp_gui::Toast& t = *held.panel().toast;
  EXPECT_EQ(t.text, "two");
  EXPECT_EQ(t.id, 2u);
  EXPECT_TRUE(t.error);
  EXPECT_EQ(t.until, now + std::chrono::milliseconds(3200));
  EXPECT_EQ(held.panel().toasts, 2u);
  EXPECT_EQ(tx.wakes.size(), 2u);
}

// Every path under `root`, relative to it, in order.
std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    out.push_back(std::filesystem::relative(entry.path(), root).native());
  }
  std::sort(out.begin(), out.end());
  return out;
}

KeyEvent command(std::string_view text) {
  KeyEvent k{Key::typed(text)};
  k.cmd = true;
  return k;
}

TEST(Keys, CommandCommaOpensSettingsAndCommandWCloses) {
  // The Settings app's handle: opening it shows as its pending window request.
  auto settings = std::make_shared<quarl::app::Shared>();
  oculet_mcp_gui::settings::set_handle(
      quarl::app::AppHandle<oculet_mcp_gui::settings::Settings>(settings));
  // The first store wins: another test of this program may have set it.
  settings = oculet_mcp_gui::settings::handle()->shared();
  (void)settings->take();
  const auto settings_opened = [&settings] {
    quarl::app::Requests r = settings->take();
    return r.window.has_value() && r.focus;
  };
  struct Case {
    const char* name;
    bool window;
    KeyEvent key;
    bool handled;
    bool closes;
    bool opens_settings;
  };
  KeyEvent plain{Key::typed("w")};
  KeyEvent shifted = command(",");
  shifted.shift = true;
  std::vector<Case> cases;
  cases.push_back({"comma in the panel", false, command(","), true, true, true});
  cases.push_back({"comma in the window", true, command(","), true, false, true});
  cases.push_back({"comma with shift", false, std::move(shifted), true, true, true});
  cases.push_back({"w in the panel", false, command("w"), true, true, false});
  cases.push_back({"w in the window", true, command("w"), true, true, false});
  cases.push_back({"plain w", false, std::move(plain), false, false, false});
  cases.push_back({"command ww", true, command("ww"), false, false, false});
  cases.push_back({"command q", true, command("q"), false, false, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Held held(c.window);
    Tx tx;
    EXPECT_EQ(oculet_mcp_gui::keys(held.panel(), c.key, tx), c.handled);
    EXPECT_EQ(tx.window.has_value(), c.closes);
    EXPECT_EQ(settings_opened(), c.opens_settings);
  }
}

TEST(RefreshLocal, ReadsTheFactsAndWithoutHomeShowsWhyAsErrors) {
  const gui_test::Sandbox box;
  Held held;
  Panel& p = held.panel();
  oculet_mcp_gui::refresh_local(p);
  EXPECT_FALSE(p.claude);
  EXPECT_FALSE(p.skill_installed);
  box.fake("claude", box.home() / ".local/bin");
  ASSERT_TRUE(setup::install_skill());
  oculet_mcp_gui::refresh_local(p);
  EXPECT_TRUE(p.claude);
  EXPECT_TRUE(p.skill_installed);
  EXPECT_FALSE(p.skill_outdated);
  EXPECT_FALSE(p.launch_agent);

  // Without HOME every fact reads as absent and the steps answer why, as error toasts; nothing is
  // written, neither in the old home nor relative to the working folder.
  const std::vector<std::string> home_before = tree(box.home());
  const gui_test::TempDir cwd;
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  ::setenv("OCULET_MCP_BIN", OCULET_MCP_PROGRAM, 1);
  ::unsetenv("HOME");
  oculet_mcp_gui::refresh_local(p);
  EXPECT_FALSE(p.claude);
  EXPECT_FALSE(p.skill_installed);
  EXPECT_FALSE(p.launch_agent);
  struct Case {
    std::uint8_t step;
    oculet_mcp_gui::Job job;
    const char* toast;
  };
  const Case cases[] = {
      {oculet_mcp_gui::step::kSkill, [] { return setup::install_skill(); }, "HOME isn't set"},
      {oculet_mcp_gui::step::kCodex, [] { return setup::add(setup::Agent::codex); },
       "HOME isn't set"},
      // The hub program's own answer, as it prints it.
      {oculet_mcp_gui::step::kLaunchAgent, [] { return setup::set_launch_agent(true); },
       "oculet-mcp: HOME isn't set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toast);
    oculet_mcp_gui::act(held.panel(), c.step, c.job);
    oculet_mcp_gui::workers::join_all();
    EXPECT_EQ(held.drain(), 2u);
    ASSERT_TRUE(held.panel().toast);
    EXPECT_EQ(held.panel().toast->text, c.toast);
    EXPECT_TRUE(held.panel().toast->error);
  }
  std::filesystem::current_path(was);
  EXPECT_EQ(tree(cwd.path()), std::vector<std::string>{});
  EXPECT_EQ(tree(box.home()), home_before);
}

}  // namespace
}  // namespace actions_test
