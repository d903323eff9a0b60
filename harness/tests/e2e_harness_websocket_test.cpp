/*
 * Runs the WebSocket client against a real server process, from handshake to close. The test
 * starts a Python peer on a socket in a temporary directory and waits for its "ready" line on
 * standard output before connecting. It then sends one request at a time and compares the next
 * event that is not idle with the expected answer. The peer's last output line tells how the
 * server saw the connection end.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "common/process.h"
#include "core/websocket_client.h"
#include "raw_hub.h"

namespace {

using namespace std::chrono_literals;
using Oculet::WebSocketClient;
using Event = WebSocketClient::Event;

// A line from `fd`, waiting at most `limit`; empty on time-out or end.
std::string readLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also ends a wait in the middle of a line: the characters read so far are dropped.
    if (left <= 0ms) return {};
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes round again, and the deadline check above decides
    // when to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    // One byte per read, so nothing after the newline is taken from the pipe and lost to the next
    // call.
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

Event next(WebSocketClient& client) {
  for (int i = 0; i < 30; ++i) {
    Event e = client.receive();
    if (e.kind != Event::Kind::idle) return e;
  }
  return Event::idle();
}

// The client against the Debian python3-websockets server over a Unix socket.
TEST(HarnessWebSocketPeer, HandshakeTextPingsAndCleanClose) {
  Oculet::testing::TempDir dir;
  const std::string socketPath = dir.path() + "/hub.sock";
  auto child = oculet::process::Command("/usr/bin/python3")
                   .arg(OCULET_SOURCE_DIR "/harness/tests/websocket_peer.py")
                   .arg(socketPath)
                   .stdout_(oculet::process::Stdio::piped())
                   .spawn();
  ASSERT_TRUE(child.has_value()) << child.error().message();
  // A failed ASSERT returns early from the test; this destructor still ends and reaps the peer.
  struct Stop {
    oculet::process::Child& child;
    ~Stop() {
      child.kill(SIGTERM);
      (void)child.wait();
    }
  } stop{*child};
  ASSERT_EQ(readLine(child->stdout_fd(), 30s), "ready");

  auto connected = WebSocketClient::connect(socketPath, "/v2/app");
  ASSERT_TRUE(connected.has_value()) << WebSocketClient::describe(connected.error());
  WebSocketClient& client = **connected;

  struct Exchange {
    std::string sent;
    std::string answer;
  };
  // 125, 126 and 65536 are the smallest or largest payloads at the borders of WebSocket's three
  // length encodings; the 70000-character echo needs the longest form in both directions.
  const std::vector<Exchange> exchanges = {
      {"echo:hello", "hello"},
      {"echo:h\xC3\xA9llo \xE2\x9C\x93", "h\xC3\xA9llo \xE2\x9C\x93"},
      {"echo:" + std::string(70000, 'm'), std::string(70000, 'm')},
      {"big:125", std::string(125, 'x')},
      {"big:126", std::string(126, 'x')},
      {"big:65536", std::string(65536, 'x')},
      {"frag", "one two three"},
      {"ping:are you there", "pong:are you there"},
  };
  for (const auto& e : exchanges) {
    SCOPED_TRACE(e.sent.substr(0, 20));
    ASSERT_TRUE(client.send(e.sent));
    EXPECT_EQ(next(client), Event::message(e.answer));
  }

  ASSERT_TRUE(client.send("close"));
  EXPECT_EQ(next(client), Event::closed("the hub closed the connection"));
  client.closeSocket();
  // The server saw our close frame, with no status code in it: a clean closing handshake.
  EXPECT_EQ(readLine(child->stdout_fd(), 30s), "closed 1005");
}

}  // namespace
