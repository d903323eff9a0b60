// Interaction spans leave the application end to end: quarl-testapp run headless on lavapipe and
// window_demo in a window under the test's own X server post them to a collector the test starts
// (tests/support/otlp_collector.py: python3's http.server records each request and reads its body
// with python3's json); a missing, silent or flooding collector neither holds a run up nor shows
// in it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "quarl_test/demo_process.h"
#include "quarl_test/xvfb.h"
#include "support/temp_dir.h"

namespace e2e_interaction_export_test {

namespace fs = std::filesystem;
namespace json = oculet::json;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const fs::path kCollector = fs::path(OCULET_SOURCE_DIR) / "tests/support/otlp_collector.py";
// A tap on quarl-testapp's button, its press at 0.1 s, in 12 frames.
constexpr const char* kTapScript = R"({"events": [{"t": 0.02, "type": "tap", "key": "button"}]})";

class Collector {
 public:
  // "answer", "silent" or "flood" (see the script).
  explicit Collector(const std::string& mode = "answer") {
    oculet::process::Command c("python3");
    c.args({kCollector.string(), dir_.path().string(), mode});
    c.stdout_(oculet::process::Stdio::piped());
    auto child = c.spawn();
    if (!child) return;
    child_.emplace(std::move(*child));
    std::string line;
    char ch = 0;
    while (::read(child_->stdout_fd(), &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  ~Collector() {
    if (!child_) return;
    (void)child_->kill(SIGKILL);
    (void)child_->wait();
  }
  int port() const { return port_; }
  std::string endpoint() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/v1/traces";
  }
  // What it recorded, request by request.
  std::vector<json::Value> requests() const {
    std::vector<std::pair<int, fs::path>> files;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().extension() == ".json" && e.path().filename().string()[0] != '.')
        files.emplace_back(std::stoi(e.path().stem().string()), e.path());
    std::ranges::sort(files);
    std::vector<json::Value> out;
    for (const auto& [n, path] : files) {
      std::stringstream text;
      text << std::ifstream(path).rdbuf();
      out.push_back(json::parse(text.str()).value_or(json::Value()));
    }
    return out;
  }

 private:
  oculet_test::TempDir dir_;
  std::optional<oculet::process::Child> child_;
  int port_ = 0;
};

// A port on 127.0.0.1 nobody listens on: bound, then let go.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// Timing on, every interaction slow, spans to `endpoint`.
Env timing_to(const std::string& endpoint) {
  return {{"QUARL_PERF", "1"},
          {"OTEL_EXPORTER_OTLP_ENDPOINT", endpoint},
          {"QUARL_PERF_SLOW_MS", "0.001"}};
}

struct Ran {
  int status = -1;
  std::string out, err;
  double seconds = 0;
};

// quarl-testapp tapping its button, headless, with the variables given (an empty value removes
// one).
Ran tapping_testapp(const oculet_test::TempDir& dir, const Env& env) {
  std::ofstream(dir / "s.json") << kTapScript;
  oculet::process::Command c(QUARL_TESTAPP);
  c.args({"--scene", "full", "--script", "s.json", "--snap", "s.png", "--frames", "12"});
  c.cwd(dir.path().string());
  for (const char* name :
       {"QUARL_PERF", "OTEL_EXPORTER_OTLP_ENDPOINT", "QUARL_PERF_SLOW_MS", "OTEL_SERVICE_NAME"})
    c.env_remove(name);
  for (const auto& [name, value] : env) c.env(name, value);
  const auto started = std::chrono::steady_clock::now();
  const auto out = c.output();
  Ran r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!out) return r;
  r.status = out->status.code().value_or(-1);
  r.out = out->out;
  r.err = out->err;
  return r;
}

bool pngcheck(const fs::path& path) {
  auto out = oculet::process::Command("pngcheck").args({"-q", path.string()}).output();
  return out && out->status.success();
}

std::string attribute(const json::Value& span, std::string_view key) {
  for (const json::Value& a : *span["attributes"].as_array())
    if (a["key"].string_or("") == key) return json::dump(a["value"]);
  return "";
}

bool lower_hex(std::string_view text, std::size_t digits) {
  return text.size() == digits && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The request's line and head as the collector read them.
void expect_request_head(const json::Value& r, int port) {
  EXPECT_EQ(r["request_line"], json::Value("POST /v1/traces HTTP/1.1"));
  Strings headers;
  for (const json::Value& h : *r["headers"].as_array())
    headers.push_back(std::string(h.at(0).string_or("")) + ": " +
                      std::string(h.at(1).string_or("")));
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[0], "Host: 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(headers[1], "Content-Type: application/json");
  // Its value is the body's length: the collector read that many bytes as one JSON text.
  EXPECT_TRUE(headers[2].starts_with("Content-Length: ")) << headers[2];
  EXPECT_EQ(headers[3], "Connection: close");
  EXPECT_FALSE(r.contains("body_error")) << json::dump(r["body_error"]);
}

void expect_resource(const json::Value& resource_spans, const std::string& service) {
  const json::Array& resource = *resource_spans["resource"]["attributes"].as_array();
  ASSERT_EQ(resource.size(), 3u);
  EXPECT_EQ(json::dump(resource[0]),
            json::dump(json::Object{{"key", "service.name"},
                                    {"value", json::Object{{"stringValue", service}}}}));
  EXPECT_EQ(resource[1]["key"], json::Value("process.pid"));
  EXPECT_TRUE(resource[1]["value"]["intValue"].is_string());
  EXPECT_EQ(json::dump(resource[2]), R"({"key":"quarl.version","value":{"stringValue":"0.0.1"}})");
  EXPECT_EQ(resource_spans["scopeSpans"].at(0)["scope"]["name"], json::Value("quarl.interaction"));
}

// Every span of every request, after the checks each request must pass: its head and its
// resource.
std::vector<json::Value> spans_of(const Collector& collector, const std::string& service) {
  std::vector<json::Value> spans;
  for (const json::Value& r : collector.requests()) {
    expect_request_head(r, collector.port());
    const json::Value& rs = r["body"]["resourceSpans"].at(0);
    expect_resource(rs, service);
    if (const json::Array* got = rs["scopeSpans"].at(0)["spans"].as_array())
      spans.insert(spans.end(), got->begin(), got->end());
  }
  return spans;
}

// The press's root span with its children: one trace, each child naming the root.
void expect_press_trace(const std::vector<json::Value>& spans) {
  const auto root = std::ranges::find_if(spans, [](const json::Value& s) {
    return s["name"] == json::Value("ui.interaction") &&
           attribute(s, "quarl.action") == R"({"stringValue":"on_press"})";
  });
  ASSERT_NE(root, spans.end());
  EXPECT_FALSE(root->contains("parentSpanId"));
  EXPECT_TRUE(lower_hex((*root)["traceId"].string_or(""), 32));
  int children = 0;
  for (const json::Value& s : spans) {
    if (s["parentSpanId"] != (*root)["spanId"]) continue;
    ++children;
    const std::string name(s["name"].string_or(""));
    EXPECT_TRUE(name == "queue_wait" || name == "update" || name == "encode" ||
                name == "present_wait")
        << name;
    EXPECT_EQ(s["traceId"], (*root)["traceId"]);
  }
  EXPECT_GE(children, 1);
  for (const json::Value& s : spans) {
    EXPECT_TRUE(lower_hex(s["spanId"].string_or(""), 16));
    EXPECT_EQ(s["kind"], json::Value(1));
    const std::string start(s["startTimeUnixNano"].string_or(""));
    const std::string end(s["endTimeUnixNano"].string_or(""));
    EXPECT_TRUE(std::regex_match(start, std::regex("[1-9][0-9]{18}"))) << start;
    EXPECT_TRUE(std::regex_match(end, std::regex("[1-9][0-9]{18}"))) << end;
    EXPECT_LE(start, end);
  }
}

TEST(InteractionExportE2e, AHeadlessTapReachesTheCollectorWithTheFinalRollup) {
  Collector collector;
  ASSERT_NE(collector.port(), 0);
  oculet_test::TempDir dir;
  const Ran r = tapping_testapp(dir, timing_to(collector.endpoint()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(pngcheck(dir / "s.png"));
  const std::vector<json::Value> spans = spans_of(collector, "quarl-testapp");
  expect_press_trace(spans);
  const auto rollup = std::ranges::find_if(
      spans, [](const json::Value& s) { return s["name"] == json::Value("ui.rollup"); });
  ASSERT_NE(rollup, spans.end());
  EXPECT_EQ(attribute(*rollup, "quarl.action"), R"({"stringValue":"on_press"})");
  EXPECT_EQ(attribute(*rollup, "quarl.count"), R"({"intValue":"1"})");

  // Headless, the endpoint alone does not turn timing on.
  const std::size_t requests = collector.requests().size();
  oculet_test::TempDir quiet;
  const Ran q = tapping_testapp(quiet, {{"OTEL_EXPORTER_OTLP_ENDPOINT", collector.endpoint()},
                                        {"QUARL_PERF_SLOW_MS", "0.001"}});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(collector.requests().size(), requests);
}

TEST(InteractionExportE2e, TheServiceNameVariableEvenWhenItIsNotUtf8) {
  Collector collector;
  ASSERT_NE(collector.port(), 0);
  oculet_test::TempDir dir;
  Env env = timing_to(collector.endpoint());
  env.emplace_back("OTEL_SERVICE_NAME", " caf\xe9 ");
  const Ran r = tapping_testapp(dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json::Value> spans = spans_of(collector, " caf\xef\xbf\xbd ");
  EXPECT_FALSE(spans.empty());
}

// The statistics' lines with their numbers taken out: what a run prints but its timings.
std::string without_numbers(const std::string& err) {
  return std::regex_replace(err, std::regex("[0-9]+(\\.[0-9]+)?"), "N");
}

// A run timing its interactions against `endpoint` against the same run with timing off: the
// same outputs and lines, and not held up. By design it ends at most 3 s later (the flush waits a
// second at most, the exit as long again for the thread's last flush); the bound allows as much
// again as the untimed run took, since two processes on a loaded machine differ by that much,
// while a run the collector held would pass any bound.
void expect_unchanged_run(const std::string& endpoint) {
  oculet_test::TempDir off_dir;
  const Ran off = tapping_testapp(off_dir, {{"QUARL_PERF", "0"}});
  ASSERT_EQ(off.status, 0) << off.err;
  oculet_test::TempDir dir;
  const Ran r = tapping_testapp(dir, timing_to(endpoint));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(pngcheck(dir / "s.png"));
  EXPECT_EQ(r.out, off.out);
  EXPECT_EQ(without_numbers(r.err), without_numbers(off.err));
  EXPECT_LT(r.seconds - off.seconds, 3.0 + off.seconds);
}

TEST(InteractionExportE2e, NoCollectorNeitherHoldsTheRunUpNorShowsInIt) {
  expect_unchanged_run("127.0.0.1:" + std::to_string(closed_port()));
}

TEST(InteractionExportE2e, ASilentCollectorNeitherHoldsTheRunUpNorShowsInIt) {
  Collector silent("silent");
  ASSERT_NE(silent.port(), 0);
  expect_unchanged_run(silent.endpoint());
  // It was reached, and held the request.
  EXPECT_FALSE(silent.requests().empty());
}

TEST(InteractionExportE2e, ACollectorAnsweringMegabytesNeitherHoldsTheRunUpNorShowsInIt) {
  Collector flood("flood");
  ASSERT_NE(flood.port(), 0);
  expect_unchanged_run(flood.endpoint());
  EXPECT_FALSE(flood.requests().empty());
}

TEST(InteractionExportE2e, AClickInAWindowReachesTheCollector) {
  ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  Collector collector;
  ASSERT_NE(collector.port(), 0);
  quarl_test::Xvfb x("800x600x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  oculet_test::TempDir dir;
  ::unsetenv("QUARL_PERF");
  ::unsetenv("OTEL_SERVICE_NAME");
  ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT", collector.endpoint().c_str(), 1);
  ::setenv("QUARL_PERF_SLOW_MS", "0.001", 1);
  quarl_test::DemoProcess demo(x.display(), dir / "demo.err", {QUARL_WINDOW_DEMO, "--remote"});
  const unsigned long w = quarl_test::demo_window_in(demo.until("window_demo: first frame "));
  ASSERT_NE(w, 0u);
  const std::string id = std::to_string(w);
  // The button's top-left is at 24, 24 (140 x 36). Without a window manager the focus follows
  // the pointer, so the click goes once the pointer is in and the demo says it has the focus; one
  // the window takes before it heard of its focus is sent again.
  ASSERT_EQ(std::system(("xdotool mousemove --window " + id + " 90 40").c_str()), 0);
  EXPECT_TRUE(demo.until("window_demo: focus 1", 10s));
  std::optional<std::string> pressed;
  for (int n = 0; n < 20 && !pressed; ++n) {
    ASSERT_EQ(std::system(("xdotool mousemove --window " + id + " 90 40 click 1").c_str()), 0);
    pressed = demo.until("window_demo: label Pressed", 3s);
  }
  ASSERT_TRUE(pressed);
  ASSERT_TRUE(demo.send("quit"));
  EXPECT_EQ(demo.exit_status(), 0);
  const std::vector<json::Value> spans = spans_of(collector, "window_demo");
  expect_press_trace(spans);
  // The window's rollup, sent as its tracker went at the exit.
  EXPECT_TRUE(std::ranges::any_of(
      spans, [](const json::Value& s) { return s["name"] == json::Value("ui.rollup"); }));
}

}  // namespace e2e_interaction_export_test
