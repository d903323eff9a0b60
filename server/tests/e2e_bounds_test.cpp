// The hub as a long-running daemon under clients that hold on to what they are given: partial
// messages, events nobody reads, connections by the hundred. Its memory stays bounded, comes back
// when they close, and it goes on serving everyone else.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hub.h"
#include "support/e2e.h"
#include "ws.h"

namespace {

using namespace oculet_test;
namespace ws = oculet_mcp::ws;
namespace process = oculet::process;

// The resident memory of a process, in bytes.
std::size_t rss(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The sanitizers' own keeping of freed memory is not the hub's: it is kept small, so that what
// the hub lets go of shows.
std::vector<std::pair<std::string, std::string>> lean_allocator() {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  if (!asan.empty()) asan += ':';
  asan += "quarantine_size_mb=1:allocator_release_to_os_interval_ms=100";
  return {{"ASAN_OPTIONS", asan}};
}

// A raw client on the hub socket: the upgrade, then frames written by hand, and nothing read
// unless asked.
class RawClient {
 public:
  RawClient(const fs::path& socket, std::string_view path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    // A small receive buffer: a client that reads nothing fills it soon.
    int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    send(
        fmt::format("GET {} HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: "
                    "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n",
                    path));
    std::string head;
    char c;
    while (!head.ends_with("\r\n\r\n") && ::read(fd_, &c, 1) == 1) head += c;
    upgraded_ = head.starts_with("HTTP/1.1 101");
  }
  ~RawClient() { ::close(fd_); }
  bool upgraded() const { return upgraded_; }

  // False once the hub has dropped the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool frame(ws::Opcode opcode, bool fin, std::string_view payload) {
    return send(ws::encode_frame(opcode, fin, payload, std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  }
  // Whether the hub shuts the connection within `limit`, told without reading anything.
  bool hung_up(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 &&
           (p.revents & (POLLRDHUP | POLLHUP));
  }
  // Reads and drops everything until the hub closes the connection; false if it is still open
  // after `limit`.
  bool drained(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool upgraded_ = false;
};

TEST(HubBounds, MemoryStaysBoundedAndComesBack) {
  std::signal(SIGPIPE, SIG_IGN);
  Hub hub({}, lean_allocator());
  const pid_t pid = hub.child().pid();
  std::this_thread::sleep_for(500ms);
  const std::size_t baseline = rss(pid);
  std::size_t peak = baseline;

  // Ten clients each start a message of 32 MiB and never finish it: past the hub's budget for
  // unfinished messages, the later ones are dropped.
  {
    const std::string piece(16 << 20, 'x');
    std::vector<std::unique_ptr<RawClient>> senders;
    int dropped = 0;
    for (int i = 0; i < 10; ++i) {
      auto client = std::make_unique<RawClient>(hub.socket(), "/v2/mcp");
      ASSERT_TRUE(client->upgraded());
      bool held = client->frame(ws::Opcode::text, false, piece) &&
                  client->frame(ws::Opcode::continuation, false, piece);
      if (!held || client->drained(300ms)) ++dropped;
      peak = std::max(peak, rss(pid));
      senders.push_back(std::move(client));
    }
    EXPECT_GE(dropped, 5);
    EXPECT_LE(dropped, 8);
  }

  // A subscriber that reads nothing while an app logs 24 MiB: it is closed once it is 16 MiB
  // behind, and the hub goes on telling the others.
  {
    RawClient idle(hub.socket(), "/v2/control");
    ASSERT_TRUE(idle.upgraded());
    ASSERT_TRUE(idle.frame(ws::Opcode::text, true, R"({"id":1,"method":"subscribe"})"));
    FakeApp app(hub.socket(),
                json::Object{{"hello", json::Object{{"appId", "chatty"}, {"pid", 1}}}});
    ASSERT_EQ(app.hello(), "chatty-1");
    // Lines the stand-in app reads whole (it takes lines under 64 KiB).
    const std::string text(32 << 10, 'y');
    for (int i = 0; i < 768; ++i) {
      app.command(json::Object{{"do", "log"}, {"text", text}});
      if (i % 64 == 0) peak = std::max(peak, rss(pid));
    }
    EXPECT_TRUE(idle.drained(30s));
    ControlClient watching(hub.socket());
    watching.ask(json::Object{{"id", 1}, {"method", "subscribe"}});
    app.command(json::Object{{"do", "log"}, {"text", "last"}});
    EXPECT_EQ(watching.event()["params"]["line"]["text"], json::Value("last"));
  }

  EXPECT_TRUE(hub.child().try_wait().value() == std::nullopt);
  EXPECT_LT(peak, baseline + (std::size_t{640} << 20))
      << "peak " << peak << ", baseline " << baseline;
  // Once they are gone, so is what they made the hub hold.
  std::size_t after = 0;
  EXPECT_TRUE(eventually(
      [&] {
        after = rss(pid);
        return after < baseline + (std::size_t{64} << 20);
      },
      20s))
      << "after " << after << ", baseline " << baseline;
}

// An agent that asks and never reads its answers is closed once they pass the session's backlog;
// the hub serves the next agent as before.
TEST(HubBounds, AnAgentThatReadsNothingIsClosed) {
  std::signal(SIGPIPE, SIG_IGN);
  Hub hub;
  RawClient agent(hub.socket(), "/v2/mcp");
  ASSERT_TRUE(agent.upgraded());
  // One message the hub reads whole, asking for 160 MB of answers: each carries the whole
  // catalogue of tools.
  std::string batch = "[";
  for (int i = 0; i < 15000; ++i) {
    batch += fmt::format(R"({}{{"jsonrpc":"2.0","id":{},"method":"tools/list"}})", i ? "," : "", i);
  }
  batch += "]";
  ASSERT_TRUE(agent.frame(ws::Opcode::text, true, batch));
  EXPECT_TRUE(agent.hung_up(240s));
  Agent next({{"OCULET_MCP_DIR", hub.dir().string()}});
  EXPECT_EQ(json::dump(next.call(1, "ping")), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(next.finish(), 0);
}

// Above its ceiling of connections the hub answers 503 and closes; below it, it serves again.
TEST(HubBounds, ConnectionsAboveTheCeilingAreRefused) {
  Hub hub;
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < oculet_mcp::hub::kMaxConnections; ++i) {
    held.push_back(std::make_unique<RawClient>(hub.socket(), "/v2/control"));
  }
  ASSERT_TRUE(held.back()->upgraded());
  auto refused =
      process::Command("curl")
          .args({"-s", "-i", "--unix-socket", hub.socket().string(), "http://localhost/v2/info"})
          .output(process::Clock::now() + 30s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->out,
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: "
            "58\r\nConnection: close\r\n\r\n{\"error\":\"the hub serves at most 512 connections at "
            "once\"}");
  held.clear();
  EXPECT_TRUE(eventually([&] {
    auto info =
        process::Command("curl")
            .args({"-s", "--unix-socket", hub.socket().string(), "http://localhost/v2/info"})
            .output(process::Clock::now() + 30s);
    return info && info->out.starts_with("{\"apps\":0");
  }));
}

}  // namespace
