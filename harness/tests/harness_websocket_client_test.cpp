/*
 * Runs the WebSocket client against small scripted hubs on Unix sockets in a temporary folder. A
 * hub's script gets the raw descriptor of the accepted connection and plays the server's side
 * itself, so a test decides which bytes arrive and when. The client's answers come back as plain
 * events (idle, message or closed) that can be compared by value. Promises carry what the hub saw
 * to the test and keep the two sides in step. Several tests also count open descriptors before and
 * after, to show that failed and closed connections leave none behind.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>

#include "core/websocket_client.h"
#include "raw_hub.h"
#include "support/e2e.h"

namespace {

using namespace std::chrono_literals;
using Oculet::HarnessError;
using Oculet::WebSocketClient;
using Oculet::testing::RawHub;
using Oculet::testing::TempDir;
using Event = WebSocketClient::Event;
using Opcode = Oculet::WebSocketFrame::Opcode;
namespace t = Oculet::testing;

// The receive time is the length of one idle tick, kept short because several tests wait for ticks
// to pass.
constexpr WebSocketClient::Timing kQuick{.handshake = 2000ms, .receive = 200ms};

class HarnessClient : public ::testing::Test {
 protected:
  std::string socketPath() const { return dir.path() + "/hub.sock"; }

  // A failure is recorded here and gives null, so callers assert on the pointer before they use
  // it. The error is described only when the expectation fails, which is the only time there is
  // one.
  std::shared_ptr<WebSocketClient> connect(WebSocketClient::Timing timing = kQuick) {
    auto client = WebSocketClient::connect(socketPath(), "/v2/app", timing);
    EXPECT_TRUE(client.has_value()) << WebSocketClient::describe(client.error());
    return client ? *client : nullptr;
  }

  // The failure of a connection attempt, as its message.
  std::string connectFailure(WebSocketClient::Timing timing = kQuick) {
    auto client = WebSocketClient::connect(socketPath(), "/v2/app", timing);
    EXPECT_FALSE(client.has_value());
    // On an unexpected success there is no error to read, so an empty text is returned and the
    // caller's comparison fails as well.
    if (client) return {};
    // The error is one of several types; a time-out has its own and would not pass here.
    EXPECT_TRUE(std::holds_alternative<HarnessError>(client.error()));
    return WebSocketClient::describe(client.error());
  }

  // The next event that is not a tick.
  static Event next(WebSocketClient& client) {
    // Bounded so that a silent hub fails the test instead of hanging it: with the quick timing,
    // 100 ticks of 200 ms are about 20 seconds.
    for (int i = 0; i < 100; ++i) {
      Event e = client.receive();
      if (e.kind != Event::Kind::idle) return e;
    }
    return Event::idle();
  }

  // A hub that runs `script` on its connection and then holds it open until the test ends.
  RawHub& holdingHub(std::function<void(int)> script) {
    // When a script returns, its connection ends and the client sees the hub go away; waiting
    // after the script prevents that. Use one such hub in a test: a second call would destroy the
    // first while its script still waits for the release.
    held_ = std::make_unique<RawHub>(socketPath(), [this, script = std::move(script)](int fd) {
      script(fd);
      release_.wait();
    });
    return *held_;
  }
  void TearDown() override {
    // The release comes before the hub is destroyed, so that its script can finish.
    releaser_.set_value();
    held_.reset();
  }

  TempDir dir;

 private:
  // The future is taken from the promise as the fixture is constructed, so the promise must be
  // declared first.
  std::promise<void> releaser_;
  std::shared_future<void> release_ = releaser_.get_future().share();
  std::unique_ptr<RawHub> held_;
};

TEST_F(HarnessClient, HandshakeRequestAndText) {
  std::promise<std::string> request;
  std::promise<std::string> received;
  RawHub hub(socketPath(), [&](int fd) {
    std::string head = t::readHead(fd);
    request.set_value(head);
    // The accept value is worked out from the key the client sent, as a real server must do.
    t::sendAll(fd, t::switchingReply(t::acceptFor(t::headerValue(head, "Sec-WebSocket-Key"))));
    // 0x81 is a final text frame: the FIN bit 0x80 and opcode 1.
    t::sendAll(fd, t::serverFrame(0x81, "hello from the hub"));
    std::vector<std::uint8_t> pending;
    auto frame = t::readFrame(fd, pending);
    // The protocol requires a client to mask its frames, so an unmasked one counts as a failure
    // even if its text is right.
    received.set_value(frame && frame->masked && frame->frame.opcode == 1
                           ? std::string(frame->frame.payload.begin(), frame->frame.payload.end())
                           : "unmasked or missing");
    t::readFrame(fd, pending);  // until the client goes
  });
  auto client = connect();
  ASSERT_TRUE(client);
  const std::string head = request.get_future().get();
  const std::string key = t::headerValue(head, "Sec-WebSocket-Key");
  // The key is 16 bytes in base64, which always makes 24 characters.
  EXPECT_EQ(key.size(), 24u);
  // Compared whole, so an extra, missing or reordered header fails too. Only the key varies
  // between connections.
  EXPECT_EQ(head,
            "GET /v2/app HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: " +
                key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
  EXPECT_EQ(next(*client), Event::message("hello from the hub"));
  ASSERT_TRUE(client->send("hello from the app"));
  EXPECT_EQ(received.get_future().get(), "hello from the app");
}

TEST_F(HarnessClient, SocketPathLength) {
  // A folder whose hub.sock path is exactly 103 bytes, with multi-byte characters in it.
  std::string name = dir.path() + "/";
  // The tail has 9 bytes, so the folder's path must have 94. The first loop adds two bytes at a
  // time and stops at 93 or 94; the second adds one "x" in the odd case.
  const std::string tail = "/hub.sock";
  while (name.size() + tail.size() + 2 <= 103) name += "\xC3\xA9";  // é, two bytes
  while (name.size() + tail.size() < 103) name += "x";
  ASSERT_TRUE(std::filesystem::create_directory(name));
  // The limit counts bytes, not characters: with the two-byte letters the path has fewer than 103
  // characters.
  const std::string path103 = name + tail;
  ASSERT_EQ(path103.size(), 103u);
  RawHub hub(path103, [](int fd) { t::upgrade(fd); });
  auto client = WebSocketClient::connect(path103, "/v2/app", kQuick);
  ASSERT_TRUE(client.has_value()) << WebSocketClient::describe(client.error());
  (*client)->closeSocket();

  // The hub's end of the first connection may close meanwhile: only the client's count.
  const std::string path104 = name + "y" + tail;
  // The longer path names a folder that does not exist, yet the failure expected is about the
  // length: that check has to come before any attempt to connect.
  const int before = hub.clientDescriptors();
  auto refused = WebSocketClient::connect(path104, "/v2/app", kQuick);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(WebSocketClient::describe(refused.error()), "hub socket path too long: " + path104);
  EXPECT_EQ(hub.clientDescriptors(), before);
}

TEST_F(HarnessClient, NoHubListening) {
  const int before = t::openDescriptors();
  EXPECT_EQ(connectFailure(), "connect " + socketPath() + ": No such file or directory");
  // The failed attempt must not leave its socket open.
  EXPECT_EQ(t::openDescriptors(), before);
}

// A socket swapped after the check for one served by another user is refused before a byte is
// sent to it.
TEST_F(HarnessClient, HubOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the super-user can serve as another user";
  oculet_test::Listener impostor(socketPath(), dir.path() + "/received", 65534);
  EXPECT_EQ(connectFailure(), socketPath() + " belongs to uid 65534, not " +
                                  std::to_string(::getuid()) + "; refusing to connect");
  // The impostor writes what it receives to this file; an empty file shows that not even the
  // request line was sent.
  EXPECT_EQ(oculet_test::file_text(dir.path() + "/received"), "");
}

TEST_F(HarnessClient, HandshakeFailures) {
  struct Case {
    const char* name;
    std::function<void(int)> script;
    std::string failure;
  };
  // Makes a script that reads the request and answers with the given text, after filling in a
  // placeholder with the value that belongs to the client's key.
  auto reply = [](const std::string& text) {
    return [text](int fd) {
      std::string head = t::readHead(fd);
      std::string accept = t::acceptFor(t::headerValue(head, "Sec-WebSocket-Key"));
      std::string out = text;
      if (auto at = out.find("{accept}"); at != std::string::npos) out.replace(at, 8, accept);
      // Header names ignore case, but the accept value is base64, where case matters, so the
      // upper-cased value has to be refused.
      if (auto at = out.find("{ACCEPT}"); at != std::string::npos) {
        for (char& c : accept) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out.replace(at, 8, accept);
      }
      t::sendAll(fd, out);
    };
  };
  // The last two cases surround the limit on the reply's head. The text before the filler is 20
  // bytes, so 16384 - 20 more make exactly 16384, and the blank line that ends the head comes just
  // after. The head is refused although it does end; the case before it never ends at all.
  const std::vector<Case> cases = {
      // It reads the request first: closing before that may fail the client's write instead.
      {"closed without a reply", [](int fd) { (void)t::readHead(fd); },
       "the hub closed the connection during the handshake"},
      {"403", reply("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"),
       "the hub refused the upgrade: HTTP/1.1 403 Forbidden"},
      {"empty head", reply("\r\n\r\n"), "the hub refused the upgrade: "},
      {"accept in other case", reply("HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: {ACCEPT}\r\n\r\n"),
       "the hub's handshake reply has the wrong Sec-WebSocket-Accept"},
      {"empty accept", reply("HTTP/1.1 101 OK\r\nSec-WebSocket-Accept:\r\n\r\n"),
       "the hub's handshake reply has the wrong Sec-WebSocket-Accept"},
      {"no accept", reply("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\n\r\n"),
       "the hub's handshake reply has the wrong Sec-WebSocket-Accept"},
      {"endless head", reply("HTTP/1.1 101 OK\r\nX: " + std::string(16384, 'x')),
       "handshake reply too large"},
      {"head ending past the limit",
       reply("HTTP/1.1 101 OK\r\nX: " + std::string(16384 - 20, 'x') + "\r\n\r\n"),
       "handshake reply too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case binds the same path again, which would fail while the last hub's socket file was
    // there.
    std::filesystem::remove(socketPath());
    // Counted outside the inner block, so that the hub and its connection are gone again when the
    // numbers are compared.
    const int before = t::openDescriptors();
    {
      RawHub hub(socketPath(), c.script);
      EXPECT_EQ(connectFailure(), c.failure);
    }
    EXPECT_EQ(t::openDescriptors(), before);
  }
}

TEST_F(HarnessClient, AcceptHeaderInAnyCaseWithBlanksAround) {
  for (const char* line :
       {"Sec-WebSocket-Accept: ", "SEC-WEBSOCKET-ACCEPT:\t  ", "sec-websocket-accept:"}) {
    SCOPED_TRACE(line);
    std::filesystem::remove(socketPath());
    RawHub hub(socketPath(), [line](int fd) {
      std::string head = t::readHead(fd);
      // Blanks also follow the value, and another header comes before it, so the client has to
      // search the headers and trim both ends.
      t::sendAll(fd, std::string("HTTP/1.1 101 Switching Protocols\r\nX-Other: 1\r\n") + line +
                         t::acceptFor(t::headerValue(head, "Sec-WebSocket-Key")) + " \t\r\n\r\n");
    });
    EXPECT_TRUE(connect());
  }
}

TEST_F(HarnessClient, HubThatNeverAnswersTimesOut) {
  // Reading the request lets the client finish writing; the time then passes while it waits for
  // the reply.
  RawHub& hub = holdingHub([&](int fd) { t::readHead(fd); });
  const int before = hub.clientDescriptors();
  auto client = WebSocketClient::connect(socketPath(), "/v2/app", {.handshake = 300ms});
  ASSERT_FALSE(client.has_value());
  // A time-out has a type of its own, so a caller can tell it from a refusal without reading the
  // message.
  EXPECT_TRUE(std::holds_alternative<WebSocketClient::TimedOut>(client.error()));
  EXPECT_EQ(hub.clientDescriptors(), before);
}

TEST_F(HarnessClient, ReplyByteByByteThenAFrameInTheSameRead) {
  holdingHub([&](int fd) {
    std::string head = t::readHead(fd);
    std::string reply = t::switchingReply(t::acceptFor(t::headerValue(head, "Sec-WebSocket-Key")));
    // All but the last byte go out one at a time, so the end of the head is itself split over
    // several reads.
    for (char c : reply.substr(0, reply.size() - 1)) t::sendAll(fd, std::string(1, c));
    auto frame = t::serverFrame(0x81, "first");
    // The byte that completes the head travels with a whole frame. What is read beyond the head
    // must be kept for the first receive, or the message would be lost.
    t::sendAll(fd, reply.substr(reply.size() - 1) + std::string(frame.begin(), frame.end()));
  });
  auto client = connect();
  ASSERT_TRUE(client);
  // Calls receive directly rather than skipping ticks: the message has to be the very first event.
  EXPECT_EQ(client->receive(), Event::message("first"));
}

// A frame whose rest comes only after the client's receive time-out has passed mid-frame: the
// client ticks idle meanwhile and then gives the whole message.
TEST_F(HarnessClient, IdleTicksAndAPauseInsideAFrame) {
  // The three promises fix the order: the hub sends nothing before go, the test looks at the half
  // frame after begun, and the remainder waits for rest.
  std::promise<void> go;
  std::promise<void> begun;
  std::promise<void> rest;
  RawHub hub(socketPath(), [&](int fd) {
    t::upgrade(fd);
    go.get_future().wait();
    auto frame = t::serverFrame(0x81, "split across a pause");
    // Five bytes are the two-byte header and the first three letters, "spl": the 20-byte payload
    // needs no longer length field, and a server's frame has no mask.
    t::sendAll(fd, std::string(frame.begin(), frame.begin() + 5));
    begun.set_value();
    rest.get_future().wait();
    t::sendAll(fd, std::string(frame.begin() + 5, frame.end()));
    std::vector<std::uint8_t> pending;
    t::readFrame(fd, pending);
  });
  auto client = connect();
  ASSERT_TRUE(client);
  // The hub is still waiting for go, so this tick comes with nothing received.
  EXPECT_EQ(client->receive(), Event::idle());
  go.set_value();
  begun.get_future().wait();
  // The frame's start is there to be read: this tick comes with it half received.
  EXPECT_EQ(client->receive(), Event::idle());
  rest.set_value();
  std::vector<Event> events;
  // More ticks may pass before the remainder arrives, so only the last event is compared.
  do events.push_back(client->receive());
  while (events.back().kind == Event::Kind::idle);
  EXPECT_EQ(events.back(), Event::message("split across a pause"));
}

TEST_F(HarnessClient, FragmentsPingsAndIgnoredFrames) {
  std::promise<std::vector<t::ClientFrame>> replies;
  RawHub hub(socketPath(), [&](int fd) {
    t::upgrade(fd);
    std::string wire;
    // Collects the frames into one string, so that they are sent together and the client has to
    // separate them itself.
    auto add = [&](std::uint8_t first, std::string_view payload) {
      auto f = t::serverFrame(first, payload);
      wire.append(f.begin(), f.end());
    };
    add(0x01, "one ");           // text, no FIN
    add(0x89, "are you there");  // ping between fragments
    add(0x00, "two ");           // continuation
    add(0x8A, "unasked pong");
    add(0x83, "opcode three");
    add(0x80, "three");        // continuation with FIN
    add(0x82, "bin\xff\xfe");  // binary, invalid UTF-8
    add(0x80, "lone continuation");
    t::sendAll(fd, wire);
    std::vector<std::uint8_t> pending;
    std::vector<t::ClientFrame> got;
    // Reads one frame only, which must be the answer to the ping.
    if (auto pong = t::readFrame(fd, pending)) got.push_back(*pong);
    replies.set_value(got);
    t::readFrame(fd, pending);
  });
  auto client = connect();
  ASSERT_TRUE(client);
  // The ping, the pong and the frame of unknown opcode in between must neither end the message nor
  // add to it.
  EXPECT_EQ(next(*client), Event::message("one two three"));
  // Each of the two bytes that are not UTF-8 becomes a replacement character, EF BF BD, and the
  // link goes on.
  EXPECT_EQ(next(*client), Event::message("bin\xEF\xBF\xBD\xEF\xBF\xBD"));
  // A final continuation with nothing to continue is given as a message of its own.
  EXPECT_EQ(next(*client), Event::message("lone continuation"));
  auto got = replies.get_future().get();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].masked);
  // Opcode 10 is a pong, and it must repeat the ping's payload.
  EXPECT_EQ(got[0].frame.opcode, 10);
  EXPECT_EQ(std::string(got[0].frame.payload.begin(), got[0].frame.payload.end()), "are you there");
}

TEST_F(HarnessClient, CloseFromTheHubIsAnswered) {
  // The second payload is the status 1000 (0x03E8) and a reason. The literal is split because the
  // "b" of "bye" would otherwise be read as another hex digit of the escape.
  for (std::string_view payload : {std::string_view(""), std::string_view("\x03\xE8"
                                                                          "bye",
                                                                          5)}) {
    SCOPED_TRACE(payload.size());
    std::filesystem::remove(socketPath());
    std::promise<std::optional<t::ClientFrame>> answer;
    RawHub hub(socketPath(), [&](int fd) {
      t::upgrade(fd);
      // 0x88 is a final frame with opcode 8, a close.
      t::sendAll(fd, t::serverFrame(0x88, payload));
      std::vector<std::uint8_t> pending;
      answer.set_value(t::readFrame(fd, pending));
    });
    auto client = connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(next(*client), Event::closed("the hub closed the connection"));
    auto frame = answer.get_future().get();
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(frame->masked);
    EXPECT_EQ(frame->frame.opcode, 8);
    // The answer is an empty close even when the hub gave a status and a reason.
    EXPECT_TRUE(frame->frame.payload.empty());
    client->closeSocket();
  }
}

TEST_F(HarnessClient, HubGoingAway) {
  RawHub hub(socketPath(), [](int fd) { t::upgrade(fd); });
  auto client = connect();
  ASSERT_TRUE(client);
  // The script returns straight after the upgrade, so the stream ends without a close frame. The
  // text differs from the one for a proper close.
  EXPECT_EQ(next(*client), Event::closed("the hub went away"));
}

TEST_F(HarnessClient, AnnouncedFrameOfTheLimitEndsTheLink) {
  holdingHub([&](int fd) {
    t::upgrade(fd);
    // A length byte of 0x7F means that eight bytes of length follow, here 0x04000000 or 64 MiB. No
    // payload is sent, so the client must refuse on the announcement alone. The explicit 10 is
    // needed because the zero bytes would end the string early.
    t::sendAll(fd, std::string("\x82\x7F\x00\x00\x00\x00\x04\x00\x00\x00", 10));
  });
  auto client = connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(next(*client), Event::closed("WebSocket frame too large"));
}

// Fragments are joined only up to the frame limit.
TEST_F(HarnessClient, JoinedMessageOfTheLimitEndsTheLink) {
  // Each fragment of 32 MiB is within the limit by itself; joined they make 64 MiB, the size
  // refused in the test above.
  constexpr std::size_t half = 32 * 1024 * 1024;
  holdingHub([&](int fd) {
    t::upgrade(fd);
    const std::string payload(half, 'a');
    t::sendAll(fd, t::serverFrame(0x01, payload));
    t::sendAll(fd, t::serverFrame(0x80, payload));
    t::sendAll(fd, t::serverFrame(0x81, "after"));
  });
  auto client = connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(next(*client), Event::closed("WebSocket frame too large"));
  // The end is lasting: the next receive gives the same event and not the "after" message that the
  // hub sent behind the fragments.
  EXPECT_EQ(next(*client), Event::closed("WebSocket frame too large"));
}

TEST_F(HarnessClient, ClosedClientRefusesToSend) {
  RawHub& hub = holdingHub([&](int fd) { t::upgrade(fd); });
  const int before = hub.clientDescriptors();
  auto client = connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(hub.clientDescriptors(), before + 1);
  client->closeSocket();
  EXPECT_EQ(hub.clientDescriptors(), before);
  auto sent = client->send("late");
  // Sending on a closed client gives an error value, which the caller has to look at.
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), HarnessError::failed("the hub connection is closed"));
  // A second close must do nothing; the count at the end would show it if the descriptor were
  // handled twice.
  client->closeSocket();
  // A receive after the close must not touch the released descriptor.
  EXPECT_EQ(client->receive(), Event::closed("the hub went away"));
  EXPECT_EQ(hub.clientDescriptors(), before);
}

// The reader is blocked in recv when another thread closes: the close wakes it, and the
// descriptor is released only once the reader has let go of it.
TEST_F(HarnessClient, CloseWakesABlockedReader) {
  RawHub& hub = holdingHub([&](int fd) { t::upgrade(fd); });
  const int before = hub.clientDescriptors();
  // The receive time is far longer than the 10 seconds allowed below, so if the reader returns in
  // time it was the close that woke it and not a tick.
  auto client = connect({.handshake = 2000ms, .receive = 60000ms});
  ASSERT_TRUE(client);
  // Zero means that the reader has not started yet; no thread has that id.
  std::atomic<long> readerTid = 0;
  std::future<Event> reader = std::async(std::launch::async, [&] {
    readerTid = ::syscall(SYS_gettid);
    return client->receive();
  });
  // The first field of this file is the number of the system call the thread is blocked in. For a
  // running thread the file holds a word instead, the read of a number fails, and the comparison
  // is false.
  auto inRecv = [&] {
    if (readerTid == 0) return false;
    std::ifstream syscallFile("/proc/self/task/" + std::to_string(readerTid.load()) + "/syscall");
    long number = -1;
    syscallFile >> number;
    return number == SYS_recvfrom;
  };
  // No event tells that another thread has blocked in a system call: the wait yields until the
  // reader is seen in recv, which takes microseconds.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!inRecv() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Asked again because the loop above also ends at its deadline.
  ASSERT_TRUE(inRecv());
  client->closeSocket();
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reader.get(), Event::closed("the hub went away"));
  // Checked only after the reader's result is in, since the descriptor may stay open until then.
  EXPECT_EQ(hub.clientDescriptors(), before);
}

TEST_F(HarnessClient, ConcurrentSendsKeepFramesWhole) {
  // A megabyte is far more than a socket buffer commonly holds, so a send is likely to need
  // several writes, which gives the other thread a chance to get in between.
  constexpr std::size_t size = 1 << 20;
  std::promise<std::vector<t::ClientFrame>> frames;
  RawHub hub(socketPath(), [&](int fd) {
    t::upgrade(fd);
    std::vector<std::uint8_t> pending;
    std::vector<t::ClientFrame> got;
    // The pending bytes are kept across both reads, because one read may bring the start of the
    // second frame along with the end of the first.
    for (int i = 0; i < 2; ++i) {
      if (auto f = t::readFrame(fd, pending)) got.push_back(std::move(*f));
    }
    frames.set_value(std::move(got));
  });
  auto client = connect();
  ASSERT_TRUE(client);
  std::thread a([&] { EXPECT_TRUE(client->send(std::string(size, 'a'))); });
  std::thread b([&] { EXPECT_TRUE(client->send(std::string(size, 'b'))); });
  a.join();
  b.join();
  auto got = frames.get_future().get();
  ASSERT_EQ(got.size(), 2u);
  std::string letters;
  for (const auto& f : got) {
    // The size is asserted before the first byte is looked at.
    ASSERT_EQ(f.frame.payload.size(), size);
    const std::uint8_t first = f.frame.payload[0];
    // A payload is one letter throughout, so a single byte from the other thread's frame would
    // lower the count.
    EXPECT_EQ(std::count(f.frame.payload.begin(), f.frame.payload.end(), first),
              static_cast<std::ptrdiff_t>(size));
    letters += static_cast<char>(first);
  }
  // Either thread may send first; sorting makes the result "ab" in both cases, while the same
  // frame twice would still fail.
  std::sort(letters.begin(), letters.end());
  EXPECT_EQ(letters, "ab");
}

}  // namespace
