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
#include "support/raw_client.h"
#include "ws.h"

namespace {

using namespace oculet_test;
namespace ws = oculet_mcp::ws;
namespace process = oculet::process;

TEST(HubBounds, MemoryStaysBoundedAndComesBack) {
  std::signal(SIGPIPE, SIG_IGN);
  Hub hub({}, lean_allocator());
  const pid_t pid = hub.child().pid();
  // The baseline is taken once the hub has served a connection, its start behind it.
  {
    RawClient first(hub.socket(), "/v2/mcp");
    ASSERT_TRUE(first.upgraded());
  }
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
                json::Object{{"hello", json::Object{{"appId", "chatty"}}}, {"ownPid", true}});
    ASSERT_FALSE(app.hello().empty());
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
  EXPECT_TRUE(memory_comes_back(pid, baseline + (std::size_t{64} << 20)));
}

// An agent that asks and never reads its answers is closed once they pass the session's backlog
// (the product's 128 MiB, here 4 MiB); the hub serves the next agent as before.
TEST(HubBounds, AnAgentThatReadsNothingIsClosed) {
  std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(oculet_mcp::hub::kSessionBacklogLimit, std::size_t{128} << 20);
  Hub hub({"session-backlog=" + std::to_string(4 << 20)}, {}, OCULET_MCP_WITH_LIMITS);
  RawClient agent(hub.socket(), "/v2/mcp");
  ASSERT_TRUE(agent.upgraded());
  // One message the hub reads whole, asking for 10 MB of answers: each carries the whole
  // catalogue of tools.
  std::string batch = "[";
  for (int i = 0; i < 1000; ++i) {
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
