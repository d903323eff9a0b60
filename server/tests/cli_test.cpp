/*
 * Compares what the command line's helper functions return with literal values: tables of inputs
 * for the parsers, whole strings for the plist and the status report. No hub is started, since
 * status_report is handed either a parsed status or a ReachError, and daemon_idle_limit takes the
 * environment's value as an argument. The tests therefore share no changing state and can run in
 * any order. The expected usage text is a shared constant because it also forms the tail of the
 * unknown option errors.
 */
#include "cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/usage_text.h"

namespace cli = oculet_mcp::cli;
namespace json = oculet::json;
namespace hub = oculet_mcp::hub;

namespace {

using oculet_test::kUsage;

TEST(Cli, UsageAndVersionTexts) {
  EXPECT_EQ(cli::usage(), kUsage);
  // The version is spelled out here, so a new version has to change this literal too.
  EXPECT_EQ(cli::version_line(), "oculet-mcp 0.1.7");
}

// The whole string must be ASCII digits after at most one plus sign. Leading zeros are plain
// decimal, so "007" is 7 and not octal.
TEST(Cli, ParseSeconds) {
  // The two overflowing rows fail at different steps of a digit-by-digit sum: 18446744073709551616
  // still fits after the last multiplication by ten and overflows when the 6 is added, while
  // twenty nines overflow in the multiplication itself. Neither may wrap round to a small or
  // plausible number.
  struct {
    std::string in;
    std::optional<std::uint64_t> out;
  } cases[] = {
      {"0", 0},
      {"60", 60},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5s", std::nullopt},
      {"\u0665", std::nullopt},  // a digit, but not 0 to 9
  };
  for (const auto& c : cases) EXPECT_EQ(cli::parse_seconds(c.in), c.out) << c.in;
}

// The option beats the environment, and the last of several options wins. A bad value in the
// environment quietly means no limit, whereas a bad option is an error.
TEST(Cli, DaemonIdleLimit) {
  const std::string needs = "--idle-exit needs a number of seconds";
  struct Case {
    std::vector<std::string> args;
    const char* env;
    // Three outcomes: a limit in seconds, an empty optional for no limit, or an error message.
    // Zero seconds counts as no limit, not as an immediate exit.
    std::expected<std::optional<std::uint64_t>, std::string> out;
  };
  using Limit = std::optional<std::uint64_t>;
  // With "--idle-exit 0" and 600 in the environment the result is no limit: the zero overrides the
  // 600 instead of falling back to it. A trailing option without a value fails even after a good
  // one, and the form with an equals sign is an unknown option.
  const Case cases[] = {
      {{}, nullptr, Limit{}},
      {{}, "600", Limit{600}},
      {{}, "+600", Limit{600}},
      {{}, "abc", Limit{}},
      {{}, "0", Limit{}},
      {{}, "", Limit{}},
      {{"--idle-exit", "0"}, "600", Limit{}},
      {{"--idle-exit", "5"}, "600", Limit{5}},
      {{"--idle-exit", "30", "--idle-exit", "60"}, nullptr, Limit{60}},
      {{"--idle-exit", "+7"}, nullptr, Limit{7}},
      {{"--idle-exit", "18446744073709551615"}, nullptr, Limit{UINT64_MAX}},
      {{"--idle-exit"}, nullptr, std::unexpected(needs)},
      {{"--idle-exit", "-5"}, nullptr, std::unexpected(needs)},
      {{"--idle-exit", "+"}, nullptr, std::unexpected(needs)},
      {{"--idle-exit", "1.5"}, nullptr, std::unexpected(needs)},
      {{"--idle-exit", "18446744073709551616"}, nullptr, std::unexpected(needs)},
      {{"--idle-exit", "5", "--idle-exit"}, nullptr, std::unexpected(needs)},
      {{"--idle-exit=5"}, nullptr, std::unexpected("unknown option --idle-exit=5\n" + kUsage)},
      {{"--idle-exit", "5", "extra"}, nullptr, std::unexpected("unknown option extra\n" + kUsage)},
      {{"-x\"y"}, nullptr, std::unexpected("unknown option -x\"y\n" + kUsage)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::daemon_idle_limit(c.args, c.env), c.out)
        << testing::PrintToString(c.args) << " env " << (c.env ? c.env : "unset");
  }
}

TEST(Cli, XmlEscape) {
  // Quotes stay as they are, which is fine in element text, though not in a quoted attribute
  // value.
  EXPECT_EQ(cli::xml_escape("/Apps/A&B <x>/\"q\" 'a'"), "/Apps/A&amp;B &lt;x&gt;/\"q\" 'a'");
  // Text that already looks escaped is escaped again, so that a reader gets back exactly the path
  // given. If the ampersand were replaced after the angle brackets, "<" would turn into "&amp;lt;"
  // as well.
  EXPECT_EQ(cli::xml_escape("&lt;"), "&amp;lt;");
  EXPECT_EQ(cli::xml_escape(""), "");
}

TEST(Cli, LaunchAgentPlist) {
  EXPECT_EQ(cli::launch_agent_plist_text("/usr/local/bin/oculet-mcp", "/Users/me/hub.log"),
            R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key><string>com.velmora.oculet-mcp.daemon</string>
  <key>ProgramArguments</key>
  <array><string>/usr/local/bin/oculet-mcp</string><string>daemon</string></array>
  <key>RunAtLoad</key><true/>
  <key>KeepAlive</key><true/>
  <key>ProcessType</key><string>Interactive</string>
  <key>StandardErrorPath</key><string>/Users/me/hub.log</string>
</dict>
</plist>
)");
  // A program inside an app bundle gets one more key, AssociatedBundleIdentifiers, which the plain
  // path above must not have. Both paths need escaping here.
  EXPECT_EQ(
      cli::launch_agent_plist_text("/Applications/A&B.app/Contents/MacOS/oculet-mcp", "/h/<l>"),
      R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key><string>com.velmora.oculet-mcp.daemon</string>
  <key>ProgramArguments</key>
  <array><string>/Applications/A&amp;B.app/Contents/MacOS/oculet-mcp</string><string>daemon</string></array>
  <key>RunAtLoad</key><true/>
  <key>KeepAlive</key><true/>
  <key>ProcessType</key><string>Interactive</string>
  <key>StandardErrorPath</key><string>/h/&lt;l&gt;</string>
  <key>AssociatedBundleIdentifiers</key>
  <array><string>com.velmora.oculet-mcp</string></array>
</dict>
</plist>
)");
  // Invalid UTF-8 in a path is written replaced.
  std::string plist = cli::launch_agent_plist_text("/opt/a\xff/oculet-mcp", "/l");
  // The byte 0xff can't occur in UTF-8, and left in place it would make the plist, which declares
  // UTF-8, unreadable as XML.
  EXPECT_NE(plist.find("<string>/opt/a\uFFFD/oculet-mcp</string>"), std::string::npos);
}

TEST(Cli, LaunchctlTargets) {
  std::string uid = std::to_string(::getuid());
  EXPECT_EQ(cli::launchctl_domain(), "gui/" + uid);
  // The last part must equal the Label in the plist, because launchctl finds the service by it.
  EXPECT_EQ(cli::service_target(), "gui/" + uid + "/com.velmora.oculet-mcp.daemon");
}

TEST(Cli, StatusReportWhenNoHubAnswers) {
  // The reason for an ordinary failure is left out of the report; only the socket path is shown.
  EXPECT_EQ(cli::status_report("/tmp/d/hub.sock", false,
                               std::unexpected(hub::ReachError{"Connection refused"})),
            "hub: not running (socket /tmp/d/hub.sock)\nLaunchAgent: not installed\n");
  EXPECT_EQ(cli::status_report("/tmp/d/hub.sock", true, std::unexpected(hub::ReachError{"x"})),
            "hub: not running (socket /tmp/d/hub.sock)\nLaunchAgent: installed\n");
  // The second member, true here, marks a refusal: its message is shown in place of "not running",
  // so the user learns that the directory was rejected.
  EXPECT_EQ(cli::status_report("/tmp/d/hub.sock", true,
                               std::unexpected(hub::ReachError{
                                   "/tmp/d is owned by uid 7, not 0; refusing to use it", true})),
            "hub: refused: /tmp/d is owned by uid 7, not 0; refusing to use it\n"
            "LaunchAgent: installed\n");
}

TEST(Cli, StatusReportOfARunningHub) {
  // Odd members never fail the report. A hub that isn't a string becomes "?", while pid and
  // sessions are printed as JSON, so a missing one reads null and a string keeps its quotes. Apps
  // that aren't an array count as none.
  struct {
    std::string status;
    std::string report;
  } cases[] = {
      {R"({"apps":[],"hub":"oculet-mcp 0.1.7","pid":42,"sessions":2})",
       "hub: oculet-mcp 0.1.7 (pid 42) on /s\nLaunchAgent: installed\nagent sessions: 2\n"
       "apps: none connected\n"},
      // No apps member, no pid, a hub that is not a string.
      {R"({"hub":7,"sessions":0})",
       "hub: ? (pid null) on /s\nLaunchAgent: installed\nagent sessions: 0\n"
       "apps: none connected\n"},
      {R"({})",
       "hub: ? (pid null) on /s\nLaunchAgent: installed\nagent sessions: null\n"
       "apps: none connected\n"},
      {R"({"apps":{"a":1},"hub":"h","pid":"x","sessions":1.5})",
       "hub: h (pid \"x\") on /s\nLaunchAgent: installed\nagent sessions: 1.5\n"
       "apps: none connected\n"},
      {R"({"apps":[{"target":"com.x.App-9","name":"X","platform":"ios","simulator":true},)"
       R"({"target":"t-1","name":5,"simulator":"yes"},{}],"hub":"h","pid":1,"sessions":0})",
       "hub: h (pid 1) on /s\nLaunchAgent: installed\nagent sessions: 0\n"
       "  com.x.App-9  \"X\"  ios (simulator)\n"
       "  t-1  \"\"  \n"
       "    \"\"  \n"},
  };
  for (const auto& c : cases) {
    // In the last row, "simulator":"yes" adds no mark because only true counts, a name of 5
    // becomes "", and the empty object still gets a line of its own with blank fields.
    auto status = json::parse(c.status);
    ASSERT_TRUE(status) << c.status;
    EXPECT_EQ(cli::status_report("/s", true, *status), c.report) << c.status;
  }
}

}  // namespace
