// Launching and attaching end to end: an agent on oculet-mcp's standard streams, the real hub with
// the stand-ins of tests/fakes/bin first on its PATH, the fixture app and the real harness.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <set>

#include "common/text.h"
#include "support/e2e.h"
#include "timing.h"

namespace {

using namespace oculet_test;

const fs::path kFixture = OCULET_FIXTURE;
const fs::path kLibrary = OCULET_INJECT_LIBRARY;
// The sanitizer runtime of a test build must come first among preloaded libraries; the apps the
// hub starts get the harness alone, so they are told not to insist.
constexpr const char* kSanitizerOptions = "verify_asan_link_order=0:detect_leaks=0";

std::string plist(const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::string& extra = "") {
  std::string body;
  for (const auto& [key, value] : entries) {
    body += "<key>" + key + "</key><string>" + value + "</string>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
         extra + "</dict></plist>\n";
}

void write_script(const fs::path& path, const std::string& text) {
  write_file(path, "#!/bin/sh\n" + text);
  fs::permissions(path, fs::perms::owner_all);
}

// X.app/Contents/{MacOS/<executable>, Info.plist}, the executable a copy of `program`.
fs::path mac_bundle(const fs::path& dir, std::string name, std::string id,
                    const fs::path& program = kFixture) {
  fs::path app = dir / (name + ".app");
  fs::create_directories(app / "Contents/MacOS");
  fs::copy_file(program, app / "Contents/MacOS" / program.filename());
  write_file(app / "Contents/Info.plist",
             plist({{"CFBundleIdentifier", id},
                    {"CFBundleExecutable", program.filename().string()},
                    {"CFBundleName", name}}));
  return app;
}

// A flat Simulator bundle: Y.app/{<executable>, Info.plist}.
fs::path sim_bundle(const fs::path& dir, const std::string& name, std::string id,
                    const std::string& platform = "iPhoneSimulator",
                    const fs::path& program = kFixture) {
  fs::path app = dir / (name + ".app");
  fs::create_directories(app);
  fs::copy_file(program, app / program.filename());
  write_file(app / "Info.plist", plist({{"CFBundleIdentifier", id},
                                        {"CFBundleExecutable", program.filename().string()}},
                                       "<key>CFBundleSupportedPlatforms</key><array><string>" +
                                           platform + "</string></array>"));
  return app;
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) out.push_back(part);
  return out;
}

class LaunchE2e : public ::testing::Test {
 protected:
  ~LaunchE2e() override {
    // Apps the launches started run in sessions of their own; they go by their ids.
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
  }

  // Starts the hub (with `extra` in its environment) and an agent session on it.
  // `limits` are the hub's, as oculet_mcp_with_limits takes them (which then runs instead of
  // `program`).
  void start(std::vector<std::pair<std::string, std::string>> extra = {},
             const fs::path& program = kOculetMcp, const std::vector<std::string>& limits = {}) {
    fs::create_directories(home());
    fs::create_directories(canned());
    std::vector<std::pair<std::string, std::string>> env = {
        {"PATH", kFakeBin.string() + ":" + std::getenv("PATH")},
        {"HOME", home().string()},
        {"FAKE_TOOL_LOG", calls().string()},
        {"FAKE_TOOL_CANNED", canned().string()},
        {"FAKE_SIMCTL_DEVICES", (tmp_ / "devices.json").string()},
        {"FAKE_SIMCTL_STATE", tmp_.path().string()},
        {"FAKE_PS_PATHS", (tmp_ / "ps.json").string()},
        {"ASAN_OPTIONS", kSanitizerOptions},
    };
    write_file(tmp_ / "ps.json", "{}");
    for (auto& e : extra) env.push_back(std::move(e));
    hub_.emplace(limits, env, limits.empty() ? program : fs::path(OCULET_MCP_WITH_LIMITS));
    agent_.emplace(std::vector<std::string>{
        "/usr/bin/env", "OCULET_MCP_DIR=" + hub_->dir().string(), kOculetMcp.string()});
    ASSERT_FALSE(ask("initialize", json::Object{{"protocolVersion", "2025-03-26"}}).is_null());
  }

  json::Value ask(std::string method, json::Value params) {
    json::Value id = ++next_id_;
    agent_->send(
        json::Object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    return agent_->wait_until([&](const json::Value& m) { return m["id"] == id; }, 90s);
  }
  // The tool's text, "error: " in front when it failed.
  std::string tool(std::string name, json::Value arguments) {
    json::Value r = ask("tools/call", json::Object{{"name", name}, {"arguments", arguments}});
    std::string text(r["result"]["content"].at(0)["text"].string_or("<no answer>"));
    remember_pids(text);
    return r["result"]["isError"] == json::Value(true) ? "error: " + text : text;
  }
  // Remembers the pid of every target id in a text ("name-<pid> (").
  void remember_pids(const std::string& text) {
    static const std::regex id(R"(-(\d+) \()");
    for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) {
      started_.insert(std::stoi((*it)[1]));
    }
  }
  // The stand-ins' calls, one per line, tab-separated.
  std::vector<std::vector<std::string>> logged(std::string_view tool) {
    std::vector<std::vector<std::string>> out;
    for (const auto& line : split(file_text(calls()), '\n')) {
      auto fields = split(line, '\t');
      if (!fields.empty() && fields[0] == tool) out.push_back(fields);
    }
    return out;
  }
  void can(const std::string& name, const std::string& text) { write_file(canned() / name, text); }

  fs::path home() const { return tmp_ / "home"; }
  fs::path canned() const { return tmp_ / "canned"; }
  fs::path calls() const { return tmp_ / "calls.log"; }
  std::string socket() const { return hub_->socket().string(); }

  TempDir tmp_;
  std::optional<Hub> hub_;
  std::optional<Peer> agent_;
  std::int64_t next_id_ = 0;
  std::set<pid_t> started_;
};

std::string environ_of(pid_t pid) {
  std::string text = file_text(fmt::format("/proc/{}/environ", pid));
  std::replace(text.begin(), text.end(), '\0', '\n');
  return text;
}

TEST_F(LaunchE2e, TheFixtureWithInjectSaysHelloFromItsOwnPidAndListsItsWindow) {
  start();
  std::string said = tool("launch", json::Object{{"path", kFixture.string()},
                                                 {"inject", true},
                                                 {"args", json::Array{"--window", "Launched"}}});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(said, m, std::regex(R"(\(pid (\d+)\))"))) << said;
  pid_t pid = std::stoi(m[1]);
  EXPECT_EQ(said, fmt::format("launched {} (pid {})\nnow active: oculet-fixture-{} "
                              "(oculet-fixture, macos) via connected. Next: inspect to see its UI.",
                              kFixture.string(), pid, pid));
  // The hub's own child, in a session of its own.
  EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/exe", pid)), fs::canonical(kFixture));
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_NE(environ_of(pid).find("LD_PRELOAD=" + fs::canonical(kLibrary).string() + "\n"),
            std::string::npos);
  std::string tree = tool("inspect", json::Object{});
  EXPECT_NE(tree.find("Launched"), std::string::npos) << tree;
}

TEST_F(LaunchE2e, AnAppBundleStartsThroughOpenWithItsEnvironment) {
  start();
  fs::path app = mac_bundle(tmp_.path(), "Fixture X", "com.example.fixture");
  std::string said =
      tool("launch", json::Object{{"path", app.string()},
                                  {"inject", true},
                                  {"env", json::Object{{"DEBUG", 1}, {"FAST", true}}},
                                  {"args", json::Array{"--window", "From open"}}});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(said, m, std::regex(R"(com\.example\.fixture-(\d+))"))) << said;
  pid_t pid = std::stoi(m[1]);
  EXPECT_EQ(said, fmt::format("launched {} \nnow active: com.example.fixture-{} (Fixture X, "
                              "macos) via connected. Next: inspect to see its UI.",
                              app.string(), pid));
  // Values arrive as strings; the app sees nothing of the hub's environment but the pairs.
  std::string environ = "\n" + environ_of(pid);
  EXPECT_NE(environ.find("\nDEBUG=1\n"), std::string::npos) << environ;
  EXPECT_NE(environ.find("\nFAST=true\n"), std::string::npos) << environ;
  EXPECT_EQ(environ.find("FAKE_TOOL_LOG"), std::string::npos) << environ;

  auto opens = logged("open");
  ASSERT_EQ(opens.size(), 1u);
  const auto& argv = opens[0];
  ASSERT_GE(argv.size(), 7u);
  std::string log = argv[4];
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(.*/oculet-mcp-launch-\d+-\d+\.log)"))) << log;
  std::vector<std::string> expected = {"open",
                                       "-n",
                                       "-g",
                                       "--stderr",
                                       log,
                                       "--stdout",
                                       log,
                                       "--env",
                                       "DEBUG=1",
                                       "--env",
                                       "FAST=true",
                                       "--env",
                                       "OCULET_MCP_DIR=" + hub_->dir().string(),
                                       "--env",
                                       "LD_PRELOAD=" + fs::canonical(kLibrary).string(),
                                       app.string(),
                                       "--args",
                                       "--window",
                                       "From open"};
  EXPECT_EQ(argv, expected);
  // The log lived in a private folder for the call alone.
  EXPECT_FALSE(fs::exists(log));
  auto folder = fs::status(fs::path(log).parent_path());
  EXPECT_EQ(folder.permissions() & fs::perms::all, fs::perms::owner_all);

  // A directory the agent names wins over the hub's own.
  ::kill(pid, SIGKILL);
  said =
      tool("launch", json::Object{{"path", app.string()},
                                  {"inject", true},
                                  {"env", json::Object{{"OCULET_MCP_DIR", hub_->dir().string()}}}});
  EXPECT_TRUE(said.starts_with("launched ")) << said;
  opens = logged("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(std::ranges::count_if(
                opens[1], [](const std::string& a) { return a.starts_with("OCULET_MCP_DIR="); }),
            1);
}

TEST_F(LaunchE2e, AnAppThatNeverSaysHelloFailsWithItsLastLines) {
  start();
  fs::path script = tmp_ / "chatty";
  write_script(script,
               "i=1; while [ $i -le 30 ]; do echo \"line $i\"; i=$((i+1)); done; sleep 5\n");
  fs::path app = mac_bundle(tmp_.path(), "Chatty", "com.example.chatty", script);
  std::string said = tool("launch", json::Object{{"path", app.string()}, {"timeout_ms", 1500}});
  std::string last;
  for (int i = 11; i <= 30; ++i) last += fmt::format("\nline {}", i);
  EXPECT_EQ(said,
            "error: the app started but its harness didn't connect to the hub within 1500 ms. Make "
            "sure it is a Debug build that calls Oculet.start() early, or raise timeout_ms.\napp "
            "output:" +
                last);
  auto opens = logged("open");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_FALSE(fs::exists(opens[0][4]));

  can("open.-n.stderr", "LSOpenURLsWithRole() failed with error -10810 for the file.\n");
  can("open.-n.status", "1");
  EXPECT_EQ(tool("launch", json::Object{{"path", app.string()}}),
            "error: open failed (exit status: 1): LSOpenURLsWithRole() failed with error -10810 "
            "for the file.");
  opens = logged("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_FALSE(fs::exists(opens[1][4]));

  // An open that hangs is killed at the launch's deadline.
  fs::remove(canned() / "open.-n.status");
  can("open.-n.sleep", "30");
  auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(tool("launch", json::Object{{"path", app.string()}, {"timeout_ms", 1000}}),
            "error: open didn't finish within 1 s");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 20s);
  opens = logged("open");
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_FALSE(fs::exists(opens[2][4]));
}

TEST_F(LaunchE2e, ArgumentChecksAndExecutablesThatEndEarly) {
  start();
  struct Case {
    std::string name;
    json::Value arguments;
    std::string expected;
  };
  std::string home = this->home().string();
  const Case cases[] = {
      {"path_number", json::Object{{"path", 42}}, "launch needs a path"},
      {"path_missing", json::Object{}, "launch needs a path"},
      {"home_expanded", json::Object{{"path", "~/Missing.app"}},
       home + "/Missing.app does not exist"},
      {"args_mixed", json::Object{{"path", "/bin/true"}, {"args", json::Array{"a", 1}}},
       "args must be an array of strings"},
      {"args_string", json::Object{{"path", "/bin/true"}, {"args", "a"}},
       "args must be an array of strings"},
      {"env_null_member",
       json::Object{{"path", "/bin/true"}, {"env", json::Object{{"X", nullptr}}}},
       "env.X must be a string"},
      {"env_array", json::Object{{"path", "/bin/true"}, {"env", json::Array{"X=1"}}},
       "env must be an object of strings"},
      {"simulator_blank", json::Object{{"path", "/bin/true"}, {"simulator", "  "}},
       "simulator must be true or a device name or UDID"},
      {"simulator_number", json::Object{{"path", "/bin/true"}, {"simulator", 7}},
       "simulator must be true or a device name or UDID"},
      {"exits_zero", json::Object{{"path", "/bin/true"}},
       "/bin/true exited (status 0) before its harness answered; does it call Oculet.start()?"},
      {"negative_timeout", json::Object{{"path", "/bin/true"}, {"timeout_ms", -5}},
       "/bin/true exited (status 0) before its harness answered; does it call Oculet.start()?"},
      {"fractional_timeout", json::Object{{"path", "/bin/true"}, {"timeout_ms", 2.5}},
       "/bin/true exited (status 0) before its harness answered; does it call Oculet.start()?"},
      {"exits_one", json::Object{{"path", "/bin/false"}},
       "/bin/false exited with exit status: 1 before its harness answered"},
      {"not_executable", json::Object{{"path", calls().string()}},
       "could not start " + calls().string() + ": Permission denied"},
      // The adb stand-in on PATH lists no devices.
      {"android", json::Object{{"path", "x.apk"}},
       "no Android device or emulator. Start an emulator, or connect a phone with USB debugging "
       "on."},
      // A Quarl start never looks at simulator; /bin/true writes no tree.
      {"quarl", json::Object{{"path", "/bin/true"}, {"quarl", true}, {"simulator", 7}},
       "Quarl wrote no tree: No such file or directory"},
  };
  write_file(calls(), "");
  for (const Case& c : cases) {
    EXPECT_EQ(tool("launch", c.arguments), "error: " + c.expected) << c.name;
  }
  // Nothing changed: no target became active.
  EXPECT_EQ(tool("apps", json::Object{}).find("* "), std::string::npos);
}

TEST_F(LaunchE2e, AnAppThatEndsRightAfterItsHelloSaysHowItEnded) {
  start();
  // It answers the first question about its windows, then ends: launch says so, at once.
  json::Value model = json::Object{
      {"ownPid", true},
      {"hello",
       json::Object{{"appId", "com.example.brief"}, {"name", "Brief"}, {"platform", "macos"}}},
      {"windows", json::Array{}},
      {"exitAfter", json::Object{{"method", "windows"}, {"status", 3}}}};
  write_file(tmp_ / "model.json", json::dump(model));
  EXPECT_EQ(tool("launch", json::Object{{"path", kPython},
                                        {"args", json::Array{kFakeApp.string(), socket(),
                                                             (tmp_ / "model.json").string()}}}),
            "error: /usr/bin/python3 exited with exit status: 3 after its harness connected, "
            "before it showed a window");
  // The app is gone: it did not become the active target.
  EXPECT_EQ(tool("apps", json::Object{}).find("* "), std::string::npos);
}

// The launch waits for a window as long as the hub says (the product's 10 s, here 300 ms).
TEST_F(LaunchE2e, AnAppWithoutWindowsSaysSo) {
  EXPECT_EQ(oculet_mcp::timing::kLaunchWindowWait, 10s);
  start({}, kOculetMcp, {"window=300"});
  json::Value model = json::Object{
      {"ownPid", true},
      {"hello",
       json::Object{{"appId", "com.example.bare"}, {"name", "Bare"}, {"platform", "macos"}}},
      {"windows", json::Array{}}};
  write_file(tmp_ / "model.json", json::dump(model));
  std::string said =
      tool("launch", json::Object{{"path", kPython},
                                  {"args", json::Array{kFakeApp.string(), socket(),
                                                       (tmp_ / "model.json").string()}}});
  EXPECT_TRUE(std::regex_match(
      said,
      std::regex(R"(launched /usr/bin/python3 \(pid \d+\)\nnow active: com\.example\.bare-\d+ )"
                 R"(\(Bare, macos\) via connected\. It has no window on screen yet\. Next: )"
                 R"(inspect to see its UI\.)")))
      << said;
}

// Simulator devices as simctl lists them.
json::Value device(std::string udid, std::string name, std::string state) {
  return json::Object{{"udid", udid}, {"name", name}, {"state", state}};
}

TEST_F(LaunchE2e, ASimulatorAppGetsItsEnvironmentAndTheHarness) {
  fs::path inject = tmp_ / "inject";
  fs::create_directories(inject / "iphonesimulator");
  fs::create_symlink(kLibrary, inject / "iphonesimulator/libOculetInject.so");
  start({{"OCULET_MCP_INJECT_DIR", inject.string()}});
  write_file(
      tmp_ / "devices.json",
      json::dump(json::Object{
          {"devices", json::Object{{"com.apple.CoreSimulator.SimRuntime.iOS-18-2",
                                    json::Array{device("AAAA-1", "iPhone 16", "Shutdown")}}}}}));
  fs::path app = sim_bundle(tmp_.path(), "Phone", "com.example.phone");
  std::string said = tool("launch", json::Object{{"path", app.string()},
                                                 {"simulator", "iPhone 16"},
                                                 {"inject", true},
                                                 {"env", json::Object{{"LOG", 1}}},
                                                 {"args", json::Array{"--exit-after", "60"}}});
  EXPECT_TRUE(std::regex_match(
      said, std::regex(R"(launched .*/Phone\.app on iPhone 16 \(AAAA-1\)\nnow active: )"
                       R"(oculet-fixture-\d+ \(oculet-fixture, macos\) via connected\. Next: )"
                       R"(inspect to see its UI\.)")))
      << said;
  std::vector<std::string> verbs;
  for (const auto& call : logged("xcrun")) verbs.push_back(call.at(2));
  EXPECT_EQ(verbs, (std::vector<std::string>{"list", "boot", "bootstatus", "install", "launch"}));
  auto envs = logged("env");
  ASSERT_EQ(envs.size(), 1u);
  EXPECT_EQ(envs[0],
            (std::vector<std::string>{
                "env", "LD_PRELOAD=" + (inject / "iphonesimulator/libOculetInject.so").string(),
                "LOG=1", "OCULET_MCP_DIR=" + hub_->dir().string()}));
}

TEST_F(LaunchE2e, ASimulatorAppWithoutAPidIsKnownByItsAppId) {
  fs::path inject = tmp_ / "inject";
  fs::create_directories(inject / "iphonesimulator");
  fs::create_symlink(kLibrary, inject / "iphonesimulator/libOculetInject.so");
  start({{"OCULET_MCP_INJECT_DIR", inject.string()}, {"FAKE_SIMCTL_NO_PID", "1"}});
  write_file(
      tmp_ / "devices.json",
      json::dump(json::Object{
          {"devices", json::Object{{"com.apple.CoreSimulator.SimRuntime.iOS-18-2",
                                    json::Array{device("AAAA-1", "iPhone 16", "Booted")}}}}}));
  // The fixture in a flat bundle has no information entries: its app id is its name.
  fs::path app = sim_bundle(tmp_.path(), "Named", "oculet-fixture");
  std::string said = tool("launch", json::Object{{"path", app.string()},
                                                 {"simulator", true},
                                                 {"inject", true},
                                                 {"args", json::Array{"--exit-after", "60"}}});
  EXPECT_TRUE(std::regex_match(
      said, std::regex(R"(launched .*/Named\.app on iPhone 16 \(AAAA-1\)\nnow active: )"
                       R"(oculet-fixture-\d+ .*)")))
      << said;
}

TEST_F(LaunchE2e, ASimulatorAppThatDiesAtOnceEndsTheWaitEarly) {
  start();
  write_file(
      tmp_ / "devices.json",
      json::dump(json::Object{
          {"devices", json::Object{{"com.apple.CoreSimulator.SimRuntime.iOS-18-2",
                                    json::Array{device("AAAA-1", "iPhone 16", "Booted")}}}}}));
  fs::path quitter = tmp_ / "quitter";
  write_script(quitter, "exit 0\n");
  fs::path app =
      sim_bundle(tmp_.path(), "Quitter", "com.example.quitter", "iPhoneSimulator", quitter);
  auto begun = std::chrono::steady_clock::now();
  std::string said = tool("launch", json::Object{{"path", app.string()}, {"simulator", true}});
  EXPECT_TRUE(std::regex_match(
      said, std::regex(R"(error: com\.example\.quitter \(pid \d+\) exited on iPhone 16 before its )"
                       R"(harness answered)")))
      << said;
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);
}

// A copy of the fixture named `name`, started by the test without the harness, reading commands
// on its standard input as a debugger's stand-in reaches it.
class Unharnessed {
 public:
  Unharnessed(const fs::path& dir, const std::string& name, const fs::path& hub_dir) {
    fs::create_directories(dir);
    path_ = dir / name;
    if (!fs::exists(path_)) fs::copy_file(kFixture, path_);
    oculet::process::Command c(path_.string());
    c.args({"--commands", "--exit-after", "120"})
        .env("OCULET_MCP_DIR", hub_dir.string())
        .env("ASAN_OPTIONS", kSanitizerOptions)
        .env_remove("LD_PRELOAD")
        .stdin_(oculet::process::Stdio::piped())
        .stdout_(oculet::process::Stdio::null())
        .stderr_(oculet::process::Stdio::null());
    child_.emplace(std::move(*c.spawn()));
  }
  ~Unharnessed() {
    child_->kill(SIGKILL);
    (void)child_->wait();
  }
  pid_t pid() const { return child_->pid(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::optional<oculet::process::Child> child_;
};

TEST_F(LaunchE2e, AttachByNameLoadsTheHarnessOnce) {
  start();
  // A name that is no option and no pattern: "-" leads, "." is no wildcard.
  std::string name = fmt::format("-o.{}", ::getpid());
  Unharnessed app(tmp_ / "apps", name, hub_->dir());
  Unharnessed decoy(tmp_ / "apps", fmt::format("-oa{}", ::getpid()), hub_->dir());
  ASSERT_TRUE(eventually([&] { return fs::exists(fmt::format("/proc/{}/exe", app.pid())); }));
  std::string said = tool("attach", json::Object{{"app", name}});
  std::string target = fmt::format("{}-{}", name, app.pid());
  EXPECT_EQ(said, fmt::format("loaded the harness into pid {} (macOS app) with lldb and detached; "
                              "the app keeps running.\nnow active: {} ({}, macos) via connected. "
                              "Next: inspect.",
                              app.pid(), target, name));
  auto lldb = logged("xcrun");
  ASSERT_EQ(lldb.size(), 1u);
  EXPECT_EQ(
      lldb[0],
      (std::vector<std::string>{
          "xcrun", "lldb", "--batch", "--no-lldbinit", "-o",
          fmt::format("process attach --pid {}", app.pid()), "-o",
          fmt::format("expr -l c -- (void *)dlopen(\"{}\", 258)", fs::canonical(kLibrary).string()),
          "-o", "expr -l c -- (char *)dlerror()", "-o", "process detach"}));
  EXPECT_NE(tool("inspect", json::Object{}).find("Fixture"), std::string::npos);

  EXPECT_EQ(tool("attach", json::Object{{"pid", app.pid()}}),
            fmt::format("pid {} already runs the harness; now active: {} ({}, macos) via connected",
                        app.pid(), target, name));
  EXPECT_EQ(logged("xcrun").size(), 1u);
}

TEST_F(LaunchE2e, AHarnessPathWithQuotesAndBackslashesStillLoads) {
  fs::path dir = tmp_ / "we\"ird\\dir";
  fs::create_directories(dir / "macos");
  fs::create_symlink(kLibrary, dir / "macos/libOculetInject.so");
  start({{"OCULET_MCP_INJECT_DIR", dir.string()}});
  Unharnessed app(tmp_ / "apps", fmt::format("qu{}", ::getpid()), hub_->dir());
  std::string said = tool("attach", json::Object{{"pid", app.pid()}});
  EXPECT_TRUE(
      said.starts_with(fmt::format("loaded the harness into pid {} (macOS app)", app.pid())))
      << said;
  auto calls = logged("xcrun");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(
      calls[0].at(7),
      fmt::format("expr -l c -- (void *)dlopen(\"{}/we\\\"ird\\\\dir/macos/libOculetInject.so\", "
                  "258)",
                  tmp_.path().string()));
}

TEST_F(LaunchE2e, AttachArgumentsAndProcessChoice) {
  start();
  std::string twin = fmt::format("tw{}", ::getpid());
  Unharnessed first(tmp_ / "a", twin, hub_->dir());
  Unharnessed second(tmp_ / "b", twin, hub_->dir());
  auto [low, high] = std::minmax({first.pid(), second.pid()});
  auto path_of = [&](pid_t pid) { return pid == first.pid() ? first.path() : second.path(); };
  pid_t dead = 0;
  {
    auto child = oculet::process::Command("/bin/true").spawn();
    dead = child->pid();
    (void)child->wait();
  }
  struct Case {
    std::string name;
    json::Value arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"pid_too_big", json::Object{{"pid", std::uint64_t{4294967296}}}, "pid is out of range"},
      {"pid_negative", json::Object{{"pid", -1}}, "attach needs pid or app (a process name)"},
      {"pid_text", json::Object{{"pid", "12"}}, "attach needs pid or app (a process name)"},
      {"app_blank", json::Object{{"app", "  "}}, "attach needs pid or app (a process name)"},
      {"pid_dead", json::Object{{"pid", dead}}, fmt::format("no process with pid {}", dead)},
      {"pid_zero", json::Object{{"pid", 0}}, "no process with pid 0"},
      {"pid_beyond_int", json::Object{{"pid", std::uint64_t{3000000000}}},
       "no process with pid 3000000000"},
      {"nothing_named", json::Object{{"app", "-v.x\"y"}},
       "no running process named \"-v.x\\\"y\"; pass its pid instead"},
      {"twins", json::Object{{"app", twin}},
       fmt::format("several processes match \"{}\"; pass pid:\n  {} {}\n  {} {}", twin, low,
                   path_of(low).string(), high, path_of(high).string())},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool("attach", c.arguments), "error: " + c.expected) << c.name;
  }
  EXPECT_TRUE(logged("xcrun").empty());
}

TEST_F(LaunchE2e, TheDebuggersTranscriptGivesTheAdvice) {
  fs::path inject = tmp_ / "inject";
  for (std::string folder : {"macos", "iphonesimulator"}) {
    fs::create_directories(inject / folder);
    write_file(inject / folder / "libOculetInject.so", "");
  }
  start({{"OCULET_MCP_INJECT_DIR", inject.string()}});
  Unharnessed app(tmp_ / "apps", fmt::format("tr{}", ::getpid()), hub_->dir());
  pid_t pid = app.pid();
  struct Case {
    std::string name;
    std::string transcript;
    std::string expected;
  };
  const Case cases[] = {
      {"null_with_dlerror",
       "(void *) $0 = 0x0000000000000000\n(char *) $1 = 0x00006000012a4000 \"dlopen(/x.so, 2): "
       "image not found\"\n",
       fmt::format(
           "couldn't load the harness into pid {}: error: dlopen(/x.so, 2): image not found", pid)},
      {"null_without_dlerror", "(void *) $0 = 0x0\n",
       fmt::format("couldn't load the harness into pid {}: error: dlopen returned NULL", pid)},
      {"attach_refused",
       "(lldb) process attach --pid 1\nerror: attach failed: Not allowed to attach to process.  "
       "Look in the console messages.\n",
       fmt::format("macOS wouldn't let lldb attach to pid {} (error: attach failed: Not allowed to "
                   "attach to process.  Look in the console messages.). Attaching needs a "
                   "debuggable process: a Debug build with the get-task-allow entitlement (Xcode's "
                   "default for Debug), not a system, App Store or notarized release app, and "
                   "developer tools enabled (`DevToolsSecurity -enable`). For apps you build, "
                   "embedding Oculet or launch {{inject: true}} avoids lldb.",
                   pid)},
      {"library_validation",
       "(void *) $0 = 0x0000000000000000\n(char *) $1 = 0x1 \"dlopen(x, 2): code signature in "
       "<x> not valid for use in process using Library Validation\"\n",
       fmt::format("pid {} refused the harness library (error: dlopen(x, 2): code signature in <x> "
                   "not valid for use in process using Library Validation): its Hardened Runtime "
                   "library validation only loads libraries signed by the same team. Turn "
                   "Hardened Runtime off for Debug (ENABLE_HARDENED_RUNTIME = NO), or embed "
                   "Oculet instead.",
                   pid)},
      {"no_handle_line", "(lldb) process attach\nsomething else happened  \r\n",
       fmt::format("couldn't load the harness into pid {}: something else happened", pid)},
  };
  for (const Case& c : cases) {
    can("lldb.transcript.stdout", c.transcript);
    EXPECT_EQ(tool("attach", json::Object{{"pid", pid}}), "error: " + c.expected) << c.name;
  }
  // Only a process inside a Simulator device gets the debugger's platform chosen.
  auto platform_selects = [&] {
    int n = 0;
    for (const auto& call : logged("xcrun")) {
      n += std::ranges::count(call, std::string("platform select ios-simulator"));
    }
    return n;
  };
  EXPECT_EQ(platform_selects(), 0);
  write_file(tmp_ / "ps.json",
             json::dump(json::Object{
                 {std::to_string(pid),
                  "/Users/me/Library/Developer/CoreSimulator/Devices/AAAA-1/data/Containers/Bundle/"
                  "Application/B/Phone.app/Phone"}}));
  (void)tool("attach", json::Object{{"pid", pid}});
  EXPECT_EQ(platform_selects(), 1);
  auto calls = logged("xcrun");
  EXPECT_NE(
      std::ranges::find(calls.back(),
                        fmt::format("expr -l c -- (void *)dlopen(\"{}\", 258)",
                                    (inject / "iphonesimulator/libOculetInject.so").string())),
      calls.back().end());
}

TEST_F(LaunchE2e, TheHarnessIsFoundInOrderOrUnpackedOnce) {
  // The hub runs from a bundle of its own: MacOS/oculet-mcp beside Resources/ and share/.
  fs::path bundle = tmp_ / "Oculet";
  fs::create_directories(bundle / "MacOS");
  fs::copy_file(kOculetMcp, bundle / "MacOS/oculet-mcp");
  fs::path dir = tmp_ / "inject-dir";
  const fs::path candidates[] = {dir / "macos/libOculetInject.so",
                                 bundle / "share/oculet-mcp/macos/libOculetInject.so",
                                 bundle / "MacOS/macos/libOculetInject.so"};
  for (const fs::path& c : candidates) write_file(c, "");
  start({{"OCULET_MCP_INJECT_DIR", dir.string()}}, bundle / "MacOS/oculet-mcp");
  Unharnessed app(tmp_ / "apps", fmt::format("hf{}", ::getpid()), hub_->dir());
  can("lldb.transcript.stdout", "(void *) $0 = 0x0\n");
  // The library the debugger was asked to load.
  auto loaded = [&]() -> std::string {
    (void)tool("attach", json::Object{{"pid", app.pid()}});
    auto calls = logged("xcrun");
    for (const std::string& a : calls.back()) {
      std::smatch m;
      if (std::regex_match(a, m,
                           std::regex(R"re(expr -l c -- \(void \*\)dlopen\("(.*)", 258\))re")))
        return m[1];
    }
    return "";
  };
  for (const fs::path& c : candidates) {
    EXPECT_EQ(loaded(), c.string());
    fs::remove(c);
  }
  // Then the build's own harness.
  EXPECT_EQ(loaded(), fs::canonical(kLibrary).string());

  // A Simulator process: the archive is unpacked into the cache once. The build tree holds a
  // Simulator harness of its own, which comes before the archive; a hub told of a checkout
  // without one has only the archive left.
  agent_.reset();
  hub_.reset();
  start({{"OCULET_MCP_HARNESS", (tmp_ / "checkout").string()}}, bundle / "MacOS/oculet-mcp");
  write_file(tmp_ / "ps.json",
             json::dump(json::Object{
                 {std::to_string(app.pid()),
                  "/Users/me/Library/Developer/CoreSimulator/Devices/AAAA-1/data/Containers/Bundle/"
                  "Application/B/Phone.app/Phone"}}));
  write_file(tmp_ / "staging/iphonesimulator/libOculetInject.so", "");
  fs::create_directories(bundle / "Resources");
  fs::path archive = bundle / "Resources/simulator-inject.tar.gz";
  ASSERT_EQ(oculet::process::Command("tar")
                .args({"-czf", archive.string(), "-C", (tmp_ / "staging").string(), "."})
                .status()
                ->code(),
            0);
  fs::path cache = home() / "Library/Caches/oculet-mcp";
  fs::create_directories(cache / "inject-1-1");
  fs::create_directories(cache / ".inject-999");
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  fs::path unpacked = cache / fmt::format("inject-{}-{}", fs::file_size(archive),
                                          static_cast<long long>(st.st_mtime));
  EXPECT_EQ(loaded(), (unpacked / "iphonesimulator/libOculetInject.so").string());
  EXPECT_EQ(logged("xattr").size(), 1u);
  EXPECT_FALSE(fs::exists(cache / "inject-1-1"));
  EXPECT_TRUE(fs::exists(cache / ".inject-999"));
  EXPECT_FALSE(fs::exists(cache / fmt::format(".inject-{}", hub_->child().pid())));
  // Reused without unpacking again.
  EXPECT_EQ(loaded(), (unpacked / "iphonesimulator/libOculetInject.so").string());
  EXPECT_EQ(logged("xattr").size(), 1u);

  fs::remove(archive);
  fs::remove_all(cache);
  EXPECT_EQ(tool("attach", json::Object{{"pid", app.pid()}}),
            "error: libOculetInject.so for iphonesimulator isn't built. Run scripts/run (it builds "
            "the harness into build/release/inject) in the oculet-mcp repo, or set "
            "OCULET_MCP_INJECT_DIR to a directory holding iphonesimulator/libOculetInject.so");
}

}  // namespace
