// The hub watcher against the real hub, against a scripted server that says exactly what a test
// needs, and against what sits at the hub's path without being this user's hub.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "support/e2e.h"
#include "watch/watch.h"
#include "watch_support.h"

namespace {

using namespace std::chrono_literals;
using gui_test::Events;
using gui_test::ManualClock;
namespace fs = std::filesystem;
namespace json = oculet::json;
namespace watch = oculet_mcp_gui::watch;
using oculet_test::FakeApp;
using oculet_test::Hub;
using oculet_test::Peer;
using oculet_test::TempDir;

const fs::path kControlServer = fs::path(OCULET_SOURCE_DIR) / "gui/tests/control_server.py";

watch::Options manual(const std::shared_ptr<ManualClock>& clock) {
  watch::Options options;
  options.clock = clock;
  return options;
}

json::Value notes_model() {
  return json::Object{{"hello", json::Object{{"appId", "com.example.notes"},
                                             {"name", "Notes"},
                                             {"platform", "macos"},
                                             {"toolkits", json::Array{"AppKit"}}}},
                      {"ownPid", true}};
}

TEST(WatchHub, FollowsTheHubAndItsApps) {
  Hub hub;
  auto clock = std::make_shared<ManualClock>();
  Events events;
  watch::Watcher watcher(hub.dir(), events.callback(), manual(clock));

  auto first = events.status();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->connected);
  EXPECT_TRUE(first->hub.starts_with("oculet-mcp ")) << first->hub;
  EXPECT_EQ(first->pid, std::uint64_t(hub.child().pid()));
  EXPECT_TRUE(first->apps.empty());

  FakeApp app(hub.socket(), notes_model());
  const std::string target = app.hello();
  auto with_app = events.status();
  ASSERT_TRUE(with_app);
  ASSERT_EQ(with_app->apps.size(), 1u);
  const watch::AppRow& row = with_app->apps[0];
  EXPECT_EQ(row.target, target);
  EXPECT_EQ(row.app_id, "com.example.notes");
  EXPECT_EQ(row.name, "Notes");
  EXPECT_EQ(row.platform, "macos");
  EXPECT_EQ(row.toolkits, std::vector<std::string>{"AppKit"});
  EXPECT_GT(row.connected_at, 0u);

  // One UI change per app within the gap; a log line, filtered apart, marks how far the watcher
  // has read.
  app.command(json::Object{{"do", "uiChanged"}});
  EXPECT_EQ(events.next(), watch::Event(watch::event::UiChanged{target}));
  clock->advance(100ms);
  app.command(json::Object{{"do", "uiChanged"}});
  app.command(json::Object{{"do", "log"}, {"text", "  x  "}});
  EXPECT_EQ(events.next(), watch::Event(watch::event::Log{target, "x"}));
  clock->advance(200ms);
  app.command(json::Object{{"do", "uiChanged"}});
  EXPECT_EQ(events.next(), watch::Event(watch::event::UiChanged{target}));
  // A blank line touches nothing: the next line 250 ms after "x" passes.
  app.command(json::Object{{"do", "log"}, {"text", " \t "}});
  clock->advance(50ms);
  app.command(json::Object{{"do", "log"}, {"text", "kept"}});
  EXPECT_EQ(events.next(), watch::Event(watch::event::Log{target, "kept"}));

  app.command(json::Object{{"do", "close"}});
  auto without = events.status();
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->connected);
  EXPECT_TRUE(without->apps.empty());
}

TEST(WatchHub, AStoppedHubIsOffAtOnceThenOncePerPause) {
  auto clock = std::make_shared<ManualClock>();
  Events events;
  std::optional<Hub> hub(std::in_place);
  const fs::path dir = hub->dir();
  watch::Watcher watcher(dir, events.callback(), manual(clock));
  ASSERT_TRUE(events.status().value_or(watch::HubStatus{}).connected);

  hub->child().kill(SIGTERM);
  (void)hub->child().wait();
  EXPECT_EQ(events.status(), watch::HubStatus{});
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(events.waiting(), 0u);
    clock->advance(2s);
    EXPECT_EQ(events.status(), watch::HubStatus{});
  }
  // Each pause ran 2 s from the hub-off status before it.
  const std::vector<std::chrono::nanoseconds> deadlines = clock->deadlines();
  ASSERT_GE(deadlines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(deadlines[i], std::chrono::seconds(2 * (i + 1)));
}

TEST(WatchHub, FirstStatusReadsTheHubOnce) {
  Hub hub;
  const watch::HubStatus status = watch::first_status(hub.dir());
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.pid, std::uint64_t(hub.child().pid()));
  TempDir empty;
  EXPECT_EQ(watch::first_status(empty / "none"), watch::HubStatus{});
}

// control_server.py in a private hub directory, with its script.
class Scripted {
 public:
  explicit Scripted(const json::Value& script)
      : dir_(tmp_ / "hub"),
        script_((fs::create_directory(dir_), tmp_ / "script.json")),
        peer_(start(script)) {
    EXPECT_EQ(peer_.next()["event"], json::Value("ready"));
  }
  const fs::path& dir() const { return dir_; }
  Peer& peer() { return peer_; }
  // The next event of the server named `name`.
  json::Value wait_for(std::string_view name) {
    return peer_.wait_until([&](const json::Value& e) { return e["event"] == json::Value(name); });
  }

 private:
  std::vector<std::string> start(const json::Value& script) {
    ::chmod(dir_.c_str(), 0700);
    oculet_test::write_file(script_, json::dump(script));
    return {oculet_test::kPython, kControlServer.string(), (dir_ / "hub.sock").string(),
            script_.string()};
  }
  TempDir tmp_;
  fs::path dir_;
  fs::path script_;
  Peer peer_;
};

// The script of one list of steps per connection (braces alone would take a single list for
// the outer one).
json::Value script(std::initializer_list<json::Value> connections) {
  json::Array list;
  for (const json::Value& c : connections) list.push_back(c);
  return json::Object{{"connections", json::Value(std::move(list))}};
}

json::Value text(std::string t) { return json::Object{{"text", std::move(t)}}; }
json::Value await(int k) { return json::Object{{"await", k}}; }

TEST(WatchScripted, SendsExactFramesAndCountsFromThreeOnEveryConnection) {
  const json::Value connection = json::Array{
      await(2), text(R"({"jsonrpc":"2.0","method":"appConnected","params":{}})"),
      await(3), text(R"({"jsonrpc":"2.0","method":"sessionsChanged"})"),
      await(4), json::Object{{"close", true}},
  };
  Scripted server(script({connection}));
  auto clock = std::make_shared<ManualClock>();
  Events events;
  watch::Watcher watcher(server.dir(), events.callback(), manual(clock));
  for (int n = 0; n < 2; ++n) {
    std::vector<std::string> frames;
    for (int i = 0; i < 4; ++i) frames.emplace_back(server.wait_for("frame")["text"].string_or(""));
    EXPECT_EQ(frames, (std::vector<std::string>{
                          R"({"id":1,"jsonrpc":"2.0","method":"subscribe"})",
                          R"({"id":2,"jsonrpc":"2.0","method":"status"})",
                          R"({"id":3,"jsonrpc":"2.0","method":"status"})",
                          R"({"id":4,"jsonrpc":"2.0","method":"status"})",
                      }));
    EXPECT_EQ(events.status(), watch::HubStatus{});
    clock->advance(2s);
  }
}

TEST(WatchScripted, SkipsWhatIsNoStatusAndBelievesOnlyTheSocketsOwnPid) {
  const json::Value connection = json::Array{
      await(2),
      text("not json"),
      json::Object{{"binary", R"({"id":2,"result":{"hub":"binary"}})"}},
      text(R"({"id":1,"jsonrpc":"2.0","result":{}})"),
      text(R"({"jsonrpc":"2.0","method":"somethingElse","params":{"target":"t"}})"),
      text(R"({"jsonrpc":"2.0","method":"log","params":{"target":"t","line":{"text":7}}})"),
      text(R"({"id":2,"jsonrpc":"2.0","result":{"hub":"oculet-mcp 9.9","pid":1,"sessions":2}})"),
      text(R"(  {"id":2,"result":{"hub":"oculet-mcp 9.9","pid":$pid,"apps":[{"target":"a-1"}]}} )"),
  };
  Scripted server(script({connection}));
  Events events;
  watch::Watcher watcher(server.dir(), events.callback());
  auto foreign = events.status();
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->hub, "oculet-mcp 9.9");
  EXPECT_EQ(foreign->pid, 0u) << "a pid that is not the socket's own";
  EXPECT_EQ(foreign->sessions, 2u);
  auto own = events.status();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->pid, std::uint64_t(server.peer().child().pid()));
  ASSERT_EQ(own->apps.size(), 1u);
  EXPECT_EQ(own->apps[0].target, "a-1");
}

TEST(WatchScripted, SilencePastTheLimitEndsTheConnection) {
  Scripted server(script({json::Array{await(2)}}));
  Events events;
  watch::Options options;
  options.silence_limit = 200ms;
  watch::Watcher watcher(server.dir(), events.callback(), options);
  EXPECT_EQ(events.status(), watch::HubStatus{});
  EXPECT_EQ(server.wait_for("closed")["n"], json::Value(0));
}

TEST(WatchScripted, AFrameOverTheLimitEndsTheConnectionAtItsHead) {
  // The payload never comes in full, and the silence limit is the product's: only the frame's
  // head can end this connection in time.
  const json::Value huge = json::Array{await(2), json::Object{{"huge", 65 << 20}}};
  Scripted server(script({huge}));
  Events events;
  watch::Watcher watcher(server.dir(), events.callback());
  EXPECT_EQ(events.status(), watch::HubStatus{});
  EXPECT_EQ(server.wait_for("closed")["n"], json::Value(0));
}

TEST(WatchForeign, AnOpenDirectoryOrAnotherUsersServerIsHubOff) {
  {
    Scripted server(script({json::Array{}}));
    ::chmod(server.dir().c_str(), 0755);
    Events events;
    watch::Watcher watcher(server.dir(), events.callback());
    EXPECT_EQ(events.status(), watch::HubStatus{});
  }
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root";
  TempDir tmp;
  const fs::path dir = tmp / "hub";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  const fs::path received = tmp / "received";
  // The listener binds as root, then listens as nobody.
  oculet_test::Listener listener(dir / "hub.sock", received, 65534);
  Events events;
  {
    watch::Watcher watcher(dir, events.callback());
    EXPECT_EQ(events.status(), watch::HubStatus{});
  }
  EXPECT_EQ(oculet_test::file_text(received), "");
}

}  // namespace
