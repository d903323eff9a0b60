// Running the real oculet-mcp binary in end-to-end tests: a daemon with its own hub directory and
// standard error kept in a file, and plain runs of the other commands.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/process.h"
#include "ws_support.h"

namespace hub_support {

namespace fs = std::filesystem;
namespace process = oculet::process;
using namespace std::chrono_literals;
using ws_support::TempDir;

inline const std::string kBinary = OCULET_MCP_PROGRAM;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using Env = std::vector<std::pair<std::string, std::string>>;

// The binary (or another `program`, such as oculet_mcp_with_limits) with OCULET_MCP_IDLE_EXIT
// cleared, so a caller's environment cannot change a test.
inline process::Command command(const std::vector<std::string>& args, const Env& env = {},
                                const std::string& program = kBinary) {
  process::Command c(program);
  c.args(args).env_remove("OCULET_MCP_IDLE_EXIT");
  for (const auto& [name, value] : env) c.env(name, value);
  return c;
}

// Runs a command to its end.
inline process::Output run(const std::vector<std::string>& args, const Env& env = {}) {
  auto out = command(args, env).output(process::Clock::now() + 120s);
  EXPECT_TRUE(out.has_value());
  if (!out) return {};
  EXPECT_FALSE(out->timed_out);
  return std::move(*out);
}

// `oculet-mcp daemon` on the hub directory `dir`; killed when the test leaves it running.
class Daemon {
 public:
  explicit Daemon(const fs::path& dir, const std::vector<std::string>& options = {},
                  const Env& env = {}, const std::string& program = kBinary)
      : log_(logs_.path() / "stderr") {
    int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::vector<std::string> args{"daemon"};
    args.insert(args.end(), options.begin(), options.end());
    process::Command c = command(args, env, program);
    c.env("OCULET_MCP_DIR", dir.string())
        .stdin_(process::Stdio::null())
        .stdout_(process::Stdio::null())
        .stderr_(process::Stdio::fd(fd));
    auto child = c.spawn();
    ::close(fd);
    if (!child) {
      ADD_FAILURE() << "can't start " << program << ": " << child.error().message();
      return;
    }
    child_ = std::move(*child);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() {
    if (child_ && !status_) {
      child_->kill(SIGKILL);
      (void)child_->wait();
    }
  }

  pid_t pid() const { return child_ ? child_->pid() : -1; }
  std::string err() const { return read_file(log_); }

  // True once it says it listens; false when it exited first (or never said so in `limit`).
  bool wait_listening(std::chrono::milliseconds limit = 60s) {
    auto listening = [&] { return err().find(" listening on ") != std::string::npos; };
    wait_until([&] { return listening() || poll_exit(); }, limit);
    return listening();
  }

  // The exit status, or none when it still runs after `limit`.
  std::optional<process::ExitStatus> wait_exit(std::chrono::milliseconds limit = 60s) {
    wait_until([&] { return poll_exit(); }, limit);
    return status_;
  }

  bool running() { return child_ && !poll_exit(); }

 private:
  // Looks at `done` at once and again whenever the log grows or the daemon ends, up to `limit`.
  template <typename F>
  void wait_until(F done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int grown = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (grown >= 0) ::inotify_add_watch(grown, log_.c_str(), IN_MODIFY);
    int ended = child_ ? static_cast<int>(::syscall(SYS_pidfd_open, child_->pid(), 0)) : -1;
    while (!done()) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fds[2] = {{grown, POLLIN, 0}, {ended, POLLIN, 0}};
      ::poll(fds, 2, static_cast<int>(left.count()));
      char events[4096];
      if (grown >= 0) (void)!::read(grown, events, sizeof events);
    }
    if (grown >= 0) ::close(grown);
    if (ended >= 0) ::close(ended);
  }

  bool poll_exit() {
    if (status_) return true;
    if (!child_) return true;
    auto s = child_->try_wait();
    if (s && *s) status_ = **s;
    return status_.has_value();
  }

  TempDir logs_;
  fs::path log_;
  std::optional<process::Child> child_;
  std::optional<process::ExitStatus> status_;
};

}  // namespace hub_support
