#include "pump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ws_support.h"

namespace {

using namespace std::chrono_literals;
using oculet_mcp::hub::pump;
using namespace oculet_mcp::ws;
using Clock = std::chrono::steady_clock;

// A pump on its own thread over a stream pair, with a client-role WebSocket as the test's peer.
class Pumped {
 public:
  Pumped(std::optional<std::chrono::milliseconds> ping,
         std::optional<std::chrono::milliseconds> silence, bool start = true,
         oculet_mcp::env::Env env = oculet_mcp::env::Env::standard())
      : ping_(ping), silence_(silence), env_(std::move(env)) {
    auto [ours, theirs] = ws_support::stream_pair();
    server_ = std::make_unique<WebSocket>(std::move(ours), Role::server);
    peer = std::make_unique<WebSocket>(std::move(theirs), Role::client);
    (void)peer->set_read_timeout(10s);
    auto [tx, rx] = oculet::chan::channel<std::string>();
    sender.emplace(std::move(tx));
    outbox_.emplace(std::move(rx));
    if (start) run();
  }
  ~Pumped() {
    sender.reset();
    if (reason_.valid()) reason_.wait();
  }

  void run() {
    reason_ = std::async(std::launch::async, [this] {
      return pump(
          std::move(*server_), std::move(*outbox_),
          [this](std::string text) {
            {
              std::lock_guard lock(mutex_);
              received_.push_back(std::move(text));
            }
            arrived_.notify_all();
          },
          ping_, silence_, nullptr, env_);
    });
  }
  // The pump's reason, waiting generously.
  std::string reason() {
    if (reason_.wait_for(20s) != std::future_status::ready) return "(still running)";
    return reason_.get();
  }
  bool running() { return reason_.wait_for(0s) != std::future_status::ready; }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits until the handler has seen `count` texts.
  bool wait_received(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] { return received_.size() >= count; });
  }

  std::unique_ptr<WebSocket> peer;
  std::optional<oculet::chan::Sender<std::string>> sender;

 private:
  std::optional<std::chrono::milliseconds> ping_, silence_;
  oculet_mcp::env::Env env_;
  std::unique_ptr<WebSocket> server_;
  std::optional<oculet::chan::Receiver<std::string>> outbox_;
  std::future<std::string> reason_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> received_;
};

TEST(Pump, SendsQueuedTextsThenClosesWhenEverySenderIsGone) {
  Pumped p(std::nullopt, std::nullopt, false);
  auto second = *p.sender;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(p.sender->send("m" + std::to_string(i)));
  p.run();
  p.sender.reset();
  // One sender left: the channel stays open.
  auto first = p.peer->read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload, "m0");
  EXPECT_TRUE(second.send("last"));
  second.close();
  for (int i = 1; i < 50; ++i) {
    auto m = p.peer->read();
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->payload, "m" + std::to_string(i));
  }
  auto last = p.peer->read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->payload, "last");
  auto close = p.peer->read();
  ASSERT_TRUE(close) << close.error().message;
  EXPECT_EQ(close->kind, MessageKind::close);
  EXPECT_EQ(close->close_code, std::nullopt);
  EXPECT_EQ(p.reason(), "closed locally");
}

TEST(Pump, TextsReachTheHandlerOtherFramesDoNot) {
  Pumped p(std::nullopt, std::nullopt);
  ASSERT_TRUE(p.peer->send_text("one"));
  ASSERT_TRUE(p.peer->send_binary("bin"));
  ASSERT_TRUE(p.peer->send_ping("x"));
  ASSERT_TRUE(p.peer->send_pong("y"));
  ASSERT_TRUE(p.peer->send_text("two"));
  ASSERT_TRUE(p.wait_received(2));
  auto pong = p.peer->read();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->kind, MessageKind::pong);
  EXPECT_EQ(pong->payload, "x");
  EXPECT_EQ(p.received(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(p.running());
}

TEST(Pump, PeerCloseEndsAtOnceAndIsAnswered) {
  Pumped p(std::nullopt, std::nullopt);
  ASSERT_TRUE(p.peer->send_close(1000, "done"));
  auto reply = p.peer->read();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->kind, MessageKind::close);
  EXPECT_EQ(reply->close_code, 1000);
  EXPECT_EQ(p.reason(), "closed by peer");
  // Texts queued after the end are refused, and never sent.
  EXPECT_FALSE(p.sender->send("late"));
}

// This one measures real time (hence its name): the pace of pings on the wall clock while traffic
// keeps coming, every 10 ms.
TEST(Pump, PingsKeepTheirPaceWhateverTheTrafficInRealTime) {
  Pumped p(100ms, std::nullopt);
  std::atomic<bool> stop = false;
  std::thread chatter([&] {
    while (!stop) {
      if (!p.sender->send("tick")) return;
      std::this_thread::sleep_for(10ms);
    }
  });
  std::vector<Clock::time_point> pings;
  auto start = Clock::now();
  while (pings.size() < 5 && Clock::now() - start < 20s) {
    ASSERT_TRUE(p.peer->send_text("busy"));
    auto m = p.peer->read();
    ASSERT_TRUE(m) << m.error().message;
    if (m->kind == MessageKind::ping) pings.push_back(Clock::now());
  }
  stop = true;
  chatter.join();
  ASSERT_EQ(pings.size(), 5u);
  // Five pings at a 100 ms pace need at least about 400 ms; traffic every 10 ms did not postpone
  // them (each would otherwise never come).
  EXPECT_GE(pings.back() - pings.front(), 350ms);
}

// This one measures real time (hence its name): the silence limit on the wall clock, against a
// peer whose layer answers pings by itself.
TEST(Pump, SilenceLimitCountsEveryKindOfFrameInRealTime) {
  Pumped p(50ms, 1s);
  // The peer answers pings (its layer pongs) and sends a binary frame now and then, never a text.
  auto until = Clock::now() + 1500ms;
  while (Clock::now() < until) {
    auto m = p.peer->read();
    ASSERT_TRUE(m) << m.error().message;
    if (m->kind == MessageKind::ping) {
      ASSERT_TRUE(p.peer->send_binary("alive"));
    }
  }
  EXPECT_TRUE(p.running());
  EXPECT_TRUE(p.received().empty());
  // Now the peer goes quiet: neither pongs nor anything else.
  auto quiet = Clock::now();
  EXPECT_EQ(p.reason(), "no reply for 1 s");
  EXPECT_GE(Clock::now() - quiet, 900ms);
}

// Each reading of the pump's clock is an hour after the one before: however long the peer stays
// quiet, the channel stays.
TEST(Pump, WithoutSilenceLimitAQuietPeerStays) {
  auto hours = std::make_shared<std::atomic<int>>(0);
  oculet_mcp::env::Env env;
  auto start = Clock::now();
  env.now = [hours, start] { return start + std::chrono::hours(hours->fetch_add(1)); };
  Pumped p(std::nullopt, std::nullopt, true, env);
  // A ping and its pong wake the pump past its first reading.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(p.peer->send_ping("later"));
    auto pong = p.peer->read();
    ASSERT_TRUE(pong) << pong.error().message;
    EXPECT_EQ(pong->kind, MessageKind::pong);
  }
  EXPECT_GE(hours->load(), 1);
  EXPECT_TRUE(p.running());
  ASSERT_TRUE(p.sender->send("still here"));
  auto m = p.peer->read();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, "still here");
}

// The pump sleeps in poll() with nothing to wake it for an hour but its outbox: a text queued from
// another thread can only leave because the queue woke it. The pump reads its clock once at the
// start and once per wake, after taking what its outbox holds and before it polls again, so the
// readings show that it woke for the ping and for the text alone, never for a read time-out.
TEST(Pump, ATextQueuedFromAnotherThreadWakesThePump) {
  for (std::optional<std::chrono::milliseconds> ping :
       {std::optional(std::chrono::milliseconds(1h)), std::optional<std::chrono::milliseconds>()}) {
    auto readings = std::make_shared<std::atomic<int>>(0);
    oculet_mcp::env::Env env;
    env.now = [readings] {
      readings->fetch_add(1);
      readings->notify_all();
      return Clock::now();
    };
    auto until = [readings](int count) {
      for (int seen = readings->load(); seen < count; seen = readings->load()) readings->wait(seen);
    };
    Pumped p(ping, std::nullopt, true, env);
    ASSERT_TRUE(p.peer->send_ping("ready"));
    auto pong = p.peer->read();
    ASSERT_TRUE(pong) << pong.error().message;
    EXPECT_EQ(pong->kind, MessageKind::pong);
    // The pong leaves before the pump has looked at its outbox again; once the ping's wake has
    // read the clock, nothing is taken from the outbox before the next wake.
    until(2);
    std::thread([&] { ASSERT_TRUE(p.sender->send("woken")); }).join();
    auto m = p.peer->read();
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->payload, "woken");
    // Likewise the text leaves before the pump looks again; dropped before that, the sender's end
    // would be seen in the text's own turn.
    until(3);
    p.sender.reset();
    EXPECT_EQ(p.reason(), "closed locally");
    // The start, the ping's frame, the queued text; the last sender's end needs no clock.
    EXPECT_EQ(readings->load(), 3);
  }
}

TEST(Pump, FailuresBecomeReasons) {
  // A peer that stops reading but keeps its end open: writes fail, reads just time out.
  {
    Pumped p(std::nullopt, std::nullopt, false);
    ::shutdown(p.peer->stream().fd(), SHUT_RD);
    ASSERT_TRUE(p.sender->send("nobody reads"));
    p.run();
    EXPECT_EQ(p.reason(), std::string("send failed: ") + std::strerror(EPIPE));
  }
  {
    Pumped p(1ms, std::nullopt, false);
    ::shutdown(p.peer->stream().fd(), SHUT_RD);
    p.run();
    EXPECT_EQ(p.reason(), std::string("ping failed: ") + std::strerror(EPIPE));
  }
  {
    Pumped p(std::nullopt, std::nullopt);
    p.peer->close();
    EXPECT_EQ(p.reason(), "connection reset without closing handshake");
  }
  {
    // A frame over the layer's limit ends the channel with the layer's text.
    Pumped p(std::nullopt, std::nullopt);
    std::array<std::uint8_t, 4> mask{1, 2, 3, 4};
    std::string header = encode_frame(Opcode::text, true, std::string((16 << 20) + 1, 'a'), mask);
    header.resize(14);
    ASSERT_EQ(::send(p.peer->stream().fd(), header.data(), header.size(), MSG_NOSIGNAL), 14);
    EXPECT_EQ(p.reason(), "frame of 16777217 bytes is over the limit of 16777216");
  }
}

// A peer that keeps its end open and reads nothing cannot hold the pump: a write that takes
// nothing for the silence limit ends the channel, whether it carries a text or a pong.
TEST(Pump, APeerThatReadsNothingIsDropped) {
  oculet_mcp::env::Env env;
  env.silence_limit = 200ms;
  {
    Pumped p(std::nullopt, std::nullopt, true, env);
    ASSERT_TRUE(p.sender->send(std::string(8 << 20, 'x')));
    EXPECT_EQ(p.reason(), "the peer read nothing for 0 s");
  }
  {
    Pumped p(std::nullopt, std::nullopt, true, env);
    // Pings for as long as the pump runs: its pongs pile up unread until it is stuck on one.
    const int fd = p.peer->stream().fd();
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string ping = encode_frame(Opcode::ping, true, std::string(125, 'p'),
                                    std::array<std::uint8_t, 4>{1, 2, 3, 4});
    std::string_view rest;
    while (p.running()) {
      if (rest.empty()) rest = ping;
      ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        rest.remove_prefix(static_cast<std::size_t>(sent));
      } else {
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, 50);
      }
    }
    EXPECT_EQ(p.reason(), "the peer read nothing for 0 s");
  }
}

// A text larger than the backlog's limit is taken whole while nothing else waits; past it the
// backlog overflows as before.
TEST(Backlog, TakesOneLargeTextWhenEmpty) {
  auto [tx, rx] = oculet::chan::channel<std::string>();
  oculet_mcp::hub::Backlog backlog(10);
  EXPECT_TRUE(backlog.offer(tx, std::string(25, 'a')));
  EXPECT_FALSE(backlog.offer(tx, "b"));
  EXPECT_TRUE(backlog.overflowed());
  oculet_mcp::hub::Backlog other(10);
  EXPECT_TRUE(other.offer(tx, "12345"));
  EXPECT_FALSE(other.offer(tx, "123456"));
  EXPECT_EQ(rx.try_recv(), std::string(25, 'a'));
}

TEST(Pump, DropsTheHandlerBeforeReturning) {
  auto [ours, theirs] = ws_support::stream_pair();
  auto [tx, rx] = oculet::chan::channel<std::string>();
  auto [in_tx, in_rx] = oculet::chan::channel<std::string>();
  WebSocket peer(std::move(theirs), Role::client);
  ASSERT_TRUE(peer.send_text("for the session"));
  ASSERT_TRUE(peer.send_close());
  std::string reason = pump(
      WebSocket(std::move(ours), Role::server), std::move(rx),
      [in = std::move(in_tx)](std::string text) { in.send(std::move(text)); }, std::nullopt,
      std::nullopt);
  EXPECT_EQ(reason, "closed by peer");
  // The handler held the input's only sender: the input has ended once its text is taken.
  EXPECT_EQ(in_rx.try_recv(), "for the session");
  EXPECT_EQ(in_rx.try_recv(), std::unexpected(oculet::chan::RecvError::closed));
}

}  // namespace
