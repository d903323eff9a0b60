// A window program run by an end-to-end test under the test's own X server: its standard input
// on a pipe the test writes commands to, its standard output on a pipe the test reads lines from,
// its standard error in a log file; lavapipe's validation layer on. Stopped when dropped.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarl_test/command.h"
#include "quarl_test/xvfb.h"

namespace quarl_test {

class DemoProcess {
 public:
  DemoProcess(const std::string& display, const std::filesystem::path& log,
              std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    child_.pid = ::fork();
    if (child_.pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
      if (std::freopen(log.c_str(), "w", stderr) == nullptr) ::_exit(126);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;
  ~DemoProcess() {
    if (in_ >= 0) ::close(in_);
    ::close(out_);
  }

  // False when the command could not be written whole.
  bool send(const std::string& command) {
    const std::string line = command + "\n";
    return ::write(in_, line.data(), line.size()) == ssize_t(line.size());
  }

  // The next line the program prints, without its newline; none after `limit`. Read in blocks: a
  // line can hold a field's megabytes.
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t looked = 0, at = 0;
    while ((at = read_.find('\n', looked)) == std::string::npos) {
      looked = read_.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1) return std::nullopt;
      char block[65536];
      const ssize_t got = ::read(out_, block, sizeof block);
      if (got <= 0) return std::nullopt;
      read_.append(block, static_cast<std::size_t>(got));
    }
    std::string got = read_.substr(0, at);
    read_.erase(0, at + 1);
    return got;
  }

  // The lines up to the one that starts with `prefix`, which is returned; none when no line
  // came within `limit` of the one before.
  std::optional<std::string> until(const std::string& prefix,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    for (std::optional<std::string> l = line(limit); l; l = line(limit))
      if (l->rfind(prefix, 0) == 0) return l;
    return std::nullopt;
  }

  bool running() {
    int status = 0;
    return ::waitpid(child_.pid, &status, WNOHANG) == 0;
  }

  // The exit status once standard output ends; -1 when the process did not exit by itself
  // within a minute (it is stopped when dropped).
  int exit_status() {
    while (line(std::chrono::seconds(60))) {
    }
    const int exited = int(::syscall(SYS_pidfd_open, child_.pid, 0));
    if (exited < 0) return -1;
    pollfd p{exited, POLLIN, 0};
    const bool ended = ::poll(&p, 1, 60'000) == 1;
    ::close(exited);
    int status = 0;
    if (!ended || ::waitpid(child_.pid, &status, 0) != child_.pid) return -1;
    child_.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  ChildProcess child_;
  int in_ = -1, out_ = -1;
  std::string read_;  // read past the last line returned
};

// The X window a "window_demo: first frame <X window>" line names; 0 for any other line.
inline unsigned long demo_window_in(const std::optional<std::string>& line) {
  const std::string prefix = "window_demo: first frame ";
  if (!line || line->rfind(prefix, 0) != 0) return 0;
  return std::stoul(line->substr(prefix.size()));
}

// A window's content's top-left on the root, as xwininfo reads it; -1 for what it did not say.
inline std::pair<int, int> absolute_origin(const std::string& display, unsigned long w) {
  const std::string info =
      command_output("xwininfo -display " + display + " -id " + std::to_string(w));
  const auto read = [&info](const std::string& label) {
    const std::size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
  };
  return {read("Absolute upper-left X:"), read("Absolute upper-left Y:")};
}

}  // namespace quarl_test
