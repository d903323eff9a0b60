// The fixture app with libOculetInject preloaded: it starts the harness by itself and meets the
// real hub, or the python3-websockets stand-in of test_hub.py, which shows every message.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "hub_peers.h"

namespace {

using namespace std::chrono_literals;
namespace json = oculet::json;
using Oculet::testing::FixtureApp;
using Oculet::testing::TestHub;
using oculet_test::eventually;

std::string waitingLine(const std::string& socket) {
  return "[Oculet] waiting for the oculet-mcp hub at " + socket + ": the hub isn't running (no " +
         socket + "). Start it with oculet-mcp (your agent does this) or oculet-mcp install.";
}

// `oculet-mcp daemon` on a fixed hub directory, so that it can be stopped and started again.
class RealHub {
 public:
  explicit RealHub(std::string dir) : dir_(std::move(dir)) {
    auto child = oculet::process::Command(OCULET_MCP_PROGRAM)
                     .args({"daemon", "--idle-exit", "120"})
                     .env("OCULET_MCP_DIR", dir_)
                     .stdin_(oculet::process::Stdio::null())
                     .stdout_(oculet::process::Stdio::null())
                     .stderr_(oculet::process::Stdio::null())
                     .spawn();
    if (!child) throw std::runtime_error("cannot start oculet-mcp daemon");
    child_.emplace(std::move(*child));
    if (!oculet_test::comes_up(socket(), child_->pid(), 30s)) {
      ADD_FAILURE() << "the hub did not come up";
    }
  }
  ~RealHub() {
    child_->kill(SIGTERM);
    (void)child_->wait();
  }
  std::string socket() const { return dir_ + "/hub.sock"; }
  // GET of a hub route with curl over the socket.
  json::Value get(const std::string& route) const {
    auto out = oculet::process::Command("curl")
                   .args({"-s", "--unix-socket", socket(), "http://localhost" + route})
                   .output(std::chrono::steady_clock::now() + 30s);
    if (!out || !out->status.success()) return {};
    auto v = json::parse(out->out);
    return v ? *v : json::Value();
  }
  std::string status() const {
    auto out = oculet::process::Command(OCULET_MCP_PROGRAM)
                   .arg("status")
                   .env("OCULET_MCP_DIR", dir_)
                   .output(std::chrono::steady_clock::now() + 30s);
    return out ? out->out : std::string();
  }
  // The entry of /v2/apps for `target`, or null.
  json::Value app(const std::string& target) const {
    const json::Value apps = get("/v2/apps");
    for (std::size_t i = 0; i < apps.size(); ++i) {
      if (apps.at(i)["target"] == json::Value(target)) return apps.at(i);
    }
    return {};
  }

 private:
  std::string dir_;
  std::optional<oculet::process::Child> child_;
};

// The fixed nine, then what the macOS platform adds on a system with window capture.
const json::Array kCapabilities = {"tree",  "screenshot",    "press",      "pressAt",
                                   "fill",  "key",           "focus",      "scroll",
                                   "hooks", "windowCapture", "appearance", "resize"};

TEST(HarnessFixture, WaitsForTheRealHubAppearsThereAndComesBackAfterARestart) {
  oculet_test::TempDir tmp;
  const std::string dir = (tmp / "hub").string();
  const std::string socket = dir + "/hub.sock";
  FixtureApp app({{"OCULET_MCP_DIR", dir}}, {"--window", "First", "--window", "Second"});
  ASSERT_TRUE(app.err().waitForText(waitingLine(socket) + "\n")) << app.err().text();

  std::optional<RealHub> hub(std::in_place, dir);
  const std::string connected = "[Oculet] connected to the oculet-mcp hub as " + app.target();
  ASSERT_TRUE(app.err().waitForText(connected + "\n")) << app.err().text();
  EXPECT_EQ(app.errorLines("[Oculet] waiting"), 1);

  // The hub keeps what the app said in hello.
  json::Value entry;
  ASSERT_TRUE(eventually([&] { return !(entry = hub->app(app.target())).is_null(); }));
  EXPECT_EQ(entry["appId"], json::Value("oculet-fixture"));
  EXPECT_EQ(entry["name"], json::Value("oculet-fixture"));
  EXPECT_EQ(entry["pid"], json::Value(app.pid()));
  EXPECT_EQ(entry["platform"], json::Value("macos"));
  EXPECT_EQ(entry["simulator"], json::Value(false));
  EXPECT_EQ(entry["protocol"], json::Value(2));
  EXPECT_EQ(entry["toolkits"], json::Value(json::Array{"appkit"}));
  EXPECT_EQ(entry["capabilities"], json::Value(kCapabilities));
  EXPECT_EQ(entry["hooks"], json::Value(json::Array{}));
  EXPECT_NE(hub->status().find("  " + app.target() + "  \"oculet-fixture\"  macos\n"),
            std::string::npos)
      << hub->status();

  // An agent finds the app and its output through the MCP tools.
  app.command("print stdout for the agent\n");
  ASSERT_TRUE(app.out().waitForText("for the agent\n"));
  {
    oculet_test::Agent agent({{"OCULET_MCP_DIR", dir}});
    agent.call(1, "initialize", json::Object{{"protocolVersion", "2025-06-18"}});
    agent.send(json::Object{{"method", "notifications/initialized"}});
    auto text = [&](int id, const char* tool) {
      const json::Value reply =
          agent.call(id, "tools/call", json::Object{{"name", tool}, {"arguments", json::Object{}}});
      return std::string(reply["result"]["content"].at(0)["text"].string_or(""));
    };
    const std::string apps = text(2, "apps");
    EXPECT_NE(apps.find("* " + app.target() + "  \"oculet-fixture\"  macos  [appkit]\n"),
              std::string::npos)
        << apps;
    // inspect names the other windows of the app, which the hub asked it for.
    const std::string inspected = text(4, "inspect");
    const std::size_t windows = inspected.find("\nwindows: w");
    ASSERT_NE(windows, std::string::npos) << inspected;
    const std::string line =
        inspected.substr(windows + 1, inspected.find('\n', windows + 1) - windows - 1);
    EXPECT_TRUE(line.find(" \"First\" (key), w") != std::string::npos &&
                line.ends_with(" \"Second\""))
        << line;
    std::string logs;
    EXPECT_TRUE(eventually([&] {
      logs = text(3, "logs");
      return logs.find("  stdout  for the agent") != std::string::npos;
    })) << logs;
  }

  // The hub goes away and comes back: the app says so once and connects again.
  hub.reset();
  ASSERT_TRUE(app.err().waitForText("[Oculet] lost the hub (")) << app.err().text();
  hub.emplace(dir);
  ASSERT_TRUE(app.err().waitFor([&](const std::string& text) {
    return text.find(connected) != text.rfind(connected);
  })) << app.err().text();
  EXPECT_EQ(app.errorLines("[Oculet] lost the hub ("), 1);
  EXPECT_TRUE(eventually([&] { return !hub->app(app.target()).is_null(); }));
}

class HarnessFixtureLink : public ::testing::Test {
 protected:
  oculet_test::TempDir tmp;
  std::string socket = (tmp / "hub.sock").string();
};

TEST_F(HarnessFixtureLink, HelloWindowsLogLinesAndChanges) {
  TestHub hub(socket);
  FixtureApp app({{"OCULET_MCP_DIR", tmp.path().string()}},
                 {"--window", "First", "--window", "Second"});
  const json::Value hello = hub.message(60s);
  EXPECT_EQ(json::dump(hello),
            R"({"id":0,"jsonrpc":"2.0","method":"hello","params":{"appId":"oculet-fixture",)"
            R"("capabilities":["tree","screenshot","press","pressAt","fill","key","focus",)"
            R"("scroll","hooks","windowCapture","appearance","resize"],"hooks":[],)"
            R"("name":"oculet-fixture","pid":)" +
                std::to_string(app.pid()) +
                R"(,"platform":"macos","protocol":2,"simulator":false,"toolkits":["appkit"]}})");
  // Its own lines on standard error reach the hub too.
  const json::Value connected = hub.method("log");
  EXPECT_EQ(json::dump(connected["params"]),
            R"({"stream":"stderr","text":"[Oculet] connected to the oculet-mcp hub as )" +
                app.target() + "\"}");

  // Windows, front first, with frames from the top of the 900-point primary screen.
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "windows"}});
  json::Value windows = hub.response(1)["result"]["windows"];
  ASSERT_EQ(windows.size(), 2u) << json::dump(windows);
  const std::string first = std::string(windows.at(0)["id"].string_or(""));
  const std::string second = std::string(windows.at(1)["id"].string_or(""));
  EXPECT_EQ(json::dump(windows), R"([{"frame":{"h":348,"w":480,"x":100,"y":152},"id":")" + first +
                                     R"(","key":true,"minimized":false,"title":"First"},)"
                                     R"({"frame":{"h":348,"w":480,"x":140,"y":192},"id":")" +
                                     second +
                                     R"(","key":false,"minimized":false,"title":"Second"}])");
  EXPECT_NE(first, second);

  // A minimised window stays minimised for a windows request, and is listed last.
  app.command("minimize 1\n");
  const json::Value change = hub.method("uiChanged");
  EXPECT_EQ(json::dump(change), R"({"jsonrpc":"2.0","method":"uiChanged","params":{}})");
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "windows"}});
  windows = hub.response(2)["result"]["windows"];
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows.at(1)["id"], json::Value(first));
  EXPECT_EQ(windows.at(1)["minimized"], json::Value(true));
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "nope"}});
  EXPECT_EQ(
      json::dump(hub.response(3)),
      R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"unknown method nope"},"id":3,"jsonrpc":"2.0"})");

  // Output lines become log notifications and still reach the app's own streams unchanged.
  app.command("print stdout hello \xc3\xa9t\xc3\xa9\nprint stderr to stderr\n");
  std::vector<std::string> logs;
  for (int i = 0; i < 2; ++i) logs.push_back(json::dump(hub.method("log")["params"]));
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs, (std::vector<std::string>{
                      R"({"stream":"stderr","text":"to stderr"})",
                      "{\"stream\":\"stdout\",\"text\":\"hello \xc3\xa9t\xc3\xa9\"}"}));
  ASSERT_TRUE(app.out().waitForText("hello \xc3\xa9t\xc3\xa9\n"));
  EXPECT_EQ(app.out().text(), "hello \xc3\xa9t\xc3\xa9\n");
  ASSERT_TRUE(app.err().waitForText("to stderr\n"));
}

// A change of the control's value, a burst of changes, and a change undone at once.
TEST_F(HarnessFixtureLink, ControlChangesGiveOneUiChanged) {
  TestHub hub(socket);
  FixtureApp app({{"OCULET_MCP_DIR", tmp.path().string()}});
  ASSERT_EQ(hub.message(60s)["method"], json::Value("hello"));
  // Once a request has been served on the main thread, the run loop has been about to wait, and
  // the change monitor has its baseline.
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "windows"}});
  ASSERT_EQ(hub.response(1)["result"]["windows"].size(), 1u);
  auto isChange = [](const json::Value& e) {
    return e["event"] == json::Value("message") &&
           e["message"]["method"] == json::Value("uiChanged");
  };
  // No notification within this long means none is coming: checks run at least every 0.1 s.
  const auto quiet = 1500ms;
  auto changes = [&](const std::string& commands) {
    app.command(commands);
    int count = 0;
    if (!hub.waitFor(isChange, 30s).is_null()) ++count;
    while (!hub.waitFor(isChange, quiet).is_null()) ++count;
    return count;
  };
  EXPECT_EQ(changes("value one\n"), 1);
  EXPECT_EQ(changes("value a\nvalue b\nvalue c\nvalue d\n"), 1);
  // Undone in the same pass of the app's run loop: nothing to report.
  app.command("value two\nvalue d\n");
  EXPECT_TRUE(hub.waitFor(isChange, quiet).is_null());
  EXPECT_EQ(changes("value three\n"), 1);
}

TEST_F(HarnessFixtureLink, LinesLoggedBeforeTheHubCameArriveFirstInOrder) {
  FixtureApp app({{"OCULET_MCP_DIR", tmp.path().string()}});
  ASSERT_TRUE(app.err().waitForText(waitingLine(socket)));
  app.command("print stdout early one\n");
  ASSERT_TRUE(app.out().waitForText("early one\n"));
  app.command("print stderr early two\n");
  ASSERT_TRUE(app.err().waitForText("early two\n"));
  app.command("print stdout early three\n");
  ASSERT_TRUE(app.out().waitForText("early three\n"));

  TestHub hub(socket);
  ASSERT_EQ(hub.message(60s)["method"], json::Value("hello"));
  // Right after hello, before anything else: the lines of the outage, each stream in its order,
  // then the line that says the link is up.
  const std::string connected = "[Oculet] connected to the oculet-mcp hub as " + app.target();
  std::vector<std::string> out;
  std::vector<std::string> err;
  while (err.empty() || err.back() != connected) {
    const json::Value m = hub.message(60s);
    ASSERT_EQ(m["method"], json::Value("log"))
        << json::dump(m) << "\napp's standard error:\n"
        << app.err().text() << "\nhub events: " << json::dump(json::Array(hub.seen()));
    (m["params"]["stream"] == json::Value("stdout") ? out : err)
        .emplace_back(m["params"]["text"].string_or(""));
  }
  EXPECT_EQ(out, (std::vector<std::string>{"early one", "early three"}));
  // The first waiting line is written as the hub thread starts, which may be just before the
  // capture of standard error begins.
  if (err.front() == waitingLine(socket)) err.erase(err.begin());
  EXPECT_EQ(err, (std::vector<std::string>{"early two", connected}));
}

// A burst passes at most 200 lines a second per stream, and every line skipped is told in a notice
// when its second ends, before the next line passed. Where the second's edge falls is the clock's
// business (the pump's own tests step a clock through it), so each stream's log is checked to
// account for every line of its burst in order, whichever windows the burst met.
TEST_F(HarnessFixtureLink, BurstIsLimitedWithTheSkipNotice) {
  TestHub hub(socket);
  FixtureApp app({{"OCULET_MCP_DIR", tmp.path().string()}});
  ASSERT_EQ(hub.message(60s)["method"], json::Value("hello"));
  ASSERT_EQ(hub.method("log")["params"]["stream"], json::Value("stderr"));  // connected
  app.command("burst stdout 1000\nburst stderr 300\n");
  std::string expectOut;
  for (int i = 1; i <= 1000; ++i) expectOut += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(
      app.out().waitFor([&](const std::string& t) { return t.size() >= expectOut.size(); }));
  EXPECT_EQ(app.out().text(), expectOut);
  struct Stream {
    int total;
    int next = 1;  // the first line of the burst not yet accounted for
    int passed = 0;
    int skipped = 0;
  };
  std::map<std::string, Stream> streams = {{"stdout", {1000}}, {"stderr", {300}}};
  auto done = [&] {
    return std::ranges::all_of(streams,
                               [](const auto& s) { return s.second.next > s.second.total; });
  };
  while (!done()) {
    const json::Value m = hub.method("log", 30s);
    ASSERT_FALSE(m.is_null()) << streams["stdout"].next << " " << streams["stderr"].next;
    Stream& stream = streams.at(std::string(m["params"]["stream"].string_or("")));
    const std::string text(m["params"]["text"].string_or(""));
    int count = 0;
    if (std::sscanf(text.c_str(), "[oculet-mcp skipped %d lines]", &count) == 1) {
      stream.next += count;
      stream.skipped += count;
    } else {
      ASSERT_EQ(text, "line " + std::to_string(stream.next));
      ++stream.next;
      ++stream.passed;
    }
  }
  // At most two seconds' worth of either burst can pass, however it meets their edge.
  EXPECT_GE(streams["stdout"].passed, 200);
  EXPECT_LE(streams["stdout"].passed, 400);
  EXPECT_GE(streams["stdout"].skipped, 600);
  EXPECT_EQ(streams["stdout"].next, 1001);
  EXPECT_EQ(streams["stderr"].next, 301);
  app.command("print stdout after the burst\n");
  EXPECT_EQ(json::dump(hub.method("log")["params"]),
            R"({"stream":"stdout","text":"after the burst"})");
}

// What the app wrote just before it ended reaches its terminal: at a normal exit and at an abort.
TEST_F(HarnessFixtureLink, LastLinesReachTheTerminal) {
  for (std::string end : {"exit 3", "abort"}) {
    SCOPED_TRACE(end);
    FixtureApp app({{"OCULET_MCP_DIR", tmp.path().string()}});
    ASSERT_TRUE(app.err().waitForText(waitingLine(socket)));
    app.command("print stdout last words\nprint stderr last cry\n" + end + "\n");
    auto status = app.wait();
    ASSERT_TRUE(status.has_value());
    // The abort still ends the app as an abort.
    if (end == "abort") {
      EXPECT_TRUE(status->text().starts_with("signal: 6 (SIGABRT)")) << status->text();
    }
    EXPECT_TRUE(app.out().waitForText("last words\n", 5s)) << app.out().text();
    EXPECT_TRUE(app.err().waitForText("last cry\n", 5s)) << app.err().text();
  }
}

TEST_F(HarnessFixtureLink, StartRefusals) {
  TestHub hub(socket);
  const std::pair<std::string, std::string> dir{"OCULET_MCP_DIR", tmp.path().string()};
  FixtureApp disabled({dir, {"OCULET_MCP_DISABLE", "1"}});
  FixtureApp distribution({dir, {"OCULET_PLATFORM_CODESIGN", R"({"team":"ABCDE12345"})"}});
  FixtureApp network({dir, {"OCULET_MCP_HUB", "wss://example.com/hub"}});
  FixtureApp invalid({dir, {"OCULET_MCP_HUB", "UNIX:/tmp/hub.sock"}});
  FixtureApp noEntry({dir, {"OCULET_PLATFORM_HIDDEN_SYMBOLS", "OculetStart"}});
  EXPECT_TRUE(disabled.err().waitForText("[Oculet] disabled by OCULET_MCP_DISABLE\n"));
  EXPECT_TRUE(distribution.err().waitForText(
      "[Oculet] not started: this build is signed for distribution (team ABCDE12345, no "
      "get-task-allow); Oculet only runs in Debug builds\n"));
  EXPECT_TRUE(network.err().waitForText(
      "[Oculet] not started: connecting to a hub over the network (wss://example.com/hub) isn't "
      "supported yet; use unix:/path\n"));
  EXPECT_TRUE(invalid.err().waitForText(
      "[Oculet] not started: OCULET_MCP_HUB must be unix:/path/to/hub.sock, not "
      "UNIX:/tmp/hub.sock\n"));

  // Only exactly "1" disables, and a development signature is let through: these two connect.
  FixtureApp notDisabled({dir, {"OCULET_MCP_DISABLE", "true"}});
  FixtureApp development(
      {dir,
       {"OCULET_PLATFORM_CODESIGN", R"({"team":"ABCDE12345","entitlements":)"
                                    R"({"com.apple.security.get-task-allow":true}})"}});
  std::set<std::int64_t> pids;
  while (pids.size() < 2) {
    const json::Value hello = hub.method("hello", 60s);
    ASSERT_FALSE(hello.is_null());
    pids.insert(*hello["params"]["pid"].as_int());
  }
  EXPECT_EQ(pids, (std::set<std::int64_t>{notDisabled.pid(), development.pid()}));
  // Nobody else came, and an app without the entry said nothing at all.
  EXPECT_TRUE(hub.method("hello", 1500ms).is_null());
  for (FixtureApp* quiet : {&disabled, &distribution, &network, &invalid}) {
    EXPECT_EQ(quiet->errorLines("[Oculet]"), 1) << quiet->err().text();
  }
  EXPECT_EQ(noEntry.err().text(), "");
}

}  // namespace
