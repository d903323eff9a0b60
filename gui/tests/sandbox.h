// A private world for the set-up tests: a temporary HOME, a folder of stand-ins first on PATH
// (the platform tools log their argv to FAKE_TOOL_LOG and answer from FAKE_TOOL_CANNED), and
// the environment put back when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "setup/env.h"
#include "support/e2e.h"

namespace gui_test {

namespace fs = std::filesystem;
using oculet_test::kFakeBin;
using oculet_test::TempDir;

inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_all(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void make_executable(const fs::path& path, std::string_view script) {
  write_all(path, script);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Logs its argv as the platform stand-ins do, answers from FAKE_TOOL_CANNED/<name>.<first>.*,
// and for "daemon" says it started on the FIFO named by FAKE_DAEMON_FIFO.
inline constexpr std::string_view kFakeProgram = R"(#!/bin/sh
tool=$(basename "$0")
line=$tool
for a in "$@"; do line="$line	$a"; done
printf '%s\n' "$line" >> "$FAKE_TOOL_LOG"
status=0
base="$FAKE_TOOL_CANNED/$tool.$1"
[ -f "$base.stdout" ] && cat "$base.stdout"
[ -f "$base.stderr" ] && cat "$base.stderr" >&2
[ -f "$base.status" ] && status=$(cat "$base.status")
if [ "$1" = daemon ] && [ -n "$FAKE_DAEMON_FIFO" ]; then printf 'started\n' > "$FAKE_DAEMON_FIFO"; fi
exit "$status"
)";

class Sandbox {
 public:
  Sandbox() {
    for (const char* name :
         {"HOME", "PATH", "OCULET_MCP_BIN", "OCULET_MCP_DIR", "FAKE_TOOL_LOG", "FAKE_TOOL_CANNED",
          "FAKE_DAEMON_FIFO", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "OCULET_MCP_IDLE_EXIT"}) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    fs::create_directories(home());
    fs::create_directories(bin());
    fs::create_directories(canned());
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("PATH", (bin().native() + ":" + kFakeBin.native() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("FAKE_TOOL_LOG", log().c_str(), 1);
    ::setenv("FAKE_TOOL_CANNED", canned().c_str(), 1);
    ::setenv("OCULET_MCP_DIR", (tmp_ / "hub").c_str(), 1);
    for (const char* name : {"OCULET_MCP_BIN", "FAKE_DAEMON_FIFO", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "OCULET_MCP_IDLE_EXIT"}) {
      ::unsetenv(name);
    }
  }
  ~Sandbox() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& root() const { return tmp_.path(); }
  fs::path home() const { return tmp_ / "home"; }
  fs::path bin() const { return tmp_ / "bin"; }
  fs::path log() const { return tmp_ / "calls.log"; }
  fs::path canned() const { return tmp_ / "canned"; }

  // A stand-in program called `name` in `dir` (the PATH folder by default).
  fs::path fake(std::string_view name, std::optional<fs::path> dir = std::nullopt) const {
    fs::path path = dir.value_or(bin()) / name;
    make_executable(path, kFakeProgram);
    return path;
  }
  // A platform tool stand-in from tests/fakes/bin under `name`, first on PATH.
  void tool(std::string_view name, std::string_view stand_in = "fake-tool") const {
    fs::create_symlink(kFakeBin / stand_in, bin() / name);
  }
  // What `tool` answers when its first argument is `first`.
  void answer(std::string_view tool, std::string_view first, int status, std::string_view out = "",
              std::string_view err = "") const {
    std::string base = (canned() / tool).native() + "." + std::string(first);
    fs::remove(base + ".stdout");
    fs::remove(base + ".stderr");
    write_all(base + ".status", std::to_string(status));
    if (!out.empty()) write_all(base + ".stdout", out);
    if (!err.empty()) write_all(base + ".stderr", err);
  }
  // The logged calls, one tab-separated argv a line.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::ifstream in(log());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void clear_calls() const { fs::remove(log()); }

  oculet_mcp_gui::setup::Env env(std::optional<fs::path> executable = std::nullopt) const {
    oculet_mcp_gui::setup::Env e;
    e.executable = [executable] { return executable; };
    return e;
  }

 private:
  TempDir tmp_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A FIFO the fake program's "daemon" writes to; the test waits on it instead of sleeping.
class DaemonSignal {
 public:
  explicit DaemonSignal(const fs::path& path) : path_(path) {
    ::mkfifo(path.c_str(), 0600);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::setenv("FAKE_DAEMON_FIFO", path.c_str(), 1);
  }
  DaemonSignal(const DaemonSignal&) = delete;
  DaemonSignal& operator=(const DaemonSignal&) = delete;
  ~DaemonSignal() {
    ::close(fd_);
    ::unsetenv("FAKE_DAEMON_FIFO");
  }
  // Whether a daemon said it started within `limit`.
  bool started(int limit_ms = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[64];
      const bool said = ::read(fd_, buf, sizeof buf) > 0;
      // Once its writer has gone a FIFO reads as ended for good: a fresh end waits for the next.
      ::close(fd_);
      fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // An end opened while the last daemon still held its side only hears it leave: wait on.
      if (said) return true;
    }
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

}  // namespace gui_test

// Outcomes print as their text in failure messages.
namespace std {
inline void PrintTo(const expected<string, string>& outcome, ostream* out) {
  *out << (outcome ? "ok " : "failure ")
       << testing::PrintToString(outcome ? *outcome : outcome.error());
}
}  // namespace std
