#include "hub.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "common/process.h"
#include "mcp.h"
#include "ws_support.h"

namespace hub = oculet_mcp::hub;
namespace json = oculet::json;
namespace fs = std::filesystem;

namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HubDir, Default) {
  std::string fallback = "/tmp/oculet-mcp-" + std::to_string(::getuid());
  {
    ScopedEnv env("OCULET_MCP_DIR", nullptr);
    EXPECT_EQ(hub::default_dir(), fallback);
  }
  {
    ScopedEnv env("OCULET_MCP_DIR", "");
    EXPECT_EQ(hub::default_dir(), fallback);
  }
  {
    ScopedEnv env("OCULET_MCP_DIR", "/some where/\xff");
    EXPECT_EQ(hub::default_dir(), "/some where/\xff");
  }
}

TEST(HubDir, PrepareCreatesPrivateDirectoriesWhateverTheMask) {
  ws_support::TempDir tmp;
  mode_t old = ::umask(0);
  auto made = hub::prepare_dir(tmp.path() / "x" / "y");
  ::umask(old);
  ASSERT_TRUE(made) << made.error();
  struct stat st;
  ASSERT_EQ(::stat((tmp.path() / "x" / "y").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An existing private directory passes as it is.
  EXPECT_TRUE(hub::prepare_dir(tmp.path() / "x" / "y"));
}

TEST(HubDir, PrepareReportsWhatItCannotCreate) {
  ws_support::TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  auto made = hub::prepare_dir(tmp.path() / "file" / "hub");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(),
            "can't create " + (tmp.path() / "file/hub").string() + ": Not a directory");
}

TEST(HubState, StatusAndInfoOfAnEmptyHub) {
  hub::Hub h("/tmp/d\xff");
  json::Value status = h.status();
  EXPECT_EQ(json::dump(status), R"({"apps":[],"dir":"/tmp/d)"
                                "\uFFFD"
                                R"(","hub":"oculet-mcp 0.1.7","pid":)" +
                                    std::to_string(::getpid()) + R"(,"sessions":0})");
  EXPECT_EQ(h.session_opened(), 1u);
  EXPECT_EQ(h.session_opened(), 2u);
  EXPECT_EQ(h.session_closed(), 1u);
  EXPECT_EQ(json::dump(h.info()), R"({"apps":0,"hub":"oculet-mcp 0.1.7","pid":)" +
                                      std::to_string(::getpid()) +
                                      R"(,"protocol":2,"sessions":1})");
  EXPECT_EQ(h.socket_path(), fs::path("/tmp/d\xff/hub.sock"));
}

hub::LinkHandle make_link(std::string target) {
  auto [sender, receiver] = oculet::chan::channel<std::string>();
  json::Value info = json::Value::object();
  info["name"] = target;
  return hub::Link::create(std::move(target), std::move(info), std::move(sender));
}

TEST(HubState, RegistryKeepsOneLinkPerTargetInOrder) {
  hub::Hub h("/d");
  auto b = make_link("b-2");
  auto a = make_link("a-1");
  EXPECT_EQ(hub::register_link(h, b), nullptr);
  EXPECT_EQ(hub::register_link(h, a), nullptr);
  auto apps = h.apps();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0], a);
  EXPECT_EQ(apps[1], b);
  EXPECT_EQ(h.app("a-1"), a);
  EXPECT_EQ(h.app("a"), nullptr);
  EXPECT_EQ(h.info()["apps"], json::Value(2));

  // A newer link takes the id; the old one's removal then leaves it in place.
  auto a2 = make_link("a-1");
  EXPECT_EQ(hub::register_link(h, a2), a);
  EXPECT_FALSE(hub::unregister_link(h, a));
  EXPECT_EQ(h.app("a-1"), a2);
  EXPECT_TRUE(hub::unregister_link(h, a2));
  EXPECT_EQ(h.app("a-1"), nullptr);

  json::Value status = h.status();
  ASSERT_EQ(status["apps"].size(), 1u);
  EXPECT_EQ(status["apps"].at(0)["target"], json::Value("b-2"));
}

// The log rings of all apps share one budget, and those of all devices another: past it, the
// largest ring gives its oldest lines first; every ring keeps its newest line, and a closed link
// gives back all it held.
TEST(HubState, LogRingsShareOneBudgetPerKind) {
  oculet_mcp::env::Env env;
  env.apps_log_bytes = 10'000;
  env.devices_log_bytes = 3'000;
  hub::Hub h("/d", {}, env);
  auto linked = [&](std::string target, bool device) {
    auto [sender, receiver] = oculet::chan::channel<std::string>();
    auto link = hub::Link::create(std::move(target), json::Object{}, std::move(sender), device,
                                  h.log_pool(device));
    hub::register_link(h, link);
    return link;
  };
  // A line of a 238-byte text on stdout counts 500 bytes with what its object costs.
  auto log = [&](const hub::LinkHandle& link, int n, std::size_t length = 238) {
    std::string text = fmt::format("{:03}", n);
    text.resize(length, '.');
    link->add_log(json::Object{{"stream", "stdout"}, {"text", text}});
    h.bound_logs(link->device());
  };
  auto first = [](const hub::LinkHandle& link) {
    auto lines = link->log_lines(100);
    return fmt::format("{} from {}", lines.size(),
                       lines.empty() ? "" : lines.front()["text"].string_or("").substr(0, 3));
  };
  auto big = linked("big-1", false);
  auto small = linked("small-2", false);
  for (int i = 0; i < 20; ++i) log(big, i);
  EXPECT_EQ(h.log_pool(false)->held.load(), 10'000u);
  for (int i = 0; i < 4; ++i) log(small, i);
  EXPECT_EQ(first(big), "16 from 004");
  EXPECT_EQ(first(small), "4 from 000");
  EXPECT_EQ(h.log_pool(false)->held.load(), 10'000u);
  // Rings of one size give in turn.
  for (int i = 4; i < 16; ++i) log(small, i);
  EXPECT_EQ(first(big), "10 from 010");
  EXPECT_EQ(first(small), "10 from 006");

  // A device's line larger than the devices' budget is its ring's newest: it stays, alone, and
  // the apps' rings are not touched.
  auto device = linked("device:d-3", true);
  log(device, 0, 5'000);
  log(device, 1, 5'000);
  EXPECT_EQ(first(device), "1 from 001");
  EXPECT_EQ(first(big), "10 from 010");

  small->close("gone");
  EXPECT_EQ(h.log_pool(false)->held.load(), 5'000u);
  big.reset();
  hub::unregister_link(h, h.app("big-1"));
  EXPECT_EQ(h.log_pool(false)->held.load(), 0u);
}

TEST(HubState, BroadcastReachesLiveSubscribersAndDropsGoneOnes) {
  hub::Hub h("/d");
  auto [s1, r1] = oculet::chan::channel<std::string>();
  auto [s2, r2] = oculet::chan::channel<std::string>();
  auto backlog = std::make_shared<hub::Backlog>();
  h.subscribe(s1, backlog);
  h.subscribe(s2, std::make_shared<hub::Backlog>());
  h.subscribe(s1, backlog);  // the same client again: still one subscriber
  json::Value params = json::Value::object();
  params["sessions"] = 1;
  h.broadcast("sessionsChanged", params);
  const std::string note =
      R"({"jsonrpc":"2.0","method":"sessionsChanged","params":{"sessions":1}})";
  EXPECT_EQ(r1.try_recv(), note);
  EXPECT_FALSE(r1.try_recv());
  EXPECT_EQ(r2.try_recv(), note);

  r2.close();
  h.broadcast("uiChanged", json::Value::object());
  h.broadcast("uiChanged", json::Value::object());
  int got = 0;
  while (r1.try_recv()) ++got;
  EXPECT_EQ(got, 2);
}

TEST(HubState, TouchRestartsTheIdleClock) {
  using namespace std::chrono_literals;
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  oculet_mcp::env::Env env{.now = [now] { return *now; }};
  hub::Hub h("/d", {}, env);
  EXPECT_EQ(h.idle_for(), 0s);
  *now += 200ms;
  EXPECT_EQ(h.idle_for(), 200ms);
  h.touch();
  *now += 5ms;
  EXPECT_EQ(h.idle_for(), 5ms);
}

// Requests restart the idle clock: the daemon's second-by-second watch runs on a clock the test
// moves, with a request in each of its first six seconds.
TEST(HubDaemon, RequestsRestartTheIdleClock) {
  using namespace std::chrono_literals;
  ws_support::TempDir dir;
  const char* former = std::getenv("OCULET_MCP_DIR");
  std::optional<std::string> saved = former ? std::optional<std::string>(former) : std::nullopt;
  ::setenv("OCULET_MCP_DIR", dir.path().c_str(), 1);
  const std::string sock = (dir.path() / "hub.sock").string();
  // Read by the hub's threads while the daemon's loop moves it.
  auto now = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>();
  int seconds = 0;
  std::string answers;
  oculet_mcp::env::Env env{
      .now = [now] { return now->load(); },
      .sleep =
          [&](std::chrono::steady_clock::duration d) {
            now->store(now->load() + d);
            if (++seconds > 6) return;
            // The whole answer is read, so the hub has taken the request in by now.
            auto out = oculet::process::Command("curl")
                           .args({"-s", "--noproxy", "*", "--unix-socket", sock,
                                  "http://localhost/v2/info"})
                           .output();
            if (out && out->out.find(R"("hub":"oculet-mcp )") != std::string::npos) answers += '+';
          },
  };
  auto ended = hub::run_daemon(3, {}, env);
  if (saved) {
    ::setenv("OCULET_MCP_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("OCULET_MCP_DIR");
  }
  EXPECT_TRUE(ended) << ended.error();
  EXPECT_EQ(answers, "++++++");
  // Idle from the sixth second on, more than 3 s after it: at the tenth.
  EXPECT_EQ(seconds, 10);
  EXPECT_FALSE(fs::exists(sock));
}

std::size_t entries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

// One text message from the hub, or the reason there is none.
std::string next_text(oculet_mcp::ws::WebSocket& socket) {
  for (;;) {
    auto message = socket.read();
    if (!message) return "error: " + message.error().message;
    if (message->kind == oculet_mcp::ws::MessageKind::text) return message->payload;
  }
}

// A hub started and stopped in process, each time with a control client, an app link, an agent
// session and a connection that says nothing still open, leaves no thread and no descriptor.
TEST(HubStop, StartsAndStopsLeaveNoThreadOrDescriptor) {
  namespace ws = oculet_mcp::ws;
  ws_support::TempDir dir;
  const std::string sock = (dir.path() / "hub.sock").string();
  // A sanitizer's runtime may start a thread of its own with the process's first other thread.
  std::thread([] {}).join();
  const std::size_t threads = entries("/proc/self/task");
  const std::size_t descriptors = entries("/proc/self/fd");
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    auto started = hub::start(dir.path(), oculet_mcp::mcp::serve_hub_session);
    ASSERT_TRUE(started) << started.error();
    hub::HubHandle h = *started;

    auto control = ws::connect(sock, "/v2/control");
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->send_text(R"({"id":1,"jsonrpc":"2.0","method":"status"})"));
    EXPECT_NE(next_text(*control).find(R"("result":)"), std::string::npos);

    auto app = ws::connect(sock, "/v2/app");
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->send_text(fmt::format(
        R"({{"id":1,"jsonrpc":"2.0","method":"hello","params":{{"appId":"a","pid":{},"protocol":2}}}})",
        ::getpid())));
    EXPECT_NE(next_text(*app).find(fmt::format(R"("target":"a-{}")", ::getpid())),
              std::string::npos);

    auto agent = ws::connect(sock, "/v2/mcp");
    ASSERT_TRUE(agent);
    ASSERT_TRUE(agent->send_text(R"({"id":1,"jsonrpc":"2.0","method":"ping"})"));
    EXPECT_EQ(next_text(*agent), R"({"id":1,"jsonrpc":"2.0","result":{}})");

    int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    sock.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    h->stop();
    EXPECT_FALSE(fs::exists(sock));
    // Every connection has ended on the hub's side.
    EXPECT_TRUE(next_text(*app).starts_with("error: "));
    EXPECT_TRUE(next_text(*agent).starts_with("error: "));
    // Ended (or reset, when the hub had not accepted it yet), never left waiting.
    char byte;
    EXPECT_LE(::read(silent, &byte, 1), 0);
    ::close(silent);
  }
  EXPECT_EQ(entries("/proc/self/task"), threads);
  EXPECT_EQ(entries("/proc/self/fd"), descriptors);
}

}  // namespace
