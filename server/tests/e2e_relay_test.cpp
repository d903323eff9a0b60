// An agent on oculet-mcp's standard input and output: the relay to the hub's agent channel, the hub
// it starts when none answers, and recovery when the hub dies under a call.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "proxy.h"
#include "support/e2e.h"

namespace {

using namespace oculet_test;
namespace process = oculet::process;

std::string tool_text(const json::Value& answer) {
  return std::string(answer["result"]["content"].at(0)["text"].string_or(""));
}

TEST(Relay, SpeaksMcpThroughTheHub) {
  Hub hub;
  FakeApp app(hub.socket(), json::Object{{"hello", json::Object{{"appId", "com.example.Notes"},
                                                                {"name", "Notes"},
                                                                {"platform", "macos"}}},
                                         {"ownPid", true}});
  const std::string target = fmt::format("com.example.Notes-{}", app.peer().child().pid());
  ASSERT_EQ(app.hello(), target);
  app.command(json::Object{{"do", "log"}, {"text", "hello from the app"}});

  Agent agent({{"OCULET_MCP_DIR", hub.dir().string()}});
  json::Value init = agent.call(1, "initialize", json::Object{{"protocolVersion", "2025-03-26"}});
  EXPECT_EQ(init["result"]["protocolVersion"], json::Value("2025-03-26"));
  EXPECT_EQ(json::dump(init["result"]["serverInfo"]), R"({"name":"oculet-mcp","version":"0.1.7"})");
  agent.send(json::Object{{"method", "notifications/initialized"}});

  json::Value list = agent.call(2, "tools/list");
  std::vector<std::string> names;
  for (const auto& tool : *list["result"]["tools"].as_array())
    names.emplace_back(tool["name"].string_or(""));
  EXPECT_EQ(names, (std::vector<std::string>{"apps", "launch", "attach", "inspect", "screenshot",
                                             "click", "fill", "press_key", "scroll", "wait_for",
                                             "run_hook", "logs"}));

  json::Value apps =
      agent.call(3, "tools/call", json::Object{{"name", "apps"}, {"arguments", json::Object{}}});
  EXPECT_FALSE(apps["result"].contains("isError"));
  EXPECT_NE(tool_text(apps).find(target), std::string::npos) << tool_text(apps);

  json::Value logs =
      agent.call(4, "tools/call", json::Object{{"name", "logs"}, {"arguments", json::Object{}}});
  EXPECT_NE(tool_text(logs).find("hello from the app"), std::string::npos) << tool_text(logs);

  // A batch is answered member by member; a malformed line and an unknown method get their errors.
  agent.line(
      R"([{"jsonrpc":"2.0","id":5,"method":"ping"},{"jsonrpc":"2.0","id":6,"method":"nope"}])");
  EXPECT_EQ(json::dump(agent.answer(5)), R"({"id":5,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(
      json::dump(agent.answer(6)),
      R"({"error":{"code":-32601,"message":"method not found: nope"},"id":6,"jsonrpc":"2.0"})");
  agent.line("{not json");
  agent.line("   ");
  EXPECT_EQ(
      json::dump(agent.answer(nullptr)),
      R"({"error":{"code":-32700,"message":"parse error: key must be a string at line 1 column 2"},"id":null,"jsonrpc":"2.0"})");
  // Integer ids too long for a number come back as they were written, alone or in a batch, from
  // the session and from its tool worker.
  ASSERT_TRUE(agent.early_.empty());
  agent.line(R"({"id":123456789012345678901234567890,"method":"ping"})");
  EXPECT_EQ(agent.raw_line(),
            R"({"id":123456789012345678901234567890,"jsonrpc":"2.0","result":{}})");
  agent.line(R"([{"id":-98765432109876543210,"method":"tools/call","params":{"name":"apps"}}])");
  EXPECT_EQ(agent.raw_line().value_or("").rfind(
                R"({"id":-98765432109876543210,"jsonrpc":"2.0","result":)", 0),
            0u);
  EXPECT_EQ(agent.finish(), 0);
  EXPECT_TRUE(agent.early_.empty());
}

TEST(Relay, TwoSessionsShareTheHubsApps) {
  Hub hub;
  FakeApp a(hub.socket(), json::Object{{"hello", json::Object{{"appId", "a"}}}, {"ownPid", true}});
  FakeApp b(hub.socket(), json::Object{{"hello", json::Object{{"appId", "b"}}}, {"ownPid", true}});
  const std::string a_target = fmt::format("a-{}", a.peer().child().pid());
  const std::string b_target = fmt::format("b-{}", b.peer().child().pid());
  ASSERT_EQ(a.hello(), a_target);
  ASSERT_EQ(b.hello(), b_target);
  ControlClient control(hub.socket());
  control.ask(json::Object{{"id", 1}, {"method", "subscribe"}});
  Agent first({{"OCULET_MCP_DIR", hub.dir().string()}});
  Agent second({{"OCULET_MCP_DIR", hub.dir().string()}});
  for (Agent* agent : {&first, &second}) {
    json::Value apps = agent->call(1, "tools/call", json::Object{{"name", "apps"}});
    EXPECT_NE(tool_text(apps).find(a_target), std::string::npos);
    EXPECT_NE(tool_text(apps).find(b_target), std::string::npos);
    // Without app, several apps is a failure of the call, not of the session.
    json::Value inspect = agent->call(2, "tools/call", json::Object{{"name", "inspect"}});
    EXPECT_EQ(inspect["result"]["isError"], json::Value(true));
    EXPECT_EQ(tool_text(inspect).rfind(
                  fmt::format("several apps are connected; pass app to pick one:\n  {0} ({0})\n  "
                              "{1} ({1})",
                              a_target, b_target),
                  0),
              0u)
        << tool_text(inspect);
  }
  std::set<std::int64_t> counts;
  for (int i = 0; i < 2; ++i) {
    json::Value e = control.event();
    EXPECT_EQ(e["method"], json::Value("sessionsChanged"));
    counts.insert(e["params"]["sessions"].as_int().value_or(-1));
  }
  EXPECT_EQ(counts, (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(json::dump(control.event()),
            R"({"jsonrpc":"2.0","method":"sessionsChanged","params":{"sessions":1}})");
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(json::dump(control.event()),
            R"({"jsonrpc":"2.0","method":"sessionsChanged","params":{"sessions":0}})");
}

// The environment a process was started with.
std::map<std::string, std::string> environment_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/environ", pid));
  std::map<std::string, std::string> env;
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

// The pid of the hub that listens on `socket`, from its status.
pid_t hub_pid(const fs::path& dir) {
  auto out = process::Command(kOculetMcp.string())
                 .arg("status")
                 .env("OCULET_MCP_DIR", dir.string())
                 .output();
  if (!out) return -1;
  auto at = out->out.find("(pid ");
  return at == std::string::npos ? -1 : std::atoi(out->out.c_str() + at + 5);
}

// An app on the hub in `dir` that holds its answers to what `inspect` asks for a minute.
std::unique_ptr<FakeApp> slow_app(const fs::path& dir) {
  auto app = std::make_unique<FakeApp>(
      dir / "hub.sock", json::Object{{"hello", json::Object{{"appId", "slow"}}},
                                     {"ownPid", true},
                                     {"delays", json::Object{{"windows", 60}, {"tree", 60}}}});
  EXPECT_EQ(app->hello(), fmt::format("slow-{}", app->peer().child().pid()));
  return app;
}

TEST(Relay, StartsAHubWhenNoneAnswers) {
  struct Case {
    std::optional<std::string> idle;
    std::string expected;
  } cases[] = {{std::nullopt, "900"}, {"37", "37"}};
  for (const auto& c : cases) {
    TempDir tmp;
    fs::path dir = tmp / "hub";
    Agent agent({{"OCULET_MCP_DIR", dir.string()}, {"OCULET_MCP_IDLE_EXIT", c.idle}});
    EXPECT_EQ(agent.call(1, "ping")["result"], json::Value::object());
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    pid_t pid = hub_pid(dir);
    ASSERT_GT(pid, 0);
    auto env = environment_of(pid);
    EXPECT_EQ(env["OCULET_MCP_IDLE_EXIT"], c.expected);
    EXPECT_EQ(env["OCULET_MCP_DIR"], dir.string());
    // A session of its own, apart from the agent's.
    EXPECT_EQ(::getsid(pid), pid);
    // Its standard error goes to hub.log.
    oculet_test::Wakes written;
    written.folder(dir);
    EXPECT_TRUE(eventually(
        [&] {
          std::ifstream log(dir / "hub.log");
          std::string text((std::istreambuf_iterator<char>(log)), {});
          return text.find("oculet-mcp hub 0.1.7 listening on " + (dir / "hub.sock").string()) !=
                 std::string::npos;
        },
        10s, written));
    EXPECT_EQ(agent.finish(), 0);
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(oculet_test::ends(pid));
  }
}

TEST(Relay, AsksLaunchctlWhenTheAgentIsInstalled) {
  DefaultHubLock lock;
  fs::path default_socket = fmt::format("/tmp/oculet-mcp-{}/hub.sock", ::getuid());
  if (answers(default_socket)) GTEST_SKIP() << "a hub already runs in the default directory";
  TempDir home;
  fs::create_directories(home / "Library/LaunchAgents");
  std::ofstream(home / "Library/LaunchAgents/com.velmora.oculet-mcp.daemon.plist") << "<plist/>";
  fs::path bin = home / "bin";
  fs::create_directories(bin);
  fs::copy_file(kFakeBin / "fake-tool", bin / "launchctl");
  std::string path = bin.string() + ":" + std::getenv("PATH");
  fs::path calls = home / "calls";

  bool had_log = fs::exists(default_socket.parent_path() / "hub.log");
  Agent agent({{"OCULET_MCP_DIR", std::nullopt},
               {"HOME", home.path().string()},
               {"PATH", path},
               {"FAKE_TOOL_LOG", calls.string()}},
              {"hub-start=300"}, OCULET_MCP_WITH_LIMITS);
  // launchctl says it started the hub, but none comes: the relay gives up at its limit (the
  // product's 10 s, here 300 ms).
  EXPECT_EQ(oculet_mcp::timing::kHubStartLimit, 10s);
  auto error = agent.error_line(30s);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, fmt::format("oculet-mcp: can't reach the oculet-mcp hub at {}: {}",
                                default_socket.string(), error->substr(error->rfind(": ") + 2)));
  agent.send(json::Object{{"id", 9}, {"method", "ping"}});
  json::Value refused = agent.answer(9);
  EXPECT_EQ(refused["error"]["code"], json::Value(-32603));
  EXPECT_EQ(refused["error"]["message"],
            json::Value(error->substr(12) + ". Check `oculet-mcp status`."));
  agent.finish();
  std::ifstream in(calls);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first,
            fmt::format("launchctl\tkickstart\tgui/{}/com.velmora.oculet-mcp.daemon", ::getuid()));
  // Nothing was spawned: no hub came, and no log was started for one.
  EXPECT_FALSE(answers(default_socket));
  if (!had_log) {
    EXPECT_FALSE(fs::exists(default_socket.parent_path() / "hub.log"));
  }
}

TEST(Relay, RecoversWhenTheHubDiesUnderACall) {
  TempDir tmp;
  fs::path dir = tmp / "hub";
  Agent agent({{"OCULET_MCP_DIR", dir.string()}});
  EXPECT_TRUE(agent.call(1, "initialize", json::Object{{"protocolVersion", "2024-11-05"}})["result"]
                  .is_object());
  pid_t old_hub = hub_pid(dir);
  ASSERT_GT(old_hub, 0);
  // A slow call: the app holds its answer to `windows`, which `inspect` asks for first.
  auto app = slow_app(dir);
  // Its id is an integer too long for a number: the relay's own answer keeps its digits too.
  agent.line(
      R"({"id":123456789012345678901234567890,"method":"tools/call","params":{"name":"inspect"}})");
  ASSERT_FALSE(app->wait_for("request").is_null());
  ::kill(old_hub, SIGKILL);
  EXPECT_EQ(
      agent.raw_line(30s),
      R"({"error":{"code":-32603,"message":"the oculet-mcp hub restarted while this ran; retry the call"},"id":123456789012345678901234567890,"jsonrpc":"2.0"})");
  // The replayed initialize is never shown, even to a request of the replay's own id; later calls
  // work on the new hub.
  EXPECT_EQ(
      json::dump(agent.call(std::string(oculet_mcp::proxy::kReplayId), "ping")),
      fmt::format(R"({{"id":"{}","jsonrpc":"2.0","result":{{}}}})", oculet_mcp::proxy::kReplayId));
  EXPECT_EQ(json::dump(agent.call(2, "ping")), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  pid_t new_hub = hub_pid(dir);
  EXPECT_GT(new_hub, 0);
  EXPECT_NE(new_hub, old_hub);
  EXPECT_EQ(agent.finish(), 0);
  EXPECT_TRUE(agent.early_.empty()) << json::dump(agent.early_.front());
  ::kill(new_hub, SIGTERM);
}

// Calls whose ids one double would hold alike, and a repeated id, are each answered once when the
// hub dies under them, with the ids as they came.
TEST(Relay, EveryCallIsAnsweredThroughARestartWhateverItsId) {
  TempDir tmp;
  fs::path dir = tmp / "hub";
  Agent agent({{"OCULET_MCP_DIR", dir.string()}});
  EXPECT_EQ(json::dump(agent.call(1, "ping")), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  pid_t old_hub = hub_pid(dir);
  ASSERT_GT(old_hub, 0);
  auto app = slow_app(dir);
  const std::vector<std::string> ids = {"123456789012345678901234567890",
                                        "123456789012345678901234567891",
                                        "18446744073709551616",
                                        "18446744073709551617",
                                        "7",
                                        "7"};
  for (const std::string& id : ids) {
    agent.line(
        fmt::format(R"({{"id":{},"method":"tools/call","params":{{"name":"inspect"}}}})", id));
  }
  // The hub reads one connection's lines in order, so its answer to a later ping shows that every
  // call reached it before it dies: one still on its way would rightly go to the new hub instead.
  EXPECT_EQ(json::dump(agent.call(8, "ping")), R"({"id":8,"jsonrpc":"2.0","result":{}})");
  ASSERT_FALSE(app->wait_for("request").is_null());
  ::kill(old_hub, SIGKILL);
  std::multiset<std::string> answered;
  for (std::size_t i = 0; i < ids.size(); ++i) answered.insert(agent.raw_line(30s).value_or(""));
  std::multiset<std::string> expected;
  for (const std::string& id : ids) {
    expected.insert(fmt::format(
        R"({{"error":{{"code":-32603,"message":"the oculet-mcp hub restarted while this ran; retry the call"}},"id":{},"jsonrpc":"2.0"}})",
        id));
  }
  EXPECT_EQ(answered, expected);
  EXPECT_EQ(json::dump(agent.call(2, "ping")), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  pid_t new_hub = hub_pid(dir);
  EXPECT_EQ(agent.finish(), 0);
  EXPECT_TRUE(agent.early_.empty()) << json::dump(agent.early_.front());
  ::kill(new_hub, SIGTERM);
}

// Every line the agent writes gets its answer: a line that is not UTF-8, messages that are not
// objects, an empty batch, and a line too large for the hub each get an error, and the lines
// after them are still read. A message over the frame limit reaches the hub in fragments.
TEST(Relay, AnswersEveryLine) {
  Hub hub;
  Agent agent({{"OCULET_MCP_DIR", hub.dir().string()}});
  const std::string not_object =
      R"({"error":{"code":-32600,"message":"invalid request: not an object"},"id":null,"jsonrpc":"2.0"})";
  agent.line("{\"id\":1,\"method\":\"ping\",\"x\":\"\xff\"}");
  EXPECT_EQ(
      json::dump(agent.next()),
      R"({"error":{"code":-32700,"message":"parse error: the line is not UTF-8"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(json::dump(agent.call(2, "ping")), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  agent.line("5");
  EXPECT_EQ(json::dump(agent.next()), not_object);
  agent.line("[]");
  EXPECT_EQ(
      json::dump(agent.next()),
      R"({"error":{"code":-32600,"message":"invalid request: empty batch"},"id":null,"jsonrpc":"2.0"})");
  agent.line(R"([{"jsonrpc":"2.0","id":3,"method":"ping"},null])");
  EXPECT_EQ(json::dump(agent.next()), R"({"id":3,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(json::dump(agent.next()), not_object);

  std::string big(20 << 20, 'a');
  agent.line(R"({"id":4,"method":"ping","params":{"pad":")" + big + "\"}}");
  EXPECT_EQ(json::dump(agent.answer(4, 60s)), R"({"id":4,"jsonrpc":"2.0","result":{}})");
  // A line past what the hub takes is dropped as it comes; its answer has the id its start shows.
  std::string huge(65 << 20, 'a');
  std::string line = R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"pad":")" + huge + "\"}}";
  agent.line(line);
  EXPECT_EQ(
      json::dump(agent.next(60s)),
      fmt::format(
          R"x({{"error":{{"code":-32603,"message":"this request is {} bytes, more than the oculet-mcp hub takes (67108864 bytes)"}},"id":5,"jsonrpc":"2.0"}})x",
          line.size()));
  // One whose id is past its start, or cut, is answered all the same.
  line = R"({"params":{"pad":")" + huge + R"("},"id":55,"method":"ping"})";
  agent.line(line);
  EXPECT_EQ(
      json::dump(agent.next(60s)),
      fmt::format(
          R"x({{"error":{{"code":-32603,"message":"this request is {} bytes, more than the oculet-mcp hub takes (67108864 bytes)"}},"id":null,"jsonrpc":"2.0"}})x",
          line.size()));
  EXPECT_EQ(json::dump(agent.call(6, "ping")), R"({"id":6,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(agent.finish(), 0);
  EXPECT_TRUE(agent.early_.empty());
}

// The requests inside a batch are tracked like single ones: one in flight when the hub dies is
// answered after the restart, and a batch sent while no hub can be reached gets an answer for
// each request.
TEST(Relay, BatchesAreNeverLeftUnanswered) {
  TempDir tmp;
  fs::path dir = tmp / "hub";
  Agent agent({{"OCULET_MCP_DIR", dir.string()}});
  EXPECT_EQ(json::dump(agent.call(1, "ping")), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  pid_t old_hub = hub_pid(dir);
  ASSERT_GT(old_hub, 0);
  auto app = slow_app(dir);
  agent.line(R"([{"jsonrpc":"2.0","id":"call","method":"tools/call","params":{"name":"inspect"}},)"
             R"({"jsonrpc":"2.0","id":"quick","method":"ping"}])");
  EXPECT_EQ(json::dump(agent.answer("quick")), R"({"id":"quick","jsonrpc":"2.0","result":{}})");
  ASSERT_FALSE(app->wait_for("request").is_null());
  ::kill(old_hub, SIGKILL);
  EXPECT_EQ(
      json::dump(agent.answer("call", 30s)),
      R"({"error":{"code":-32603,"message":"the oculet-mcp hub restarted while this ran; retry the call"},"id":"call","jsonrpc":"2.0"})");
  pid_t new_hub = hub_pid(dir);
  EXPECT_GT(new_hub, 0);
  EXPECT_EQ(agent.finish(), 0);
  ::kill(new_hub, SIGTERM);

  // A hub directory that cannot be made: every request of a batch is answered with the reason.
  std::ofstream(tmp / "file") << "x";
  Agent stranded({{"OCULET_MCP_DIR", (tmp / "file/hub").string()}});
  stranded.line(
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])");
  for (int id : {1, 2}) {
    json::Value answer = stranded.answer(id);
    EXPECT_EQ(
        answer["error"]["message"],
        json::Value(fmt::format("can't reach the oculet-mcp hub at {0}/file/hub/hub.sock: can't "
                                "create {0}/file/hub: Not a directory. Check `oculet-mcp status`.",
                                tmp.path().string())))
        << json::dump(answer);
  }
  EXPECT_EQ(stranded.finish(), 0);
}

// When no hub can start, every call gets its answer within the relay's 10 s, with the reason: the
// last line of the hub it started (in hub.log), or the fault of the directory.
TEST(Relay, CallsLearnWhyNoHubCame) {
  TempDir tmp;
  // A socket path longer than an address holds: the hub it starts stops at once.
  fs::path far = tmp / std::string(120, 'x') / "hub";
  Agent lost({{"OCULET_MCP_DIR", far.string()}});
  auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(
      lost.call(1, "ping")["error"]["message"],
      json::Value(fmt::format("can't reach the oculet-mcp hub at {0}: oculet-mcp: can't listen "
                              "on {0}: File name too long. Check `oculet-mcp status`.",
                              (far / "hub.sock").string())));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 9s);
  EXPECT_EQ(lost.finish(), 0);

  // The hub goes while a call runs, and its directory is no longer private.
  fs::path dir = tmp / "hub";
  Agent agent({{"OCULET_MCP_DIR", dir.string()}});
  EXPECT_EQ(json::dump(agent.call(1, "ping")), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  pid_t hub = hub_pid(dir);
  ASSERT_GT(hub, 0);
  auto app = slow_app(dir);
  agent.send(json::Object{
      {"id", "call"}, {"method", "tools/call"}, {"params", json::Object{{"name", "inspect"}}}});
  ASSERT_FALSE(app->wait_for("request").is_null());
  fs::permissions(dir, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
  ::kill(hub, SIGKILL);
  sent = std::chrono::steady_clock::now();
  EXPECT_EQ(
      agent.answer("call")["error"]["message"],
      json::Value(fmt::format("can't reach the oculet-mcp hub at {}: {} has mode 750; it must "
                              "not be group or world accessible (chmod 700 it). Check "
                              "`oculet-mcp status`.",
                              (dir / "hub.sock").string(), dir.string())));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
  EXPECT_EQ(agent.finish(), 0);
}

// What stands at the hub's path must be this user's before the relay or `status` says anything
// to it: the directory passes the hub's own checks, and the process behind the socket runs as
// this user. Nothing is sent to an impostor and no hub.log is written into its directory.
TEST(Relay, TrustsOnlyAHubOfItsOwnUser) {
  struct Case {
    std::string name;
    bool needs_root;
    std::function<std::string(const fs::path& dir)> arrange;  // gives the expected refusal
  } cases[] = {
      {"open directory", false,
       [](const fs::path& dir) {
         fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
         return fmt::format(
             "{} has mode 755; it must not be group or world accessible (chmod 700 it)",
             dir.string());
       }},
      {"directory of another user", true,
       [](const fs::path& dir) {
         EXPECT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
         return fmt::format("{} is owned by uid 65534, not {}; refusing to use it", dir.string(),
                            ::getuid());
       }},
      {"server of another user", true,
       [](const fs::path& dir) {
         return fmt::format("{} is served by uid 65534, not {}; refusing to use it",
                            (dir / "hub.sock").string(), ::getuid());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    TempDir tmp;
    fs::path dir = tmp / "hub";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    Listener impostor(dir / "hub.sock", tmp / "received",
                      c.name == "server of another user" ? 65534 : -1);
    std::string refusal = c.arrange(dir);

    Agent agent({{"OCULET_MCP_DIR", dir.string()}});
    agent.send(json::Object{
        {"id", 1},
        {"method", "tools/call"},
        {"params",
         json::Object{{"name", "fill"}, {"arguments", json::Object{{"text", "S3cret"}}}}}});
    std::string reason = fmt::format("can't reach the oculet-mcp hub at {}: {}",
                                     (dir / "hub.sock").string(), refusal);
    EXPECT_EQ(agent.error_line(), "oculet-mcp: " + reason);
    EXPECT_EQ(agent.answer(1)["error"],
              json::Value(json::Object{{"code", -32603},
                                       {"message", reason + ". Check `oculet-mcp status`."}}));
    EXPECT_EQ(agent.finish(), 0);

    auto status = process::Command(kOculetMcp.string())
                      .arg("status")
                      .env("OCULET_MCP_DIR", dir.string())
                      .env("HOME", tmp.path().string())
                      .output();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->out, "hub: refused: " + refusal + "\nLaunchAgent: not installed\n");

    EXPECT_EQ(file_text(tmp / "received"), "");
    EXPECT_FALSE(fs::exists(dir / "hub.log"));
  }
}

}  // namespace
