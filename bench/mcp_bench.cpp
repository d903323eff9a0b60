// Tool calls at the speed of the socket: MCP requests an agent writes to oculet-mcp's standard
// input, relayed to the hub and (for the tools) to the harness inside the fixture app, timed from
// the request's write to its answer's line, against a Unix-socket echo round trip in the same run.
// Prints p50 and p99 of each and their ratio to the echo's p50.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/io.h"
#include "common/json.h"
#include "common/process.h"
#include "support/line_reader.h"

namespace {

namespace fs = std::filesystem;
namespace json = oculet::json;
namespace process = oculet::process;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Starts a hub, a fixture app and a relay, then times requests sent through the relay one at a
// time and prints their latencies beside a bare socket echo. The start order matters: the hub must
// report that it listens before the other two are spawned, and timing waits until the app shows up
// in the hub's list. Agent writes a request and blocks for its answer, time_calls turns such round
// trips into Figures, and the echo's median is the unit for the last column. Any failure ends the
// program with status 1, so no partial table is printed.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "mcp_bench: %s\n", why.c_str());
  std::exit(1);
}

// An agent on oculet-mcp's standard streams.
class Agent {
 public:
  Agent(int in, int out) : in_(in), out_(out) {}
  // Sends one request and waits for its answer, so there is never more than one outstanding. Ids
  // start at 1; null params are left out of the request altogether.
  json::Value call(const std::string& method, json::Value params) {
    const std::int64_t id = ++id_;
    json::Object request{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) request.emplace("params", std::move(params));
    send(json::dump(request));
    return answer(id);
  }
  // Messages are framed by newlines, so line must not contain one itself.
  void send(const std::string& line) {
    if (!oculet::io::write_all(in_, line + "\n")) fail("the relay's input closed");
  }
  // Lines that don't parse or carry another id, such as notifications, are skipped. The 60 s limit
  // applies to each line, not to the whole wait.
  json::Value answer(std::int64_t id) {
    for (;;) {
      auto line = out_.next(60s);
      if (!line) fail("no answer from the relay");
      auto message = json::parse(*line);
      if (message && (*message)["id"] == json::Value(id)) return std::move(*message);
    }
  }
  std::int64_t next_id() const { return id_ + 1; }

 private:
  int in_;
  oculet_test::LineReader out_;
  std::int64_t id_ = 0;
};

struct Figures {
  double p50_us = 0;
  double p99_us = 0;
};

// Takes a copy to sort; it must not be empty. With 1000 samples p50 is element 500 and p99 element
// 990; with 100 they are 50 and 99.
Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2],
          samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

template <typename F>
Figures time_calls(int warm_up, int calls, F call) {
  // Warm-up calls run first and leave no samples.
  for (int i = 0; i < warm_up; ++i) call();
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    auto start = Clock::now();
    call();
    // The end time is read before push_back runs, so storing the sample isn't part of it.
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return figures(std::move(samples));
}

// One line of a request's size written to a Unix socket and read back by an echo thread.
Figures echo_floor(std::size_t size, int calls) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
  std::jthread echo([fd = pair[1]] {
    char buffer[65536];
    for (;;) {
      // Sends back whatever has arrived without looking for line ends; the reader on the other
      // side puts the line together. Zero, once the peer shuts down, ends the thread.
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      if (!oculet::io::write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  });
  // size counts the newline added on sending, so it must be at least 1.
  const std::string line(size - 1, 'x');
  oculet_test::LineReader back(pair[0]);
  auto figures_ = time_calls(100, calls, [&] {
    if (!oculet::io::write_all(pair[0], line + "\n")) fail("echo write");
    if (!back.next(10s)) fail("echo read");
  });
  ::shutdown(pair[0], SHUT_RDWR);
  // The shutdown above makes the thread's read return 0. Both descriptors are closed only after
  // the join, so the thread can't read from a number that has been closed or reused.
  echo.join();
  ::close(pair[0]);
  ::close(pair[1]);
  return figures_;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "oculet-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the path can be taken from pattern only after this.
  if (!::mkdtemp(pattern.data())) fail("mkdtemp");
  const fs::path tmp = pattern;
  const fs::path hub_dir = tmp / "hub";

  // The hub, reporting on a pipe when it listens.
  auto hub = process::Command(OCULET_MCP_PROGRAM)
                 .arg("daemon")
                 .env("OCULET_MCP_DIR", hub_dir.string())
                 .env("OCULET_MCP_READY_FD", "1")
                 .env_remove("OCULET_MCP_IDLE_EXIT")
                 .stdin_(process::Stdio::null())
                 .stdout_(process::Stdio::piped())
                 .stderr_(process::Stdio::null())
                 .spawn();
  if (!hub) fail("can't start the hub");
  // The ready descriptor is 1, the piped standard output, so the first line there means the hub is
  // up.
  if (!oculet_test::LineReader(hub->stdout_fd()).next(60s)) fail("the hub did not start");

  auto app = process::Command(OCULET_FIXTURE)
                 .args({"--commands", "--scene", "read"})
                 .env("LD_PRELOAD", OCULET_INJECT_LIBRARY)
                 .env("OCULET_MCP_DIR", hub_dir.string())
                 .stdin_(process::Stdio::piped())
                 .stdout_(process::Stdio::null())
                 .stderr_(process::Stdio::null())
                 .spawn();
  if (!app) fail("can't start the fixture");

  auto relay = process::Command(OCULET_MCP_PROGRAM)
                   .env("OCULET_MCP_DIR", hub_dir.string())
                   .stdin_(process::Stdio::piped())
                   .stdout_(process::Stdio::piped())
                   .stderr_(process::Stdio::null())
                   .spawn();
  if (!relay) fail("can't start the relay");
  Agent agent(relay->stdin_fd(), relay->stdout_fd());
  agent.call("initialize", json::Object{{"protocolVersion", "2025-06-18"},
                                        {"capabilities", json::Object{}},
                                        {"clientInfo", json::Object{{"name", "mcp_bench"}}}});
  // A notification has no id and gets no answer, hence send rather than call, which would wait for
  // one.
  agent.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

  // Both a protocol error (no result) and a tool's own error end the run, so a quick failure can't
  // pass for a fast call.
  auto tool = [&](const char* name, json::Value arguments) {
    json::Value answer =
        agent.call("tools/call", json::Object{{"name", name}, {"arguments", std::move(arguments)}});
    if (!answer.contains("result") || answer["result"]["isError"] == json::Value(true))
      fail(std::string(name) + ": " + json::dump(answer));
    return answer;
  };
  // The app is there once apps lists it.
  const auto deadline = Clock::now() + 60s;
  // Goes through agent.call rather than tool, so an error answer here just means another try until
  // the deadline.
  while (json::dump(agent.call("tools/call",
                               json::Object{{"name", "apps"}, {"arguments", json::Object{}}}))
             .find("oculet-fixture-") == std::string::npos) {
    if (Clock::now() > deadline) fail("the fixture did not connect");
    std::this_thread::sleep_for(50ms);
  }

  const std::string ping_line = R"({"id":1000000,"jsonrpc":"2.0","method":"ping"})";
  struct Row {
    const char* name;
    int calls;
    Figures f;
  };
  std::vector<Row> rows;
  // The extra byte is the newline, making the echoed line as long on the wire as the ping line.
  rows.push_back({"unix socket echo", 1000, echo_floor(ping_line.size() + 1, 1000)});
  rows.push_back({"ping", 1000, time_calls(50, 1000, [&] { agent.call("ping", nullptr); })});
  rows.push_back({"apps", 1000, time_calls(50, 1000, [&] { tool("apps", json::Object{}); })});
  rows.push_back(
      {"inspect (read scene)", 200, time_calls(10, 200, [&] { tool("inspect", json::Object{}); })});
  rows.push_back({"screenshot 2x (app)", 100, time_calls(5, 100, [&] {
                    tool("screenshot", json::Object{{"scale", 2}, {"source", "app"}});
                  })});

  // Rows are used by position: 0 is the echo, 1 and 2 are the ping and apps rows judged below, so
  // new rows belong after them.
  const double floor = rows[0].f.p50_us;
  std::printf("%-24s %7s %12s %12s %10s\n", "call", "calls", "p50 (us)", "p99 (us)", "p50/echo");
  for (const auto& row : rows) {
    std::printf("%-24s %7d %12.1f %12.1f %10.1f\n", row.name, row.calls, row.f.p50_us, row.f.p99_us,
                row.f.p50_us / floor);
  }
  std::printf("target ping and apps within 10x the echo: %s\n",
              rows[1].f.p50_us <= 10 * floor && rows[2].f.p50_us <= 10 * floor ? "met" : "missed");

  // End of input lets the relay finish by itself; the other two get signals. All three are waited
  // for before their directory is removed, and the error_code keeps a failed removal from
  // throwing.
  relay->close_stdin();
  (void)relay->wait();
  app->kill(SIGKILL);
  (void)app->wait();
  hub->kill(SIGTERM);
  (void)hub->wait();
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
