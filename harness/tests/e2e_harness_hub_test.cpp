#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/io.h"
#include "common/json.h"
#include "common/process.h"
#include "core/protocol.h"
#include "core/websocket_client.h"
#include "raw_hub.h"

namespace {

using namespace std::chrono_literals;
using Oculet::WebSocketClient;
using Event = WebSocketClient::Event;
namespace json = oculet::json;

// The client against the project's own hub on its app route.
TEST(HarnessHubLink, HandshakeWithTheRealHub) {
  Oculet::testing::TempDir dir;
  const std::string socketPath = dir.path() + "/hub.sock";
  auto hub = oculet::process::Command(OCULET_MCP_PROGRAM)
                 .args({"daemon", "--idle-exit", "60"})
                 .env("OCULET_MCP_DIR", dir.path())
                 .stdout_(oculet::process::Stdio::null())
                 .stderr_(oculet::process::Stdio::null())
                 .spawn();
  ASSERT_TRUE(hub.has_value()) << hub.error().message();
  struct Stop {
    oculet::process::Child& child;
    ~Stop() {
      child.kill(SIGTERM);
      (void)child.wait();
    }
  } stop{*hub};

  // The hub binds its socket shortly after it starts: each try follows its appearance.
  oculet::io::FolderWatch watch(dir.path());
  std::shared_ptr<WebSocketClient> client;
  std::string lastFailure;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       !client && std::chrono::steady_clock::now() < deadline;) {
    auto connected = WebSocketClient::connect(socketPath, "/v2/app");
    if (connected) {
      client = *connected;
    } else {
      lastFailure = WebSocketClient::describe(connected.error());
      watch.wait("hub.sock", 50ms);
    }
  }
  ASSERT_TRUE(client) << lastFailure;

  // The pid is this process's own, as the hub checks on hub.sock.
  const json::Object params =
      *json::parse(
           R"({"protocol":2,"appId":"com.example.harness-test","name":"Harness Test","pid":)" +
           std::to_string(::getpid()) +
           R"(,"platform":"macos","simulator":false,"toolkits":["appkit"],)"
           R"("capabilities":["tree"],"hooks":[]})")
           ->as_object();
  ASSERT_TRUE(client->send(Oculet::Protocol::helloRequest(params)));

  // The hub admits the app and names its target: sanitised app id, hyphen, pid.
  Event first = client->receive();
  while (first.kind == Event::Kind::idle) first = client->receive();
  ASSERT_EQ(first.kind, Event::Kind::text) << first.text;
  auto reply = json::parse(first.text);
  ASSERT_TRUE(reply.has_value()) << first.text;
  EXPECT_EQ(json::dump((*reply)["result"]),
            R"({"hub":"oculet-mcp 0.1.7","protocol":2,"target":"com.example.harness-test-)" +
                std::to_string(::getpid()) + R"("})");
  client->closeSocket();
}

}  // namespace
