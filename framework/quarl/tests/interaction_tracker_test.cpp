// The interaction tracker over injected clocks and load: when an interaction is slow and why, how
// actions merge, which slow ones are sampled, the rollup and its histogram; the names, the slow
// threshold's variable, the spans as the exporter writes them, the gate's decision (a child
// process per row, as the decision is taken once per process), the overload probe, the commit
// budget's line and the process age against ps.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "platform/process_age.h"
#include "support/child.h"
#include "tooling/interaction.h"
#include "tooling/interaction/exports.h"
#include "tooling/perf_warn.h"
#include "tooling/perf_warn/runq.h"

namespace interaction_tracker_test {

namespace ti = quarl::tooling::interaction;
namespace runq = quarl::tooling::perf_warn::runq;
namespace json = oculet::json;
using namespace std::chrono_literals;
using Instant = ti::Instant;
using Ms = std::chrono::duration<double, std::milli>;

Instant at(double ms) {
  return Instant{} + std::chrono::hours(1) +
         std::chrono::duration_cast<std::chrono::nanoseconds>(Ms(ms));
}

// A tracker whose clocks the test moves: wall time and the thread's CPU time, in ms.
struct Clocked {
  double now = 0, cpu = 0;
  ti::Tracker tracker{ti::Clocks{[this] { return at(now); }, [this] { return cpu; }}};
  std::optional<ti::Timed> last;

  // One interaction: the frame starts with queued input at `start`, the action noted (its input
  // at `input`), the frame built `work` ms in with `cpu_ms` of CPU, presented at once.
  ti::Timed press(double input, double start, double work, double cpu_ms,
                  std::string_view action = "on_press") {
    now = start;
    tracker.frame_begins(true);
    ti::Note note;
    note.route = "app";
    note.control = "app/button";
    note.name = action;
    tracker.noted(note, at(input), at(start), 1.0);
    tracker.committed({quarl::tooling::commit_why::CommitWhy::kInput});
    now = start + work;
    cpu += cpu_ms;
    tracker.built(2);
    last = tracker.finish(at(now), std::nullopt);
    EXPECT_TRUE(last);
    return last.value_or(ti::Timed{});
  }
};

struct Load {
  explicit Load(double load, unsigned cpus = 8) {
    runq::set_seams({[load] { return std::optional<double>(load); }, [cpus] { return cpus; },
                     [] { return Instant{}; }});
  }
  ~Load() { runq::set_seams({}); }
};

TEST(InteractionTracker, SlowAndItsCauseFromTheThresholdTheCpuShareAndTheLoad) {
  struct Row {
    double wait, work, cpu, load;
    std::uint8_t cause;
  };
  const std::uint8_t cpu = 0, blocked = 1, scheduler = 2, queued = 3, none = ti::kNotSlow;
  const Row rows[] = {
      {6.6, 10, 10, 0, none},        // input to present 16.6 ms
      {6.7, 10, 10, 0, queued},      // 16.7 ms: only the wait was long
      {0.03, 16.66, 16, 0, queued},  // 16.69 ms with work under the threshold
      {0, 40, 25, 0, cpu},           // most of the work on the CPU
      {0, 40, 15, 7.9, blocked},     // little CPU, the machine not overloaded
      {0, 40, 15, 8.0, scheduler},   // little CPU, load at the core count
  };
  for (const Row& r : rows) {
    const Load load(r.load);
    Clocked c;
    const ti::Timed t = c.press(0, r.wait, r.work, r.cpu);
    EXPECT_EQ(t.cause, r.cause) << r.wait << " + " << r.work << " cpu " << r.cpu;
    EXPECT_EQ(t.sampled, r.cause != none);
    EXPECT_TRUE(t.cpu_known);
    EXPECT_DOUBLE_EQ(t.cpu_ms, r.cpu);
    EXPECT_EQ(t.commits, 1u);
    EXPECT_TRUE(t.committed);
    EXPECT_EQ(t.shaped, 2u);
    EXPECT_EQ(*t.route, "app");
    EXPECT_EQ(*t.control, "app/button");
  }
  // Without a CPU reading (noted after the frame was built) a long work is the CPU's, or the
  // scheduler's on an overloaded machine.
  for (const double l : {0.0, 8.0}) {
    const Load load(l);
    Clocked c;
    c.tracker.frame_begins(false);
    c.tracker.built(0);
    c.tracker.noted({}, std::nullopt, at(0), 0);
    c.now = 40;
    c.tracker.built(0);
    const std::optional<ti::Timed> t = c.tracker.finish(at(40), std::nullopt);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->cpu_known);
    EXPECT_EQ(t->cause, l > 0 ? scheduler : cpu);
  }
}

TEST(InteractionTracker, TwoActionsInOneFrameAreOneInteractionNamedByTheHigherPriority) {
  Clocked c;
  c.now = 10;
  c.tracker.frame_begins(true);
  ti::Note hover{std::nullopt, std::nullopt, "window", "on_hover", ti::Priority::PointerMotion};
  ti::Note press{"app", std::nullopt, "app/b", "on_press", ti::Priority::Discrete};
  ti::Note again{"app", std::nullopt, "app/c", "on_key", ti::Priority::Discrete};
  c.tracker.noted(hover, at(8), at(10), 1.5);
  c.tracker.noted(press, at(4), at(11), 2.0);
  c.tracker.noted(again, at(6), at(12), 0.5);  // equal priority keeps the first
  c.now = 20;
  c.tracker.built(0);
  const std::optional<ti::Timed> t = c.tracker.finish(at(21), at(25));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->note.name, "on_press");
  EXPECT_EQ(*t->control, "app/b");
  EXPECT_DOUBLE_EQ(t->handler_ms, 4.0);
  EXPECT_EQ(t->input_at, at(4));
  EXPECT_EQ(t->started_at, at(10));
  EXPECT_EQ(t->presented_at, at(21));
  EXPECT_EQ(t->end_at, at(25));
  EXPECT_FALSE(c.tracker.finish(at(30), std::nullopt));  // nothing left
}

TEST(InteractionTracker, AFrameBeginningBeforeThePresentFinishesAtTheBuild) {
  const Load load(0);
  Clocked c;
  c.press(0, 0, 5, 1);
  c.now = 100;
  c.tracker.frame_begins(true);
  c.tracker.noted({}, std::nullopt, at(100), 0);
  c.now = 130;
  c.tracker.built(0);
  c.now = 140;
  const std::optional<ti::Timed> t = c.tracker.frame_begins(false);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->presented_at, at(130));
  EXPECT_EQ(t->end_at, at(130));
  EXPECT_EQ(t->cause, 1);  // 30 ms of work, none of it on the CPU: blocked
}

TEST(InteractionTracker, TheEleventhSlowOneInASecondIsCountedNotSampled) {
  const Load load(0);
  Clocked c;
  std::vector<bool> sampled;
  for (int i = 0; i < 12; ++i) sampled.push_back(c.press(i * 50.0, i * 50.0, 20, 20).sampled);
  EXPECT_EQ(sampled, (std::vector<bool>{true, true, true, true, true, true, true, true, true, true,
                                        false, false}));
  // A second after the window opened, sampling starts again.
  EXPECT_TRUE(c.press(1020, 1020, 20, 20).sampled);
  // All thirteen are counted in the rollup, slow.
  const auto& rolls = c.tracker.rolled_up().rolls();
  ASSERT_EQ(rolls.size(), 1u);
  EXPECT_EQ(rolls.begin()->second.count, 13u);
  EXPECT_EQ(rolls.begin()->second.slow, 13u);
}

TEST(InteractionTracker, TheSlowThresholdVariable) {
  struct Row {
    const char* text;
    std::optional<double> value;
  };
  const Row rows[] = {{"0", std::nullopt},    {"-5", std::nullopt},   {"abc", std::nullopt},
                      {"", std::nullopt},     {" 33 ", 33.0},         {"0.001", 0.001},
                      {"12ms", std::nullopt}, {nullptr, std::nullopt}};
  for (const Row& r : rows)
    EXPECT_EQ(ti::slow_ms::parse(r.text), r.value) << (r.text ? r.text : "unset");
  EXPECT_EQ(ti::slow_ms::threshold(), 16.666666666666668);
}

TEST(InteractionTracker, NormalizedPathsAndRoutes) {
  struct Row {
    const char* text;
    std::size_t keep;
    const char* out;
  };
  const Row rows[] = {
      {"a/b/#x/c/d", 3, "b/c/d"}, {"list/user 12", 1, "~"}, {"item-123456789", 1, "item-*"},
      {"abc1234", 1, "abc*"},     {"a12b", 1, "a*b"},       {"//#a//", 3, ""}};
  for (const Row& r : rows) {
    std::string out;
    ti::names::normalize(r.text, r.keep, out);
    EXPECT_EQ(out, r.out) << r.text;
  }
  ti::names::Names names;
  EXPECT_EQ(*names.route(std::nullopt, std::nullopt), "root");
  EXPECT_EQ(*names.route("a", "#m"), "a+modal:*");
  EXPECT_EQ(*names.route("#only", "app/dialog"), "root+modal:dialog");
  EXPECT_EQ(*names.route("w/x/y/z", std::nullopt), "x/y/z");
  EXPECT_EQ(*names.fixed("window"), "window");
  EXPECT_EQ(names.fixed("x"), names.control("#1/x"));  // one interned text
}

TEST(InteractionRollup, BucketsPercentilesAndTheRollSpan) {
  namespace rollup = ti::rollup;
  EXPECT_EQ(rollup::bucket(0.1), 0u);
  EXPECT_EQ(rollup::bucket(0.12), 2u);
  EXPECT_EQ(rollup::bucket(1), 17u);
  EXPECT_EQ(rollup::bucket(1000), 63u);
  EXPECT_EQ(rollup::bucket(std::nan("")), 0u);

  ti::names::Names names;
  rollup::Rollup r;
  const ti::Interned route = names.fixed("root"), control = names.fixed("window");
  r.add(route, control, "on_press", false, 1, false);
  r.add(route, control, "on_press", true, 2, false);
  r.add(route, control, "on_press", true, 50, true);
  r.add(route, control, "on_key", false, 3, false);
  auto rolls = r.take();
  EXPECT_TRUE(r.empty());
  ASSERT_EQ(rolls.size(), 2u);
  const rollup::Roll& roll = rolls.at(rollup::signature(route, control, "on_press"));
  EXPECT_EQ(roll.buckets[17] + roll.buckets[22] + roll.buckets[45], 3u);

  const json::Value s = ti::exports::roll_span(roll, at(0), at(60000));
  EXPECT_EQ(s["name"], json::Value("ui.rollup"));
  EXPECT_FALSE(s.contains("parentSpanId"));
  std::vector<std::pair<std::string, std::string>> got;
  for (const json::Value& a : *s["attributes"].as_array())
    got.emplace_back(std::string(a["key"].string_or("")), json::dump(a["value"]));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"quarl.route", R"({"stringValue":"root"})"},
                     {"quarl.control", R"({"stringValue":"window"})"},
                     {"quarl.action", R"({"stringValue":"on_press"})"},
                     {"quarl.count", R"({"intValue":"3"})"},
                     {"quarl.slow", R"({"intValue":"2"})"},
                     {"quarl.scheduler_wait", R"({"intValue":"1"})"},
                     {"quarl.p50_ms", R"({"doubleValue":2.164})"},
                     {"quarl.p98_ms", R"({"doubleValue":50.0})"},
                     {"quarl.max_ms", R"({"doubleValue":50.0})"}}));
  const std::uint64_t start = std::stoull(std::string(s["startTimeUnixNano"].string_or("")));
  const std::uint64_t end = std::stoull(std::string(s["endTimeUnixNano"].string_or("")));
  EXPECT_EQ(end - start, 60'000'000'000ull);
}

// A slow interaction's spans: the root and the children whose end is after their start, one
// trace, each child naming the root.
TEST(InteractionExport, ASlowInteractionsTraceAndTheRequestHead) {
  ti::Slow slow;
  ti::names::Names names;
  ti::Timed& t = slow.timed;
  t.route = names.fixed("app");
  t.control = names.fixed("app/button");
  t.note.name = "on_press";
  t.input_at = at(0);
  t.started_at = at(2);
  t.built_at = at(12.5);
  t.presented_at = at(12.5);  // nothing to encode: no "encode" span
  t.end_at = at(20);
  t.times = {1.25, 0, 3, 0, 0.0004, 0};
  t.commit_why = quarl::tooling::commit_why::CommitWhy::kInput |
                 quarl::tooling::commit_why::CommitWhy::kLayout;
  t.cause = 3;
  t.cpu_known = true;
  t.cpu_ms = 7.12345;
  slow.rebuilt = {{std::make_shared<const std::string>("app/list"), 101}};
  json::Array spans;
  ti::exports::slow_spans(slow, spans);
  ASSERT_EQ(spans.size(), 4u);
  std::vector<std::string> names_seen;
  for (const json::Value& s : spans) names_seen.emplace_back(s["name"].string_or(""));
  EXPECT_EQ(names_seen,
            (std::vector<std::string>{"ui.interaction", "queue_wait", "update", "present_wait"}));
  const std::string trace(spans[0]["traceId"].string_or(""));
  EXPECT_EQ(trace.size(), 32u);
  for (std::size_t i = 1; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i]["traceId"], spans[0]["traceId"]);
    EXPECT_EQ(spans[i]["parentSpanId"], spans[0]["spanId"]);
  }
  std::string keys;
  for (const json::Value& a : *spans[0]["attributes"].as_array())
    keys += std::string(a["key"].string_or("")) + " ";
  EXPECT_EQ(keys,
            "quarl.route quarl.control quarl.action quarl.signature quarl.input_to_present_ms "
            "quarl.work_ms quarl.nodes quarl.reused_nodes quarl.commits quarl.shaped "
            "quarl.commit_why quarl.rebuilt.0 quarl.cause quarl.cpu_ms ");
  const json::Array& root = *spans[0]["attributes"].as_array();
  EXPECT_EQ(json::dump(root[3]["value"]), R"({"stringValue":"app app/button on_press"})");
  EXPECT_EQ(json::dump(root[4]["value"]), R"({"doubleValue":20.0})");
  EXPECT_EQ(json::dump(root[10]["value"]), R"({"stringValue":"input,layout"})");
  EXPECT_EQ(json::dump(root[11]["value"]), R"j({"stringValue":"app/list (101)"})j");
  EXPECT_EQ(json::dump(root[12]["value"]), R"({"stringValue":"queued"})");
  EXPECT_EQ(json::dump(root[13]["value"]), R"({"doubleValue":7.123})");
  std::string update;
  for (const json::Value& a : *spans[2]["attributes"].as_array())
    update += std::string(a["key"].string_or("")) + "=" + json::dump(a["value"]) + " ";
  EXPECT_EQ(update, R"(quarl.handler_ms={"doubleValue":0.0} quarl.view_ms={"doubleValue":1.25} )"
                    R"(quarl.layout_ms={"doubleValue":3.0} quarl.paint_ms={"doubleValue":0.0} )");

  // Built, presented and completed at once: no encode and no present wait.
  t.presented_at = t.end_at = *t.built_at;
  json::Array coinciding;
  ti::exports::slow_spans(slow, coinciding);
  names_seen.clear();
  for (const json::Value& s : coinciding) names_seen.emplace_back(s["name"].string_or(""));
  EXPECT_EQ(names_seen, (std::vector<std::string>{"ui.interaction", "queue_wait", "update"}));

  EXPECT_EQ(ti::exports::kv("k", json::Value(nullptr)),
            json::parse(R"({"key":"k","value":{"stringValue":"null"}})").value());
  EXPECT_EQ(ti::exports::kv("k", json::Value(true)),
            json::parse(R"({"key":"k","value":{"boolValue":true}})").value());
  EXPECT_EQ(ti::exports::head("[::1]:4318", 12),
            "POST /v1/traces HTTP/1.1\r\nHost: [::1]:4318\r\nContent-Type: application/json\r\n"
            "Content-Length: 12\r\nConnection: close\r\n\r\n");
  const std::string body = ti::exports::body(json::Array{}, {});
  EXPECT_EQ(body,
            R"({"resourceSpans":[{"resource":{"attributes":[]},"scopeSpans":[{"scope":{"name":)"
            R"("quarl.interaction"},"spans":[]}]}]})");
}

TEST(InteractionExport, SpanIdsAreNeverZeroAndDistinct) {
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(ti::exports::id());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_NE(ids.front(), 0u);
}

// A collector that resets the connection while the body is still being written: the write fails
// and the post gives up at once, neither waiting out its time-outs nor ending the program.
TEST(InteractionExport, APostToACollectorResettingMidBodyGivesUpQuietly) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
  std::thread resetter([listener] {
    const int c = ::accept(listener, nullptr, nullptr);
    char some[1024];
    (void)::read(c, some, sizeof some);
    const linger reset{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(c);
  });
  const auto to = ti::gate::loopback("127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  ASSERT_TRUE(to);
  // Far more than the socket buffers hold, so the writer is still writing at the reset.
  EXPECT_FALSE(ti::exports::post(*to, std::string(64 << 20, 'x')));
  resetter.join();
  ::close(listener);
}

// Spans queued while a collector holds the thread in a request: the queue takes 4096 and drops
// the rest, so a hung collector cannot grow the program's memory. A child of its own, as the gate
// is decided once per process.
OCULET_CHILD(interaction_export_bound) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    return 1;
  ::setenv("QUARL_PERF", "1", 1);
  ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT",
           ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
  if (!ti::gate::headless()) return 1;
  const auto rolled = [] {
    ti::exports::Rolled r;
    r.rolls.emplace_back();
    return ti::exports::Message(std::move(r));
  };
  if (!ti::exports::send(rolled())) return 1;
  // Accepted and never answered: the thread now waits in its request.
  const int held = ::accept(listener, nullptr, nullptr);
  int taken = 0;
  for (int i = 0; i < 5000; ++i) taken += ti::exports::send(rolled()) ? 1 : 0;
  std::printf("%d", taken);
  // Left open: the collector holds the request until the exit cuts it off.
  (void)held;
  return 0;
}

TEST(InteractionExport, AHeldCollectorLeavesTheQueueBounded) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const auto out = oculet::process::Command(oculet_test::self_program())
                       .args({oculet_test::kChildFlag, "interaction_export_bound"})
                       .env("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0")
                       .output();
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  EXPECT_EQ(out->out, "4096");
}

TEST(InteractionGate, LoopbackAddressesOnlyWithAPort) {
  struct Row {
    const char* text;
    const char* host;  // nullptr: rejected
  };
  const Row rows[] = {
      {"http://localhost:4318/v1/traces", "127.0.0.1:4318"},
      {" 127.0.0.2:4318 ", "127.0.0.2:4318"},
      {"[::1]:4318", "[::1]:4318"},
      {"http://[::1]:4318/v1/traces", "[::1]:4318"},
      {"https://127.0.0.1:4318/v1/traces", nullptr},
      {"10.0.0.5:4318", nullptr},
      {"192.168.1.2:4318", nullptr},
      {"127.0.0.1", nullptr},
      {"[::1]", nullptr},
      {"127.0.0.1:99999", nullptr},
      {"[::2]:4318", nullptr},
      {"localhost.evil.example:4318", nullptr},
  };
  for (const Row& r : rows) {
    const auto e = ti::gate::loopback(r.text);
    EXPECT_EQ(e.has_value(), r.host != nullptr) << r.text;
    if (e && r.host) EXPECT_EQ(e->text, r.host) << r.text;
  }
}

// The gate's decision in this child, from the environment the parent gave it.
OCULET_CHILD(interaction_gate) {
  const bool headless = std::getenv("ROW_HEADLESS") != nullptr;
  const bool on = ti::gate::decide(headless);
  const ti::gate::Endpoint* e = ti::gate::endpoint();
  std::printf("%s%s%s", on ? "on" : "off", e ? " " : "", e ? e->text.c_str() : "");
  return 0;
}

// Each row of QUARL_PERF and the endpoint in a child of its own. Leak checks are off in the
// children: they only decide and print, and the check would be most of their time.
void expect_gate_rows(bool headless) {
  const std::optional<std::string> perf_values[] = {std::nullopt, "0", "1", "yes"};
  struct Endpoint {
    std::optional<std::string> text;
    std::optional<std::string> accepted;
  };
  const Endpoint endpoints[] = {
      {std::nullopt, std::nullopt},
      {"http://localhost:4318/v1/traces", "127.0.0.1:4318"},
      {"https://localhost:4318/v1/traces", std::nullopt},
      {"10.0.0.5:4318", std::nullopt},
      {"192.168.1.2:4318", std::nullopt},
      {"127.0.0.2:4318", "127.0.0.2:4318"},
      {"[::1]:4318", "[::1]:4318"},
      {"127.0.0.1", std::nullopt},
  };
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string child_asan =
      std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
  for (const auto& perf : perf_values) {
    for (const Endpoint& e : endpoints) {
      std::string want = "off";
      if (perf == "1") {
        want = "on " + e.accepted.value_or("127.0.0.1:27686");
      } else if (perf != "0" && !headless && e.accepted) {
        want = "on " + *e.accepted;
      }
      oculet::process::Command child(oculet_test::self_program());
      child.args({oculet_test::kChildFlag, "interaction_gate"});
      child.env_remove("QUARL_PERF").env_remove("OTEL_EXPORTER_OTLP_ENDPOINT");
      child.env("ASAN_OPTIONS", child_asan);
      if (perf) child.env("QUARL_PERF", *perf);
      if (e.text) child.env("OTEL_EXPORTER_OTLP_ENDPOINT", *e.text);
      if (headless) child.env("ROW_HEADLESS", "1");
      const auto out = child.output();
      ASSERT_TRUE(out);
      EXPECT_EQ(out->out, want) << perf.value_or("unset") << " " << e.text.value_or("none");
    }
  }
}

TEST(InteractionGateHeadless, TheDecisionForEachVariableAndEndpoint) { expect_gate_rows(true); }
TEST(InteractionGateOnScreen, TheDecisionForEachVariableAndEndpoint) { expect_gate_rows(false); }

TEST(Overload, LoadAtTheProcessorCountAndTheFiveSecondCache) {
  double load = 7.9;
  Instant now{};
  runq::set_seams(
      {[&] { return std::optional<double>(load); }, [] { return 8u; }, [&] { return now; }});
  EXPECT_FALSE(runq::overloaded());
  load = 8.0;
  now += 4999ms;
  EXPECT_FALSE(runq::overloaded());  // cached
  now += 1ms;
  EXPECT_TRUE(runq::overloaded());
  // Unknown processors count as one; an unreadable load is not overloaded.
  runq::set_seams({[] { return std::optional<double>(1.0); }, [] { return 0u; }, nullptr});
  EXPECT_TRUE(runq::overloaded());
  runq::set_seams({[] { return std::optional<double>(); }, [] { return 1u; }, nullptr});
  EXPECT_FALSE(runq::overloaded());
  runq::set_seams({});
}

TEST(CommitBudget, TheExampleLine) {
  using quarl::tooling::commit_why::CommitWhy;
  EXPECT_EQ(quarl::tooling::perf_warn::budget::report(
                {2.0, 0, 7.5, 3.0, 0, 1.2}, {CommitWhy::kInput | CommitWhy::kLayout}, 0, 12.34, 8),
            "quarl: commit took 12.3 ms, over QUARL_COMMIT_BUDGET_MS=8: view 2.0, layout 7.5 "
            "(text 3.0), apply 1.2 ms; most in layout (36%); committed for input, layout");
}

TEST(ProcessAge, AgreesWithPs) {
  const std::optional<std::chrono::nanoseconds> age = quarl::platform::process_age::since_start();
  ASSERT_TRUE(age);
  const auto out = oculet::process::Command("ps")
                       .args({"-o", "etimes=", "-p", std::to_string(::getpid())})
                       .output();
  ASSERT_TRUE(out && out->status.success());
  const double ps = std::stod(out->out);
  EXPECT_NEAR(std::chrono::duration<double>(*age).count(), ps, 2.0);
}

}  // namespace interaction_tracker_test
