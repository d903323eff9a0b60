// The platform's facts and failure switches: code signing, the image list and symbol lookup,
// bundles and their information, the process, the record and the main-thread checker.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/appkit/application.h"
#include "platform/dyld/images.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/property_list.h"
#include "platform/security/code_signing.h"
#include "platform/switches.h"

namespace {

using namespace platform;
using foundation::Value;

// The switches are process-wide, so each test clears them on both sides: before, against whatever
// ran earlier in the same binary, and after, so that its own forced failures do not reach the next
// test.
class SwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override { switches::resetAll(); }
  void TearDown() override { switches::resetAll(); }
};

// What a guard reading the signing interface would make of the current facts.
struct Reading {
  // Empty when a step on the way to the team fails, and also when the stored team identifier is
  // not a string.
  std::optional<std::string> team;
  std::optional<Value> entitlement;
  // Tells "no task could be made" apart from "the task has no such entitlement"; both leave the
  // entitlement empty.
  bool task = false;
};

// Two independent paths are read. The team needs three signing calls in a row; the entitlement
// needs only a task. A failure in the first therefore leaves the second intact, which the status
// cases below rely on.
Reading read() {
  Reading out;
  std::shared_ptr<security::Code> code;
  std::shared_ptr<security::StaticCode> staticCode;
  std::optional<Value> info;
  // The order matters: each call fills the object that the next one dereferences, and the
  // short-circuit keeps a null code or static code from being used after a failure.
  if (security::codeCopySelf(security::kSecCSDefaultFlags, code) == security::errSecSuccess &&
      security::codeCopyStaticCode(*code, security::kSecCSDefaultFlags, staticCode) ==
          security::errSecSuccess &&
      security::codeCopySigningInformation(*staticCode, security::kSecCSSigningInformation, info) ==
          security::errSecSuccess) {
    // The information is a general value, so it may turn out to be an array; then no team is read.
    if (const auto* dict = info->asDictionary()) {
      auto it = dict->find(security::kSecCodeInfoTeamIdentifier);
      if (it != dict->end() && it->second.asString()) out.team = *it->second.asString();
    }
  }
  // The task is null when the facts say that none can be made, so the entitlement is asked for
  // only inside this branch.
  if (auto task = security::taskCreateFromSelf()) {
    out.task = true;
    out.entitlement =
        security::taskCopyValueForEntitlement(*task, "com.apple.security.get-task-allow");
  }
  return out;
}

TEST_F(SwitchesTest, SigningFactsAndForcedFailures) {
  // Without settings the process is unsigned: no team, no entitlements.
  auto plain = read();
  EXPECT_FALSE(plain.team);
  // An unsigned process still gets a task; it is the entitlement lookup that comes back empty.
  EXPECT_TRUE(plain.task);
  EXPECT_FALSE(plain.entitlement);
  // The journal shows that the chain got as far as its third call; the 2 is the flag that asks for
  // signing information.
  EXPECT_TRUE(switches::journalHas("SecCodeCopySigningInformation 2"));

  // One row is a settings text and the reading it must lead to.
  struct Case {
    const char* json;
    std::optional<std::string> team;
    std::optional<Value> entitlement;
    bool task;
  };
  // The first two rows differ only in true against 1 and must come back as different values. The
  // three status rows break one call of the chain each: the team disappears while the task stays.
  // Their entitlement is empty because the text grants none, not because of the failure. The last
  // two rows succeed in every call but deliver information of the wrong shape.
  const Case cases[] = {
      {R"({"team":"ABCDE12345","entitlements":{"com.apple.security.get-task-allow":true}})",
       "ABCDE12345", Value(true), true},
      {R"({"team":"ABCDE12345","entitlements":{"com.apple.security.get-task-allow":1}})",
       "ABCDE12345", Value(1), true},
      {R"({"team":"ABCDE12345","task":false})", "ABCDE12345", std::nullopt, false},
      {R"({"team":"ABCDE12345","copySelfStatus":-67062})", std::nullopt, std::nullopt, true},
      {R"({"team":"ABCDE12345","staticCodeStatus":-67068})", std::nullopt, std::nullopt, true},
      {R"({"team":"ABCDE12345","signingInformationStatus":-1})", std::nullopt, std::nullopt, true},
      {R"({"signingInformation":["not","a","dictionary"]})", std::nullopt, std::nullopt, true},
      {R"({"signingInformation":{"teamid":42}})", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Names the settings text in a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.json);
    auto facts = switches::signingFactsFromJson(c.json);
    // A row that does not parse ends the test here, before its facts are installed.
    ASSERT_TRUE(facts);
    switches::setSigningFacts(facts);
    auto reading = read();
    EXPECT_EQ(reading.team, c.team);
    EXPECT_EQ(reading.entitlement, c.entitlement);
    EXPECT_EQ(reading.task, c.task);
  }
  // Settings must be a JSON object: valid JSON of another kind and truncated text both give no
  // facts.
  EXPECT_FALSE(switches::signingFactsFromJson("[1]"));
  EXPECT_FALSE(switches::signingFactsFromJson("{"));
}

TEST_F(SwitchesTest, ImageListStartsWithTheExecutableAndNamesWhatEachImageLinks) {
  // Walks the load commands the way a reader of a mapped Mach-O image does, and returns the linked
  // library paths in command order. An index without an image gives an empty list.
  auto links = [](std::uint32_t index) {
    std::vector<std::string> out;
    const auto* header = dyld::imageHeader(index);
    if (header == nullptr) return out;
    // The first load command lies directly behind the 64-bit header.
    const auto* at = reinterpret_cast<const unsigned char*>(header) + sizeof(dyld::MachHeader64);
    for (std::uint32_t i = 0; i < header->ncmds; ++i) {
      const auto* command = reinterpret_cast<const dyld::DylibCommand*>(at);
      if (command->cmd == dyld::LC_LOAD_DYLIB) {
        // The name offset counts from the start of the command, not of the header, and the path
        // runs to its terminating zero.
        out.emplace_back(reinterpret_cast<const char*>(at) + command->nameOffset);
      }
      // The command's own size includes the path stored behind its fixed fields, so stepping by
      // the size of the struct would land inside the text.
      at += command->cmdsize;
    }
    return out;
  };

  auto count = dyld::imageCount();
  // Index 0 is the executable; at least one library must follow it for the checks below to mean
  // anything.
  ASSERT_GT(count, 1u);
  EXPECT_EQ(std::string(dyld::imageName(0)),
            foundation::ProcessInfo::processInfo().executablePath());
  EXPECT_EQ(dyld::imageHeader(0)->magic, dyld::MH_MAGIC_64);
  EXPECT_EQ(dyld::imageHeader(0)->filetype, dyld::MH_EXECUTE);
  auto mainLinks = links(0);
  // The library's folder depends on the build, so only an absolute path and the file name are
  // checked.
  EXPECT_TRUE(std::any_of(mainLinks.begin(), mainLinks.end(), [](const std::string& path) {
    return path.starts_with("/") && path.ends_with("/libOculetPlatform.so");
  }));
  // The count is one past the last valid index, and both accessors answer it with null.
  EXPECT_EQ(dyld::imageName(count), nullptr);
  EXPECT_EQ(dyld::imageHeader(count), nullptr);

  switches::addImage("/Applications/Fake.app/Contents/Frameworks/Kit.dylib",
                     {"/usr/lib/libSystem.B.dylib",
                      "/System/Library/Frameworks/SwiftUI.framework/"
                      "Versions/A/SwiftUI"});
  // An added image goes to the end of the list, so the indexes of the earlier ones do not move.
  auto added = dyld::imageCount() - 1;
  EXPECT_EQ(std::string(dyld::imageName(added)),
            "/Applications/Fake.app/Contents/Frameworks/Kit.dylib");
  EXPECT_EQ(links(added).size(), 2u);
  // The links come back in the order in which they were given to the switch.
  EXPECT_EQ(links(added)[1], "/System/Library/Frameworks/SwiftUI.framework/Versions/A/SwiftUI");
}

TEST_F(SwitchesTest, SymbolLookupCanBeMadeToFail) {
  EXPECT_EQ(dyld::lookupSymbol("getpid"), reinterpret_cast<void*>(&::getpid));
  EXPECT_EQ(dyld::lookupSymbol("no_such_symbol_anywhere"), nullptr);
  // From here on the name looks missing although the function is still in the process.
  switches::hideSymbol("getpid");
  EXPECT_EQ(dyld::lookupSymbol("getpid"), nullptr);
  EXPECT_TRUE(switches::journalHas("dlsym RTLD_DEFAULT getpid"));
}

TEST_F(SwitchesTest, BundlesReadTheirInformationFromInfoPlist) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/platform-bundle-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string app = std::string(pattern) + "/Demo.app";
  ASSERT_EQ(std::system(("mkdir -p '" + app + "/Contents/MacOS'").c_str()), 0);
  // The stream is a temporary: it is closed, and the file complete, at the end of this statement,
  // before the bundle reads it.
  std::ofstream(app + "/Contents/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <!-- a comment -->
  <key>CFBundleIdentifier</key><string>com.example.demo</string>
  <key>CFBundleDisplayName</key><string>Demo &amp; Co &#x263A;</string>
  <key>CFBundleName</key><integer>12</integer>
  <key>LSUIElement</key><true/>
  <key>Empty</key><string/>
  <key>List</key><array><real>1.5</real><data>aGk=</data></array>
</dict>
</plist>
)";
  auto bundle = foundation::Bundle::withPath(app);
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.demo");
  // Named and numeric entities are both decoded: the first gives an ampersand, the second the
  // character U+263A.
  EXPECT_EQ(*bundle->objectForInfoDictionaryKey("CFBundleDisplayName"), Value("Demo & Co \u263A"));
  // An integer stays an integer even under a key that usually holds a string; nothing is converted
  // on reading.
  EXPECT_EQ(*bundle->objectForInfoDictionaryKey("CFBundleName"), Value(12));
  EXPECT_EQ(*bundle->objectForInfoDictionaryKey("LSUIElement"), Value(true));
  // A self-closing string is an empty value, which differs from the null that a missing key gives.
  EXPECT_EQ(*bundle->objectForInfoDictionaryKey("Empty"), Value(""));
  // Data elements hold base64: "aGk=" decodes to the two bytes of "hi".
  EXPECT_EQ(*bundle->objectForInfoDictionaryKey("List"),
            Value(Value::Array{Value(1.5), Value(Value::Data{'h', 'i'})}));
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("Missing"), nullptr);

  // A broken property list leaves the bundle without information, not the process down.
  for (const char* text : {"", "<plist><dict><key>A</key></dict></plist>", "<plist><string>x",
                           "<plist><dict><key>A</key><string>&bogus;</string></dict></plist>"}) {
    // In turn: no text at all, a key without a value, elements that are never closed, and an
    // entity nobody defined.
    EXPECT_FALSE(foundation::parseXmlPropertyList(text)) << text;
  }
  ASSERT_EQ(std::system(("rm -rf '" + std::string(pattern) + "'").c_str()), 0);
}

TEST_F(SwitchesTest, TheMainBundleOfAPlainExecutableIsItsFolder) {
  auto& main = foundation::Bundle::main();
  auto exe = foundation::ProcessInfo::processInfo().executablePath();
  // For an executable at /a/b/platform_tests the bundle path is /a/b, without the closing slash.
  EXPECT_EQ(main.bundlePath(), exe.substr(0, exe.find_last_of('/')));
  EXPECT_FALSE(main.bundleIdentifier());
  // Ties the test to the name of the built binary; renaming the target means changing this line.
  EXPECT_EQ(foundation::ProcessInfo::processInfo().processName(), "platform_tests");

  // Gives the main bundle an information dictionary without any file on disk; passing nullopt
  // below takes it away again.
  switches::setMainBundleInfo(Value::Dictionary{{"CFBundleIdentifier", Value("com.example.x")}});
  EXPECT_EQ(foundation::Bundle::main().bundleIdentifier(), "com.example.x");
  switches::setMainBundleInfo(std::nullopt);
  EXPECT_FALSE(foundation::Bundle::main().bundleIdentifier());
}

TEST_F(SwitchesTest, ActivitiesAndAccessibilityAreRecorded) {
  auto& info = foundation::ProcessInfo::processInfo();
  auto activity =
      info.beginActivity(foundation::activityUserInitiatedAllowingIdleSystemSleep, "serving");
  // All 24 low bits are set except bit 20, the one that would keep the system from idle sleep:
  // 0xFFFFFF - 0x100000 = 0xEFFFFF.
  EXPECT_EQ(activity->options(), 0xEFFFFFu);
  EXPECT_EQ(switches::activeActivities().size(), 1u);
  EXPECT_TRUE(
      switches::journalHas("NSProcessInfo beginActivityWithOptions:reason: 0xefffff serving"));
  // Ending takes the object that beginActivity returned; until then the activity stays in the
  // active list.
  info.endActivity(activity);
  EXPECT_TRUE(switches::activeActivities().empty());

  auto& app = appkit::Application::sharedApplication();
  app.accessibilitySetValueForAttribute(Value(true), "AXEnhancedUserInterface");
  EXPECT_EQ(app.accessibilityAttributeValue("AXEnhancedUserInterface"), Value(true));
  // The journal writes a true value as 1.
  EXPECT_TRUE(
      switches::journalHas("NSApplication accessibilitySetValue:forAttribute: "
                           "AXEnhancedUserInterface 1"));
}

TEST_F(SwitchesTest, UserInterfaceCallsOffTheMainThreadAreReported) {
  // Fetched on the main thread, so that the call inside the other thread is the only one made off
  // it.
  auto& app = appkit::Application::sharedApplication();
  // The check compares with this earlier count and so does not depend on the counter starting at
  // zero.
  int before = switches::mainThreadViolations();
  // The join makes sure the call has been counted before the next line looks.
  std::thread([&] { (void)app.windows(); }).join();
  EXPECT_EQ(switches::mainThreadViolations(), before + 1);
  EXPECT_TRUE(switches::journalHas(
      "Main Thread Checker: UI API called on a background thread: -[NSApplication windows]"));

  // This style runs the binary afresh for the death test instead of carrying on from a bare fork,
  // which suits a process that has used threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fatal setting is made inside the statement, hence only in the child process; the parent
  // keeps counting. The expected text is a regular expression, so its brackets are escaped.
  EXPECT_DEATH(
      {
        switches::setMainThreadCheckerFatal(true);
        std::thread([&] { (void)app.orderedWindows(); }).join();
      },
      "UI API called on a background thread: -\\[NSApplication orderedWindows\\]");
}

}  // namespace
