// A harnessed program that execs in place, or is started through a wrapper that does, runs and
// prints as it would without the harness: the harness preloaded into real bash, env, timeout and
// taskset, their output read by this test.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "common/process.h"
#include "support/temp_dir.h"

namespace {

struct ExecCase {
  const char* name;
  std::vector<std::string> command;
  std::string out;
  std::string err;
};

void PrintTo(const ExecCase& c, std::ostream* out) { *out << c.name; }

// A CPU this test may run on: the first of its affinity.
std::string allowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
    }
  }
  return "0";
}

class HarnessExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(HarnessExec, RunsAndPrintsAsWithoutTheHarness) {
  oculet_test::TempDir dir;
  const ExecCase& c = GetParam();
  oculet::process::Command command(c.command.front());
  command.args(std::span<const std::string>(c.command).subspan(1))
      .env("LD_PRELOAD", OCULET_FOREIGN_PRELOAD)
      // A hub that is not there: the harness starts and captures the streams all the same.
      .env("OCULET_MCP_HUB", "unix:" + (dir / "hub.sock").string())
      .env("ASAN_OPTIONS", "detect_leaks=0")
      .env_remove("OCULET_MCP_DISABLE")
      .env_remove("OCULET_MCP_CAPTURE_LOGS");
  auto ran = command.output(oculet::process::Clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(ran->status.text(), "exit status: 0") << ran->err;
  EXPECT_EQ(ran->out, c.out);
  // The harness's own notes (no hub here) aside.
  std::string err;
  for (std::size_t at = 0; at < ran->err.size();) {
    std::size_t end = ran->err.find('\n', at);
    end = end == std::string::npos ? ran->err.size() : end + 1;
    if (ran->err.compare(at, 9, "[Oculet] ") != 0) err += ran->err.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(err, c.err) << ran->err;
}

INSTANTIATE_TEST_SUITE_P(
    Wrappers, HarnessExec,
    ::testing::Values(
        ExecCase{"ShellExecsTrue", {"bash", "-c", "exec /bin/true"}, "", ""},
        ExecCase{"ShellExecsEcho", {"bash", "-c", "exec echo hi"}, "hi\n", ""},
        // What the shell wrote before the exec comes first, on both streams.
        ExecCase{
            "WrittenBeforeTheExec",
            {"bash", "-c", "echo before; echo warned >&2; exec sh -c 'echo after; echo err >&2'"},
            "before\nafter\n",
            "warned\nerr\n"},
        // An exec that fails gives the streams back to the capture, and the shell goes on.
        ExecCase{"FailedExec",
                 {"bash", "-c", "shopt -s execfail; exec /nonexistent/x 2>/dev/null; echo after"},
                 "after\n",
                 ""},
        ExecCase{"Env", {"env", "echo", "hi"}, "hi\n", ""},
        ExecCase{"Timeout", {"timeout", "60", "echo", "hi"}, "hi\n", ""},
        ExecCase{"Taskset", {"taskset", "-c", allowedCpu(), "echo", "hi"}, "hi\n", ""},
        ExecCase{"PosixShell", {"sh", "-c", "exec echo hi"}, "hi\n", ""}),
    [](const ::testing::TestParamInfo<ExecCase>& each) { return std::string(each.param.name); });

}  // namespace
