// The hub as `oculet-mcp daemon` runs it: its directory and socket, refusals, stale sockets, idle
// exit, the removed socket, and the HTTP routes as curl sees them.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hub_support.h"

namespace {

using namespace hub_support;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

bool present(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::string listening_line(const fs::path& dir) {
  return "oculet-mcp hub 0.1.7 listening on " + (dir / "hub.sock").string() + "\n";
}

// A hub directory inside a private temporary folder.
struct HubDir {
  TempDir tmp;
  fs::path dir = tmp.path() / "hub";
  fs::path sock = dir / "hub.sock";
  void make(mode_t mode) {
    fs::create_directory(dir);
    ::chmod(dir.c_str(), mode);
  }
};

TEST(HubDaemon, CreatesItsDirectoryPrivateAndItsSocketForTheUserOnly) {
  TempDir tmp;
  fs::path dir = tmp.path() / "a" / "b";  // parents are missing too
  ::umask(022);
  Daemon hub(dir);
  ASSERT_TRUE(hub.wait_listening()) << hub.err();
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(fs::symlink_status(dir).type(), fs::file_type::directory);
  EXPECT_EQ(mode_of(dir / "hub.sock"), 0600u);
  EXPECT_EQ(fs::status(dir / "hub.sock").type(), fs::file_type::socket);
  EXPECT_EQ(hub.err(), listening_line(dir));
}

TEST(HubDaemon, RefusesUnsafeDirectories) {
  struct Case {
    mode_t mode;
    std::string shown;
  } cases[] = {{0755, "755"}, {0750, "750"}, {0701, "701"}, {0707, "707"}, {0770, "770"}};
  for (const auto& c : cases) {
    HubDir h;
    h.make(c.mode);
    Daemon hub(h.dir);
    auto status = hub.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), 1);
    EXPECT_EQ(hub.err(), "oculet-mcp: " + h.dir.string() + " has mode " + c.shown +
                             "; it must not be group or world accessible (chmod 700 it)\n");
    EXPECT_EQ(mode_of(h.dir), c.mode) << "an existing directory keeps its mode";
    EXPECT_FALSE(present(h.sock));
  }
}

TEST(HubDaemon, RefusesADirectoryOfAnotherUser) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  HubDir h;
  h.make(0700);
  ASSERT_EQ(::chown(h.dir.c_str(), 65534, 65534), 0);
  Daemon hub(h.dir);
  auto status = hub.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 1);
  EXPECT_EQ(hub.err(), "oculet-mcp: " + h.dir.string() +
                           " is owned by uid 65534, not 0; refusing to use it\n");
}

TEST(HubDaemon, RefusesWhatIsNotADirectory) {
  HubDir target;
  target.make(0700);
  // A link to a proper directory is refused as well.
  fs::path link = target.tmp.path() / "link";
  fs::create_directory_symlink(target.dir, link);
  fs::path file = target.tmp.path() / "file";
  std::ofstream(file) << "x";
  for (const fs::path& p : {link, file}) {
    Daemon hub(p);
    auto status = hub.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), 1);
    EXPECT_EQ(hub.err(), "oculet-mcp: " + p.string() + " exists but is not a directory\n");
  }
}

TEST(HubDaemon, SecondDaemonIsRefusedWhileTheFirstAnswers) {
  HubDir h;
  Daemon first(h.dir);
  ASSERT_TRUE(first.wait_listening()) << first.err();
  Daemon second(h.dir);
  auto status = second.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 1);
  EXPECT_EQ(second.err(), "oculet-mcp: a hub is already running on " + h.sock.string() + "\n");
  // The first still has its socket and answers on it.
  EXPECT_TRUE(first.running());
  auto out = process::Command("curl")
                 .args({"-s", "--noproxy", "*", "--unix-socket", h.sock.string(),
                        "http://localhost/v2/info"})
                 .output();
  ASSERT_TRUE(out);
  EXPECT_NE(out->out.find("\"hub\":\"oculet-mcp 0.1.7\""), std::string::npos) << out->out;
}

// Connections that end back to back, each thread leaving at the same moment, leave the hub up.
TEST(HubDaemon, ConnectionsThatEndAtOnceLeaveItServing) {
  HubDir h;
  Daemon hub(h.dir);
  ASSERT_TRUE(hub.wait_listening()) << hub.err();
  auto open = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, h.sock.c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    return fd;
  };
  std::vector<int> fds;
  for (int i = 0; i < 8; ++i) fds.push_back(open());
  for (int fd : fds) ::close(fd);
  for (int i = 0; i < 3; ++i) {
    auto out = process::Command("curl")
                   .args({"-s", "--noproxy", "*", "--unix-socket", h.sock.string(),
                          "http://localhost/v2/info"})
                   .output();
    ASSERT_TRUE(out);
    EXPECT_NE(out->out.find("\"hub\":\"oculet-mcp 0.1.7\""), std::string::npos) << hub.err();
  }
  EXPECT_TRUE(hub.running()) << hub.err();
}

TEST(HubDaemon, ReplacesAStaleSocketOrFile) {
  for (bool socket_file : {true, false}) {
    HubDir h;
    h.make(0700);
    if (socket_file) {
      // Left behind by a hub that died: bound, but nobody listens any more.
      ws_support::listen_at(h.sock.string());
    } else {
      std::ofstream(h.sock) << "not a socket";
    }
    ASSERT_TRUE(present(h.sock));
    Daemon hub(h.dir);
    ASSERT_TRUE(hub.wait_listening()) << hub.err();
    EXPECT_EQ(fs::status(h.sock).type(), fs::file_type::socket);
    EXPECT_EQ(mode_of(h.sock), 0600u);
  }
}

// A live listener too busy to take a connection is not a stale socket: the start fails and the
// socket stays.
TEST(HubDaemon, KeepsASocketThatCouldNotBeReachedForAnotherReason) {
  HubDir h;
  h.make(0700);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, h.sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  // Fill its backlog.
  std::vector<int> waiting;
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    waiting.push_back(fd);
    if (rc != 0) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
  }
  struct stat before;
  ASSERT_EQ(::lstat(h.sock.c_str(), &before), 0);

  // The hub's try at reaching the busy one ends in a moment instead of the product's 5 s.
  Daemon hub(h.dir, {"busy-socket=100"}, {}, OCULET_MCP_WITH_LIMITS);
  auto status = hub.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 1);
  EXPECT_EQ(hub.err(), "oculet-mcp: can't tell whether a hub is running on " + h.sock.string() +
                           ": Resource temporarily unavailable\n");
  struct stat st;
  ASSERT_EQ(::lstat(h.sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before.st_ino);
  for (int fd : waiting) ::close(fd);
  ::close(listener);
}

TEST(HubDaemon, IdleExitRemovesTheSocket) {
  HubDir h;
  Daemon hub(h.dir, {"--idle-exit", "2"});
  ASSERT_TRUE(hub.wait_listening()) << hub.err();
  auto status = hub.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  EXPECT_FALSE(present(h.sock));
  EXPECT_EQ(hub.err(), listening_line(h.dir) + "oculet-mcp hub: idle for 2 s, exiting\n");
}

TEST(HubDaemon, IdleLimitFromTheEnvironment) {
  HubDir h;
  Daemon hub(h.dir, {}, {{"OCULET_MCP_IDLE_EXIT", "+1"}});
  ASSERT_TRUE(hub.wait_listening()) << hub.err();
  auto status = hub.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_NE(hub.err().find("oculet-mcp hub: idle for 1 s, exiting\n"), std::string::npos);
}

TEST(HubDaemon, StopsWhenItsSocketIsRemoved) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--idle-exit", "600"}}) {
    HubDir h;
    Daemon hub(h.dir, options);
    ASSERT_TRUE(hub.wait_listening()) << hub.err();
    ASSERT_EQ(::unlink(h.sock.c_str()), 0);
    auto status = hub.wait_exit(10s);
    ASSERT_TRUE(status) << "still running 10 s after its socket was removed";
    EXPECT_EQ(status->code(), 1);
    EXPECT_EQ(hub.err(), listening_line(h.dir) + "oculet-mcp: " + h.sock.string() +
                             " was removed; stopping\n");
  }
}

// Routes, compared byte for byte with what curl received (head and body).

std::string response(int code, std::string_view reason, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
      "close\r\n\r\n{}",
      code, reason, body.size(), body);
}

class HubRoutes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new HubDir;
    hub_ = new Daemon(dir_->dir);
    ASSERT_TRUE(hub_->wait_listening()) << hub_->err();
  }
  static void TearDownTestSuite() {
    delete hub_;
    delete dir_;
  }

  static std::string curl(std::vector<std::string> extra, const std::string& path) {
    std::vector<std::string> args{
        "-s", "-i", "--path-as-is", "--noproxy", "*", "--unix-socket", dir_->sock.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("http://localhost" + path);
    auto out = process::Command("curl").args(args).output(process::Clock::now() + 60s);
    EXPECT_TRUE(out);
    return out ? out->out : std::string();
  }

  static std::string python_ws(const std::string& script, const std::string& path) {
    auto out = process::Command("/usr/bin/python3")
                   .args({"-c", script, dir_->sock.string(), path})
                   .output(process::Clock::now() + 60s);
    EXPECT_TRUE(out);
    if (!out) return {};
    EXPECT_TRUE(out->status.success()) << out->err;
    return out->out;
  }

  static HubDir* dir_;
  static Daemon* hub_;
};

HubDir* HubRoutes::dir_ = nullptr;
Daemon* HubRoutes::hub_ = nullptr;

TEST_F(HubRoutes, PlainRequests) {
  std::string info = fmt::format(
      R"({{"apps":0,"hub":"oculet-mcp 0.1.7","pid":{},"protocol":2,"sessions":0}})", hub_->pid());
  struct {
    std::vector<std::string> extra;
    std::string path;
    std::string reply;
  } cases[] = {
      {{}, "/v2/info", response(200, "OK", info)},
      {{}, "/v2/info?verbose=1", response(200, "OK", info)},
      {{}, "/v2/apps", response(200, "OK", "[]")},
      {{}, "/v2/apps?x", response(200, "OK", "[]")},
      {{"-X", "POST"}, "/v2/info", response(400, "Bad Request", R"({"error":"use GET"})")},
      {{"-X", "DELETE"}, "/nowhere", response(400, "Bad Request", R"({"error":"use GET"})")},
      {{}, "/v2/apps//tree", response(404, "Not Found", R"({"error":"no app \"\" is connected"})")},
      {{},
       "/v2/apps/com.x.App-12/tree?w=1",
       response(404, "Not Found", R"({"error":"no app \"com.x.App-12\" is connected"})")},
      {{},
       "/v2/apps/a%22b/tree",
       response(404, "Not Found", R"({"error":"no app \"a%22b\" is connected"})")},
      {{}, "/v2/apps/tree", response(404, "Not Found", R"({"error":"no route /v2/apps/tree"})")},
      {{}, "/v2/app", response(404, "Not Found", R"({"error":"no route /v2/app"})")},
      {{}, "/V2/INFO", response(404, "Not Found", R"({"error":"no route /V2/INFO"})")},
      {{}, "/?q=1", response(404, "Not Found", R"({"error":"no route /"})")},
  };
  for (const auto& c : cases) EXPECT_EQ(curl(c.extra, c.path), c.reply) << c.path;
  EXPECT_TRUE(hub_->running());
}

TEST_F(HubRoutes, ConnectionsThatSayNothingAreDroppedSilently) {
  for (std::string_view bytes :
       {std::string_view(""), std::string_view("GET /v2/info HTTP/1.1\r\n")}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, dir_->sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    oculet_mcp::ws::Stream s(fd);
    EXPECT_EQ(ws_support::read_to_end(s), "");
  }
  EXPECT_EQ(curl({}, "/v2/apps"), response(200, "OK", "[]"));
}

// The time for a request head (the product's 10 s, here one) counts from the connection, not
// from its latest byte: a client that trickles a byte every tenth of it is dropped all the same.
TEST(HubHead, TheLimitCountsFromTheConnection) {
  EXPECT_EQ(oculet_mcp::timing::kHeadReadTimeout, 10s);
  HubDir dir;
  Daemon hub(dir.dir, {"head=1000"}, {}, OCULET_MCP_WITH_LIMITS);
  ASSERT_TRUE(hub.wait_listening()) << hub.err();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, dir.sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  oculet_mcp::ws::Stream s(fd);
  auto start = std::chrono::steady_clock::now();
  bool dropped = false;
  for (int i = 0; i < 30 && !dropped; ++i) {
    dropped = ::send(fd, "G", 1, MSG_NOSIGNAL) != 1;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char c;
      dropped = ::read(fd, &c, 1) <= 0;
    }
  }
  EXPECT_TRUE(dropped);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 2500ms);
  EXPECT_TRUE(hub.running());
}

// The handshake is answered; an upgrade to an unknown path is then dropped without a close frame,
// while a channel stays open and answers the client's close.
constexpr char kUpgradeScript[] = R"(
import asyncio, sys, websockets
async def main():
    ws = await websockets.unix_connect(sys.argv[1], "ws://localhost" + sys.argv[2])
    try:
        await ws.send("hello")
        await asyncio.wait_for(ws.recv(), 2)
        print("message")
    except asyncio.TimeoutError:
        await ws.close()
        print("open; close answered:", ws.close_rcvd is not None)
    except websockets.ConnectionClosed as e:
        print("dropped; close frame:", e.rcvd is not None)
asyncio.run(main())
)";

TEST_F(HubRoutes, WebSocketUpgrades) {
  EXPECT_EQ(python_ws(kUpgradeScript, "/v2/other"), "dropped; close frame: False\n");
  EXPECT_EQ(python_ws(kUpgradeScript, "/v2/app/x"), "dropped; close frame: False\n");
  EXPECT_EQ(python_ws(kUpgradeScript, "/v2/control?x=1"), "open; close answered: True\n");
  EXPECT_TRUE(hub_->running());
}

// Everything on a descriptor up to its end.
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// A starter that names a pipe in OCULET_MCP_READY_FD hears one line feed on it once the hub
// listens, and then the pipe's end while the hub runs on; a hub that cannot start only ends it.
TEST(HubDaemon, TellsItsStarterThroughThePipeWhenItListens) {
  auto started = [](const HubDir& dir) {
    return command({"daemon"}, {{"OCULET_MCP_DIR", dir.dir.string()}, {"OCULET_MCP_READY_FD", "1"}})
        .stdin_(process::Stdio::null())
        .stdout_(process::Stdio::piped())
        .stderr_(process::Stdio::null())
        .spawn();
  };
  {
    HubDir dir;
    auto child = started(dir);
    ASSERT_TRUE(child);
    char byte = 0;
    ASSERT_EQ(::read(child->stdout_fd(), &byte, 1), 1);
    EXPECT_EQ(byte, '\n');
    // Listening already: the first attempt connects.
    auto control = oculet_mcp::ws::connect(dir.sock.string(), "/v2/control");
    EXPECT_TRUE(control) << control.error().message;
    EXPECT_EQ(read_all(child->stdout_fd()), "");
    EXPECT_FALSE(child->try_wait().value_or(std::nullopt).has_value());
    child->kill(SIGKILL);
    (void)child->wait();
  }
  {
    HubDir dir;
    dir.make(0755);
    auto child = started(dir);
    ASSERT_TRUE(child);
    EXPECT_EQ(read_all(child->stdout_fd()), "");
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->success());
  }
}

// CPU time the process has used so far, in clock ticks (user and system).
long cpu_ticks(pid_t pid) {
  std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
  // The command name may hold spaces; the fields after it do not.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return ticks;
}

std::size_t thread_count(pid_t pid) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator(fmt::format("/proc/{}/task", pid)))
    ++n;
  return n;
}

// Channels sleep until something happens: a hub holding 300 open channels of all three kinds,
// none of them saying anything, spends no measurable CPU time while they stay quiet. This test
// measures real time: CPU time used over 5 s of wall time.
TEST(HubIdle, ThreeHundredQuietChannelsCostNoCpuInRealTime) {
  namespace ws = oculet_mcp::ws;
  HubDir dir;
  Daemon hub(dir.dir);
  ASSERT_TRUE(hub.wait_listening()) << hub.err();
  const std::size_t threads_before = thread_count(hub.pid());
  std::vector<ws::WebSocket> channels;
  for (int i = 0; i < 100; ++i) {
    for (const char* path : {"/v2/app", "/v2/control", "/v2/mcp"}) {
      auto socket = ws::connect(dir.sock.string(), path);
      ASSERT_TRUE(socket) << socket.error().message;
      // Each channel answers once, so that its thread is running before the quiet starts.
      const std::string first =
          std::string_view(path) == "/v2/app"
              ? fmt::format(
                    R"({{"id":1,"jsonrpc":"2.0","method":"hello","params":{{"appId":"app{}","pid":{},"protocol":2}}}})",
                    i, ::getpid())
          : std::string_view(path) == "/v2/control"
              ? R"({"id":1,"jsonrpc":"2.0","method":"status"})"
              : R"({"id":1,"jsonrpc":"2.0","method":"ping"})";
      ASSERT_TRUE(socket->send_text(first));
      auto answer = socket->read();
      ASSERT_TRUE(answer) << path << ": " << answer.error().message;
      channels.push_back(std::move(*socket));
    }
  }
  // One thread per channel at least.
  ASSERT_GE(thread_count(hub.pid()), threads_before + 300);

  const long before = cpu_ticks(hub.pid());
  std::this_thread::sleep_for(5s);
  const long used = cpu_ticks(hub.pid()) - before;
  // A tenth of a second over 5 s would be 2% of a core; a pump turning 50 times a second per
  // channel costs several times that.
  EXPECT_LE(used, ::sysconf(_SC_CLK_TCK) / 10) << "ticks used while idle: " << used;
  EXPECT_TRUE(hub.running()) << hub.err();
}

}  // namespace
