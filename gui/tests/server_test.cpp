/*
 * Checks how the set-up code finds the oculet-mcp and claude programs, and how it starts, restarts
 * and registers the hub. Two tables drive most of it: one fills folders with fake programs and
 * asks which is picked, the other sets the exit statuses of fake tools and compares the logged
 * calls and the outcome. The last test signals real processes. A started daemon is noticed through
 * DaemonSignal's FIFO, which has to be set up before the call under test because the fake program
 * finds it through the environment.
 */
#include "setup/server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "common/process.h"
#include "launch_agent.h"
#include "sandbox.h"
#include "setup/claude.h"

namespace setup = oculet_mcp_gui::setup;
namespace fs = std::filesystem;
using gui_test::Sandbox;

namespace {

// Where a program may be found; each case puts files in some of them.
enum Place { kEnvVar, kBundle, kPath1, kRelative, kPath2, kLocalBin, kClaudeLocal, kNone };

// One layout of fake programs and the folder each search should pick from it; kNone means not
// found.
struct SearchCase {
  const char* name;
  std::vector<Place> present;
  // OCULET_MCP_BIN is set in each case; true makes it name a file that doesn't exist, so the
  // search has to go on.
  bool env_names_missing_file;
  bool home_set;
  Place server;
  Place claude;
};

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, FirstCandidateWins) {
  const SearchCase& c = GetParam();
  Sandbox box;
  fs::path bundle = box.root() / "X/Oculet.app/Contents/MacOS";
  // Indexed by Place, so the order must follow the enum. kNone has no entry here and must be
  // caught before indexing.
  fs::path places[] = {box.root() / "env",          bundle,
                       box.root() / "p1",           box.root() / "rel",
                       box.root() / "p2",           box.home() / ".local/bin",
                       box.home() / ".claude/local"};
  // Folders exist even where a case puts nothing in them, so a miss comes from the absent program.
  for (const fs::path& p : places) fs::create_directories(p);
  // The relative PATH entry names a folder that exists from the working directory.
  fs::path cwd = fs::current_path();
  fs::current_path(box.root());
  ::setenv(
      "PATH",
      (places[kPath1].native() + ":rel::" + places[kPath2].native() + ":/usr/bin:/bin").c_str(), 1);
  for (Place p : c.present) {
    if (p == kEnvVar) {
      box.fake("oculet-mcp", places[p]);
      continue;
    }
    // The bundle gets only the server and .claude/local only claude; the remaining folders get
    // both, which lets one case show that the two searches differ in order.
    if (p != kBundle && p != kClaudeLocal) box.fake("claude", places[p]);
    if (p != kClaudeLocal) box.fake("oculet-mcp", places[p]);
    if (p == kClaudeLocal) box.fake("claude", places[p]);
  }
  // A folder named like the program is no hit.
  bool bundled = std::find(c.present.begin(), c.present.end(), kBundle) != c.present.end();
  // Made only when the case leaves the bundle empty, because the fake program would have the same
  // path.
  if (!bundled) fs::create_directories(bundle / "oculet-mcp");
  if (c.env_names_missing_file) {
    ::setenv("OCULET_MCP_BIN", (places[kEnvVar] / "missing").c_str(), 1);
  } else {
    ::setenv("OCULET_MCP_BIN", (places[kEnvVar] / "oculet-mcp").c_str(), 1);
  }
  if (!c.home_set) ::unsetenv("HOME");
  // The running app is said to be inside the bundle, which makes the bundle's MacOS folder a
  // candidate for the server.
  auto env = box.env(bundle / "Oculet");

  auto expect = [&](Place p, const char* name) -> std::optional<fs::path> {
    if (p == kNone) return std::nullopt;
    return places[p] / name;
  };
  EXPECT_EQ(setup::server_binary(env), expect(c.server, "oculet-mcp"));
  // Takes no Env: this search depends on the process's PATH and HOME alone.
  EXPECT_EQ(setup::claude(), expect(c.claude, "claude"));
  // Unlike server_binary this gives a path even when nothing is found: the fixed fallback.
  EXPECT_EQ(setup::server_path(env), c.server == kNone
                                         ? std::string(setup::kFallbackServerPath)
                                         : (places[c.server] / "oculet-mcp").native());
  // Otherwise later tests would run from this test's temporary folder.
  fs::current_path(cwd);
}

// The rows fix two different orders. The server is taken from OCULET_MCP_BIN, the bundle, PATH,
// then .local/bin; claude from .local/bin, .claude/local, then PATH. In SecondPathFolder both
// programs are in p2 and .local/bin, so the server comes from p2 and claude from .local/bin.
// Without HOME the server is still found on PATH, but claude is not. PATH ends in /usr/bin and
// /bin, so the kNone rows need a machine with neither program there.
INSTANTIATE_TEST_SUITE_P(
    Candidates, Search,
    ::testing::Values(
        SearchCase{"EnvFirst",
                   {kEnvVar, kBundle, kPath1, kLocalBin, kClaudeLocal},
                   false,
                   true,
                   kEnvVar,
                   kLocalBin},
        SearchCase{"EnvMissingThenBundle",
                   {kBundle, kPath1, kClaudeLocal, kPath2},
                   true,
                   true,
                   kBundle,
                   kClaudeLocal},
        SearchCase{"PathInOrder", {kPath1, kPath2}, true, true, kPath1, kPath1},
        SearchCase{"SecondPathFolder", {kPath2, kLocalBin}, true, true, kPath2, kLocalBin},
        SearchCase{"RelativeEntrySkipped", {kRelative}, true, true, kNone, kNone},
        SearchCase{"RelativeEntrySkippedForHome",
                   {kRelative, kLocalBin},
                   true,
                   true,
                   kLocalBin,
                   kLocalBin},
        SearchCase{
            "HomeUnsetEndsBeforeHomeFolders", {kLocalBin, kClaudeLocal}, true, false, kNone, kNone},
        SearchCase{"HomeUnsetStillSearchesPath", {kPath2}, true, false, kPath2, kNone}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(SetupServer, InAppBundleAndSocket) {
  Sandbox box;
  EXPECT_TRUE(setup::in_app_bundle(box.env("/x/X/Oculet.app/Contents/MacOS/Oculet")));
  EXPECT_FALSE(setup::in_app_bundle(box.env("/x/X/Oculet.app/Contents/Resources/Oculet")));
  EXPECT_FALSE(setup::in_app_bundle(box.env("/usr/bin/oculet-mcp-gui")));
  // An unknown executable counts as not bundled.
  EXPECT_FALSE(setup::in_app_bundle(box.env(std::nullopt)));
  EXPECT_EQ(setup::hub_socket(), (box.root() / "hub/hub.sock").native());
  ::unsetenv("OCULET_MCP_DIR");
  // Without the variable the folder carries the user id, so users don't share a socket: id 501
  // gives /tmp/oculet-mcp-501/hub.sock.
  EXPECT_EQ(setup::hub_socket(), "/tmp/oculet-mcp-" + std::to_string(::getuid()) + "/hub.sock");
}

enum class Call { start, restart, agent_on, agent_off };

// One state of the machine, the calls the tools should then log, in order, and the outcome shown
// to the user.
struct HubCase {
  const char* name;
  Call call;
  // Whether the launch agent's file exists, which decides between launchctl and starting the
  // program directly.
  bool plist;
  int kickstart;  // status of launchctl kickstart
  int bootstrap;
  // Whether a fake oculet-mcp is on PATH.
  bool program;
  std::vector<std::string> calls;  // "$T" is the service target, "$D" the domain, "$P" the plist
  setup::Outcome outcome;
  bool daemon = false;  // a daemon start is expected
};

class HubControl : public ::testing::TestWithParam<HubCase> {};

TEST_P(HubControl, CallsAndAnswers) {
  const HubCase& c = GetParam();
  Sandbox box;
  box.tool("launchctl", "launchctl");
  fs::path plist = box.home() / "Library/LaunchAgents/com.velmora.oculet-mcp.daemon.plist";
  if (c.plist) gui_test::write_all(plist, "<plist/>");
  box.answer("launchctl", "kickstart", c.kickstart, "", c.kickstart ? "kickstart failed\n" : "");
  box.answer("launchctl", "bootstrap", c.bootstrap, "", c.bootstrap ? "5: I/O error\n" : "");
  // The program's install and uninstall reuse the kickstart status, which is why AgentOnFails sets
  // kickstart to 1 though launchctl is never called.
  box.answer("oculet-mcp", "install", c.kickstart, "", c.kickstart ? "oculet-mcp: no\n" : "");
  // The note must not reach the user: AgentOff expects the fixed sentence alone.
  box.answer("oculet-mcp", "uninstall", c.kickstart, "note\n");
  if (c.program) box.fake("oculet-mcp");
  // Must come before the call: it sets the variable the child inherits and holds the FIFO's read
  // end, without which the fake's write would block.
  gui_test::DaemonSignal daemon(box.root() / "daemon.fifo");
  auto env = box.env(box.root() / "app/oculet-mcp-gui");

  // Restart gets pid 0, which names no process, so these cases signal nothing.
  setup::Outcome got = c.call == Call::start      ? setup::start_hub(env)
                       : c.call == Call::restart  ? setup::restart_hub(0, env)
                       : c.call == Call::agent_on ? setup::set_launch_agent(true, env)
                                                  : setup::set_launch_agent(false, env);
  EXPECT_EQ(got, c.outcome);
  // The fake logs its arguments before it writes to the FIFO, so after this wait the daemon line
  // is surely in the log compared below.
  if (c.daemon) {
    EXPECT_TRUE(daemon.started());
  }
  std::vector<std::string> want;
  for (std::string line : c.calls) {
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"$T", oculet_mcp::cli::service_target()},
          {"$D", oculet_mcp::cli::launchctl_domain()},
          {"$P", plist.native()}}) {
      // Each placeholder is two characters long and is replaced once a line, so "$D" and "$P" in
      // one bootstrap line are both filled in.
      if (auto at = line.find(key); at != std::string::npos) line.replace(at, 2, value);
    }
    want.push_back(line);
  }
  // The whole list is compared, so an extra call or another order fails as well.
  EXPECT_EQ(box.calls(), want);
}

const char* kStarted = "Started the hub";
const char* kRestarted = "Restarted the hub on the new version";
const char* kMissing = "oculet-mcp isn't installed";

// With the agent's file present, a start tries kickstart, then bootstrap, then the program itself,
// stopping at the first that works. A restart has no such chain: when kickstart -k fails, its
// error is the outcome. Without the program nothing is called, not even launchctl.
INSTANTIATE_TEST_SUITE_P(
    Table, HubControl,
    ::testing::Values(
        HubCase{"StartDirectWithoutAgent",
                Call::start,
                false,
                0,
                0,
                true,
                {"oculet-mcp\tdaemon"},
                kStarted,
                true},
        HubCase{"StartByKickstart",
                Call::start,
                true,
                0,
                0,
                true,
                {"launchctl\tkickstart\t$T"},
                kStarted},
        HubCase{"StartByBootstrap",
                Call::start,
                true,
                1,
                0,
                true,
                {"launchctl\tkickstart\t$T", "launchctl\tbootstrap\t$D\t$P"},
                kStarted},
        HubCase{"StartDirectWhenLaunchdFails",
                Call::start,
                true,
                1,
                1,
                true,
                {"launchctl\tkickstart\t$T", "launchctl\tbootstrap\t$D\t$P", "oculet-mcp\tdaemon"},
                kStarted,
                true},
        HubCase{
            "StartWithoutProgram", Call::start, true, 0, 0, false, {}, std::unexpected(kMissing)},
        HubCase{"RestartByKickstart",
                Call::restart,
                true,
                0,
                0,
                true,
                {"launchctl\tkickstart\t-k\t$T"},
                kRestarted},
        HubCase{"RestartKickstartFails",
                Call::restart,
                true,
                1,
                0,
                true,
                {"launchctl\tkickstart\t-k\t$T"},
                std::unexpected("kickstart failed")},
        HubCase{"RestartDirectWithPidZero",
                Call::restart,
                false,
                0,
                0,
                true,
                {"oculet-mcp\tdaemon"},
                kRestarted,
                true},
        HubCase{"RestartWithoutProgram",
                Call::restart,
                false,
                0,
                0,
                false,
                {},
                std::unexpected(kMissing)},
        HubCase{"AgentOn",
                Call::agent_on,
                false,
                0,
                0,
                true,
                {"oculet-mcp\tinstall"},
                "The hub now starts at login and restarts if it stops"},
        HubCase{"AgentOnFails",
                Call::agent_on,
                false,
                1,
                0,
                true,
                {"oculet-mcp\tinstall"},
                std::unexpected("oculet-mcp: no")},
        HubCase{"AgentOff",
                Call::agent_off,
                true,
                0,
                0,
                true,
                {"oculet-mcp\tuninstall"},
                "The hub no longer starts at login"},
        HubCase{"AgentWithoutProgram",
                Call::agent_off,
                true,
                0,
                0,
                false,
                {},
                std::unexpected(kMissing)}),
    [](const auto& named) { return std::string(named.param.name); });

// A process started from a copy of `program` under the name oculet-mcp (or its own name).
oculet::process::Child spawn_copy(const fs::path& dir, const fs::path& program,
                                  std::string_view name) {
  fs::create_directories(dir);
  fs::copy_file(program, dir / name);
  // The argument makes sleep last 1000 seconds, so during the test the process ends only if
  // something signals it.
  auto child = oculet::process::Command((dir / name).native()).arg("1000").spawn();
  EXPECT_TRUE(child);
  return std::move(*child);
}

TEST(SetupServer, RestartSignalsOnlyThisUsersServerAndWaitsForIt) {
  Sandbox box;
  box.fake("oculet-mcp");
  // No executable path and no agent file, so the server is found on PATH and started directly.
  auto env = box.env(std::nullopt);
  gui_test::DaemonSignal daemon(box.root() / "daemon.fifo");

  auto hub = spawn_copy(box.root() / "old", "/bin/sleep", "oculet-mcp");
  // The test is the parent and hasn't reaped this child yet, so restart_hub must take an ended but
  // unreaped process as gone, or it would go on waiting.
  EXPECT_EQ(setup::restart_hub(static_cast<std::uint64_t>(hub.pid()), env),
            setup::Outcome(kRestarted));
  EXPECT_TRUE(daemon.started());
  // It was gone before the new hub started: ended by the signal, waiting only to be reaped.
  auto ended = hub.try_wait();
  // The first check is that the call worked, the second that the child has ended.
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ((*ended)->signal(), SIGTERM);

  // Any other program keeps running.
  auto other = spawn_copy(box.root() / "other", "/bin/sleep", "sleep");
  // The pid belongs to a program with another name: it is left alone, yet a new hub is started and
  // success reported.
  EXPECT_EQ(setup::restart_hub(static_cast<std::uint64_t>(other.pid()), env),
            setup::Outcome(kRestarted));
  EXPECT_TRUE(daemon.started());
  auto running = other.try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  // Nothing else ends this child, so the test kills and reaps it.
  other.kill(SIGKILL);
  (void)other.wait();

  // Nobody's ids, and ids beyond a pid, signal nothing.
  EXPECT_FALSE(setup::signal_hub(0));
  // Cut to 32 bits this value would be 0, which kill takes as the caller's own process group.
  EXPECT_FALSE(setup::signal_hub(std::uint64_t{1} << 40));
  // Already killed and reaped above, so this pid no longer names the child.
  EXPECT_FALSE(setup::signal_hub(static_cast<std::uint64_t>(other.pid())));
}

}  // namespace
