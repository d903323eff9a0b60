// Support for end-to-end tests: a private temporary folder, the real hub as a child process, and
// the stand-in app of tests/fakes/fake_app.py driven over its standard streams.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "support/line_reader.h"
#include "support/temp_dir.h"

namespace oculet_test {

namespace fs = std::filesystem;
namespace json = oculet::json;
using namespace std::chrono_literals;

inline const fs::path kOculetMcp = OCULET_MCP_PROGRAM;
inline const fs::path kFakeApp = fs::path(OCULET_SOURCE_DIR) / "tests/fakes/fake_app.py";
inline const fs::path kFakeBin = fs::path(OCULET_SOURCE_DIR) / "tests/fakes/bin";
inline constexpr const char* kPython = "/usr/bin/python3";

// Writes `contents` to `path`, making the folders above it.
inline void write_file(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// Waits for `condition` up to `limit`, checking every 20 ms. Only for what no event announces:
// the state of another process seen through /proc or its answers (its threads, its memory, its
// counts of connections). Where something can be watched, use the form with Wakes below.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The events that can change a condition's answer: processes that end (through process
// descriptors) and folders whose entries change (through inotify; a folder that does not exist
// yet is watched for from its parent, and then itself).
class Wakes {
 public:
  Wakes() : inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
  ~Wakes() {
    if (inotify_ >= 0) ::close(inotify_);
    for (int fd : ends_) ::close(fd);
  }
  Wakes(const Wakes&) = delete;
  Wakes& operator=(const Wakes&) = delete;

  Wakes& end_of(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ends_.push_back(fd);
    return *this;
  }
  Wakes& folder(const fs::path& dir) {
    folders_.push_back({dir, false});
    watch();
    return *this;
  }

  // Whether one of the processes has ended.
  bool ended() const { return ended_ > 0; }

  // Returns when one of them fires or at `deadline`. A process that ended wakes once.
  void wait(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    std::vector<pollfd> fds;
    if (inotify_ >= 0) fds.push_back({inotify_, POLLIN, 0});
    for (int fd : ends_) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) return;
    char events[4096];
    while (::read(inotify_, events, sizeof events) > 0) {
    }
    std::erase_if(ends_, [&](int fd) {
      const bool ended = std::ranges::any_of(
          fds, [&](const pollfd& p) { return p.fd == fd && (p.revents & POLLIN) != 0; });
      if (ended) {
        ::close(fd);
        ++ended_;
      }
      return ended;
    });
    watch();
  }

 private:
  void watch() {
    constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                       IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF;
    for (auto& [dir, watched] : folders_) {
      if (watched) continue;
      watched = ::inotify_add_watch(inotify_, dir.c_str(), kChanges) >= 0;
      if (!watched) ::inotify_add_watch(inotify_, dir.parent_path().c_str(), kChanges);
    }
  }

  int inotify_;
  int ended_ = 0;
  std::vector<int> ends_;
  std::vector<std::pair<fs::path, bool>> folders_;
};

// Waits for `condition` up to `limit`, looking again whenever one of `wakes` fires.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit, Wakes& wakes) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    wakes.wait(deadline);
  }
  return true;
}

// Waits up to `limit` for a process to end; true when it has.
inline bool ends(pid_t pid, std::chrono::milliseconds limit = 10s) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  ::close(fd);
  return ended;
}

// Whether something accepts connections on the Unix socket.
inline bool answers(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Whether something accepts connections on `socket`, waited for up to `limit`: the hub makes the
// socket, listens and then sets its mode, which wakes the wait; `owner` ending stops it.
inline bool comes_up(const fs::path& socket, pid_t owner, std::chrono::milliseconds limit) {
  Wakes wakes;
  wakes.folder(socket.parent_path()).end_of(owner);
  // The probe that answered is the answer: probing again opens a connection no test asked for.
  bool up = false;
  eventually([&] { return (up = answers(socket)) || wakes.ended(); }, limit, wakes);
  return up;
}

// The real hub, `oculet-mcp daemon` (or a copy of the program at `program`), in a private hub
// directory.
class Hub {
 public:
  explicit Hub(std::vector<std::string> args = {},
               std::vector<std::pair<std::string, std::string>> env = {},
               const fs::path& program = kOculetMcp)
      : dir_(tmp_ / "hub") {
    oculet::process::Command c(program.string());
    c.arg("daemon")
        .args(args)
        .env("OCULET_MCP_DIR", dir_.string())
        .env_remove("OCULET_MCP_IDLE_EXIT");
    for (auto& [k, v] : env) c.env(k, v);
    c.stdin_(oculet::process::Stdio::null()).stderr_(oculet::process::Stdio::piped());
    auto child = c.spawn();
    if (!child) throw std::runtime_error("cannot start oculet-mcp daemon");
    child_.emplace(std::move(*child));
    stderr_.reset(child_->stderr_fd());
    if (!comes_up(socket(), child_->pid(), 15s)) ADD_FAILURE() << "hub did not come up";
  }
  ~Hub() {
    if (child_) {
      child_->kill(SIGTERM);
      (void)child_->wait();
    }
  }

  const fs::path& dir() const { return dir_; }
  fs::path socket() const { return dir_ / "hub.sock"; }
  oculet::process::Child& child() { return *child_; }
  LineReader& errors() { return stderr_; }

 private:
  TempDir tmp_;
  fs::path dir_;
  std::optional<oculet::process::Child> child_;
  LineReader stderr_;
};

// A helper program that speaks JSON lines: commands on its standard input, one event per line on
// its standard output.
class Peer {
 public:
  explicit Peer(std::vector<std::string> argv) {
    oculet::process::Command c(argv.at(0));
    c.args(std::span<const std::string>(argv).subspan(1));
    c.stdin_(oculet::process::Stdio::piped()).stdout_(oculet::process::Stdio::piped());
    auto child = c.spawn();
    if (!child) throw std::runtime_error("cannot start " + argv[0]);
    child_.emplace(std::move(*child));
    out_.reset(child_->stdout_fd());
  }
  ~Peer() {
    if (child_) {
      child_->kill(SIGKILL);
      (void)child_->wait();
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The next line as JSON, or null after `limit`.
  json::Value next(std::chrono::milliseconds limit = 15s) {
    auto line = out_.next(limit);
    if (!line) return {};
    auto v = json::parse(*line);
    return v ? *v : json::Value(*line);
  }
  // Skips lines until one for which `match` holds; null after `limit`.
  template <typename F>
  json::Value wait_until(F match, std::chrono::milliseconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return {};
      json::Value e = next(left);
      if (e.is_null()) return {};
      if (match(e)) return e;
    }
  }
  void send(const json::Value& message) {
    std::string line = json::dump(message) + "\n";
    (void)!::write(child_->stdin_fd(), line.data(), line.size());
  }
  oculet::process::Child& child() { return *child_; }

 private:
  std::optional<oculet::process::Child> child_;
  LineReader out_;
};

// tests/fakes/fake_app.py connected to a hub socket, answering from `model`.
class FakeApp {
 public:
  FakeApp(const fs::path& socket, const json::Value& model)
      : model_path_(write_model(tmp_, model)),
        peer_({kPython, kFakeApp.string(), socket.string(), model_path_.string()}) {}

  // Skips events until one named `name` arrives.
  json::Value wait_for(std::string_view name, std::chrono::milliseconds limit = 15s) {
    return peer_.wait_until([&](const json::Value& e) { return e["event"] == json::Value(name); },
                            limit);
  }
  // The target id the hub gave, after hello.
  std::string hello() {
    json::Value e = wait_for("hello");
    return std::string(e["reply"]["result"]["target"].string_or(""));
  }
  void command(const json::Value& c) { peer_.send(c); }
  Peer& peer() { return peer_; }

 private:
  static fs::path write_model(const TempDir& dir, const json::Value& model) {
    fs::path path = dir / "model.json";
    std::ofstream(path) << json::dump(model);
    return path;
  }
  TempDir tmp_;
  fs::path model_path_;
  Peer peer_;
};

// tests/fakes/control_client.py on a hub's /v2/control.
class ControlClient : public Peer {
 public:
  explicit ControlClient(const fs::path& socket)
      : Peer({kPython, (fs::path(OCULET_SOURCE_DIR) / "tests/fakes/control_client.py").string(),
              socket.string()}) {
    if (next()["event"] != json::Value("connected"))
      ADD_FAILURE() << "control client did not connect";
  }
  // Sends a request and waits for the answer with its id.
  json::Value ask(json::Value request) {
    request["jsonrpc"] = "2.0";
    json::Value id = request["id"];
    send(request);
    return wait_until([&](const json::Value& m) { return m.contains("id") && m["id"] == id; });
  }
  // The next notification.
  json::Value event() {
    return wait_until([](const json::Value& m) { return m.contains("method"); });
  }
};

// oculet-mcp with no arguments, as an agent runs it: `env` sets (or, with no value, removes)
// variables of its environment; a test that must cross a limit runs another `program` with its
// `args` (oculet_mcp_with_limits). Answers that arrive before they are asked for are kept in
// `early_`.
class Agent {
 public:
  explicit Agent(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                 const std::vector<std::string>& args = {}, const fs::path& program = kOculetMcp) {
    oculet::process::Command c(program.string());
    c.args(args);
    for (auto& [k, v] : env) {
      if (v) {
        c.env(k, *v);
      } else {
        c.env_remove(k);
      }
    }
    c.stdin_(oculet::process::Stdio::piped())
        .stdout_(oculet::process::Stdio::piped())
        .stderr_(oculet::process::Stdio::piped());
    child_.emplace(std::move(*c.spawn()));
    out_.reset(child_->stdout_fd());
    err_.reset(child_->stderr_fd());
  }
  ~Agent() {
    if (child_ && !ended_) {
      child_->kill(SIGKILL);
      (void)child_->wait();
    }
  }

  void line(std::string_view text) {
    std::string l(text);
    l += '\n';
    (void)!::write(child_->stdin_fd(), l.data(), l.size());
  }
  // Bytes on standard input as they are, all of them.
  void raw(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(child_->stdin_fd(), bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send(json::Value message) {
    message["jsonrpc"] = "2.0";
    line(json::dump(message));
  }
  // The next line on standard output, parsed.
  json::Value next(std::chrono::milliseconds limit = 20s) {
    auto l = out_.next(limit);
    if (!l) return {};
    auto v = json::parse(*l);
    EXPECT_TRUE(v) << "not JSON on standard output: " << *l;
    return v ? *v : json::Value();
  }
  // Sends a request and returns its answer (answers to others are kept for later).
  json::Value call(json::Value id, std::string method, json::Value params = json::Value::object()) {
    send(json::Object{{"id", id}, {"method", method}, {"params", params}});
    return answer(id);
  }
  json::Value answer(const json::Value& id, std::chrono::milliseconds limit = 20s) {
    for (auto it = early_.begin(); it != early_.end(); ++it) {
      if ((*it)["id"] == id) {
        json::Value v = *it;
        early_.erase(it);
        return v;
      }
    }
    for (;;) {
      json::Value v = next(limit);
      if (v.is_null()) return v;
      if (v["id"] == id) return v;
      early_.push_back(v);
    }
  }
  pid_t pid() const { return child_->pid(); }
  // The next line of standard output as it came.
  std::optional<std::string> raw_line(std::chrono::milliseconds limit = 20s) {
    return out_.next(limit);
  }
  std::optional<std::string> error_line(std::chrono::milliseconds limit = 20s) {
    return err_.next(limit);
  }
  // Ends standard input and gives the exit status.
  std::optional<int> finish() {
    child_->close_stdin();
    auto status = child_->wait();
    ended_ = true;
    return status ? status->code() : std::nullopt;
  }
  std::vector<json::Value> early_;

 private:
  std::optional<oculet::process::Child> child_;
  LineReader out_, err_;
  bool ended_ = false;
};

// A listener on `socket` that keeps every byte it receives in `received`. With a user id it
// listens as that user (the hub socket then answers for another user), which needs root.
class Listener {
 public:
  Listener(const fs::path& socket, const fs::path& received, int uid = -1)
      : peer_({kPython, "-c", kProgram, socket.string(), received.string(), std::to_string(uid)}) {
    EXPECT_EQ(peer_.next(), json::Value("ready"));
  }

 private:
  static constexpr const char* kProgram = R"(
import os, socket, sys
path, received, uid = sys.argv[1], open(sys.argv[2], "ab", buffering=0), int(sys.argv[3])
s = socket.socket(socket.AF_UNIX)
s.bind(path)
if uid >= 0:
    os.setresgid(uid, uid, uid)
    os.setresuid(uid, uid, uid)
s.listen(8)
print('"ready"', flush=True)
while True:
    c, _ = s.accept()
    c.settimeout(2)
    try:
        while True:
            data = c.recv(65536)
            if not data:
                break
            received.write(data)
    except OSError:
        pass
    c.close()
)";
  Peer peer_;
};

// Held by the tests that run or expect a hub in the default hub directory, so that they take turns.
class DefaultHubLock {
 public:
  DefaultHubLock() {
    fd_ = ::open("/tmp/oculet-test-default-hub.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DefaultHubLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DefaultHubLock(const DefaultHubLock&) = delete;
  DefaultHubLock& operator=(const DefaultHubLock&) = delete;

 private:
  int fd_ = -1;
};

// An agent's session through a hub of its own whose temporary files go to `tmp`: initialized,
// then tool calls, each answered within `limit` (runs of Quarl apps take a while; the limit only
// guards against a hang).
class AgentSession {
 public:
  explicit AgentSession(const fs::path& tmp, std::chrono::milliseconds limit = 120s)
      : hub_(std::vector<std::string>{},
             std::vector<std::pair<std::string, std::string>>{{"TMPDIR", tmp.string()}}),
        agent_(std::vector<std::pair<std::string, std::optional<std::string>>>{
            {"OCULET_MCP_DIR", hub_.dir().string()}}),
        limit_(limit) {
    EXPECT_FALSE(call("initialize", json::Object{{"protocolVersion", "2025-03-26"}}).is_null());
  }

  json::Value call(std::string method, json::Value params) {
    json::Value id(++next_id_);
    agent_.send(
        json::Object{{"id", id}, {"method", std::move(method)}, {"params", std::move(params)}});
    return agent_.answer(id, limit_);
  }
  json::Value result(std::string name, json::Value arguments) {
    return call("tools/call", json::Object{{"name", std::move(name)},
                                           {"arguments", std::move(arguments)}})["result"];
  }
  // The session's own hub, where apps of the test connect.
  Hub& hub() { return hub_; }
  // The tool's text, "error: " in front when it failed.
  std::string tool(std::string name, json::Value arguments = json::Object{}) {
    json::Value r = result(std::move(name), std::move(arguments));
    std::string text(r["content"].at(0)["text"].string_or("<no answer>"));
    return r["isError"] == json::Value(true) ? "error: " + text : text;
  }

 private:
  Hub hub_;
  Agent agent_;
  std::chrono::milliseconds limit_;
  std::int64_t next_id_ = 0;
};

inline std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace oculet_test
