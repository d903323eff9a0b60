// The fixture app as a child process: commands from standard input and from timers; its scenes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/process.h"

namespace {

using oculet::process::Command;
using oculet::process::Stdio;

// Computed afresh at each call, so every child gets its own 60 seconds.
auto deadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(60); }

// Runs the fixture with `args`, writes `script` to its standard input in one write, and waits.
oculet::process::Output run_script(std::initializer_list<std::string_view> args,
                                   const std::string& script) {
  auto child = Command(OCULET_FIXTURE)
                   .args(args)
                   .stdin_(Stdio::piped())
                   .stdout_(Stdio::piped())
                   .stderr_(Stdio::piped())
                   .spawn();
  EXPECT_TRUE(child);
  // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used in one that returns a
  // value; this check keeps a failed spawn from being dereferenced.
  if (!child) return oculet::process::Output{};
  EXPECT_EQ(::write(child->stdin_fd(), script.data(), script.size()),
            static_cast<ssize_t>(script.size()));
  auto output = child->wait_with_output(deadline());
  EXPECT_TRUE(output);
  if (!output) return oculet::process::Output{};
  EXPECT_FALSE(output->timed_out);
  return std::move(*output);
}

// An unknown command is reported on standard error without ending the app, so the later "exit 3"
// still decides the exit code.
TEST(FixtureApp, FollowsCommandsFromStandardInput) {
  auto output = run_script(
      {"--window", "One", "--window", "Two", "--commands"},
      "print stdout hello\nvalue typed\nprint stderr oops\nburst stdout 3\nminimize 2\nfrob\n"
      "exit 3\n");
  EXPECT_EQ(output.status.code(), 3);
  EXPECT_EQ(output.out, "hello\nline 1\nline 2\nline 3\n");
  EXPECT_EQ(output.err, "oops\noculet-fixture: unknown command: frob\n");
}

TEST(FixtureApp, RunsTimedCommandsAndExits) {
  auto output = Command(OCULET_FIXTURE)
                    .args({"--every", "0.02", "print stdout tick {n}", "--at", "0.01",
                           "print stderr once", "--exit-after", "0.3"})
                    .output(deadline());
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->status.success()) << output->status.text();
  EXPECT_EQ(output->err, "once\n");
  // How many ticks fit into 0.3 seconds depends on scheduling, so only the first two are required
  // outright.
  ASSERT_TRUE(output->out.starts_with("tick 1\ntick 2\n")) << output->out;
  // Every tick in order, none missing.
  std::string expected;
  // Builds the sequence until it is at least as long as the output. For "tick 1", "tick 3" it
  // stops after "tick 2" with equal length but different text, so a gap, repeat or cut line fails
  // the comparison.
  for (int n = 1; expected.size() < output->out.size(); ++n) {
    expected += "tick " + std::to_string(n) + "\n";
  }
  EXPECT_EQ(output->out, expected);

  auto refused = Command(OCULET_FIXTURE).arg("--bogus").output(deadline());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.code(), 2);
}

TEST(FixtureScenes, OpenAndFollowWindowCommands) {
  auto output = run_script({"--scene", "read", "--scene", "act", "--commands"},
                           "value typed\nsheet 1\nendsheet 1\nfullscreen 2\nsystem-appearance "
                           "dark\nprint stdout done\nexit 0\n");
  EXPECT_EQ(output.status.code(), 0) << output.err;
  EXPECT_EQ(output.out, "done\n");
  // Unknown commands would be reported here, so the empty text shows that each window command was
  // recognized.
  EXPECT_EQ(output.err, "");

  auto refused = Command(OCULET_FIXTURE).args({"--scene", "bogus"}).output(deadline());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.code(), 2);
  EXPECT_EQ(refused->err, "oculet-fixture: no scene bogus\n");
}

}  // namespace
