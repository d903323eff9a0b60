// The fan-out of the hub's events, driven on the test's thread: what each panel's queued updates
// do to its state, the tray item's state and the one restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "el/tx.h"
#include "fan_out.h"
#include "hub.h"
#include "panel.h"
#include "runtime/state/app_state.h"
#include "setup/env.h"
#include "watch/watch.h"

namespace fan_out_test {
namespace {

using oculet_mcp_gui::Panel;
using oculet_mcp_gui::fan_out::Effects;
using oculet_mcp_gui::fan_out::Panels;
namespace watch = oculet_mcp_gui::watch;
namespace setup = oculet_mcp_gui::setup;
using Instant = std::chrono::steady_clock::time_point;

// One panel app without a window: its shared requests and the state its updates run on.
struct FakePanel {
  explicit FakePanel(bool window)
      : shared(std::make_shared<quarl::app::Shared>()),
        state(quarl::runtime::AppState::of(
            Panel{.handle = quarl::app::AppHandle<Panel>(shared), .window = window})) {}
  std::shared_ptr<quarl::app::Shared> shared;
  quarl::runtime::AppState state;
  std::vector<quarl::el::tx::Duration> wakes;
  std::size_t updates = 0;

  // Runs what was queued, as the loop does on the main thread.
  void drain() {
    for (quarl::app::Update& update : shared->take_updates()) {
      quarl::el::tx::Tx tx;
      EXPECT_TRUE(update(state, tx));
      wakes.insert(wakes.end(), tx.wakes.begin(), tx.wakes.end());
      ++updates;
    }
  }
  Panel& panel() { return state.as<Panel>(); }
};

watch::HubStatus connected(std::string hub, std::vector<std::string> targets,
                           std::uint64_t pid = 77) {
  watch::HubStatus s{.hub = std::move(hub), .pid = pid, .connected = true};
  for (std::string& t : targets) s.apps.push_back(watch::AppRow{.target = std::move(t)});
  return s;
}

struct Fixture {
  FakePanel a{false}, b{true};
  std::atomic<bool> tried{false};
  Instant now{std::chrono::seconds(1000)};
  std::filesystem::path exe = "/work/dev/build/oculet-mcp-gui";
  setup::Env env{.executable = [this] { return std::optional(exe); },
                 .now = [this] { return now; }};
  std::vector<std::uint64_t> restarts;
  std::vector<std::pair<std::size_t, bool>> items;
  Effects effects{.restart = [this](std::uint64_t pid) { restarts.push_back(pid); },
                  .item = [this](std::size_t n, bool on) { items.emplace_back(n, on); }};

  Fixture() {
    // The panels' clocks read the test's.
    for (FakePanel* p : {&a, &b}) {
      p->panel().steady = [this] { return now; };
      p->panel().frame_read = {};
    }
  }
  void send(watch::Event e) {
    oculet_mcp_gui::fan_out::fan_out(std::move(e), Panels{a.panel().handle, b.panel().handle},
                                     tried, env, effects);
  }
  void drain() {
    a.drain();
    b.drain();
  }
};

TEST(FanOut, StatusesReachBothPanelsAndTheItem) {
  Fixture f;
  f.send(watch::event::Status{connected(std::string(oculet_mcp::hub::kHubName), {"t1", "t2"})});
  f.send(watch::event::Status{watch::HubStatus{}});
  // Nothing ran yet: the watcher only queued.
  EXPECT_EQ(f.a.panel().status, watch::HubStatus{});
  f.a.drain();
  EXPECT_EQ(f.a.updates, 2u);
  EXPECT_EQ(f.a.panel().status, watch::HubStatus{});
  f.b.drain();
  EXPECT_EQ(f.b.updates, 2u);
  EXPECT_EQ(f.items, (std::vector<std::pair<std::size_t, bool>>{{2, true}, {0, false}}));
  EXPECT_TRUE(f.restarts.empty());
}

TEST(FanOut, ActivityAndLogsFollowTheConnectedTargets) {
  Fixture f;
  const std::string hub(oculet_mcp::hub::kHubName);
  f.send(watch::event::Status{connected(hub, {"t1", "t2"})});
  f.send(watch::event::UiChanged{"t1"});
  f.now += std::chrono::seconds(1);
  f.send(watch::event::UiChanged{"t2"});
  f.send(watch::event::Log{"t1", "first"});
  f.send(watch::event::Log{"t1", "second"});
  f.send(watch::event::Log{"gone", "kept until the next status"});
  // The instant is the one the update runs at.
  f.now += std::chrono::seconds(5);
  f.drain();
  for (FakePanel* p : {&f.a, &f.b}) {
    Panel& panel = p->panel();
    EXPECT_EQ(panel.activity.at("t1"), f.now);
    EXPECT_EQ(panel.logs.at("t1"), "second");
    EXPECT_EQ(panel.logs.at("gone"), "kept until the next status");
    ASSERT_EQ(p->wakes.size(), 2u);
    EXPECT_EQ(p->wakes[0], (quarl::el::tx::Duration{2, 450'000'000}));
  }
  // t2 leaves: its activity and log go, and so does the stray log.
  f.send(watch::event::Status{connected(hub, {"t1"})});
  f.drain();
  for (FakePanel* p : {&f.a, &f.b}) {
    Panel& panel = p->panel();
    EXPECT_EQ(panel.activity.size(), 1u);
    EXPECT_TRUE(panel.activity.contains("t1"));
    EXPECT_EQ(panel.logs.size(), 1u);
    EXPECT_TRUE(panel.logs.contains("t1"));
  }
  // Off: both maps empty.
  f.send(watch::event::Status{watch::HubStatus{}});
  f.drain();
  EXPECT_TRUE(f.a.panel().activity.empty());
  EXPECT_TRUE(f.b.panel().logs.empty());
}

TEST(FanOut, RestartsAnOutdatedHubOnceAndOnlyFromABundle) {
  struct Case {
    const char* name;
    const char* exe;
    std::vector<watch::HubStatus> statuses;
    std::vector<std::uint64_t> restarts;
    bool tried;
  };
  const std::string hub(oculet_mcp::hub::kHubName);
  const char* bundle = "/Applications/Oculet.app/Contents/MacOS/oculet-mcp-gui";
  const std::vector<Case> cases = {
      {"two outdated from a bundle",
       bundle,
       {connected("oculet-mcp 0.1.6", {}, 41), connected("oculet-mcp 0.1.6", {}, 42)},
       {41},
       true},
      {"outdated outside a bundle",
       "/home/u/src/build/oculet-mcp-gui",
       {connected("oculet-mcp 0.1.6", {})},
       {},
       false},
      {"equal name, then a mismatch",
       bundle,
       {connected(hub, {}, 5), connected(hub, {}, 5), connected("other 9", {}, 6)},
       {6},
       true},
      {"equal name only", bundle, {connected(hub, {})}, {}, false},
      {"hub off", bundle, {watch::HubStatus{.hub = "oculet-mcp 0.1.6"}}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.exe = c.exe;
    for (const watch::HubStatus& s : c.statuses) f.send(watch::event::Status{s});
    EXPECT_EQ(f.restarts, c.restarts);
    EXPECT_EQ(f.tried.load(), c.tried);
  }
}

TEST(FanOut, EachPanelSeesEventsInTheWatchersOrder) {
  Fixture f;
  // Every queued update wakes its app's loop: the wakes show the order across both apps.
  auto order = std::make_shared<std::string>();
  f.a.shared->connect([order] { *order += 'A'; });
  f.b.shared->connect([order] { *order += 'B'; });
  order->clear();
  const std::string hub(oculet_mcp::hub::kHubName);
  f.send(watch::event::Log{"t", "1"});
  f.send(watch::event::Status{connected(hub, {"t"})});
  f.send(watch::event::Log{"t", "2"});
  EXPECT_EQ(*order, "ABABAB");
  // A's updates were queued before B's for every event; each queue keeps the watcher's order.
  for (FakePanel* p : {&f.a, &f.b}) {
    p->drain();
    EXPECT_EQ(p->updates, 3u);
    EXPECT_EQ(p->panel().logs.at("t"), "2");
    EXPECT_EQ(p->panel().status.apps.size(), 1u);
  }
}

}  // namespace
}  // namespace fan_out_test
