// The WebSocket layer against an independent peer (the Debian websockets module under
// /usr/bin/python3) over real Unix sockets: our server side (read_head, accept, pump) in the
// ws_echo_server helper, and our connect against the module's server.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/process.h"
#include "ws.h"
#include "ws_support.h"

namespace {

using namespace std::chrono_literals;
using namespace oculet_mcp;
using oculet::process::Command;
using oculet::process::Stdio;

const std::string kPython = "/usr/bin/python3";
const std::string kWsPeer = std::string(OCULET_SOURCE_DIR) + "/server/tests/peers/ws_peer.py";
const std::string kEchoServer = OCULET_WS_ECHO_SERVER;

// A final newline adds no empty last element, while an empty line in the middle is kept:
// "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A long-running child whose standard output is collected line by line; its standard input is
// held open and closed on drop, which ends both of our servers.
class Background {
 public:
  explicit Background(const Command& command) {
    Command c = command;
    auto child = c.stdin_(Stdio::piped()).stdout_(Stdio::piped()).spawn();
    if (!child) {
      ADD_FAILURE() << "cannot start " << command.program() << ": " << child.error().message();
      return;
    }
    // Set before the thread starts, because the reader uses child_ without a lock. After a failed
    // spawn it stays empty, which tells the destructor that there is no thread to join.
    child_.emplace(std::move(*child));
    reader_ = std::thread([this] {
      std::string pending;
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // One read may end in the middle of a line, so the rest stays in pending, which only this
        // thread touches. After "text 5\ntex", "text 5" is stored and "tex" waits for its newline;
        // a last line without one is never stored.
        pending.append(buf, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
          lines_.push_back(pending.substr(0, nl));
          pending.erase(0, nl + 1);
        }
        changed_.notify_all();
      }
    });
  }
  // The order matters: closing stdin makes the child exit, its exit ends stdout, and that ends the
  // reader's loop so that join returns. The reader keeps draining the pipe during the wait, so a
  // child still printing cannot block on it. The join must come before the members go, since the
  // thread uses them.
  ~Background() {
    if (!child_) return;
    child_->close_stdin();
    (void)child_->wait();
    reader_.join();
  }

  // Waits for a line equal to `line`.
  bool wait_line(const std::string& line, std::chrono::seconds timeout = 30s) {
    std::unique_lock lock(mutex_);
    // The predicate searches everything collected so far, so a line that arrived before the call
    // counts, and a repeated line is satisfied by its first copy. The end of the output does not
    // wake the wait: if the child exits without printing the line, the whole timeout passes.
    return changed_.wait_for(lock, timeout, [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::optional<oculet::process::Child> child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class EchoServer : public ::testing::Test {
 protected:
  // ping_ms and silence_ms of 0 mean none; "" leaves the product defaults.
  void start(const std::vector<std::string>& timing = {"0"}) {
    Command c(kEchoServer);
    c.arg(socket_path);
    for (auto& t : timing) c.arg(t);
    server.emplace(c);
    // Clients connect only after this line has been seen. A failure here returns from start alone,
    // not from the test that called it.
    ASSERT_TRUE(server->wait_line("listening"));
  }
  // Runs one scenario of the Python client; its output lines.
  std::vector<std::string> client(const std::string& scenario) {
    auto out = Command(kPython)
                   .args({kWsPeer, "client", socket_path, scenario})
                   .output(oculet::process::Clock::now() + 120s);
    if (!out) {
      ADD_FAILURE() << out.error().message();
      return {};
    }
    EXPECT_TRUE(out->status.success()) << out->status.text() << "\n" << out->err;
    return lines_of(out->out);
  }

  ws_support::TempDir dir;
  std::string socket_path = (dir.path() / "hub.sock").string();
  // Declared after dir, so it is destroyed first and the child has ended before the directory
  // object goes.
  std::optional<Background> server;
};

TEST_F(EchoServer, TextsFragmentsLargeMessagesAndClose) {
  start();
  EXPECT_EQ(client("echo"), (std::vector<std::string>{
                                "echo ok", "fragmented ok", "large ok 16777216",
                                "large fragmented ok 20971520", "pong ok", "closed 1000 True"}));
  // The client can exit before the reader has collected the server's last line, so the full list
  // is compared only after that line is in. The 20971520-byte text is larger than the
  // 16777216-byte limit of the next test and still arrives whole: the limit applies to a frame,
  // not to a message sent in fragments.
  ASSERT_TRUE(server->wait_line("end closed by peer"));
  EXPECT_EQ(server->lines(),
            (std::vector<std::string>{"listening", "text 5", "text 15", "text 16777216",
                                      "text 20971520", "end closed by peer"}));
}

TEST_F(EchoServer, FrameOverTheLimitEndsTheChannel) {
  start();
  // 1006 is what a peer reports when the connection ended without a close frame. The frame is one
  // byte over the largest one echoed above.
  EXPECT_EQ(client("too_large"), (std::vector<std::string>{"closed 1006"}));
  EXPECT_TRUE(server->wait_line("end frame of 16777217 bytes is over the limit of 16777216"))
      << ::testing::PrintToString(server->lines());
}

TEST_F(EchoServer, OutboxDroppedSendsQueuedTextsThenCloses) {
  start();
  // 1005 means that a close frame came but carried no status code.
  EXPECT_EQ(client("quit"), (std::vector<std::string>{"bye 1", "bye 2", "closed 1005"}));
  EXPECT_TRUE(server->wait_line("end closed locally"));
}

// The first ping comes one interval in, as an independent client times it: here 300 ms, where
// the hub's channels take the product's 10 s.
TEST_F(EchoServer, FirstPingComesOneIntervalIn) {
  // The child runs with 300 ms, so the product's interval is checked here as a constant.
  EXPECT_EQ(oculet_mcp::timing::kPingInterval, 10s);
  start({"300"});
  auto out = client("pings");
  ASSERT_EQ(out.size(), 1u);
  double seconds = std::stod(out[0].substr(std::string("first ping after ").size()));
  // The lower bound leaves 10 ms for differences between the two clocks; the upper one tolerates a
  // slow machine yet stays below the 10 s default.
  EXPECT_GE(seconds, 0.29);
  EXPECT_LE(seconds, 5.0);
}

TEST_F(EchoServer, PlainRequestGetsACompleteResponse) {
  start();
  auto out = Command("curl")
                 .args({"-s", "-i", "--unix-socket", socket_path, "http://localhost/v2/info"})
                 .output(oculet::process::Clock::now() + 30s);
  ASSERT_TRUE(out);
  // With -i curl prints the headers too, so this compares the whole response. The body is exactly
  // the 20 bytes that Content-Length announces.
  EXPECT_EQ(out->out,
            "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 20\r\n"
            "Connection: close\r\n\r\n{\"error\":\"not here\"}");
}

class PythonServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server.emplace(Command(kPython).args({kWsPeer, "server", socket_path}));
    // A fatal failure in SetUp makes GoogleTest skip the test body.
    ASSERT_TRUE(server->wait_line("ready"));
  }
  ws_support::TempDir dir;
  std::string socket_path = (dir.path() / "hub.sock").string();
  std::optional<Background> server;
};

// The next text, answering (and counting) the server's pings on the way.
std::string next_text(ws::WebSocket& socket, int* pings = nullptr) {
  for (;;) {
    auto m = socket.read();
    if (!m) {
      // A timeout only means that nothing has come yet, so reading goes on. This matters once a
      // test has set a short read timeout.
      if (m.error().kind == ws::ErrorKind::timeout) continue;
      ADD_FAILURE() << m.error().message;
      return {};
    }
    if (m->kind == ws::MessageKind::ping && pings) ++*pings;
    if (m->kind == ws::MessageKind::text) return m->payload;
    if (m->kind == ws::MessageKind::close) {
      ADD_FAILURE() << "closed";
      return {};
    }
  }
}

TEST_F(PythonServer, ConnectSpeaksToAnIndependentServer) {
  auto socket = ws::connect(socket_path, "/v2/mcp");
  ASSERT_TRUE(socket) << socket.error().message;
  EXPECT_EQ(next_text(*socket), "welcome /v2/mcp localhost");

  // The server pings every 100 ms; our layer answers while we read.
  ASSERT_TRUE(socket->send_text("ping me"));
  EXPECT_EQ(next_text(*socket), "pong received");
  // Shorter than the ping interval, so a quiet read returns in time for the loop to check its
  // clock.
  ASSERT_TRUE(socket->set_read_timeout(50ms));
  int pings = 0;
  auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    auto m = socket->read();
    if (m) {
      ASSERT_NE(m->kind, ws::MessageKind::close);
      if (m->kind == ws::MessageKind::ping) ++pings;
    } else {
      ASSERT_EQ(m.error().kind, ws::ErrorKind::timeout) << m.error().message;
    }
  }
  // About 15 pings fit into 1500 ms; asking for 3 leaves room for a loaded machine.
  EXPECT_GE(pings, 3);

  // The module refuses unmasked client frames, so these echoes show we mask.
  ASSERT_TRUE(socket->send_text("hello"));
  EXPECT_EQ(next_text(*socket, &pings), "hello");
  // 5242880 bytes is past 65535, so the frame needs the 64-bit length form.
  std::string big(5 << 20, 'b');
  ASSERT_TRUE(socket->send_text(big));
  EXPECT_EQ(next_text(*socket, &pings), big);
  ASSERT_TRUE(socket->send_text("fragment please"));
  EXPECT_EQ(next_text(*socket, &pings), "one two three");

  ASSERT_TRUE(socket->send_text("close please"));
  for (;;) {
    auto m = socket->read();
    if (!m && m.error().kind == ws::ErrorKind::timeout) continue;
    ASSERT_TRUE(m) << m.error().message;
    // Pings may still arrive ahead of the close frame and are skipped.
    if (m->kind != ws::MessageKind::close) continue;
    EXPECT_EQ(m->close_code, 1001);
    EXPECT_EQ(m->payload, "going away");
    break;
  }
  // Once the close has been delivered, a further read must report closed, not a timeout or another
  // message.
  auto after = socket->read();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, ws::ErrorKind::closed);
}

TEST_F(PythonServer, OurCloseIsAnswered) {
  auto socket = ws::connect(socket_path, "/v2/control");
  ASSERT_TRUE(socket) << socket.error().message;
  EXPECT_EQ(next_text(*socket), "welcome /v2/control localhost");
  ASSERT_TRUE(socket->send_close(1000));
  for (;;) {
    auto m = socket->read();
    // No read timeout is set in this test, so any error before the close fails it.
    ASSERT_TRUE(m) << m.error().message;
    if (m->kind != ws::MessageKind::close) continue;
    EXPECT_EQ(m->close_code, 1000);
    break;
  }
}

TEST_F(PythonServer, RefusedUpgradeFails) {
  auto socket = ws::connect(socket_path, "/forbidden");
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().message,
            "WebSocket upgrade failed: HTTP error: expected 101 Switching Protocols, got HTTP/1.1 "
            "403");
}

}  // namespace
