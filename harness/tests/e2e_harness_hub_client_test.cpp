// The hub client against stand-in hubs: the python3-websockets hub of test_hub.py, and a bare
// socket that accepts and hangs up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/json.h"
#include "core/hub_client.h"
#include "core/log_capture.h"
#include "hub_peers.h"

namespace {

using namespace std::chrono_literals;
namespace json = oculet::json;
using Oculet::HarnessError;
using Oculet::HubClient;
using Oculet::HubClientTiming;
using Oculet::testing::StderrCatcher;
using Oculet::testing::TestHub;
using Oculet::testing::threadsNamed;
using oculet_test::eventually;

const json::Object kHello = {{"appId", "com.example.test"}, {"pid", 42}};

class HarnessHubClient : public ::testing::Test {
 protected:
  void TearDown() override {
    if (client) client->stop();
    client.reset();
    // The hub thread lets go of the client and ends.
    EXPECT_TRUE(eventually([] { return threadsNamed("oculet-mcp.hub") == 0; }, 20s));
  }

  std::shared_ptr<HubClient> make(HubClient::Handler handler = {}, HubClientTiming timing = {}) {
    if (!handler) {
      handler = [](const std::string& method,
                   const json::Object& params) -> std::expected<json::Object, HarnessError> {
        return json::Object{{"method", method}, {"params", params}};
      };
    }
    client = std::make_shared<HubClient>(
        socket, [] { return kHello; }, std::move(handler), timing);
    return client;
  }

  oculet_test::TempDir dir;
  std::string socket = (dir / "hub.sock").string();
  std::shared_ptr<HubClient> client;
};

TEST_F(HarnessHubClient, WaitsOnceThenConnectsAndFlushesEarlyLogLinesInOrder) {
  StderrCatcher errors;
  make();
  // Before any hub: log lines wait (the first 500), everything else is dropped.
  for (int i = 1; i <= 600; ++i) {
    client->notify("log",
                   json::Object{{"stream", "stdout"}, {"text", "early " + std::to_string(i)}});
  }
  client->notify("uiChanged", json::Object{});
  client->notify("hooksChanged", json::Object{{"hooks", json::Array{}}});
  client->start();
  const std::string waiting = errors.waitFor("[Oculet] waiting for the oculet-mcp hub");
  EXPECT_EQ(waiting, "[Oculet] waiting for the oculet-mcp hub at " + socket +
                         ": the hub isn't running (no " + socket +
                         "). Start it with oculet-mcp (your agent does this) or oculet-mcp "
                         "install.");

  TestHub hub(socket);
  const json::Value hello = hub.message(30s);
  EXPECT_EQ(
      json::dump(hello),
      R"({"id":0,"jsonrpc":"2.0","method":"hello","params":{"appId":"com.example.test","pid":42}})");
  for (int i = 1; i <= 500; ++i) {
    const json::Value log = hub.message();
    ASSERT_EQ(json::dump(log),
              R"({"jsonrpc":"2.0","method":"log","params":{"stream":"stdout","text":"early )" +
                  std::to_string(i) + "\"}}");
  }
  // The lines past those kept are counted in one line.
  EXPECT_EQ(
      json::dump(hub.message()),
      R"({"jsonrpc":"2.0","method":"log","params":{"stream":"stderr","text":"[oculet-mcp dropped 100 lines written while no hub was connected]"}})");
  EXPECT_EQ(errors.waitFor("[Oculet] connected"),
            "[Oculet] connected to the oculet-mcp hub as com.example.test-42");
  // Once connected, notifications go out at once and in order.
  client->notify("uiChanged", json::Object{});
  client->notify("log", json::Object{{"stream", "stderr"}, {"text", "late"}});
  EXPECT_EQ(json::dump(hub.message()), R"({"jsonrpc":"2.0","method":"uiChanged","params":{}})");
  EXPECT_EQ(hub.message()["params"]["text"], json::Value("late"));
  // One waiting line for the whole outage.
  EXPECT_EQ(errors.count("[Oculet] waiting"), 1);
}

// Captured lines written while no hub is connected, three seconds' worth that the rate limit lets
// through (its clock moved by the test), wait for the hub: the first 500, then how many were
// dropped.
TEST_F(HarnessHubClient, CapturedLinesBeyondThoseKeptAreCounted) {
  StderrCatcher errors;
  make();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string written;
  for (int i = 1; i <= 600; ++i) written += "early " + std::to_string(i) + "\n";
  ASSERT_EQ(::write(ends[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
  ::close(ends[1]);
  const int terminal = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto now = std::chrono::steady_clock::time_point();
  // 200 lines a second: each read of the clock, one per line, is 5 ms on.
  Oculet::LogCapture::pump(
      ends[0], terminal, -1, "stdout",
      [&](const std::string& stream, const std::string& text) {
        client->notify("log", json::Object{{"stream", stream}, {"text", text}});
      },
      [&] { return now += 5ms; });
  ::close(ends[0]);
  ::close(terminal);
  client->start();
  TestHub hub(socket);
  ASSERT_EQ(hub.message(30s)["method"], json::Value("hello"));
  for (int i = 1; i <= 500; ++i)
    ASSERT_EQ(hub.message()["params"]["text"], json::Value("early " + std::to_string(i)));
  EXPECT_EQ(
      json::dump(hub.message()["params"]),
      R"({"stream":"stderr","text":"[oculet-mcp dropped 100 lines written while no hub was connected]"})");
}

TEST_F(HarnessHubClient, RequestsAndReplies) {
  TestHub hub(socket);
  std::atomic<int> running = 0;
  std::atomic<bool> overlapped = false;
  // The first request holds the handler until every request has been sent, so a client that ran
  // them side by side would start the others meanwhile.
  std::promise<void> sent;
  std::shared_future<void> allSent = sent.get_future().share();
  make([&](const std::string& method,
           const json::Object& params) -> std::expected<json::Object, HarnessError> {
    if (++running > 1) overlapped = true;
    struct Leave {
      std::atomic<int>& running;
      ~Leave() { --running; }
    } leave{running};
    if (method == "slow") allSent.wait();
    if (method == "throw") throw std::runtime_error("went wrong");
    if (method == "fail") return std::unexpected(HarnessError::notFound("no such thing"));
    if (method == "binary") return json::Object{{"text", std::string("\xff\xfe")}};
    return json::Object{{"method", method}, {"params", params}};
  });
  client->start();
  ASSERT_EQ(hub.message(30s)["method"], json::Value("hello"));

  struct Case {
    const char* request;
    const char* response;  // nullptr: no response
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"slow","params":{"a":1}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"method":"slow","params":{"a":1}}})"},
      {R"({"jsonrpc":"2.0","id":"two","method":"x"})",
       R"({"id":"two","jsonrpc":"2.0","result":{"method":"x","params":{}}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"x","params":[1]})",
       R"({"id":null,"jsonrpc":"2.0","result":{"method":"x","params":{}}})"},
      {R"({"jsonrpc":"2.0","method":"no id"})", nullptr},
      {R"({"jsonrpc":"2.0","id":3,"result":{}})", nullptr},
      {R"({"jsonrpc":"2.0","id":4,"method":"throw"})",
       R"({"error":{"code":-32004,"data":{"kind":"failed"},"message":"went wrong"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"fail"})",
       R"({"error":{"code":-32001,"data":{"kind":"not_found"},"message":"no such thing"},"id":5,"jsonrpc":"2.0"})"},
      // A result that no JSON reader would take still answers its request.
      {R"({"jsonrpc":"2.0","id":6,"method":"binary"})",
       R"({"error":{"code":-32004,"data":{"kind":"failed"},"message":"the message could not be written as JSON: it holds text that is not UTF-8"},"id":6,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"last"})",
       R"({"id":7,"jsonrpc":"2.0","result":{"method":"last","params":{}}})"},
  };
  for (const Case& c : cases) hub.sendText(c.request);
  hub.sendText("not json");
  sent.set_value();
  std::vector<std::string> responses;
  while (responses.size() < 7) {
    const json::Value m = hub.message();
    ASSERT_FALSE(m.is_null()) << "responses so far: " << responses.size();
    responses.push_back(json::dump(m));
  }
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.response) expected.push_back(c.response);
  }
  // One at a time, in the order they came.
  EXPECT_EQ(responses, expected);
  EXPECT_FALSE(overlapped);
}

TEST_F(HarnessHubClient, HelloRefusedOrUnanswered) {
  {
    StderrCatcher errors;
    TestHub hub(socket, "refuse");
    make();
    client->start();
    EXPECT_EQ(errors.waitFor("[Oculet] waiting"),
              "[Oculet] waiting for the oculet-mcp hub at " + socket +
                  ": the hub refused hello: unknown error. Start it with oculet-mcp (your agent "
                  "does this) or oculet-mcp install.");
    client->stop();
  }
  {
    StderrCatcher errors;
    TestHub hub(socket, "silent");
    HubClientTiming timing;
    timing.helloLimit = 1500ms;
    make({}, timing);
    client->start();
    ASSERT_EQ(hub.message(30s)["method"], json::Value("hello"));
    // Until the reply comes: messages that are not JSON, carry no target, or are requests.
    hub.sendText("not json");
    hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 0}, {"result", json::Object{{"hub", "x"}}}});
    hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 9}, {"method", "windows"}});
    EXPECT_EQ(errors.waitFor("[Oculet] waiting"),
              "[Oculet] waiting for the oculet-mcp hub at " + socket +
                  ": the hub didn't answer hello. Start it with oculet-mcp (your agent does "
                  "this) or oculet-mcp install.");
    // The next attempt: answered by hand this time.
    ASSERT_EQ(hub.method("hello")["method"], json::Value("hello"));
    hub.send(json::Object{
        {"jsonrpc", "2.0"}, {"id", 0}, {"result", json::Object{{"target", "by-hand"}}}});
    EXPECT_EQ(errors.waitFor("[Oculet] connected"),
              "[Oculet] connected to the oculet-mcp hub as by-hand");
    hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 10}, {"method", "after"}});
    // The request sent before the reply was never queued.
    EXPECT_EQ(hub.message()["id"], json::Value(10));
    EXPECT_EQ(errors.count("[Oculet] waiting"), 1);
  }
}

TEST_F(HarnessHubClient, LostHubReconnectsAndStopEndsTheThreadQuietly) {
  StderrCatcher errors;
  TestHub hub(socket);
  make();
  client->start();
  ASSERT_EQ(hub.message(30s)["method"], json::Value("hello"));
  ASSERT_FALSE(errors.waitFor("[Oculet] connected").empty());
  hub.close();
  EXPECT_EQ(errors.waitFor("[Oculet] lost"),
            "[Oculet] lost the hub (the hub closed the connection); reconnecting");
  // The next attempt, a quarter of a second later, finds the hub again.
  ASSERT_EQ(hub.method("hello")["params"]["appId"], json::Value("com.example.test"));
  EXPECT_TRUE(errors.waitForCount("[Oculet] connected", 2));
  EXPECT_EQ(errors.count("[Oculet] waiting"), 0);

  // Stopping while serving: the link closes, the thread ends, and nothing is said.
  EXPECT_EQ(threadsNamed("oculet-mcp.hub"), 1);
  client->stop();
  EXPECT_FALSE(hub.waitFor([](const json::Value& e) { return e["event"] == json::Value("closed"); })
                   .is_null());
  client.reset();
  EXPECT_TRUE(eventually([] { return threadsNamed("oculet-mcp.hub") == 0; }, 20s));
  EXPECT_EQ(errors.count("[Oculet] lost"), 1);
}

// A socket that accepts and hangs up at once, noting when each attempt came.
class HangUp {
 public:
  explicit HangUp(const std::string& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
      std::abort();
    }
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        {
          std::lock_guard lock(mutex_);
          times_.push_back(std::chrono::steady_clock::now());
        }
        came_.notify_all();
        ::close(fd);
      }
    });
  }
  ~HangUp() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  // Waits up to `limit` for `n` attempts in all.
  bool waitForAttempts(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return came_.wait_for(lock, limit, [&] { return times_.size() >= n; });
  }
  std::vector<std::chrono::steady_clock::time_point> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  int listener_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable came_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

TEST_F(HarnessHubClient, BackOffDoublesUpToItsCap) {
  StderrCatcher errors;
  HangUp hub(socket);
  HubClientTiming timing;
  timing.firstDelay = 40ms;
  timing.maxDelay = 160ms;
  make({}, timing);
  client->start();
  ASSERT_TRUE(hub.waitForAttempts(6, 30s));
  client->stop();
  const auto times = hub.times();
  const std::vector<std::chrono::milliseconds> least = {40ms, 80ms, 160ms, 160ms, 160ms};
  for (std::size_t i = 0; i < least.size(); ++i) {
    EXPECT_GE(times[i + 1] - times[i], least[i]) << "between attempts " << i << " and " << i + 1;
  }
  // One line for the outage; what failed depends on who was quicker, the write or the close.
  const std::vector<std::string> lines = errors.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[Oculet] waiting for the oculet-mcp hub at " + socket + ": "));
  EXPECT_TRUE(lines[0].ends_with(
      ". Start it with oculet-mcp (your agent does this) or oculet-mcp install."));
}

}  // namespace
