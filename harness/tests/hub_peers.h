// Peers of the harness in its tests: the stand-in hub of test_hub.py on the Debian
// python3-websockets module, and a catcher of this process's standard error.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "support/e2e.h"

namespace Oculet::testing {

using namespace std::chrono_literals;
namespace json = oculet::json;

inline constexpr const char* kTestHubScript = OCULET_SOURCE_DIR "/harness/tests/test_hub.py";

// test_hub.py serving `socket`.
class TestHub {
 public:
  explicit TestHub(std::string socket, std::string mode = "answer") : socket_(std::move(socket)) {
    auto child = oculet::process::Command(oculet_test::kPython)
                     .arg(kTestHubScript)
                     .arg(socket_)
                     .arg(std::move(mode))
                     .stdin_(oculet::process::Stdio::piped())
                     .stdout_(oculet::process::Stdio::piped())
                     .spawn();
    if (!child) throw std::runtime_error("cannot start test_hub.py");
    child_.emplace(std::move(*child));
    out_.reset(child_->stdout_fd());
    if (next(30s)["event"] != json::Value("ready")) ADD_FAILURE() << "test hub did not start";
  }
  ~TestHub() { stop(); }

  // Ends the hub process; its socket file stays behind, as a crashed hub's does.
  void stop() {
    if (!child_) return;
    child_->kill(SIGKILL);
    (void)child_->wait();
    child_.reset();
  }

  // The next event, or null after `limit`.
  json::Value next(std::chrono::milliseconds limit = 20s) {
    auto line = out_.next(limit);
    if (!line) return {};
    auto v = json::parse(*line);
    if (v) seen_.push_back(*v);
    return v ? *v : json::Value();
  }
  // Skips events until one that `match` accepts; null after `limit`.
  json::Value waitFor(const std::function<bool(const json::Value&)>& match,
                      std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return {};
      json::Value e = next(left);
      if (e.is_null()) return {};
      if (match(e)) return e;
    }
  }
  // The next message the harness sent (skipping other events).
  json::Value message(std::chrono::milliseconds limit = 20s) {
    return waitFor([](const json::Value& e) { return e["event"] == json::Value("message"); },
                   limit)["message"];
  }
  // The next message with this method.
  json::Value method(std::string_view name, std::chrono::milliseconds limit = 20s) {
    return waitFor(
        [&](const json::Value& e) {
          return e["event"] == json::Value("message") &&
                 e["message"]["method"] == json::Value(name);
        },
        limit)["message"];
  }
  // The response to the request with this id.
  json::Value response(const json::Value& id, std::chrono::milliseconds limit = 20s) {
    return waitFor(
        [&](const json::Value& e) {
          const json::Value& m = e["message"];
          return e["event"] == json::Value("message") && m.contains("id") && m["id"] == id &&
                 !m.contains("method");
        },
        limit)["message"];
  }
  void send(const json::Value& message) { command(json::Object{{"send", message}}); }
  void sendText(const std::string& text) { command(json::Object{{"send", text}}); }
  void close() { command(json::Object{{"close", true}}); }
  const std::string& socket() const { return socket_; }
  const std::vector<json::Value>& seen() const { return seen_; }

 private:
  void command(const json::Value& c) {
    std::string line = json::dump(c) + "\n";
    (void)!::write(child_->stdin_fd(), line.data(), line.size());
  }

  std::string socket_;
  std::optional<oculet::process::Child> child_;
  oculet_test::LineReader out_;
  std::vector<json::Value> seen_;
};

// While it lives, what this process writes to standard error is caught, line by line.
class StderrCatcher {
 public:
  StderrCatcher() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    // Children started meanwhile may hold the pipe open, so the reader also stops on request.
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    reader_ = std::thread([this, fd = ends[0]] {
      std::string pending;
      for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno == EINTR) continue;
        if ((p[1].revents & POLLIN) != 0) break;
        if ((p[0].revents & (POLLIN | POLLHUP)) == 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
          {
            std::lock_guard lock(mutex_);
            lines_.push_back(pending.substr(0, nl));
          }
          pending.erase(0, nl + 1);
          changed_.notify_all();
        }
      }
      ::close(fd);
    });
  }
  ~StderrCatcher() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    reader_.join();
    ::close(stop_);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Waits for a line that starts with `prefix`; returns it, or empty after `limit`.
  std::string waitFor(std::string_view prefix, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& line : lines_) {
        if (line.starts_with(prefix)) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  int count(std::string_view prefix) {
    std::lock_guard lock(mutex_);
    return countLocked(prefix);
  }
  // Waits up to `limit` for `n` lines that start with `prefix`; true when there are exactly `n`.
  bool waitForCount(std::string_view prefix, int n, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return countLocked(prefix) >= n; });
    return countLocked(prefix) == n;
  }

 private:
  int countLocked(std::string_view prefix) const {
    int n = 0;
    for (const auto& line : lines_) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }

  int saved_ = -1;
  int stop_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Everything a descriptor gives, gathered by a thread of its own so that the writer never waits.
class Gatherer {
 public:
  explicit Gatherer(int fd) {
    thread_ = std::thread([this, fd] {
      char chunk[65536];
      for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        {
          std::lock_guard lock(mutex_);
          text_.append(chunk, static_cast<std::size_t>(n));
        }
        changed_.notify_all();
      }
    });
  }
  ~Gatherer() { thread_.join(); }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool waitFor(const std::function<bool(const std::string&)>& done,
               std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(text_); });
  }
  bool waitForText(std::string_view part, std::chrono::milliseconds limit = 30s) {
    return waitFor([&](const std::string& t) { return t.find(part) != std::string::npos; }, limit);
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

// What the test preloads into the fixture: the sanitizer runtime first when the build has one.
inline std::string preloadList() {
  const std::string first = OCULET_PRELOAD_FIRST;
  return first.empty() ? std::string(OCULET_INJECT_LIBRARY) : first + " " + OCULET_INJECT_LIBRARY;
}

// The fixture app with the harness preloaded, its output gathered and its commands on stdin.
class FixtureApp {
 public:
  FixtureApp(const std::vector<std::pair<std::string, std::string>>& env,
             std::vector<std::string> args = {}) {
    oculet::process::Command c(OCULET_FIXTURE);
    c.arg("--commands").args(args).env("LD_PRELOAD", preloadList());
    for (const char* name :
         {"OCULET_MCP_HUB", "OCULET_MCP_DIR", "OCULET_MCP_DISABLE", "OCULET_MCP_CAPTURE_LOGS",
          "OCULET_PLATFORM_CODESIGN", "OCULET_PLATFORM_HIDDEN_SYMBOLS"}) {
      c.env_remove(name);
    }
    for (auto& [name, value] : env) c.env(name, value);
    c.stdin_(oculet::process::Stdio::piped())
        .stdout_(oculet::process::Stdio::piped())
        .stderr_(oculet::process::Stdio::piped());
    auto child = c.spawn();
    if (!child) throw std::runtime_error("cannot start the fixture");
    child_.emplace(std::move(*child));
    out_.emplace(child_->stdout_fd());
    err_.emplace(child_->stderr_fd());
  }
  ~FixtureApp() {
    child_->kill(SIGKILL);
    (void)child_->wait();
    out_.reset();
    err_.reset();
  }
  // Lines given in one write run together in one main-queue block of the app.
  void command(const std::string& lines) {
    (void)!::write(child_->stdin_fd(), lines.data(), lines.size());
  }
  pid_t pid() const { return child_->pid(); }
  // Waits for the app to end by itself.
  auto wait() { return child_->wait(); }
  std::string target() const { return "oculet-fixture-" + std::to_string(pid()); }
  Gatherer& out() { return *out_; }
  Gatherer& err() { return *err_; }
  // How many lines of its standard error start with `prefix`.
  int errorLines(std::string_view prefix) {
    int n = 0;
    std::istringstream lines(err_->text());
    for (std::string line; std::getline(lines, line);) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  std::optional<oculet::process::Child> child_;
  std::optional<Gatherer> out_;
  std::optional<Gatherer> err_;
};

// How many threads of this process carry `name`.
inline int threadsNamed(std::string_view name) {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string line;
      std::getline(comm, line);
      count += line == name ? 1 : 0;
    }
    ::closedir(dir);
  }
  return count;
}

}  // namespace Oculet::testing
