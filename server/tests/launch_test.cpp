// The launch and injection helpers one by one: platform families, the Simulator device choice
// against the simctl stand-in, simctl's pid, paths, the child environment and the debugger texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "apple.h"
#include "common/json.h"
#include "inject.h"
#include "launch.h"
#include "support/e2e.h"

namespace {

using oculet_mcp::apple::Family;
namespace launch = oculet_mcp::launch;
namespace inject = oculet_mcp::inject;
namespace targets = oculet_mcp::targets;
using namespace oculet_test;

TEST(AppleFamily, PlatformNamesAndRuntimes) {
  const std::pair<const char*, std::optional<Family>> names[] = {
      {"macosx", Family::macos},
      {"MacOS", Family::macos},
      {"iPhoneSimulator", Family::ios},
      {"iphoneos", Family::ios},
      {"AppleTVSimulator", Family::tvos},
      {"appletvos", Family::tvos},
      {"watchsimulator", Family::watchos},
      {"WatchOS", Family::watchos},
      {"XRSimulator", Family::visionos},
      {"xros", Family::visionos},
      {"", std::nullopt},
      {"android", std::nullopt},
      {"iphonesimulator ", std::nullopt},
  };
  for (const auto& [name, family] : names) {
    EXPECT_EQ(Family::from_platform_name(name), family) << name;
  }
  struct Runtime {
    Family family;
    const char* runtime;
    bool matches;
  };
  const Runtime runtimes[] = {
      {Family::ios, "com.apple.CoreSimulator.SimRuntime.iOS-18-2", true},
      {Family::ios, "iOS-17-0", true},
      {Family::ios, "com.apple.CoreSimulator.SimRuntime.tvOS-18-2", false},
      {Family::ios, "com.apple.CoreSimulator.SimRuntime.ios-18-2", false},
      {Family::tvos, "com.apple.CoreSimulator.SimRuntime.tvOS-18-2", true},
      {Family::watchos, "com.apple.CoreSimulator.SimRuntime.watchOS-11-0", true},
      {Family::visionos, "com.apple.CoreSimulator.SimRuntime.xrOS-2-0", true},
      {Family::visionos, "com.apple.CoreSimulator.SimRuntime.visionOS-2-0", true},
      {Family::macos, "com.apple.CoreSimulator.SimRuntime.macOS-15-0", false},
  };
  for (const Runtime& r : runtimes) {
    EXPECT_EQ(Family::runtime_matches(r.family, r.runtime), r.matches) << r.runtime;
  }
  EXPECT_EQ(Family(Family::tvos).display_name(), "tvOS");
  EXPECT_EQ(Family(Family::visionos).harness_folder(), "xrsimulator");
  EXPECT_EQ(Family(Family::watchos).debugger_platform(), "watchos-simulator");
  EXPECT_EQ(Family(Family::macos).debugger_platform(), std::nullopt);
}

TEST(Launch, SimctlPidPathsAndTheChildEnvironment) {
  EXPECT_EQ(launch::launched_pid("com.example.app: 4711\n"), 4711u);
  EXPECT_EQ(launch::launched_pid("4711"), 4711u);
  EXPECT_EQ(launch::launched_pid("a:b: 12"), 12u);
  EXPECT_EQ(launch::launched_pid("com.example.app: launched"), std::nullopt);
  EXPECT_EQ(launch::launched_pid("com.example.app: 4294967296"), std::nullopt);
  EXPECT_EQ(launch::launched_pid(""), std::nullopt);

  ::setenv("HOME", "/home/me", 1);
  EXPECT_EQ(launch::expand("~/Apps/X.app"), "/home/me/Apps/X.app");
  EXPECT_EQ(launch::expand("~"), "~");
  EXPECT_EQ(launch::expand("~other/x"), "~other/x");
  ::unsetenv("HOME");
  EXPECT_EQ(launch::expand("~/x"), "~/x");

  ::unsetenv("OCULET_MCP_DIR");
  launch::Pairs pairs = {{"A", "1"}};
  EXPECT_EQ(launch::child_env(pairs, "/hub"), pairs);
  ::setenv("OCULET_MCP_DIR", "", 1);
  EXPECT_EQ(launch::child_env(pairs, "/hub"),
            (launch::Pairs{{"A", "1"}, {"OCULET_MCP_DIR", "/hub"}}));
  pairs.emplace_back("OCULET_MCP_DIR", "/mine");
  EXPECT_EQ(launch::child_env(pairs, "/hub"), pairs);
}

TEST(Inject, PreloadJoinsAnExistingListAndPathsAreEscaped) {
  TempDir dir;
  std::filesystem::create_directories(dir / "macos");
  std::ofstream(dir / "macos" / std::string(inject::kLoader.library)).close();
  ::setenv("OCULET_MCP_INJECT_DIR", dir.path().c_str(), 1);
  std::string library = (dir / "macos" / std::string(inject::kLoader.library)).string();
  launch::Pairs pairs = {{std::string(inject::kLoader.variable), "/first.so"}, {"B", "2"}};
  ASSERT_TRUE(inject::add_preload(pairs, Family::macos));
  EXPECT_EQ(pairs, (launch::Pairs{{std::string(inject::kLoader.variable), "/first.so:" + library},
                                  {"B", "2"}}));
  launch::Pairs none;
  ASSERT_TRUE(inject::add_preload(none, Family::macos));
  EXPECT_EQ(none, (launch::Pairs{{std::string(inject::kLoader.variable), library}}));
  EXPECT_EQ(inject::c_string_body(R"(/a "b" \c)"), R"(/a \"b\" \\c)");
}

// The device choice, seen through the simctl stand-in's log: which devices booted and which one
// got the app. simctl launch is canned to fail, so nothing is started.
class DeviceChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp_ / "canned");
    std::ofstream(tmp_ / "canned/simctl.launch.status") << "1";
    std::ofstream(tmp_ / "canned/simctl.launch.stderr") << "stopped by the test\n";
    ::setenv("PATH", (kFakeBin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("FAKE_TOOL_LOG", (tmp_ / "calls.log").c_str(), 1);
    ::setenv("FAKE_TOOL_CANNED", (tmp_ / "canned").c_str(), 1);
    ::setenv("FAKE_SIMCTL_DEVICES", (tmp_ / "devices.json").c_str(), 1);
    ::setenv("FAKE_SIMCTL_STATE", tmp_.path().c_str(), 1);
    std::ofstream(tmp_ / "devices.json") << json::dump(json::Object{
        {"devices", json::Object{
                        {"com.apple.CoreSimulator.SimRuntime.iOS-17-5",
                         json::Array{device("AAAA-0001", "iPhone 16", "Shutdown"),
                                     device("AAAA-0002", "iPhone 15", "Shutdown")}},
                        {"com.apple.CoreSimulator.SimRuntime.iOS-18-2",
                         json::Array{device("BBBB-0001", "iPhone 16", "Booted"),
                                     device("BBBB-0002", "iPad", "Shutdown")}},
                        {"com.apple.CoreSimulator.SimRuntime.tvOS-18-2",
                         json::Array{device("CCCC-0001", "Apple TV", "Booted")}},
                        {"com.apple.CoreSimulator.SimRuntime.watchOS-11-0", json::Array{}},
                    }}});
  }
  static json::Value device(std::string udid, std::string name, std::string state) {
    return json::Object{{"udid", udid}, {"name", name}, {"state", state}};
  }
  fs::path bundle(const std::string& platform) {
    fs::path app = tmp_ / (platform + ".app");
    fs::create_directories(app);
    std::ofstream(app / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.example.app</string>"
        << (platform.empty() ? "" : "<key>DTPlatformName</key><string>" + platform + "</string>")
        << "</dict></plist>";
    return app;
  }
  // The simctl verbs run after the listing, with their device, and the launch's outcome.
  std::string choose(const std::string& platform, const std::string& selector) {
    std::filesystem::remove(tmp_ / "calls.log");
    targets::Targets registry;
    auto result = launch::launch_simulator(registry, bundle(platform), {}, {}, selector,
                                           launch::Deadline(60000), {});
    std::string out;
    std::ifstream log(tmp_ / "calls.log");
    for (std::string line; std::getline(log, line);) {
      std::istringstream fields(line);
      std::string tool, simctl, verb, udid;
      fields >> tool >> simctl >> verb >> udid;
      if (tool != "xcrun" || verb == "list") continue;
      if (verb == "launch") fields >> udid;  // after --terminate-running-process
      out += verb + " " + udid + "; ";
    }
    return out + (result ? std::string("launched") : result.error());
  }

  TempDir tmp_;
};

TEST_F(DeviceChoice, Table) {
  struct Case {
    const char* name;
    std::string platform, selector, expected;
  };
  const std::string stopped = "simctl launch failed: stopped by the test";
  const Case cases[] = {
      {"booted", "iphonesimulator", "booted", "install BBBB-0001; launch BBBB-0001; " + stopped},
      {"lower_case_udid", "iphonesimulator", "aaaa-0002",
       "boot AAAA-0002; bootstatus AAAA-0002; install AAAA-0002; launch AAAA-0002; " + stopped},
      {"booted_twin_wins", "iphonesimulator", "iPhone 16",
       "install BBBB-0001; launch BBBB-0001; " + stopped},
      {"shut_down_boots", "iphonesimulator", "iPad",
       "boot BBBB-0002; bootstatus BBBB-0002; install BBBB-0002; launch BBBB-0002; " + stopped},
      {"tvos_never_on_an_iphone", "appletvsimulator", "booted",
       "install CCCC-0001; launch CCCC-0001; " + stopped},
      {"tvos_by_iphone_name", "appletvsimulator", "iPhone 16",
       "no tvOS Simulator named \"iPhone 16\"; run xcrun simctl list devices"},
      {"no_platform_is_ios", "", "iPad",
       "boot BBBB-0002; bootstatus BBBB-0002; install BBBB-0002; launch BBBB-0002; " + stopped},
      {"none_booted", "watchsimulator", "booted",
       "no watchOS Simulator is booted. Pass simulator: \"<device name>\" to boot one; "
       "available: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose(c.platform, c.selector), c.expected) << c.name;
  }
  // None booted among several: the names are listed.
  std::ofstream(tmp_ / "devices.json") << json::dump(json::Object{
      {"devices", json::Object{{"com.apple.CoreSimulator.SimRuntime.iOS-18-2",
                                json::Array{device("D1", "iPhone 15", "Shutdown"),
                                            device("D2", "iPhone 16", "Shutdown")}}}}});
  EXPECT_EQ(choose("iphonesimulator", "booted"),
            "no iOS Simulator is booted. Pass simulator: \"<device name>\" to boot one; "
            "available: iPhone 15, iPhone 16");
  fs::path mac = bundle("macosx");
  std::filesystem::create_directories(mac / "Contents");
  std::filesystem::copy_file(mac / "Info.plist", mac / "Contents/Info.plist");
  EXPECT_EQ(choose("macosx", "booted"),
            mac.string() + " is a macOS app; launch it without simulator");
  std::ofstream(tmp_ / "devices.json") << "not json";
  EXPECT_TRUE(choose("iphonesimulator", "booted").starts_with("bad simctl output: "));
}

}  // namespace
