// The Android tools one piece at a time: where adb is found, what adb devices lists, the launch
// arguments and aapt's badging, the reverse mapping and the failures of an Android launch, against
// the adb stand-in of tests/fakes/bin.
#include "android.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "hub.h"
#include "support/adb_stand_in.h"

namespace {

using namespace oculet_test;
namespace android = oculet_mcp::android;
namespace targets = oculet_mcp::targets;

// Creates the parent folders first, because an ofstream doesn't make them and would fail without a
// word. The permissions are replaced by read, write and execute for the owner alone, whatever the
// umask. An existing file is overwritten.
void make_file(const fs::path& path, const std::string& text = "#!/bin/sh\n") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// The first half checks the candidate list as pure path building: none of the folders has been
// made yet, so candidates are listed whether or not they exist. The second half creates files and
// checks which candidate is picked.
TEST(AndroidAdb, SearchOrder) {
  TempDir dir;
  const fs::path home = dir / "home", sdk = dir / "sdk", root = dir / "root";
  const fs::path bin1 = dir / "bin1", bin2 = dir / "bin2";
  const fs::path tools = "platform-tools";
  // The last field is a PATH-style list. Each folder between colons gives one candidate, in order,
  // with adb directly inside it, while the SDK folders get platform-tools in between.
  android::Search all{sdk.string(), root.string(), home.string(),
                      bin1.string() + ":" + bin2.string()};
  EXPECT_EQ(android::adb_candidates(all),
            (std::vector<fs::path>{sdk / tools / "adb", root / tools / "adb",
                                   home / "Library/Android/sdk" / tools / "adb",
                                   home / "Android/Sdk" / tools / "adb",
                                   home / ".android" / tools / "adb", bin1 / "adb", bin2 / "adb"}));
  // Unset fields add nothing, not even a relative path such as platform-tools/adb, which would
  // depend on the working directory.
  EXPECT_EQ(android::adb_candidates({}), std::vector<fs::path>{});

  // Each row adds one adb; the first candidate that is a regular file wins.
  struct Row {
    fs::path added;
    fs::path found;
  };
  fs::create_directories(sdk);           // ANDROID_HOME without platform-tools
  fs::create_directories(bin1 / "adb");  // a folder is no program
  // The rows run from the lowest priority to the highest, and files from earlier rows stay in
  // place. After the second row both bin2/adb and .android/platform-tools/adb exist, and the
  // latter must win. In the opposite order the first file would win every time and the rows would
  // prove nothing.
  const Row rows[] = {
      {bin2 / "adb", bin2 / "adb"},
      {home / ".android" / tools / "adb", home / ".android" / tools / "adb"},
      {home / "Library/Android/sdk" / tools / "adb", home / "Library/Android/sdk" / tools / "adb"},
      {root / tools / "adb", root / tools / "adb"},
      {sdk / tools / "adb", sdk / tools / "adb"},
  };
  // The folder named adb in bin1 exists by now, so a check for mere existence would wrongly return
  // it here.
  EXPECT_EQ(android::adb(all), std::nullopt);
  for (const Row& row : rows) {
    make_file(row.added);
    EXPECT_EQ(android::adb(all), row.found) << row.added;
  }
  // All five files exist at this point, yet a search that names only bin1 finds none: the result
  // depends on the given fields alone, and the folder is still passed over.
  EXPECT_EQ(android::adb({std::nullopt, std::nullopt, std::nullopt, bin1.string()}), std::nullopt);
}

// Devices count only after the header line, and only when the second field is exactly "device".
// Fields may be split by a tab or by spaces, and further fields are ignored.
TEST(AndroidAdb, DeviceLists) {
  // In the second row the lines end in CR LF: A and C are kept, B is offline and dropped, and no
  // carriage return may stick to the state, or "device\r" would not match. The third row has a
  // good device line but no header, so it gives nothing. In the last row A has no state at all and
  // is dropped.
  const std::pair<const char*, std::vector<std::string>> lists[] = {
      {"* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
       "List of devices attached\nR5CT unauthorized\nemulator-5554\tdevice\n\n",
       {"emulator-5554"}},
      {"List of devices attached\r\nA\tdevice\r\nB\toffline\r\nC device product:x model:y\r\n",
       {"A", "C"}},
      {"emulator-5554\tdevice\n", {}},
      {"", {}},
      {"List of devices attached\n", {}},
      {"List of devices attached\nA\nB device\nC  device  usb:1-1\n", {"B", "C"}},
  };
  for (const auto& [output, serials] : lists) {
    EXPECT_EQ(android::parse_devices(output), serials) << output;
  }
}

// Covers the pure text checks a launch relies on: whether the arguments ask for Android, which
// package name aapt's output holds, and whether a name is well formed.
TEST(AndroidLaunchArguments, WantsBadgingAndPackageNames) {
  // One sign is enough: a path ending in lower-case ".apk", a package that is a string, even an
  // empty one, or android set to the boolean true. Values of the wrong type, such as "yes" or 5,
  // count as absent instead of being an error.
  const std::pair<const char*, bool> calls[] = {
      {R"({"path":"app.apk"})", true},
      {R"({"package":"com.a"})", true},
      {R"({"package":""})", true},
      {R"({"android":true})", true},
      {R"({"path":"app.APK"})", false},
      {R"({"android":false})", false},
      {R"({"path":".apk"})", true},
      {R"({"path":"apk"})", false},
      {R"({"android":"yes","package":5})", false},
      {R"({"path":"/x/Notes.app"})", false},
  };
  for (const auto& [arguments, wanted] : calls) {
    EXPECT_EQ(android::wants(*json::parse(arguments)), wanted) << arguments;
  }

  // A package line without a name gives none even when a later line has one, and the line must
  // start at the margin. An empty name comes back as an empty string, not as none, so the parser
  // does not judge names: that is left to the package name check.
  const std::pair<const char*, std::optional<std::string>> badgings[] = {
      {"package: name='com.example.app' versionCode='7' versionName='1.0'\nsdkVersion:'24'\n",
       "com.example.app"},
      {"sdkVersion:'24'\npackage: versionCode='7'\npackage: name='com.later'\n", std::nullopt},
      {"package: name='unterminated\n", std::nullopt},
      {"application-label:'x'\n", std::nullopt},
      {"  package: name='indented'\n", std::nullopt},
      {"package: name=''\n", ""},
  };
  for (const auto& [badging, package] : badgings) {
    EXPECT_EQ(android::parse_badging(badging), package) << badging;
  }

  // Each part between dots starts with an ASCII letter and goes on with letters, digits or
  // underscores; a single part such as "a" is enough. The name ends up in an adb shell command,
  // which the device's shell parses again, so semicolons, spaces, line ends and "$(" must not
  // pass.
  const std::pair<const char*, bool> names[] = {
      {"com.example.app", true}, {"a", true},         {"A_b.c9_", true},  {"", false},
      {"com..app", false},       {".com", false},     {"com.", false},    {"com.9app", false},
      {"_com.a", false},         {"com.a;rm", false}, {"com.a b", false}, {"com.ä", false},
      {"com.a\n", false},        {"$(id)", false},
  };
  for (const auto& [name, valid] : names) EXPECT_EQ(android::is_package_name(name), valid) << name;
  // The fault is the finished message for the user, with the name in quotes; none means that the
  // name is valid.
  EXPECT_EQ(android::package_fault("com.a b"), "\"com.a b\" isn't an Android package name");
  EXPECT_EQ(android::package_fault("com.a"), std::nullopt);
}

// android.sock is four bytes longer than hub.sock: a hub directory with room for one name only
// still gives a hub, without the devices' socket.
TEST(AndroidSocket, NoRoomForItsNameLeavesTheHubServing) {
  TempDir tmp;
  // Pads the directory path to exactly 96 characters. With "/hub.sock" that makes 105, and with
  // "/android.sock" 109, while a Linux socket address holds 108 bytes. The temporary path must be
  // shorter than 95 characters, since the subtraction is unsigned and would wrap round.
  fs::path dir = tmp.path() / std::string(96 - tmp.path().string().size() - 1, 'd');
  auto hub = oculet_mcp::hub::start(dir);
  ASSERT_TRUE(hub) << hub.error();
  EXPECT_TRUE(answers(dir / "hub.sock"));
  // symlink_status doesn't follow links, so even a dangling link under this name would fail the
  // check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "android.sock")));
  (*hub)->stop();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "hub.sock")));
}

// Launches against the adb stand-in, with two devices attached.
class AndroidStandIn : public AdbStandIn {
 protected:
  // The order matters: a launch that names no device goes to the first one listed, emulator-5554,
  // and the tests below place their failures accordingly.
  AndroidStandIn() {
    write("devices.txt", "List of devices attached\nemulator-5554\tdevice\nR5\tdevice\n");
  }
  // Kills the processes listed in started.pids so that they don't outlive the test. This body runs
  // before the base class is destroyed, so the temporary directory is still there to read.
  ~AndroidStandIn() override {
    std::istringstream pids(file_text(tmp_ / "started.pids"));
    for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
  }
  // Folds success and failure into one string so that tables can compare a single value. The
  // arguments must be valid JSON, as the parse result is dereferenced unchecked. The APK's full
  // path is passed apart from the path in the arguments.
  std::string launch(const std::string& arguments,
                     const std::optional<fs::path>& apk = std::nullopt) {
    auto started = android::launch(registry_, *json::parse(arguments), apk, socket_);
    return started ? "launched " + started->extra : started.error();
  }
  // A build-tools version folder holding the aapt stand-in under `name`.
  void build_tools(const fs::path& sdk, const std::string& version, const std::string& name) {
    fs::create_directories(sdk / "build-tools" / version);
    // A link keeps the version folder and tool name in the path that is run, which is how the
    // calls below tell the tools apart. Adding the same version and name twice would throw.
    fs::create_symlink(kFakeBin / "aapt2", sdk / "build-tools" / version / name);
  }

  fs::path socket_ = tmp_ / "hub" / "android.sock";
  targets::Targets registry_;
};

// A device already mapped to this socket must only be listed, never mapped again. Each use of
// calls() is compared with the calls since the previous use, so every step stands alone.
TEST_F(AndroidStandIn, ReverseMappings) {
  const fs::path adb = kFakeBin / "adb";
  std::string ours = "localfilesystem:" + socket_.string();
  write("reverse-R5.txt", "UsbFfs localabstract:oculet-mcp " + ours + "\n");
  EXPECT_TRUE(android::ensure_reverse(adb, "R5", socket_));
  EXPECT_EQ(calls(), (std::vector<std::string>{"adb\t-s\tR5\treverse\t--list"}));

  // A mapping to another socket, or to a longer path, is no mapping to this one.
  for (const std::string& other :
       {std::string("localfilesystem:/elsewhere/hub.sock"), ours + "2"}) {
    write("reverse-R5.txt", "UsbFfs localabstract:oculet-mcp " + other + "\n");
    EXPECT_TRUE(android::ensure_reverse(adb, "R5", socket_));
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "adb\t-s\tR5\treverse\t--list",
                           "adb\t-s\tR5\treverse\tlocalabstract:oculet-mcp\t" + ours}));
    // The new mapping has replaced the old one, so the device's abstract socket now leads to this
    // path alone.
    EXPECT_EQ(file_text(tmp_ / "reverse-R5.txt"), "UsbFfs localabstract:oculet-mcp " + ours + "\n");
  }

  // With no mapping listed, one has to be made, and adb's own error text comes back unchanged. A
  // launch puts "adb reverse failed on R5: " in front of it.
  write("device-R5.json", R"({"reverse_error":"error: more than one device"})");
  write("reverse-R5.txt", "");
  EXPECT_EQ(android::ensure_reverse(adb, "R5", socket_).error(), "error: more than one device");
}

TEST_F(AndroidStandIn, LaunchFailures) {
  // This folder is never created: adb has to be found elsewhere, and there are no build-tools to
  // read an APK with.
  const fs::path sdk = tmp_ / "sdk";
  ::setenv("ANDROID_HOME", sdk.c_str(), 1);
  make_file(tmp_ / "app.apk", "PK");
  const std::string apk = (tmp_ / "app.apk").string();
  // Faults are set per device so that each case gets as far as its own stage: R5 fails at the
  // mapping, while the emulator passes it and fails at install and at start.
  write("device-emulator-5554.json", R"({"install_error":"Failure [INSTALL_FAILED_TEST_ONLY]",)"
                                     R"("monkey_error":"** No activities found to run"})");
  write("device-R5.json", R"({"reverse_error":"error: closed"})");
  struct Case {
    const char* name;
    std::string arguments;
    std::optional<fs::path> apk;
    std::string said;
  };
  // The missing APK case also names a package, so reading the APK's name can't fail first. The
  // start case gives no path, which skips the install that would otherwise fail before it.
  const Case cases[] = {
      {"bad package", R"({"package":"com.a;reboot"})", std::nullopt,
       "\"com.a;reboot\" isn't an Android package name"},
      {"device not attached", R"({"package":"com.a","device":"R9"})", std::nullopt,
       "no Android device \"R9\"; adb sees: emulator-5554, R5"},
      {"reverse fails", R"({"package":"com.a","device":"R5"})", std::nullopt,
       "adb reverse failed on R5: error: closed"},
      {"neither path nor package", R"({"android":true})", std::nullopt,
       "launch for Android needs path (an .apk) or package"},
      {"no build-tools", R"({"path":"app.apk"})", apk,
       "can't read the APK's package name (no aapt2 in the SDK's build-tools); pass package as "
       "well"},
      {"missing APK", R"({"path":"gone.apk","package":"com.a"})", tmp_ / "gone.apk",
       (tmp_ / "gone.apk").string() + " does not exist"},
      {"install fails", R"({"path":"app.apk","package":"com.a"})", apk,
       "adb install failed: Failure [INSTALL_FAILED_TEST_ONLY]"},
      {"start fails", R"({"package":"com.a"})", std::nullopt,
       "couldn't start com.a: ** No activities found to run"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launch(c.arguments, c.apk), c.said) << c.name;
  }
  // The bad package never reached adb.
  for (const std::string& call : calls()) EXPECT_EQ(call.find("reboot"), std::string::npos) << call;

  // An empty list gives two different answers: general advice when no device was asked for, and
  // the named device with "nothing" as the list when one was.
  write("devices.txt", "List of devices attached\n");
  EXPECT_EQ(launch(R"({"package":"com.a"})"),
            "no Android device or emulator. Start an emulator, or connect a phone with USB "
            "debugging on.");
  EXPECT_EQ(launch(R"({"package":"com.a","device":"R5"})"),
            "no Android device \"R5\"; adb sees: nothing");
  ::setenv("PATH", "/nonexistent", 1);
  ::setenv("ANDROID_HOME", (tmp_ / "nothing").c_str(), 1);
  EXPECT_EQ(launch(R"({"package":"com.a"})"),
            "adb isn't installed. Install Android Studio or the SDK platform-tools, or set "
            "ANDROID_HOME.");
}

// Build-tools are tried from the newest version down, aapt2 before aapt within a version, until
// one yields a badging.
TEST_F(AndroidStandIn, PackageFromTheNewestBuildTools) {
  const fs::path sdk = tmp_ / "sdk";
  ::setenv("ANDROID_HOME", sdk.c_str(), 1);
  build_tools(sdk, "30.0.3", "aapt2");
  build_tools(sdk, "34.0.0", "aapt2");
  build_tools(sdk, "34.0.0", "aapt");
  // Only the oldest tool has an answer, so both tools of 34.0.0 have to be tried and passed over
  // first.
  write("badging-30.0.3-aapt2.txt", "package: name='com.example.app' versionCode='1'\n");
  make_file(tmp_ / "app.apk", "PK");
  // Failing at the very last step still proves the point, because the message carries the package
  // name read from the APK.
  write("device-emulator-5554.json", R"({"monkey_error":"stop here"})");
  EXPECT_EQ(launch(R"({"path":"app.apk"})", tmp_ / "app.apk"),
            "couldn't start com.example.app: stop here");
  std::string apk = (tmp_ / "app.apk").string();
  std::string tools = (sdk / "build-tools").string();
  std::string ours = "localfilesystem:" + socket_.string();
  // The order is part of the check: the mapping exists before the app can start, the name is known
  // before anything is installed, and the running app is stopped before the new start. The tools
  // get the APK's full path, not the relative one from the arguments.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "adb\tdevices",
                         "adb\t-s\temulator-5554\treverse\t--list",
                         "adb\t-s\temulator-5554\treverse\tlocalabstract:oculet-mcp\t" + ours,
                         tools + "/34.0.0/aapt2\tdump\tbadging\t" + apk,
                         tools + "/34.0.0/aapt\tdump\tbadging\t" + apk,
                         tools + "/30.0.3/aapt2\tdump\tbadging\t" + apk,
                         "adb\t-s\temulator-5554\tinstall\t-r\t-t\t" + apk,
                         "adb\t-s\temulator-5554\tshell\tam\tforce-stop\tcom.example.app",
                         // One command line, split to fit the width.
                         // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                         "adb\t-s\temulator-5554\tshell\tmonkey\t-p\tcom.example.app\t-c\t"
                         "android.intent.category.LAUNCHER\t1",
                     }));

  // A badging naming something that is no package name goes no further.
  write("badging-34.0.0-aapt2.txt", "package: name='com.x; reboot'\n");
  // The first tool tried now answers, and its bad name ends the launch: there is no falling back
  // to the valid name that 30.0.3 would still give.
  EXPECT_EQ(launch(R"({"path":"app.apk"})", tmp_ / "app.apk"),
            "\"com.x; reboot\" isn't an Android package name");
}

}  // namespace
