/*
 * Checks how screenshot rules are read from a JSON file under HOME and then looked up by app and
 * platform. The PolicyFile tests go through the disk, with path() and Screenshots::load(), while
 * the value tests use from() to hand parsed text straight to from_value(). Both routes end in
 * rule_for(), whose Choice pairs an optional rule with a reason text. platform_key() supplies the
 * platform half of that lookup and may give no key at all. The PolicyFile tests change HOME for
 * the whole process, so they must not run on parallel threads of one process.
 */
#include "policy.h"
#include "support/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace oculet_mcp::policy {
namespace {

namespace fs = std::filesystem;
namespace json = oculet::json;

// A private HOME for each test, restored afterwards.
class PolicyFile : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, because a later setenv may invalidate the pointer that getenv
    // returned.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    std::string tmpl = (fs::temp_directory_path() / "oculet-policy-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, so it needs the mutable buffer, and home_
    // may only be taken from it afterwards. If it fails, SetUp returns before HOME is touched.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    // The optional tells a HOME that was unset from one that was empty, so each comes back as it
    // was.
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    fs::remove_all(home_);
  }

  // Spelled out here rather than taken from path(), so a wrong path() makes the load tests fail
  // instead of moving both sides together.
  fs::path file() const {
    return home_ / "Library" / "Application Support" / "oculet-mcp" / "screenshots.json";
  }
  void write(std::string_view content) {
    fs::create_directories(file().parent_path());
    // The temporary stream closes at the end of the statement, so the content is on file before
    // the next load(). Truncation lets a test write several times without remains of longer
    // content.
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << content;
  }

  fs::path home_;
  std::optional<std::string> saved_home_;
};

// As the settings window writes it: an iOS rule, one app of its own, its display name kept.
constexpr std::string_view kWritten = R"({
  "apps" : {
    "com.example.phone" : "screen"
  },
  "names" : {
    "com.example.phone" : "Phone"
  },
  "platforms" : {
    "ios" : "app"
  }
})";

TEST_F(PolicyFile, PathIsUnderHomeAsWritten) {
  EXPECT_EQ(path(), home_.string() + "/Library/Application Support/oculet-mcp/screenshots.json");
  ::setenv("HOME", (home_.string() + "/").c_str(), 1);
  // A trailing slash on HOME must not become a double slash in the result.
  EXPECT_EQ(path(), home_.string() + "/Library/Application Support/oculet-mcp/screenshots.json");
}

// An empty HOME counts as none: otherwise the path would start at the root folder. Loading without
// a path gives the same empty rules as a missing file.
TEST_F(PolicyFile, NoHomeOrEmptyHomeHasNoPath) {
  ::unsetenv("HOME");
  EXPECT_EQ(path(), std::nullopt);
  EXPECT_EQ(Screenshots::load(), Screenshots{});
  ::setenv("HOME", "", 1);
  EXPECT_EQ(path(), std::nullopt);
  EXPECT_EQ(Screenshots::load(), Screenshots{});
}

// The reason depends on the platform key, not on a rule being found. Without a key the reason is
// empty, even when an app is given.
TEST_F(PolicyFile, NoFileGivesNoRulesButThePlatformReason) {
  Screenshots policy = Screenshots::load();
  EXPECT_EQ(policy, Screenshots{});
  EXPECT_EQ(policy.rule_for("com.example.phone", "ios"),
            (Choice{std::nullopt, "for iOS Simulators"}));
  EXPECT_EQ(policy.rule_for("com.example.mac", std::nullopt), (Choice{std::nullopt, ""}));
  EXPECT_EQ(policy.rule_for(std::nullopt, std::nullopt), (Choice{std::nullopt, ""}));
}

// The app entry is looked up first, then the platform, and the reason names whichever decided.
// Here the phone app gets screen although its platform says app, while an unlisted iOS app falls
// back to app.
TEST_F(PolicyFile, AppRuleWinsOverItsPlatform) {
  write(kWritten);
  Screenshots policy = Screenshots::load();
  EXPECT_EQ(policy.names.at("com.example.phone"), "Phone");
  EXPECT_EQ(policy.rule_for("com.example.phone", "ios"),
            (Choice{Rule::screen, "for com.example.phone"}));
  EXPECT_EQ(policy.rule_for("com.example.other", "ios"), (Choice{Rule::app, "for iOS Simulators"}));
  EXPECT_EQ(policy.rule_for(std::nullopt, "ios"), (Choice{Rule::app, "for iOS Simulators"}));
  // Another platform has no rule, but still its reason.
  EXPECT_EQ(policy.rule_for("com.example.other", "tvos"),
            (Choice{std::nullopt, "for tvOS Simulators"}));
  // An app rule applies without any platform key too.
  EXPECT_EQ(policy.rule_for("com.example.phone", std::nullopt),
            (Choice{Rule::screen, "for com.example.phone"}));
  EXPECT_EQ(policy.rule_for("com.example.mac", std::nullopt), (Choice{std::nullopt, ""}));
}

// The three loads must give app, then screen, then no rule; a copy kept from the first load would
// still say app.
TEST_F(PolicyFile, ReadAfreshOnEveryLoad) {
  write(kWritten);
  EXPECT_EQ(Screenshots::load().rule_for("x", "ios").rule, Rule::app);
  write(R"({"platforms":{"ios":"screen"}})");
  EXPECT_EQ(Screenshots::load().rule_for("x", "ios").rule, Rule::screen);
  fs::remove(file());
  EXPECT_EQ(Screenshots::load().rule_for("x", "ios").rule, std::nullopt);
}

// A file is taken whole or not at all: a valid object followed by a stray x gives no rules, not
// those of its readable part.
TEST_F(PolicyFile, UnusableFilesAreNoFile) {
  for (std::string_view content :
       {std::string_view(R"([{"platforms":{"ios":"app"}}])"), std::string_view(R"({"platforms":)"),
        std::string_view(""), std::string_view("\"app\""), std::string_view("null"),
        std::string_view(R"({"platforms":{"ios":"app"}} x)"),
        // Not UTF-8 text, although its JSON would otherwise read.
        std::string_view("{\"platforms\":{\"ios\":\"app\"},\"x\":\"\xff\"}")}) {
    write(content);
    EXPECT_EQ(Screenshots::load(), Screenshots{}) << content;
  }
  // A folder where the file should be.
  fs::remove(file());
  // The regular file had to go first, since create_directories throws when a file holds that name.
  fs::create_directories(file());
  EXPECT_EQ(Screenshots::load(), Screenshots{});
}

TEST_F(PolicyFile, UnreadableFileIsNoFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  write(kWritten);
  // The content stays valid, so only the refused open can explain empty rules. TearDown can still
  // delete the file, as that depends on its folder's permissions.
  fs::permissions(file(), fs::perms::none);
  EXPECT_EQ(Screenshots::load(), Screenshots{});
}

// ---------------------------------------------------------------------------------------------
// Reading values

Screenshots from(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  // A failed parse is recorded but does not stop the test, so an empty Value stands in rather than
  // reading a result that is not there.
  return Screenshots::from_value(v ? *v : json::Value());
}

// Only the exact words app and screen make a rule. Entries such as "default", "Screen", 2 or {}
// are left out one by one without spoiling their neighbours, so those apps fall through to the iOS
// rule.
TEST(PolicyValue, IgnoredEntriesLeaveThePlatformRuleInForce) {
  Screenshots policy = from(R"({"platforms":{"ios":"app","tvos":"default","watchos":"Screen",
    "visionos":1,"android-device":null,"android-emulator":"screen"},
    "apps":{"a.default":"default","a.capital":"Screen","a.number":2,"a.object":{},"a.screen":"screen",
    "a.app":"app","":"app"},
    "names":{"a.screen":"Screen App","a.number":3,"a.null":null},
    "other":{"ios":"screen"}})");
  EXPECT_EQ(policy.platforms,
            (decltype(policy.platforms){{"android-emulator", Rule::screen}, {"ios", Rule::app}}));
  EXPECT_EQ(policy.apps, (decltype(policy.apps){
                             {"", Rule::app}, {"a.app", Rule::app}, {"a.screen", Rule::screen}}));
  EXPECT_EQ(policy.names, (decltype(policy.names){{"a.screen", "Screen App"}}));
  for (std::string_view app : {"a.default", "a.capital", "a.number", "a.object"}) {
    EXPECT_EQ(policy.rule_for(app, "ios"), (Choice{Rule::app, "for iOS Simulators"})) << app;
  }
  EXPECT_EQ(policy.rule_for("a.screen", "ios"), (Choice{Rule::screen, "for a.screen"}));
  // An empty app name is a real key, unlike no app at all: its own entry decides, and nothing
  // follows "for " in the reason.
  EXPECT_EQ(policy.rule_for("", "ios"), (Choice{Rule::app, "for "}));
}

TEST(PolicyValue, MapsOfTheWrongTypeAreEmpty) {
  EXPECT_EQ(from(R"({"platforms":["ios"],"apps":"app","names":7})"), Screenshots{});
  EXPECT_EQ(from(R"({"apps":{"a":"app"}})").platforms.size(), 0u);
  EXPECT_EQ(from(R"({})"), Screenshots{});
  EXPECT_EQ(from(R"([])"), Screenshots{});
  EXPECT_EQ(from(R"("x")"), Screenshots{});
}

struct ReasonCase {
  std::string key;
  std::string reason;
};

class PolicyReason : public testing::TestWithParam<ReasonCase> {};

TEST_P(PolicyReason, NamesThePlatform) {
  Screenshots none;
  EXPECT_EQ(none.rule_for("some.app", GetParam().key), (Choice{std::nullopt, GetParam().reason}));
}

// A known key maps to a fixed phrase. Any other key gets "for " before it and an s after it, so
// macos gives "for macoss"; matching is case-sensitive, so iOS gives "for iOSs".
INSTANTIATE_TEST_SUITE_P(Keys, PolicyReason,
                         testing::Values(ReasonCase{"ios", "for iOS Simulators"},
                                         ReasonCase{"tvos", "for tvOS Simulators"},
                                         ReasonCase{"watchos", "for watchOS Simulators"},
                                         ReasonCase{"visionos", "for visionOS Simulators"},
                                         ReasonCase{"android-emulator", "for Android emulators"},
                                         ReasonCase{"android-device", "for Android devices"},
                                         // A key outside the table stands for itself.
                                         ReasonCase{"macos", "for macoss"},
                                         ReasonCase{"iOS", "for iOSs"}),
                         oculet_test::named([](const ReasonCase& c) { return c.key; }));

struct KeyCase {
  std::string platform;
  bool simulator;
  std::optional<std::string> key;
};

class PolicyPlatformKey : public testing::TestWithParam<KeyCase> {};

TEST_P(PolicyPlatformKey, ByPlatformAndSimulator) {
  const KeyCase& c = GetParam();
  auto key = platform_key(c.platform, c.simulator);
  // Both sides become optional strings, so a missing key compares equal to an expected nullopt.
  EXPECT_EQ(key ? std::optional<std::string>(*key) : std::nullopt, c.key)
      << c.platform << " simulator " << c.simulator;
}

// ipados and carplay share the ios key, while android has a key either way, chosen by the flag.
// macos, unknown names, other capitals and the empty name have none.
INSTANTIATE_TEST_SUITE_P(
    Platforms, PolicyPlatformKey,
    testing::Values(KeyCase{"ios", true, "ios"}, KeyCase{"ipados", true, "ios"},
                    KeyCase{"carplay", true, "ios"}, KeyCase{"tvos", true, "tvos"},
                    KeyCase{"watchos", true, "watchos"}, KeyCase{"visionos", true, "visionos"},
                    KeyCase{"android", true, "android-emulator"},
                    KeyCase{"android", false, "android-device"},
                    // Apple platforms have keys only in a Simulator.
                    KeyCase{"ios", false, std::nullopt}, KeyCase{"tvos", false, std::nullopt},
                    KeyCase{"macos", false, std::nullopt}, KeyCase{"macos", true, std::nullopt},
                    KeyCase{"quarl", false, std::nullopt}, KeyCase{"IOS", true, std::nullopt},
                    KeyCase{"", true, std::nullopt}),
    oculet_test::named([](const KeyCase& c) {
      // The suffix keeps apart cases that share a platform, such as the two for android;
      // GoogleTest needs unique names within a suite.
      return c.platform + (c.simulator ? " simulator" : "");
    }));

// Chains both steps: the optional from platform_key() goes straight into rule_for(), so macos
// arrives without a key and ends with no rule and no reason.
TEST(PolicyPlatformKeyUse, CarplayFollowsTheIosRuleAndPhonesTheDeviceRule) {
  Screenshots policy = from(R"({"platforms":{"ios":"app","android-device":"screen"}})");
  EXPECT_EQ(policy.rule_for("car.app", platform_key("carplay", true)),
            (Choice{Rule::app, "for iOS Simulators"}));
  EXPECT_EQ(policy.rule_for("droid.app", platform_key("android", false)),
            (Choice{Rule::screen, "for Android devices"}));
  // The rule set for devices must not carry over to emulators, which have a key of their own.
  EXPECT_EQ(policy.rule_for("droid.app", platform_key("android", true)),
            (Choice{std::nullopt, "for Android emulators"}));
  EXPECT_EQ(policy.rule_for("mac.app", platform_key("macos", false)), (Choice{std::nullopt, ""}));
}

// These are the same words that the file uses for its rules.
TEST(PolicyRule, Texts) {
  EXPECT_EQ(text(Rule::screen), "screen");
  EXPECT_EQ(text(Rule::app), "app");
}

}  // namespace
}  // namespace oculet_mcp::policy
