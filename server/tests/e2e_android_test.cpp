// Android devices end to end: the real hub with the adb stand-in first on its PATH keeps every
// device mapped to its own android.sock (which serves app links alone), and the launch tool starts
// an app whose stand-in harness connects through that mapping.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/e2e.h"
#include "timing.h"

namespace {

using namespace oculet_test;

class AndroidE2e : public ::testing::Test {
 protected:
  // `limits` are the hub's, as oculet_mcp_with_limits takes them (none: oculet-mcp's own).
  explicit AndroidE2e(const std::vector<std::string>& limits = {}) {
    write("devices.txt", "List of devices attached\nemulator-5554\tdevice\n");
    hub_.emplace(limits,
                 std::vector<std::pair<std::string, std::string>>{
                     {"PATH", kFakeBin.string() + ":/usr/bin:/bin"},
                     {"HOME", (tmp_ / "home").string()},
                     {"FAKE_TOOL_LOG", (tmp_ / "calls").string()},
                     {"FAKE_ADB_STATE", tmp_.path().string()}},
                 limits.empty() ? kOculetMcp : fs::path(OCULET_MCP_WITH_LIMITS));
    EXPECT_TRUE(hub_line().starts_with("oculet-mcp hub 0.1.7 listening on "));
  }
  ~AndroidE2e() override {
    std::istringstream pids(file_text(tmp_ / "started.pids"));
    for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
  }
  // Written aside and renamed into place: the stand-in adb, read by the hub's loop at any moment,
  // must never see a half-written device list.
  void write(std::string_view name, std::string_view text) {
    fs::path aside = tmp_ / (std::string(name) + ".new");
    std::ofstream(aside) << text;
    fs::rename(aside, tmp_ / name);
  }
  fs::path android_socket() const { return hub_->dir() / "android.sock"; }
  std::vector<std::string> calls(std::string_view prefix) {
    std::vector<std::string> out;
    std::istringstream in(file_text(tmp_ / "calls"));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
  }
  // Waits until the loop has listed the devices `rounds` more times: a round that began after a
  // change has then ended.
  void let_rounds_pass(std::size_t rounds = 2) {
    std::size_t seen = calls("adb\tdevices").size();
    Wakes logged;
    logged.folder(tmp_.path());
    ASSERT_TRUE(
        eventually([&] { return calls("adb\tdevices").size() >= seen + rounds; }, 30s, logged));
  }
  // The hub's next line on standard error.
  std::string hub_line(std::chrono::milliseconds limit = 30s) {
    return hub_->errors().next(limit).value_or("<nothing>");
  }

  TempDir tmp_;
  std::optional<Hub> hub_;
};

// The loop's rounds come every 100 ms instead of the product's 3 s.
class AndroidReverseLoop : public AndroidE2e {
 protected:
  AndroidReverseLoop() : AndroidE2e({"reverse=100"}) {}
};

TEST_F(AndroidReverseLoop, MapsEachDeviceOnce) {
  EXPECT_EQ(oculet_mcp::timing::kReversePeriod, std::chrono::seconds(3));
  EXPECT_EQ(hub_line(), "oculet-mcp hub: mapped Android device emulator-5554");
  std::string ours = "localfilesystem:" + android_socket().string();
  EXPECT_EQ(file_text(tmp_ / "reverse-emulator-5554.txt"),
            "UsbFfs localabstract:oculet-mcp " + ours + "\n");

  // A second device mapped to some other socket is mapped again, to this hub.
  write("reverse-R5.txt", "UsbFfs localabstract:oculet-mcp localfilesystem:/elsewhere/hub.sock\n");
  write("devices.txt", "List of devices attached\nemulator-5554\tdevice\nR5\tdevice\n");
  EXPECT_EQ(hub_line(), "oculet-mcp hub: mapped Android device R5");
  EXPECT_EQ(file_text(tmp_ / "reverse-R5.txt"), "UsbFfs localabstract:oculet-mcp " + ours + "\n");

  // Unplugged for a round and plugged back: reported again; the other device is not.
  write("devices.txt", "List of devices attached\nR5\tdevice\n");
  let_rounds_pass();
  write("devices.txt", "List of devices attached\nemulator-5554\tdevice\nR5\tdevice\n");
  EXPECT_EQ(hub_line(), "oculet-mcp hub: mapped Android device emulator-5554");
  let_rounds_pass();
  EXPECT_EQ(hub_line(std::chrono::milliseconds(200)), "<nothing>");
  EXPECT_EQ(calls("adb\t-s\tR5\treverse\tlocalabstract").size(), 1u);
}

TEST_F(AndroidE2e, AndroidSocketServesAppLinksAlone) {
  struct stat st;
  ASSERT_EQ(::stat(android_socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  for (const char* route : {"/v2/info", "/v2/apps", "/v2/apps/x/tree"}) {
    auto curl = oculet::process::Command("curl")
                    .args({"-s", "-o", "/dev/null", "-w", "%{http_code}", "--unix-socket",
                           android_socket().string(), std::string("http://localhost") + route})
                    .output();
    ASSERT_TRUE(curl);
    EXPECT_EQ(curl->out, "404") << route;
  }
  for (const char* route : {"/v2/mcp", "/v2/control"}) {
    auto ws =
        oculet::process::Command(kPython)
            .args({"-c",
                   "import asyncio, sys, websockets\n"
                   "async def main():\n"
                   "    try:\n"
                   "        async with websockets.unix_connect(sys.argv[1], 'ws://localhost' + "
                   "sys.argv[2]):\n"
                   "            print('open')\n"
                   "    except websockets.InvalidStatusCode as e:\n"
                   "        print(e.status_code)\n"
                   "asyncio.run(main())\n",
                   android_socket().string(), route})
            .output();
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->out, "404\n") << route << ws->err;
  }
  FakeApp app(android_socket(), json::Object{{"hello", json::Object{{"appId", "com.example.app"},
                                                                    {"name", "Example"},
                                                                    {"pid", 31},
                                                                    {"platform", "android"}}}});
  EXPECT_EQ(app.hello(), "device:com.example.app-31");
}

TEST_F(AndroidE2e, LaunchStartsTheAppAndWaitsForItsHarness) {
  ASSERT_EQ(hub_line(), "oculet-mcp hub: mapped Android device emulator-5554");
  // An app of the same package connected before the launch does not count.
  FakeApp earlier(android_socket(),
                  json::Object{{"hello", json::Object{{"appId", "com.example.app"},
                                                      {"name", "Example"},
                                                      {"pid", 7},
                                                      {"platform", "android"}}}});
  ASSERT_EQ(earlier.hello(), "device:com.example.app-7");
  Peer agent({"/usr/bin/env", "OCULET_MCP_DIR=" + hub_->dir().string(), kOculetMcp.string()});
  std::int64_t id = 0;
  auto ask = [&](std::string method, json::Value params) {
    json::Value sent = ++id;
    agent.send(
        json::Object{{"jsonrpc", "2.0"}, {"id", sent}, {"method", method}, {"params", params}});
    return agent.wait_until([&](const json::Value& m) { return m["id"] == sent; }, 90s);
  };
  ASSERT_FALSE(ask("initialize", json::Object{{"protocolVersion", "2025-03-26"}}).is_null());
  std::size_t before = calls("").size();
  json::Value launched =
      ask("tools/call", json::Object{{"name", "launch"},
                                     {"arguments", json::Object{{"package", "com.example.app"}}}});
  std::string text(launched["result"]["content"].at(0)["text"].string_or(""));
  std::string started = file_text(tmp_ / "started.pids");
  ASSERT_FALSE(started.empty()) << text;
  std::string pid = started.substr(0, started.find('\n'));
  EXPECT_EQ(text,
            fmt::format(
                "launched com.example.app on Android device emulator-5554\nnow active: "
                "device:com.example.app-{} (com.example.app, android) via connected from a device. "
                "Next: "
                "inspect to see its UI.",
                pid));
  // What the launch ran besides the loop's rounds (the device was mapped already).
  std::vector<std::string> all = calls(""), ran;
  for (std::size_t i = before; i < all.size(); ++i) {
    if (all[i] != "adb\tdevices" && !all[i].ends_with("reverse\t--list")) ran.push_back(all[i]);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{
                     "adb\t-s\temulator-5554\tshell\tam\tforce-stop\tcom.example.app",
                     "adb\t-s\temulator-5554\tshell\tmonkey\t-p\tcom.example.app\t-c\t"
                     "android.intent.category.LAUNCHER\t1"}));

  // A harness that never says it is the package's: the launch gives up at its limit.
  write("app-com.example.quiet.json", R"({"hello":{"appId":"com.example.elsewhere"}})");
  json::Value quiet =
      ask("tools/call", json::Object{{"name", "launch"},
                                     {"arguments", json::Object{{"package", "com.example.quiet"},
                                                                {"timeout_ms", 1500}}}});
  EXPECT_EQ(quiet["result"]["isError"], json::Value(true));
  EXPECT_EQ(quiet["result"]["content"].at(0)["text"],
            json::Value("com.example.quiet started on emulator-5554 but its harness didn't connect "
                        "within 1500 ms. Make sure it's a debug build with oculet as a "
                        "debugImplementation dependency."));
}

}  // namespace
