/*
 * Pins down how setup::run turns a finished child into an Outcome: text on success, error text on
 * failure.
 */
#include "setup/run.h"

#include <gtest/gtest.h>

#include <string>

namespace setup = oculet_mcp_gui::setup;

namespace {

setup::Outcome sh(const std::string& script) { return setup::run("/bin/sh", {"-c", script}); }

TEST(SetupRun, OutputThenErrorLossyAndTrimmed) {
  EXPECT_EQ(sh("printf ' out\\n'; printf 'err \\n' >&2"), setup::Outcome("out\nerr"));
  // The byte 0xFF is not valid UTF-8 and comes back as the replacement character.
  EXPECT_EQ(sh("printf 'a\\377b'"), setup::Outcome("a\uFFFDb"));
  EXPECT_EQ(sh("printf '  only error\\n' >&2; exit 3"),
            setup::Outcome(std::unexpected("only error")));
  // A silent failure is still a failure, with empty text.
  EXPECT_EQ(sh("exit 1"), setup::Outcome(std::unexpected("")));
  EXPECT_EQ(
      setup::run("/nonexistent/tool", {"x"}),
      setup::Outcome(std::unexpected("can't run /nonexistent/tool: No such file or directory")));
}

// Both pipes are drained while the child runs, so a child that fills one does not hang the run.
TEST(SetupRun, LargeErrorOutputComesBackWhole) {
  auto done = sh("head -c 1048576 /dev/zero | tr '\\0' x >&2; exit 1");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), std::string(1 << 20, 'x'));
}

TEST(SetupRun, SignalEndIsAFailure) {
  // The shell kills itself, so there is no exit status; what it printed before becomes the error.
  EXPECT_EQ(sh("echo going; kill -9 $$"), setup::Outcome(std::unexpected("going")));
}

}  // namespace
