// An X server of the test's own: Xvfb with one screen of the size asked for; it names its display
// through -displayfd, so tests never guess a free number. Stopped when dropped.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quarl_test {

// A child process of the test, stopped and reaped when dropped.
struct ChildProcess {
  pid_t pid = -1;
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

class Xvfb {
 public:
  // `screen` is screen 0's WIDTHxHEIGHTxDEPTH.
  explicit Xvfb(const std::string& screen = "320x240x24") {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    child_.pid = ::fork();
    if (child_.pid == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // Without -noreset the server starts over each time its last client leaves, and a test
      // that connects again in that moment is refused.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    // The server writes the number once it accepts connections.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  bool ok() const { return !display_.empty(); }
  // ":N"; empty when the server did not start.
  const std::string& display() const { return display_; }
  // Makes this server the process's DISPLAY, for code that reads it.
  void export_display() const {
    if (ok()) ::setenv("DISPLAY", display_.c_str(), 1);
  }

 private:
  ChildProcess child_;
  std::string display_;
};

}  // namespace quarl_test
