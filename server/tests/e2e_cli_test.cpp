// The oculet-mcp command line as a user runs it: usage and version texts, option errors, and
// install, uninstall and status against a stand-in launchctl first on PATH and a temporary HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hub_support.h"
#include "support/usage_text.h"

namespace {

using namespace hub_support;

using oculet_test::kUsage;

TEST(CliRun, UsageVersionAndOptionErrors) {
  const std::string version = "oculet-mcp 0.1.7\n";
  const std::string needs = "oculet-mcp: --idle-exit needs a number of seconds\n";
  // Takes the command as the program prints it, already quoted and escaped. The error line comes
  // first, then the usage text, all on standard error.
  auto unknown = [&](const std::string& shown) {
    return "oculet-mcp: unknown command " + shown + "\n" + kUsage + "\n";
  };
  struct {
    // The rows pin down several rules. Commands are case-sensitive, and an empty argument is an
    // unknown command, not a missing one. Control characters are shown escaped. Words after -V are
    // ignored. The largest number tried is 2^64, one more than an unsigned 64-bit integer holds.
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--version"}, 0, version, ""},
      {{"-V"}, 0, version, ""},
      {{"-V", "ignored"}, 0, version, ""},
      {{"help"}, 0, kUsage + "\n", ""},
      {{"-h"}, 0, kUsage + "\n", ""},
      {{"--help"}, 0, kUsage + "\n", ""},
      {{"-v"}, 1, "", unknown(R"("-v")")},
      {{"HELP"}, 1, "", unknown(R"("HELP")")},
      {{"Daemon"}, 1, "", unknown(R"("Daemon")")},
      {{""}, 1, "", unknown(R"("")")},
      {{"say \"hi\"\t\x01"}, 1, "", unknown(R"("say \"hi\"\t\u{1}")")},
      {{"daemon", "--idle-exit"}, 1, "", needs},
      {{"daemon", "--idle-exit", "-5"}, 1, "", needs},
      {{"daemon", "--idle-exit", "+"}, 1, "", needs},
      {{"daemon", "--idle-exit", "1.5"}, 1, "", needs},
      {{"daemon", "--idle-exit", "18446744073709551616"}, 1, "", needs},
      {{"daemon", "--idle-exit=5"},
       1,
       "",
       "oculet-mcp: unknown option --idle-exit=5\n" + kUsage + "\n"},
      {{"daemon", "--verbose"}, 1, "", "oculet-mcp: unknown option --verbose\n" + kUsage + "\n"},
  };
  for (const auto& c : cases) {
    // Each daemon row carries a bad option, so the command must end with code 1 instead of staying
    // up as a daemon.
    auto out = run(c.args);
    EXPECT_EQ(out.status.code(), c.code) << testing::PrintToString(c.args);
    EXPECT_EQ(out.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(out.err, c.err) << testing::PrintToString(c.args);
  }
}

// A temporary HOME, a hub directory nobody listens on, and launchctl standing in on PATH.
class LaunchAgent : public testing::Test {
 protected:
  // Library is not created under home_: install has to make its folders itself, and one test puts
  // a plain file there instead. The call log isn't created either.
  LaunchAgent() {
    fs::create_directories(home_);
    fs::create_directories(bin_);
    fs::create_directories(canned_);
    fs::create_symlink(fs::path(OCULET_SOURCE_DIR) / "tests/fakes/bin/fake-tool",
                       bin_ / "launchctl");
  }

  Env env() const {
    return {{"HOME", home_.string()},
            {"PATH", bin_.string() + ":/usr/bin:/bin"},
            {"OCULET_MCP_DIR", (tmp_.path() / "hub").string()},
            {"FAKE_TOOL_LOG", calls_.string()},
            {"FAKE_TOOL_CANNED", canned_.string()}};
  }
  process::Output oculet(const std::vector<std::string>& args) { return run(args, env()); }
  // Runs a given copy of the program, for tests where its location matters. If it can't be run or
  // passes 120 s, the failure is recorded and an empty output returned, so the caller's
  // comparisons still have something to work on.
  process::Output oculet_at(const fs::path& program, const std::vector<std::string>& args) {
    process::Command c(program.string());
    c.args(args);
    for (const auto& [name, value] : env()) c.env(name, value);
    auto out = c.output(process::Clock::now() + 120s);
    EXPECT_TRUE(out);
    return out ? std::move(*out) : process::Output{};
  }
  // The log grows over all the runs of a test, so a test that wants only the later calls has to
  // empty it in between.
  std::string calls() const { return read_file(calls_); }
  void can(const std::string& name, const std::string& contents) {
    std::ofstream(canned_ / name) << contents;
  }

  // Members are initialised in the order they are declared, before the constructor's body. So uid_
  // must stay ahead of service_, tmp_ ahead of the paths below it, and home_ ahead of plist_ and
  // log_.
  std::string uid_ = std::to_string(::getuid());
  std::string service_ = "gui/" + uid_ + "/com.velmora.oculet-mcp.daemon";
  TempDir tmp_;
  fs::path home_ = tmp_.path() / "home";
  fs::path bin_ = tmp_.path() / "bin";
  fs::path canned_ = tmp_.path() / "canned";
  fs::path calls_ = tmp_.path() / "calls";
  fs::path plist_ = home_ / "Library/LaunchAgents/com.velmora.oculet-mcp.daemon.plist";
  fs::path log_ = home_ / "Library/Logs/oculet-mcp/hub.log";
  // Install reports and writes the path with links resolved, so the expected path is resolved too.
  std::string program_ = fs::canonical(kBinary).string();
};

// The complete expected file, compared byte for byte. Both paths go in as they are given, so a
// caller whose path holds an ampersand must pass it already escaped for XML.
std::string plist(const std::string& program, const std::string& log, bool in_bundle) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key><string>com.velmora.oculet-mcp.daemon</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array><string>" +
      program +
      "</string><string>daemon</string></array>\n"
      "  <key>RunAtLoad</key><true/>\n"
      "  <key>KeepAlive</key><true/>\n"
      "  <key>ProcessType</key><string>Interactive</string>\n"
      "  <key>StandardErrorPath</key><string>" +
      log + "</string>\n";
  // Only a program that runs from inside an app bundle names the bundle.
  if (in_bundle) {
    out +=
        "  <key>AssociatedBundleIdentifiers</key>\n"
        "  <array><string>com.velmora.oculet-mcp</string></array>\n";
  }
  return out + "</dict>\n</plist>\n";
}

TEST_F(LaunchAgent, InstallWritesThePlistAndBootstrapsIt) {
  auto out = oculet({"install"});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(out.out, "installed " + plist_.string() + " (runs " + program_ +
                         " daemon)\nlogs: " + log_.string() + "\n");
  EXPECT_EQ(read_file(plist_), plist(program_, log_.string(), false));
  // The folder of the log is made by install; the log file itself isn't checked.
  EXPECT_TRUE(fs::is_directory(log_.parent_path()));
  // The order counts: bootout takes away an agent loaded earlier under this label before bootstrap
  // loads the new plist. On a first install there is nothing to take away, and it is called all
  // the same.
  EXPECT_EQ(calls(), "launchctl\tbootout\t" + service_ + "\n" + "launchctl\tbootstrap\tgui/" +
                         uid_ + "\t" + plist_.string() + "\n");
}

TEST_F(LaunchAgent, InstallFromInsideAnAppBundle) {
  // A copy, not a link: the program path is the running file with links resolved.
  fs::path macos = tmp_.path() / "Apps & Tools" / "Oculet.app/Contents/MacOS";
  // The folder name has a space and an ampersand, to show that the path survives both in the
  // plist.
  fs::create_directories(macos);
  fs::copy_file(kBinary, macos / "oculet-mcp");
  fs::permissions(macos / "oculet-mcp", fs::perms::owner_all);

  auto out = oculet_at(macos / "oculet-mcp", {"install"});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  // Only the ampersand of "Apps & Tools" is escaped here, so this counts on a temporary path
  // without characters special to XML.
  std::string escaped =
      (tmp_.path() / "Apps &amp; Tools/Oculet.app/Contents/MacOS/oculet-mcp").string();
  EXPECT_EQ(read_file(plist_), plist(escaped, log_.string(), true));
  // The message to the user shows the path as it is on disk, with a bare ampersand, unlike the
  // plist.
  EXPECT_EQ(out.out, "installed " + plist_.string() + " (runs " + (macos / "oculet-mcp").string() +
                         " daemon)\nlogs: " + log_.string() + "\n");

  // Installing again from elsewhere leaves one agent, running the second program.
  out = oculet({"install"});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  // The plist is replaced as a whole: the bundle's entry, written by the first install, is gone.
  EXPECT_EQ(read_file(plist_), plist(program_, log_.string(), false));
  std::string pair = "launchctl\tbootout\t" + service_ + "\n" + "launchctl\tbootstrap\tgui/" +
                     uid_ + "\t" + plist_.string() + "\n";
  // Both installs name the same service and plist, so the log holds the same two calls twice.
  EXPECT_EQ(calls(), pair + pair);
}

TEST_F(LaunchAgent, InstallReportsAFailedBootstrap) {
  // The blanks and line feeds around the text are there to be trimmed: the error shows it on one
  // line. The status 5 isn't passed on either, as the program exits with 1.
  can("launchctl.bootstrap.stderr", "\n  Bootstrap failed: 5: Input/output error  \n");
  can("launchctl.bootstrap.status", "5");
  can("launchctl.bootout.status", "3");  // nothing loaded: ignored
  auto out = oculet({"install"});
  EXPECT_EQ(out.status.code(), 1);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err,
            "oculet-mcp: launchctl bootstrap failed: Bootstrap failed: 5: Input/output error\n");
  // What was done stays done.
  EXPECT_EQ(read_file(plist_), plist(program_, log_.string(), false));
}

TEST_F(LaunchAgent, InstallWithoutLaunchctl) {
  // Removes the link only, not the tool it points to.
  fs::remove(bin_ / "launchctl");
  auto out = oculet({"install"});
  EXPECT_EQ(out.status.code(), 1);
  EXPECT_EQ(out.err, "oculet-mcp: can't run launchctl: No such file or directory\n");
  // The plist is written before launchctl is started, so it stays when that fails.
  EXPECT_TRUE(fs::exists(plist_));
}

TEST_F(LaunchAgent, InstallCannotCreateItsFolders) {
  // The temporary stream closes at the end of this statement, so the file is in place before
  // install runs.
  std::ofstream(home_ / "Library") << "a file where a folder belongs";
  auto out = oculet({"install"});
  EXPECT_EQ(out.status.code(), 1);
  // The log folder is named, not the one for the plist, though both lie under Library: it is the
  // first to be created.
  EXPECT_EQ(out.err,
            "oculet-mcp: can't create " + log_.parent_path().string() + ": Not a directory\n");
  EXPECT_EQ(calls(), "");
}

TEST_F(LaunchAgent, UninstallRemovesThePlistOnce) {
  ASSERT_EQ(oculet({"install"}).status.code(), 0);
  // Empties the log, so that the calls made by install don't count below.
  std::ofstream(calls_, std::ios::trunc).close();

  auto out = oculet({"uninstall"});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  EXPECT_EQ(out.out, "removed " + plist_.string() + "\n");
  EXPECT_FALSE(fs::exists(plist_));

  out = oculet({"uninstall"});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  EXPECT_EQ(out.out, "the LaunchAgent wasn't installed\n");
  // Bootout is called both times: a missing plist doesn't mean that no agent is loaded.
  EXPECT_EQ(calls(),
            "launchctl\tbootout\t" + service_ + "\nlaunchctl\tbootout\t" + service_ + "\n");
}

TEST_F(LaunchAgent, WithoutHome) {
  for (std::string command : {"install", "uninstall"}) {
    for (bool empty : {false, true}) {
      process::Command c(kBinary);
      // HOME has to be removed explicitly, or the child would inherit the one of whoever runs the
      // tests. For the same reason env() isn't used, as it sets HOME.
      c.arg(command).env_remove("HOME").env("PATH", bin_.string() + ":/usr/bin:/bin");
      // An empty HOME must be treated as an unset one, with the same message.
      if (empty) c.env("HOME", "");
      auto out = c.output();
      ASSERT_TRUE(out);
      EXPECT_EQ(out->status.code(), 1);
      EXPECT_EQ(out->err, "oculet-mcp: HOME isn't set\n");
    }
  }
}

TEST_F(LaunchAgent, StatusWhenNoHubAnswers) {
  std::string not_running =
      "hub: not running (socket " + (tmp_.path() / "hub/hub.sock").string() + ")\n";
  auto out = oculet({"status"});
  // Having no hub is an answer and not an error, so the exit code is 0.
  EXPECT_EQ(out.status.code(), 0);
  EXPECT_EQ(out.out, not_running + "LaunchAgent: not installed\n");

  ASSERT_EQ(oculet({"install"}).status.code(), 0);
  // Arguments after status are ignored, even those that look like options.
  out = oculet({"status", "--ignored", "args"});
  EXPECT_EQ(out.status.code(), 0);
  EXPECT_EQ(out.out, not_running + "LaunchAgent: installed\n");

  // A plist that is no regular file does not count.
  fs::remove(plist_);
  fs::create_directory(plist_);
  out = oculet({"status"});
  EXPECT_EQ(out.out, not_running + "LaunchAgent: not installed\n");
}

}  // namespace
