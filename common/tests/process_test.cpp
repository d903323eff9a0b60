/*
 * Starts real child processes through proc::Command and checks what reaches them and what comes
 * back: arguments, environment, descriptors, captured output, exit status and deadlines. Tests
 * that expect success go through sh_out, often with a script wrapped by sh, while those about
 * failures and timeouts read the result of output(), status() or spawn() themselves. The Tools
 * tests cover the table of known programs and their lookup through PATH. PATH and the SIGPIPE
 * action belong to the whole test process, so the tests that change them put them back before
 * checking results.
 */
#include "common/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace proc = oculet::process;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Returns what the child wrote to stdout. Failures are recorded with EXPECT, since ASSERT cannot
// be used in a function that returns a value; a child that did not start gives an empty string.
std::string sh_out(const proc::Command& c) {
  auto out = c.output();
  EXPECT_TRUE(out.has_value());
  if (!out) return {};
  EXPECT_TRUE(out->status.success()) << out->status.text() << " " << out->err;
  return out->out;
}

// The script travels as one argument, so the shell alone splits and expands it.
proc::Command sh(std::string script) {
  proc::Command c("/bin/sh");
  c.arg("-c").arg(std::move(script));
  return c;
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X's, so it needs a buffer of its own that can be
    // changed.
    std::string tmpl = (fs::temp_directory_path() / "process-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  // No shell sits between: quotes, globs and substitutions stay text.
  proc::Command c("printf");
  // printf receives a backslash and an n and makes the line break itself. It repeats the format
  // for each further argument, so five arguments give five lines, the empty one as [].
  c.args({"[%s]\\n", "two words", "$(echo hi); rm -rf x", "*", "", "'\""});
  EXPECT_EQ(sh_out(c), "[two words]\n[$(echo hi); rm -rf x]\n[*]\n[]\n['\"]\n");
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  // A non-zero exit is still a result, not an error: output() holds a value and the code is in its
  // status.
  auto out = sh("echo out; echo err >&2; exit 3").output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "out\n");
  EXPECT_EQ(out->err, "err\n");
  EXPECT_EQ(out->status.code(), 3);
  EXPECT_FALSE(out->status.success());
  EXPECT_EQ(out->status.text(), "exit status: 3");
  EXPECT_FALSE(out->timed_out);
}

TEST(Process, LargeOutputOnBothStreamsDoesNotStall) {
  // Both amounts exceed what a pipe holds by default on Linux (64 KiB). The shell keeps stdout
  // open while the second head writes, so a parent that read stdout to its end before touching
  // stderr would wait forever.
  auto out = sh("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2").output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out.size(), 300000u);
  EXPECT_EQ(out->err.size(), 300000u);
}

TEST(Process, SignalledChildIsDescribed) {
  // $$ is the shell's own pid, so the child ends by a signal and has no exit code.
  auto status = sh("kill -9 $$").status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGKILL);
  EXPECT_EQ(status->text(), "signal: 9 (SIGKILL)");
}

TEST(Process, MissingProgramFailsToStart) {
  // The first name is searched for in PATH, the second is a path; both must fail in the same way,
  // as an error of the start stage and not as an exit status.
  for (std::string program : {"oculet-no-such-tool", "/nonexistent/oculet-no-such-tool"}) {
    auto out = proc::Command(program).output();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().stage, proc::RunError::Stage::start);
    EXPECT_EQ(out.error().message(), "No such file or directory");
  }
}

TEST(Process, EnvironmentChanges) {
  ::setenv("OCULET_PROCESS_TEST_KEEP", "kept", 1);
  ::setenv("OCULET_PROCESS_TEST_DROP", "dropped", 1);
  proc::Command c("env");
  c.env("OCULET_PROCESS_TEST_NEW", "a=b c")
      .env_remove("OCULET_PROCESS_TEST_DROP")
      .env("OCULET_PROCESS_TEST_KEEP", "changed");
  std::string out = sh_out(c);
  EXPECT_NE(out.find("OCULET_PROCESS_TEST_NEW=a=b c\n"), std::string::npos);
  EXPECT_NE(out.find("OCULET_PROCESS_TEST_KEEP=changed\n"), std::string::npos);
  EXPECT_EQ(out.find("OCULET_PROCESS_TEST_DROP"), std::string::npos);

  // A later env() undoes an earlier env_remove() of the same name.
  proc::Command removed_then_set("env");
  removed_then_set.env_remove("OCULET_PROCESS_TEST_KEEP").env("OCULET_PROCESS_TEST_KEEP", "again");
  out = sh_out(removed_then_set);
  EXPECT_NE(out.find("OCULET_PROCESS_TEST_KEEP=again\n"), std::string::npos);
  // First and last find agree only if the name occurs once, so the old value was replaced and not
  // joined by a second entry.
  EXPECT_EQ(out.find("OCULET_PROCESS_TEST_KEEP"), out.rfind("OCULET_PROCESS_TEST_KEEP"));

  // Given by full path, so that finding it does not hang on the PATH that env_clear drops.
  proc::Command cleared("/usr/bin/env");
  cleared.env_clear().env("ONLY", "1");
  EXPECT_EQ(sh_out(cleared), "ONLY=1\n");
}

TEST(Process, DeadlineKillsAChildThatRunsOn) {
  // exec puts sleep in the shell's place, so the kill hits the process that holds the pipes. Text
  // written before the deadline is kept.
  auto out = sh("echo started; exec sleep 60").output(proc::Clock::now() + 300ms);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->timed_out);
  EXPECT_EQ(out->status.signal(), SIGKILL);
  EXPECT_EQ(out->out, "started\n");
}

TEST(Process, DeadlineAlsoCoversAChildThatClosedItsStreams) {
  // Both pipes reach their end at once here, so the wait for the exit itself must also stop at the
  // deadline.
  auto out = sh("exec >/dev/null 2>&1; exec sleep 60").output(proc::Clock::now() + 300ms);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->timed_out);
}

TEST(Process, DeadlineNotReached) {
  auto out = sh("echo done").output(proc::Clock::now() + 30s);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->timed_out);
  EXPECT_EQ(out->out, "done\n");
  EXPECT_TRUE(out->status.success());
}

// The fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session.
std::string session_check(bool new_session) {
  // sed cuts through the last ") ", so a command name with spaces or brackets cannot shift the
  // fields. $4 is then the session, which equals the pid just for a session's leader.
  proc::Command c =
      sh("set -- $(sed 's/.*) //' /proc/$$/stat); [ \"$4\" = \"$$\" ] && echo own || echo shared");
  c.new_session(new_session);
  return sh_out(c);
}

TEST(Process, NewSession) {
  EXPECT_EQ(session_check(true), "own\n");
  EXPECT_EQ(session_check(false), "shared\n");
}

TEST(Process, StdinPipe) {
  proc::Command c("cat");
  c.stdin_(proc::Stdio::piped()).stdout_(proc::Stdio::piped()).stderr_(proc::Stdio::piped());
  auto child = c.spawn();
  ASSERT_TRUE(child);
  std::string msg = "through the pipe\n";
  ASSERT_EQ(::write(child->stdin_fd(), msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
  // cat runs until its input ends, so this returns only because the child's stdin gets closed on
  // the way.
  auto out = child->wait_with_output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, msg);
}

// No stdin is set, so this pins the default of output(): empty input, not the test's own.
TEST(Process, NullStdinReadsNothing) { EXPECT_EQ(sh_out(sh("wc -c")), "0\n"); }

TEST(Process, StderrAppendedToAFile) {
  TempDir dir;
  auto log = dir.path() / "hub.log";
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  // The second round needs `fd` still open, so running a command must leave the caller's
  // descriptor alone. O_APPEND puts its line after the first.
  for (int i = 0; i < 2; ++i) {
    proc::Command c = sh("echo line >&2");
    c.stdin_(proc::Stdio::null()).stdout_(proc::Stdio::null()).stderr_(proc::Stdio::fd(fd));
    auto status = c.status();
    ASSERT_TRUE(status);
  }
  ::close(fd);
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "line\nline\n");
}

TEST(Process, WorkingDirectory) {
  TempDir dir;
  proc::Command c("pwd");
  c.cwd(dir.path().string());
  // canonical resolves symbolic links in the temporary path, to match the physical directory that
  // pwd prints.
  EXPECT_EQ(sh_out(c), fs::canonical(dir.path()).string() + "\n");
}

TEST(Process, ChildGetsNoStrayDescriptorsAndDefaultSigpipe) {
  int stray = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(stray, 3);
  // An ignored signal stays ignored across exec, so the child would inherit this unless the start
  // resets it.
  auto old = std::signal(SIGPIPE, SIG_IGN);
  std::string fds = sh_out(sh("ls /proc/$$/fd"));
  std::string ignored = sh_out(sh("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status"));
  std::signal(SIGPIPE, old);
  ::close(stray);
  // Whole lines are compared, so descriptor 3 is not mistaken for part of 13.
  std::set<std::string> seen;
  std::istringstream lines(fds);
  for (std::string l; std::getline(lines, l);) seen.insert(l);
  EXPECT_EQ(seen.count(std::to_string(stray)), 0u) << fds;
  // SigIgn is a hexadecimal mask with signal n at bit n - 1: SIGPIPE, 13 on Linux, is 0x1000.
  unsigned long long mask = std::stoull(ignored, nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

TEST(Process, KillAndWait) {
  proc::Command c("sleep");
  c.arg("60");
  auto child = c.spawn();
  ASSERT_TRUE(child);
  // Two layers: the outer one tells whether the call worked, the inner one is empty while the
  // child still runs.
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  // kill returns an error code, so false means the signal was sent.
  EXPECT_FALSE(child->kill(SIGTERM));
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), "signal: 15 (SIGTERM)");
  // Once reaped, the pid is no longer the child's to signal or wait for.
  EXPECT_EQ(child->kill(SIGTERM).value(), ESRCH);
  EXPECT_FALSE(child->wait());
}

TEST(Tools, TableNamesEveryToolOnce) {
  std::set<std::string_view> names;
  for (const auto& t : proc::tools()) {
    EXPECT_TRUE(names.insert(t.name).second) << t.name;
    EXPECT_EQ(proc::tool_name(t.tool), t.name);
    // The slash makes the name a whole last component: "/usr/bin/open" passes for "open",
    // "/usr/bin/reopen" does not.
    EXPECT_TRUE(t.platform_path == t.name || t.platform_path.ends_with("/" + std::string(t.name)))
        << t.platform_path;
  }
  // Adding or removing a tool means changing this count too.
  EXPECT_EQ(proc::tools().size(), 20u);
  EXPECT_EQ(proc::tool_name(proc::Tool::sw_vers), "sw_vers");
}

TEST(Tools, ResolveThroughPathEvenWhereThePlatformHasAFixedPath) {
  EXPECT_EQ(proc::tool_program(proc::Tool::open), "open");
  EXPECT_EQ(proc::tool_program(proc::Tool::launchctl), "launchctl");

  TempDir dir;
  for (std::string name : {"open", "launchctl"}) {
    auto fake = dir.path() / name;
    std::ofstream(fake) << "#!/bin/sh\necho " << name << " \"$@\"\n";
    fs::permissions(fake, fs::perms::owner_all);
  }
  // Copied into a string before setenv, which may make the pointer from getenv stale. The
  // directory goes in front, so its scripts win over real programs of the same name.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  std::string open_out = sh_out(proc::Command(proc::Tool::open).args({"-a", "Console"}));
  std::string launchctl_out =
      sh_out(proc::Command(proc::Tool::launchctl).args({"bootout", "gui/0/x"}));
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(open_out, "open -a Console\n");
  EXPECT_EQ(launchctl_out, "launchctl bootout gui/0/x\n");
}

}  // namespace
