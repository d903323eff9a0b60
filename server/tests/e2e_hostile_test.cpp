// The real hub under hostile peers: processes that claim another app's identity, devices that
// take every connection android.sock allows, peers that never say hello, send what is too large or
// read nothing. Local apps keep what is theirs, the hub's memory stays bounded, and local clients
// are served throughout.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hub.h"
#include "support/e2e.h"
#include "support/raw_client.h"

namespace {

using namespace oculet_test;
namespace process = oculet::process;

std::string refusal(std::string_view message) {
  return fmt::format(
      R"({{"error":{{"code":-32602,"data":{{"kind":"invalid_request"}},"message":"{}"}},"id":0,"jsonrpc":"2.0"}})",
      message);
}

std::string curl(const fs::path& socket, std::string_view path) {
  auto out = process::Command("curl")
                 .args({"-s", "-i", "--unix-socket", socket.string(),
                        "http://localhost" + std::string(path)})
                 .output(process::Clock::now() + 30s);
  return out ? out->out : "";
}

// A process on hub.sock, or a device on android.sock, that says the appId, pid and platform of a
// local app, while it is linked and after it left: neither ever takes its target, the device is
// shown as the Android device it is, and a fill goes to the app alone.
TEST(Hostile, NoLinkTakesTheTargetOfALocalApp) {
  Hub hub;
  json::Value field = json::Object{{"id", "p1"}, {"role", "textField"}, {"name", "Password"}};
  json::Value tree = json::Object{
      {"window", "w1"},
      {"root",
       json::Object{
           {"id", "w1"}, {"role", "window"}, {"name", "Bank"}, {"children", json::Array{field}}}}};
  const json::Value model =
      json::Object{{"hello", json::Object{{"appId", "com.example.Bank"},
                                          {"name", "Bank"},
                                          {"platform", "macos"},
                                          {"capabilities", json::Array{"tree", "fill"}}}},
                   {"ownPid", true},
                   {"windows", json::Array{json::Object{{"id", "w1"}, {"key", true}}}},
                   {"trees", json::Object{{"", tree}, {"w1", tree}}}};
  auto local = std::make_unique<FakeApp>(hub.socket(), model);
  const pid_t pid = local->peer().child().pid();
  const std::string target = fmt::format("com.example.Bank-{}", pid);
  ASSERT_EQ(local->hello(), target);

  json::Value claim = model;
  claim["ownPid"] = false;
  claim["hello"]["pid"] = pid;
  claim["hello"]["device"] = false;
  const std::string device_target = "device:" + target;
  auto device = std::make_unique<FakeApp>(hub.dir() / "android.sock", claim);
  EXPECT_EQ(device->hello(), device_target);

  FakeApp impostor(hub.socket(), claim);
  EXPECT_EQ(
      json::dump(impostor.wait_for("hello")["reply"]),
      refusal(fmt::format("the pid in hello must be the process id of the connecting app ({})",
                          impostor.peer().child().pid())));
  EXPECT_FALSE(impostor.wait_for("closed").is_null());

  const auto apps = [&] {
    std::string answer = curl(hub.socket(), "/v2/apps");
    auto parsed = json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
    std::vector<std::string> out;
    for (std::size_t i = 0; parsed && i < parsed->size(); ++i) {
      const json::Value& app = parsed->at(i);
      out.push_back(fmt::format("{} {} {} {}", app["target"].string_or("?"),
                                app["platform"].string_or("?"), json::dump(app["device"]),
                                json::dump(app["simulator"])));
    }
    return out;
  };
  EXPECT_EQ(apps(), (std::vector<std::string>{target + " macos null null",
                                              device_target + " android true null"}));

  Agent agent({{"OCULET_MCP_DIR", hub.dir().string()}});
  agent.call(1, "initialize", json::Object{{"protocolVersion", "2025-03-26"}});
  const auto tool = [&](int id, std::string_view name, json::Value arguments) {
    json::Value answer =
        agent.call(id, "tools/call", json::Object{{"name", name}, {"arguments", arguments}});
    return std::string(answer["result"]["content"].at(0)["text"].string_or(""));
  };
  const std::string listed = tool(2, "apps", json::Object{});
  EXPECT_NE(listed.find(device_target + "  \"Bank\"  android\n    via connected from a device"),
            std::string::npos)
      << listed;
  EXPECT_FALSE(tool(3, "inspect", json::Object{{"app", target}}).empty());
  const json::Value fill = json::Object{{"app", target}, {"target", "#p1"}, {"text", "hunter2"}};
  EXPECT_TRUE(tool(4, "fill", fill).ends_with(fmt::format("[{} (Bank, macos)]", target)));
  json::Value act = local->peer().wait_until([](const json::Value& e) {
    return e["event"] == json::Value("request") && e["request"]["method"] == json::Value("act");
  });
  EXPECT_EQ(act["request"]["params"]["text"], json::Value("hunter2"));

  // The app leaves, and the device links again with its old hello: the next fill for the app's
  // target fails, since that app is gone, and never reaches the device.
  local.reset();
  device = std::make_unique<FakeApp>(hub.dir() / "android.sock", claim);
  EXPECT_EQ(device->hello(), device_target);
  EXPECT_TRUE(eventually([&] { return apps().size() == 1; }));
  EXPECT_EQ(apps(), std::vector<std::string>{device_target + " android true null"});
  const std::string refused = tool(5, "fill", fill);
  EXPECT_TRUE(refused.starts_with(fmt::format("no app matches \"{}\"", target))) << refused;
  EXPECT_TRUE(device->wait_for("request", 100ms).is_null());
  EXPECT_TRUE(impostor.wait_for("request", 100ms).is_null());
}

// A raw connection that holds a place on a socket without saying anything.
class Held {
 public:
  explicit Held(const fs::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Held() { ::close(fd_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The hub as a child process, waiting `hello` for a hello, and `silence` for a silent peer or one
// that reads nothing.
class ShortHub : public Hub {
 public:
  ShortHub(std::chrono::milliseconds hello, std::chrono::milliseconds silence)
      : Hub({fmt::format("hello={}", hello.count()), fmt::format("silence={}", silence.count())},
            lean_allocator(), OCULET_MCP_WITH_LIMITS) {}
};

// What a hostile peer did to the hub, and what it saw of it.
struct Hostile {
  ShortHub& hub;
  ControlClient& watching;
  // Called while the peer holds what it holds: checks that local clients are answered, and
  // samples the hub's memory.
  std::function<void()> meanwhile;

  std::string app_target(std::string_view app_id) const {
    return fmt::format("{}-{}", app_id, ::getpid());
  }
  // The reason of the next appDisconnected for `target`.
  std::string disconnect_reason(const std::string& target) {
    json::Value e = watching.wait_until(
        [&](const json::Value& m) {
          return m["method"] == json::Value("appDisconnected") &&
                 m["params"]["target"] == json::Value(target);
        },
        30s);
    return std::string(e["params"]["reason"].string_or("(none)"));
  }
};

std::string hello_text(std::string_view app_id, std::string_view name = "App") {
  return json::dump(
      json::Object{{"jsonrpc", "2.0"},
                   {"id", 0},
                   {"method", "hello"},
                   {"params", json::Object{{"protocol", 2},
                                           {"appId", app_id},
                                           {"name", name},
                                           {"pid", static_cast<std::int64_t>(::getpid())}}}});
}

struct Case {
  std::string name;
  std::function<std::string(Hostile&)> act;
  std::string expected;
  // The product's waits, unless the case is about one of them.
  std::chrono::milliseconds silence = 35s;
  std::chrono::milliseconds hello = 10s;
};

const Case kCases[] = {
    {"HelloAwaitedForItsLimitInAll",
     [](Hostile& h) {
       RawClient app(h.hub.socket(), "/v2/app");
       if (!app.upgraded()) return std::string("not upgraded");
       // Pings every 200 ms keep each read short of any per-read limit.
       for (int i = 0; i < 50; ++i) {
         if (!app.frame(oculet_mcp::ws::Opcode::ping, true, "") || app.hung_up(200ms)) {
           h.meanwhile();
           return fmt::format("closed before {} s", i < 25 ? 5 : 10);
         }
         if (i == 1) h.meanwhile();
       }
       return std::string("still open after 10 s");
     },
     "closed before 5 s", 35s, 1s},
    {"HelloDrippedByteByByte",
     [](Hostile& h) {
       RawClient app(h.hub.socket(), "/v2/app");
       if (!app.upgraded()) return std::string("not upgraded");
       // A byte every 100 ms: each read is quick, the hello whole only after 10 s.
       const std::string frame = oculet_mcp::ws::encode_frame(
           oculet_mcp::ws::Opcode::text, true, hello_text("slow"), std::array<std::uint8_t, 4>{});
       for (std::size_t i = 0; i < frame.size(); ++i) {
         if (!app.send(frame.substr(i, 1)) || app.hung_up(100ms)) {
           h.meanwhile();
           return std::string("closed before the hello was whole");
         }
         if (i == 1) h.meanwhile();
       }
       return std::string("the hello was whole");
     },
     "closed before the hello was whole", 35s, 1s},
    {"DevicesAtTheirCeiling",
     [](Hostile& h) {
       const fs::path devices = h.hub.dir() / "android.sock";
       std::vector<std::unique_ptr<Held>> held;
       for (int i = 0; i < oculet_mcp::hub::kMaxDeviceConnections; ++i)
         held.push_back(std::make_unique<Held>(devices));
       // The hub counts a connection once its accept loop has taken it: the next device is
       // refused as soon as all of them are in.
       std::string refused;
       (void)eventually([&] {
         refused = curl(devices, "/v2/app");
         return refused.starts_with("HTTP/1.1 503");
       });
       h.meanwhile();
       return refused.substr(refused.find("\r\n\r\n") + 4);
     },
     R"({"error":"the hub serves at most 64 device connections at once"})"},
    {"LongLogLinesAreCut",
     [](Hostile& h) {
       RawClient app(h.hub.socket(), "/v2/app");
       if (!app.upgraded() || !app.text(hello_text("loud"))) return std::string("no link");
       const std::string line =
           json::dump(json::Object{{"jsonrpc", "2.0"},
                                   {"method", "log"},
                                   {"params", json::Object{{"text", std::string(1 << 20, 'x')}}}});
       for (int i = 0; i < 40; ++i) {
         if (!app.text(line)) return std::string("dropped");
       }
       // Every line has reached the ring once its event is out.
       int events = 0;
       h.watching.wait_until([&](const json::Value& m) {
         return m["method"] == json::Value("log") && ++events == 40;
       });
       json::Value logs = h.watching.ask(json::Object{
           {"id", "logs"},
           {"method", "logs"},
           {"params", json::Object{{"target", h.app_target("loud")}, {"limit", 100}}}});
       h.meanwhile();
       const json::Value& lines = logs["result"]["lines"];
       std::string last(lines.size() ? lines.at(lines.size() - 1)["text"].string_or("") : "");
       return fmt::format("{} lines of {} bytes, ending {}", lines.size(), last.size(),
                          last.substr(last.find(" [")));
     },
     "40 lines of 65564 bytes, ending  [cut: 1048576 bytes in all]"},
    {"LargeHelloIsRefusedAndStatusAnswers",
     [](Hostile& h) {
       RawClient app(h.hub.socket(), "/v2/app");
       const std::string hello = hello_text("big", std::string(20 << 20, 'n'));
       if (!app.upgraded() || !app.text(hello)) return std::string("no link");
       h.meanwhile();
       auto status = process::Command(kOculetMcp.string())
                         .arg("status")
                         .env("OCULET_MCP_DIR", h.hub.dir().string())
                         .output(process::Clock::now() + 30s);
       // The refusal is a frame of one text, followed by a close frame.
       char reply[512] = {};
       ssize_t n = ::read(app.fd(), reply, sizeof reply);
       std::string said(reply, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
       std::size_t start = said.find('{'), end = said.rfind('}');
       said = start < end && end != std::string::npos ? said.substr(start, end + 1 - start) : said;
       return fmt::format("{}\nstatus {}: {}", said,
                          status ? status->status.code().value_or(-1) : -1,
                          status && status->out.starts_with("hub: oculet-mcp") ? "hub" : "none");
     },
     fmt::format(R"({{"error":{{"code":-32602,"data":{{"kind":"invalid_request"}},"message":"the )"
                 R"(hello must be at most 65536 bytes long, not {}"}},"id":null,"jsonrpc":"2.0"}})"
                 "\nstatus 0: hub",
                 hello_text("big", std::string(20 << 20, 'n')).size()),
     // However slowly the 20 MiB come, the refusal is for their size.
     35s, 60s},
    {"AnAppThatReadsNothingIsDropped",
     [](Hostile& h) {
       RawClient app(h.hub.socket(), "/v2/app");
       if (!app.upgraded() || !app.text(hello_text("stalled"))) return std::string("no link");
       // A send that the hub never takes fails the test instead of holding it.
       timeval limit{.tv_sec = 30, .tv_usec = 0};
       ::setsockopt(app.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
       // Pings without end, and not a pong read: the hub's answers fill what the app would read.
       const std::string ping(125, 'p');
       for (int i = 0; app.frame(oculet_mcp::ws::Opcode::ping, true, ping); ++i) {
         if (i == 100) h.meanwhile();
       }
       return h.disconnect_reason(h.app_target("stalled"));
     },
     "the peer read nothing for 1 s", 1s},
    {"CallsQueuedBehindASilentApp",
     [](Hostile& h) {
       auto app = std::make_unique<RawClient>(h.hub.socket(), "/v2/app");
       if (!app->upgraded() || !app->text(hello_text("silent"))) return std::string("no link");
       auto agent = std::make_unique<RawClient>(h.hub.socket(), "/v2/mcp");
       std::string refusal =
           "the hub holds too much waiting work; retry once earlier calls are answered";
       // What the hub answered so far, read as it comes so that the hub never waits on it.
       std::string answers;
       auto refused = [&](std::chrono::milliseconds limit) {
         char buffer[4096];
         pollfd p{agent->fd(), POLLIN, 0};
         while (answers.find(refusal) == std::string::npos &&
                ::poll(&p, 1, static_cast<int>(limit.count())) > 0) {
           ssize_t n = ::read(agent->fd(), buffer, sizeof buffer);
           if (n <= 0) break;
           answers.append(buffer, static_cast<std::size_t>(n));
         }
         return answers.find(refusal) != std::string::npos;
       };
       auto inspect = [&](int id, std::size_t pad) {
         return agent->text(json::dump(json::Object{
             {"id", id},
             {"method", "tools/call"},
             {"params",
              json::Object{{"name", "inspect"},
                           {"arguments", json::Object{{"app", h.app_target("silent")},
                                                      {"pad", std::string(pad, 'p')}}}}}}));
       };
       // The first call waits for the app's answer, which never comes; the others queue behind
       // it, up to what the hub may hold.
       bool sent = inspect(0, 0);
       for (int id = 1; sent && id <= 40 && !refused(0ms); ++id) sent = inspect(id, 2 << 20);
       if (!refused(30s)) return std::string("nothing refused");
       h.meanwhile();
       // The agent goes, then the app: the queued calls fail at once and let go of their bytes.
       agent.reset();
       app.reset();
       return refusal;
     },
     "the hub holds too much waiting work; retry once earlier calls are answered"},
    {"RelayStdinPastTheLimit",
     [](Hostile& h) {
       Agent agent({{"OCULET_MCP_DIR", h.hub.dir().string()}, lean_allocator().front()});
       if (json::dump(agent.call(1, "ping")) != R"({"id":1,"jsonrpc":"2.0","result":{}})")
         return std::string("no session");
       const std::size_t before = rss(agent.pid());
       std::size_t peak = before;
       // 256 MiB without a line feed, in pieces; the relay keeps none of it past 64 MiB.
       const std::string piece(std::size_t{4} << 20, 'x');
       for (int i = 0; i < 64; ++i) {
         agent.raw(piece);
         peak = std::max(peak, rss(agent.pid()));
         if (i == 32) h.meanwhile();
       }
       agent.raw("\n");
       json::Value answer = agent.next(60s);
       json::Value after = agent.call(2, "ping");
       agent.finish();
       return fmt::format("{}\nrelay grew {} 192 MiB; then {}", json::dump(answer["error"]),
                          peak - before < (std::size_t{192} << 20) ? "under" : "past",
                          json::dump(after["result"]));
     },
     fmt::format(R"x({{"code":-32603,"message":"this request is {} bytes, more than the )x"
                 R"x(oculet-mcp hub takes (67108864 bytes)"}})x"
                 "\nrelay grew under 192 MiB; then {{}}",
                 std::size_t{256} << 20)},
    {"SubscribingAgainIsOneSubscription",
     [](Hostile& h) {
       ControlClient twice(h.hub.socket());
       for (int i = 0; i < 3; ++i) twice.ask(json::Object{{"id", i}, {"method", "subscribe"}});
       {
         RawClient app(h.hub.socket(), "/v2/app");
         if (!app.upgraded() || !app.text(hello_text("once"))) return std::string("no link");
         h.meanwhile();
       }
       int connected = 0;
       json::Value gone = twice.wait_until([&](const json::Value& m) {
         if (m["params"]["target"] != json::Value(h.app_target("once"))) return false;
         if (m["method"] == json::Value("appConnected")) ++connected;
         return m["method"] == json::Value("appDisconnected");
       });
       return fmt::format("{} appConnected, then {}", connected, json::dump(gone["method"]));
     },
     R"(1 appConnected, then "appDisconnected")"},
    {"StatusFailsWhenRefused",
     [](Hostile& h) {
       TempDir open;
       ::chmod(open.path().c_str(), 0755);
       auto status = process::Command(kOculetMcp.string())
                         .arg("status")
                         .env("OCULET_MCP_DIR", open.path().string())
                         .output(process::Clock::now() + 30s);
       h.meanwhile();
       if (!status) return std::string("did not run");
       return fmt::format("{} {}", status->status.code().value_or(-1),
                          status->out.substr(0, status->out.find(':', 5)));
     },
     "1 hub: refused"},
};

class HostileRows : public ::testing::TestWithParam<Case> {};

// Each hostile peer is closed or refused with its reason; meanwhile the hub answers its local
// clients, and its memory stays within 200 MiB of where it started, and comes back within 64 MiB
// once the peer is gone.
TEST_P(HostileRows, AreRefusedWhileOthersAreServed) {
  std::signal(SIGPIPE, SIG_IGN);
  ShortHub hub(GetParam().hello, GetParam().silence);
  ControlClient watching(hub.socket());
  watching.ask(json::Object{{"id", "s"}, {"method", "subscribe"}});
  const pid_t pid = hub.child().pid();
  const std::size_t baseline = rss(pid);
  std::size_t peak = baseline;
  int served = 0;
  Hostile hostile{
      hub, watching, [&] {
        peak = std::max(peak, rss(pid));
        if (curl(hub.socket(), "/v2/info").starts_with("HTTP/1.1 200")) ++served;
        json::Value status = watching.ask(json::Object{{"id", "st"}, {"method", "status"}});
        if (status.contains("result")) ++served;
        peak = std::max(peak, rss(pid));
      }};
  EXPECT_EQ(GetParam().act(hostile), GetParam().expected);
  EXPECT_GE(served, 2);
  peak = std::max(peak, rss(pid));
  EXPECT_LT(peak, baseline + (std::size_t{200} << 20))
      << "peak " << peak << ", baseline " << baseline;
  EXPECT_TRUE(memory_comes_back(pid, baseline + (std::size_t{64} << 20)));
  EXPECT_EQ(hub.child().try_wait().value(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Hub, HostileRows, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.name; });

}  // namespace

namespace {

// A link's message framed once, to be sent as it is.
std::string app_frame(const json::Value& message) {
  return oculet_mcp::ws::encode_frame(oculet_mcp::ws::Opcode::text, true, json::dump(message),
                                      std::array<std::uint8_t, 4>{1, 2, 3, 4});
}

// Whether the hub answers the request the app sent last, which it does once it has read every
// frame the app sent before.
bool hub_caught_up(RawClient& app) {
  std::string seen;
  char buffer[4096];
  pollfd p{app.fd(), POLLIN, 0};
  while (seen.find("the hub doesn't handle") == std::string::npos) {
    if (::poll(&p, 1, 30'000) <= 0) return false;
    ssize_t n = ::read(app.fd(), buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// 200 local apps log as fast as the hub takes their lines, and 64 devices on android.sock do the
// same, while 10 agents inspect an app: every call is answered, what all the apps' rings hold is
// bounded together (64 MiB for apps, 16 MiB for devices), so the hub, with its apps linked, grows
// by less than 200 MiB meanwhile and comes back within 64 MiB once they are gone. Each sends six
// lines of 60 kB, well under its own ring's bound: 95 MB in all, which only the shared budgets
// keep from being held whole. (Six, not more: under the sanitizers the hub reads some 20 MB/s.)
TEST(HostileLoad, AppsLoggingAtFullSpeedWhileAgentsInspect) {
  std::signal(SIGPIPE, SIG_IGN);
  Hub hub({}, lean_allocator());
  json::Value tree = json::Object{
      {"window", "w1"}, {"root", json::Object{{"id", "w1"}, {"role", "window"}, {"name", "Calm"}}}};
  FakeApp calm(
      hub.socket(),
      json::Object{{"hello", json::Object{{"appId", "com.example.Calm"}, {"name", "Calm"}}},
                   {"ownPid", true},
                   {"windows", json::Array{json::Object{{"id", "w1"}, {"key", true}}}},
                   {"trees", json::Object{{"", tree}, {"w1", tree}}}});
  const std::string calm_target = calm.hello();
  ASSERT_FALSE(calm_target.empty());
  const pid_t pid = hub.child().pid();

  constexpr int kApps = 200, kDevices = 64, kLines = 6, kThreads = 4;
  const std::string frame =
      app_frame(json::Object{{"jsonrpc", "2.0"},
                             {"method", "log"},
                             {"params", json::Object{{"text", std::string(60'000, 'x')}}}});
  const std::string question =
      app_frame(json::Object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "caughtUp"}});
  // Each of the test's threads works on every fourth app, from linking it to reading its log.
  auto each_quarter = [&](const std::function<void(int)>& work) {
    std::vector<std::jthread> threads;
    for (int s = 0; s < kThreads; ++s) {
      threads.emplace_back([&, s] {
        for (int i = s; i < kApps + kDevices; i += kThreads) work(i);
      });
    }
  };
  // The hub with its apps linked, each having logged a line: what its threads keep for messages
  // of this size is in the baseline, and what the rings come to hold is what grows.
  std::vector<std::unique_ptr<RawClient>> apps(kApps + kDevices);
  each_quarter([&](int i) {
    const bool device = i >= kApps;
    apps[i] =
        std::make_unique<RawClient>(device ? hub.dir() / "android.sock" : hub.socket(), "/v2/app");
    EXPECT_TRUE(apps[i]->upgraded() && apps[i]->text(hello_text(fmt::format("load{}", i))) &&
                apps[i]->send(frame) && apps[i]->send(question) && hub_caught_up(*apps[i]))
        << i;
  });
  if (::testing::Test::HasFailure()) return;
  const std::size_t baseline = rss(pid);
  std::atomic<std::size_t> peak = baseline;
  auto sample = [&] {
    std::size_t now = rss(pid);
    for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
  };
  std::vector<std::jthread> senders;
  for (int s = 0; s < kThreads; ++s) {
    senders.emplace_back([&, s] {
      for (int line = 0; line < kLines; ++line) {
        for (std::size_t i = s; i < apps.size(); i += kThreads) EXPECT_TRUE(apps[i]->send(frame));
        sample();
      }
      for (std::size_t i = s; i < apps.size(); i += kThreads) {
        EXPECT_TRUE(apps[i]->send(question));
        EXPECT_TRUE(hub_caught_up(*apps[i]));
      }
      sample();
    });
  }
  std::vector<std::jthread> agents;
  std::atomic<int> answered = 0, asked = 0;
  for (int a = 0; a < 10; ++a) {
    agents.emplace_back([&] {
      Agent agent({{"OCULET_MCP_DIR", hub.dir().string()}, lean_allocator().front()});
      // Three calls each while the apps send; however busy the hub, each gets its answer.
      for (int id = 1; id <= 3; ++id) {
        ++asked;
        agent.send(json::Object{
            {"id", id},
            {"method", "tools/call"},
            {"params", json::Object{{"name", "inspect"},
                                    {"arguments", json::Object{{"app", calm_target}}}}}});
        json::Value answer = agent.answer(id, 120s);
        std::string text(answer["result"]["content"].at(0)["text"].string_or(""));
        if (!answer["result"].contains("isError") && text.find("\"Calm\"") != std::string::npos)
          ++answered;
        else
          ADD_FAILURE() << json::dump(answer);
        sample();
      }
      agent.finish();
    });
  }
  senders.clear();
  agents.clear();
  EXPECT_EQ(answered.load(), asked.load());
  // What the rings hold together, each kind within its budget, whatever each ring may hold.
  std::vector<std::unique_ptr<ControlClient>> controls;
  for (int s = 0; s < kThreads; ++s)
    controls.push_back(std::make_unique<ControlClient>(hub.socket()));
  std::atomic<std::size_t> held[2] = {0, 0};
  each_quarter([&](int i) {
    const bool device = i >= kApps;
    json::Value logs = controls[i % kThreads]->ask(json::Object{
        {"id", "logs"},
        {"method", "logs"},
        {"params", json::Object{{"target", fmt::format("{}load{}-{}", device ? "device:" : "", i,
                                                       ::getpid())},
                                {"limit", 2000}}}});
    EXPECT_GE(logs["result"]["lines"].size(), 1u) << i;
    held[device] += logs["result"]["lines"].size() * 60'000;
  });
  EXPECT_LE(held[0].load(), std::size_t{64} << 20);
  EXPECT_LE(held[1].load(), std::size_t{16} << 20);
  EXPECT_GT(held[0].load() + held[1].load(), std::size_t{48} << 20);
  sample();
  EXPECT_LT(peak.load(), baseline + (std::size_t{200} << 20))
      << "peak " << peak.load() << ", baseline " << baseline;
  apps.clear();
  EXPECT_TRUE(memory_comes_back(pid, baseline + (std::size_t{64} << 20)));
  EXPECT_EQ(hub.child().try_wait().value(), std::nullopt);
}
