/*
 * Turns finished timings into OTLP trace spans as JSON and posts them over HTTP from one
 * background thread. send starts the process-wide Exporter on first use and queues a message; the
 * thread gathers messages for a short while, encodes them into a single body, posts it with
 * bounded waits and then answers the flushes of that batch. One mutex guards the queue, the
 * closing flags and the socket in use, so that the destructor can end a request that hangs. The
 * functions after the exporter build the ids, spans and request text.
 */
#include "tooling/interaction/exports.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>
#include <utility>

#include "common/io.h"
#include "common/text.h"
#include "quarl_base/siphash.h"

namespace quarl::tooling::interaction::exports {

namespace json = oculet::json;

namespace {

// Past this many waiting messages (a collector that holds every request for its time-outs while
// windows keep producing) new ones are dropped, so memory stays bounded.
constexpr std::size_t kMostWaiting = 4096;
constexpr auto kBatch = std::chrono::milliseconds(100);
constexpr int kConnectMs = 250;
constexpr int kSocketSeconds = 2;

std::string hex(std::uint64_t value) {
  // Sixteen digits and the closing zero byte; the padding keeps leading zeros, since trace and
  // span ids have a fixed width.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

json::Value string_kv(std::string_view key, std::string_view value) {
  return kv(key, json::Value(value));
}

std::string commit_why_names(std::uint16_t bits) {
  std::string out;
  for (std::size_t i = 0; i < std::size(commit_why::CommitWhy::kNames); ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (!out.empty()) out += ',';
    out += commit_why::CommitWhy::kNames[i];
  }
  return out;
}

// The executable's file stem, "quarl-app" when it cannot be read.
std::string service_name() {
  if (const char* name = std::getenv("OTEL_SERVICE_NAME");
      name && !oculet::text::trim(name).empty())
    return oculet::text::lossy(name);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && !self.stem().empty()) return oculet::text::lossy(self.stem().string());
  return "quarl-app";
}

TraceId fresh_trace() {
  const std::uint64_t high = id();
  return {high, id()};
}

// A non-blocking connect waited on for at most kConnectMs.
bool connect_within(int fd, const gate::Endpoint& to) {
  // The old flags come back on success, because the send and receive time-outs set later act on a
  // blocking socket. On failure the caller just closes the socket.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, kConnectMs);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) return false;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Posts with the socket made known through `watch` (-1 once it is closed), which answers whether
// to go on: the exporter's owner cuts off a collector that holds the request at exit.
template <typename Watch>
bool post_watched(const gate::Endpoint& to, std::string_view text, Watch watch) {
  const int fd = ::socket(to.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool written = false;
  // The socket is announced before the connect, so a stop asked for by then ends the post at once.
  if (watch(fd) && connect_within(fd, to)) {
    const timeval limit{kSocketSeconds, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    written = oculet::io::write_all(fd, head(to.text, text.size())).has_value() &&
              oculet::io::write_all(fd, text).has_value();
    // The answer does not change the result: true means the request was written, not that the
    // collector accepted it.
    if (written) {
      // Read once and never interpreted.
      char answer[256];
      ssize_t n = 0;
      do {
        n = ::recv(fd, answer, sizeof answer, 0);
      } while (n < 0 && errno == EINTR);
    }
  }
  // Withdrawn before the close: afterwards the number may belong to another descriptor, and the
  // destructor would shut that one down.
  watch(-1);
  ::close(fd);
  return written;
}

// The sending thread and what it is handed: one per process, joined at exit after its last
// flush; a collector that holds the thread in a request is cut off then.
class Exporter {
 public:
  explicit Exporter(gate::Endpoint endpoint)
      : endpoint_(std::move(endpoint)), resource_(resource()), thread_([this] { loop(); }) {}
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;
  // Sends what is left, waiting a second at most; not again for a collector that held the last
  // flush past its wait, when nothing came since.
  ~Exporter() {
    auto ack = std::make_shared<Ack>();
    bool wait = false;
    {
      const std::lock_guard lock(mutex_);
      wait = !held_;
      // The last flush goes straight into the queue and closed_ is set under the same lock, so no
      // message can follow it.
      waiting_.emplace_back(Flush{ack});
      closed_ = true;
    }
    arrived_.notify_all();
    if (wait) {
      std::unique_lock lock(ack->mutex);
      ack->done.wait_for(lock, std::chrono::seconds(1), [&] { return ack->acknowledged; });
    }
    {
      const std::lock_guard lock(mutex_);
      // stopping_ keeps a new request from starting and the shutdown wakes a thread blocked on the
      // current one; without both, the join below could wait for the socket time-outs.
      stopping_ = true;
      if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    }
    arrived_.notify_all();
    thread_.join();
  }

  bool enqueue(Message message) {
    {
      const std::lock_guard lock(mutex_);
      if (closed_) return false;
      const bool flush = std::holds_alternative<Flush>(message);
      // A flush passes the limit because someone waits for its answer. It also leaves held_ as it
      // is, since only new data earns the collector another wait at exit.
      if (waiting_.size() >= kMostWaiting && !flush) return false;
      if (!flush) held_ = false;
      waiting_.push_back(std::move(message));
    }
    arrived_.notify_one();
    return true;
  }
  // A flush waited out its time: the collector holds the thread.
  void held() {
    const std::lock_guard lock(mutex_);
    held_ = true;
  }

 private:
  void loop() {
    ::pthread_setname_np(::pthread_self(), "quarl-interacti");
    for (;;) {
      std::unique_lock lock(mutex_);
      // Closing alone does not end the loop: it returns once the queue is empty as well, so the
      // destructor's flush is still answered.
      arrived_.wait(lock, [&] { return !waiting_.empty() || closed_; });
      if (waiting_.empty()) return;
      const bool flush_first = std::holds_alternative<Flush>(waiting_.front());
      // A flush at the front skips the gathering; one that arrives behind other messages waits out
      // the rest of the 100 ms. Only stopping_ cuts this wait short.
      if (!flush_first) arrived_.wait_for(lock, kBatch, [&] { return stopping_; });
      std::deque<Message> batch = std::exchange(waiting_, {});
      // Cut off at exit: what is left is not encoded, only flushers are answered.
      const bool stopping = stopping_;
      // Encoding and sending run without the lock, so send does not block behind a slow request;
      // messages that arrive meanwhile wait for the next round.
      lock.unlock();
      json::Array spans;
      std::vector<std::shared_ptr<Ack>> acks;
      for (Message& m : batch) {
        if (!stopping || std::holds_alternative<Flush>(m)) handle(m, spans, acks);
      }
      if (!spans.empty()) send_batch(body(resource_, std::move(spans)));
      // Answered whether or not the post succeeded: an acknowledgement says the batch was dealt
      // with, not delivered.
      for (const std::shared_ptr<Ack>& ack : acks) {
        const std::lock_guard ack_lock(ack->mutex);
        ack->acknowledged = true;
        ack->done.notify_all();
      }
    }
  }

  static void handle(Message& m, json::Array& spans, std::vector<std::shared_ptr<Ack>>& acks) {
    if (auto* slow = std::get_if<std::unique_ptr<Slow>>(&m)) {
      slow_spans(**slow, spans);
    } else if (auto* rolled = std::get_if<Rolled>(&m)) {
      for (const rollup::Roll& r : rolled->rolls)
        spans.push_back(roll_span(r, rolled->from, rolled->to));
    } else {
      acks.push_back(std::get<Flush>(m).ack);
    }
  }

  void send_batch(const std::string& text) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // The socket is recorded and stopping_ read under one lock, so either the destructor sees the
    // socket and shuts it down or this thread sees stopping_ and gives up.
    post_watched(endpoint_, text, [this](int fd) {
      const std::lock_guard lock(mutex_);
      socket_ = fd;
      return !stopping_;
    });
  }

  gate::Endpoint endpoint_;
  json::Value resource_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Message> waiting_;
  bool closed_ = false;
  bool stopping_ = false;
  bool held_ = false;
  int socket_ = -1;
  // Declared last, because members are built in this order and the thread uses those above as soon
  // as it starts.
  std::thread thread_;
};

// With start false it only looks, so a flush in a process that sent nothing starts no thread.
// exporter is written once inside call_once, and made publishes it to threads that read it without
// passing there. Without an endpoint or a thread the result stays null.
Exporter* out(bool start) {
  static std::once_flag once;
  static std::unique_ptr<Exporter> exporter;
  static std::atomic<bool> made{false};
  if (start) {
    std::call_once(once, [] {
      if (const gate::Endpoint* to = gate::endpoint()) {
        try {
          exporter = std::make_unique<Exporter>(*to);
        } catch (const std::system_error&) {
          // No thread: export stays off, timing goes on.
        }
      }
      made.store(true);
    });
  }
  return made.load() ? exporter.get() : nullptr;
}

}  // namespace

bool send(Message message) {
  Exporter* to = out(true);
  return to && to->enqueue(std::move(message));
}

void flush(std::chrono::milliseconds timeout) {
  Exporter* to = out(false);
  if (!to) return;
  // Shared, because the thread may still answer after this caller has given up waiting.
  auto ack = std::make_shared<Ack>();
  if (!to->enqueue(Flush{ack})) return;
  std::unique_lock lock(ack->mutex);
  // A time-out is remembered so that the destructor does not wait for the same collector again.
  if (!ack->done.wait_for(lock, timeout, [&] { return ack->acknowledged; })) to->held();
}

json::Value resource() {
  return json::Array{string_kv("service.name", service_name()),
                     kv("process.pid", json::Value(std::int64_t(::getpid()))),
                     string_kv("quarl.version", "0.0.1")};
}

// A counter hashed under a random key drawn once per process, so that processes do not produce the
// same sequence. Zero is replaced because an all-zero id is invalid in OTLP.
std::uint64_t id() {
  static const siphash::Key SEED = siphash::random_key();
  static std::atomic<std::uint64_t> N{0};
  const std::uint64_t n = N.fetch_add(1);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(n >> (8 * i));
  const std::uint64_t h = siphash::hash(SEED, std::string_view(bytes, 8), siphash::kFast);
  return h == 0 ? 1 : h;
}

// Steady-clock instants have no calendar meaning, so one pair of steady and wall readings, taken
// on the first call, maps them all. With the wall reading at 5 s, an instant 2 s before the anchor
// gives 3000000000. Later wall-clock changes do not shift spans against each other.
std::uint64_t unix_nanos(Instant at) {
  using std::chrono::nanoseconds;
  struct Anchor {
    Instant instant = Clock::now();
    std::int64_t wall = std::max<std::int64_t>(
        0,
        std::chrono::duration_cast<nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  static const Anchor ANCHOR;
  const std::int64_t offset = std::chrono::duration_cast<nanoseconds>(at - ANCHOR.instant).count();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, ANCHOR.wall + offset));
}

double ms3(double ms) { return std::round(ms * 1000.0) / 1000.0; }

json::Value kv(std::string_view key, json::Value value) {
  json::Value typed = json::Value::object();
  switch (value.kind()) {
    case json::Kind::string:
      typed["stringValue"] = std::move(value);
      break;
    case json::Kind::integer:
    case json::Kind::unsigned_integer:
    case json::Kind::big_integer:
      // OTLP's JSON form writes 64-bit integers as strings, so 12 becomes {"intValue": "12"}.
      typed["intValue"] = json::dump(value);
      break;
    case json::Kind::floating:
      typed["doubleValue"] = std::move(value);
      break;
    case json::Kind::boolean:
      typed["boolValue"] = std::move(value);
      break;
    default:
      typed["stringValue"] = json::dump(value);
  }
  return json::Object{{"key", json::Value(key)}, {"value", std::move(typed)}};
}

json::Value span(TraceId trace, std::uint64_t span_id, std::optional<std::uint64_t> parent,
                 std::string_view name, Instant start, Instant end, json::Array attributes) {
  // Times go out as decimal strings too, and an end before the start is raised to the start. A
  // root span simply has no parentSpanId.
  json::Object s{{"traceId", hex(trace.high) + hex(trace.low)},
                 {"spanId", hex(span_id)},
                 {"name", json::Value(name)},
                 {"kind", json::Value(1)},
                 {"startTimeUnixNano", std::to_string(unix_nanos(start))},
                 {"endTimeUnixNano", std::to_string(unix_nanos(std::max(start, end)))},
                 {"attributes", std::move(attributes)}};
  if (parent) s["parentSpanId"] = hex(*parent);
  return s;
}

namespace {

double ms_of(Instant from, Instant to) {
  return ms3(std::chrono::duration<double, std::milli>(to - from).count());
}

json::Array root_attributes(const Slow& slow) {
  const Timed& t = slow.timed;
  const Instant input_at = t.input_at.value_or(t.started_at);
  json::Array a{
      string_kv("quarl.route", *t.route),
      string_kv("quarl.control", *t.control),
      string_kv("quarl.action", t.note.name),
      string_kv("quarl.signature", *t.route + " " + *t.control + " " + std::string(t.note.name)),
      kv("quarl.input_to_present_ms", ms_of(input_at, t.end_at)),
      kv("quarl.work_ms", ms_of(t.started_at, t.presented_at)),
      kv("quarl.nodes", slow.nodes),
      kv("quarl.reused_nodes", slow.reused_nodes),
      kv("quarl.commits", t.commits),
      kv("quarl.shaped", t.shaped)};
  if (t.commit_why != 0) a.push_back(string_kv("quarl.commit_why", commit_why_names(t.commit_why)));
  // The list comes largest first, so quarl.rebuilt.0 is the biggest, written like "list (12)".
  for (std::size_t i = 0; i < slow.rebuilt.size() && i < 3; ++i) {
    const auto& [name, count] = slow.rebuilt[i];
    a.push_back(string_kv("quarl.rebuilt." + std::to_string(i),
                          *name + " (" + std::to_string(count) + ")"));
  }
  a.push_back(string_kv("quarl.cause", cause_text(t.cause)));
  if (t.cpu_known) a.push_back(kv("quarl.cpu_ms", ms3(t.cpu_ms)));
  return a;
}

json::Array update_attributes(const Timed& t) {
  // The position of a key is the phase index that add is given; changing one without the other
  // mislabels the times.
  static constexpr std::string_view kPhaseKeys[kPhases] = {"quarl.view_ms",   "quarl.commit_ms",
                                                           "quarl.layout_ms", "quarl.text_ms",
                                                           "quarl.paint_ms",  "quarl.apply_ms"};
  json::Array a{kv("quarl.handler_ms", ms3(t.handler_ms))};
  for (std::size_t i = 0; i < kPhases; ++i)
    if (t.times[i] > 0) a.push_back(kv(kPhaseKeys[i], ms3(t.times[i])));
  return a;
}

}  // namespace

// One trace per interaction: a root from input to end and up to four children that follow one
// another. Input at 0, start at 5, build and presentation at 20 and end at 33 ms give queue_wait
// 5, update 15 and present_wait 13; encode has no length and is left out.
void slow_spans(const Slow& slow, json::Array& out) {
  const Timed& t = slow.timed;
  const TraceId trace = fresh_trace();
  const std::uint64_t root = id();
  const Instant input_at = t.input_at.value_or(t.started_at);
  const Instant built_at = t.built_at.value_or(t.presented_at);
  out.push_back(
      span(trace, root, std::nullopt, "ui.interaction", input_at, t.end_at, root_attributes(slow)));
  const auto child = [&](std::string_view name, Instant from, Instant to, json::Array a) {
    if (to > from) out.push_back(span(trace, id(), root, name, from, to, std::move(a)));
  };
  child("queue_wait", input_at, t.started_at, {});
  child("update", t.started_at, built_at, update_attributes(t));
  child("encode", built_at, t.presented_at, {});
  child("present_wait", t.presented_at, t.end_at, {});
}

json::Value roll_span(const rollup::Roll& roll, Instant from, Instant to) {
  json::Array a{string_kv("quarl.route", *roll.route),
                string_kv("quarl.control", *roll.control),
                string_kv("quarl.action", roll.action),
                kv("quarl.count", roll.count),
                kv("quarl.slow", roll.slow),
                kv("quarl.scheduler_wait", roll.scheduler_wait),
                kv("quarl.p50_ms", ms3(rollup::percentile(roll, 0.5))),
                kv("quarl.p98_ms", ms3(rollup::percentile(roll, 0.98))),
                kv("quarl.max_ms", ms3(roll.max_ms))};
  return span(fresh_trace(), id(), std::nullopt, "ui.rollup", from, to, std::move(a));
}

std::string body(const json::Value& resource, json::Array spans) {
  // OTLP fixes this nesting of resource, scope and spans; one resource and one scope cover the
  // whole batch.
  json::Object scope{{"scope", json::Object{{"name", "quarl.interaction"}}},
                     {"spans", std::move(spans)}};
  json::Object resource_spans{{"resource", json::Object{{"attributes", resource}}},
                              {"scopeSpans", json::Array{std::move(scope)}}};
  return json::dump(json::Object{{"resourceSpans", json::Array{std::move(resource_spans)}}});
}

std::string head(std::string_view host, std::size_t length) {
  std::string h = "POST /v1/traces HTTP/1.1\r\nHost: ";
  h += host;
  h += "\r\nContent-Type: application/json\r\nContent-Length: ";
  h += std::to_string(length);
  h += "\r\nConnection: close\r\n\r\n";
  return h;
}

bool post(const gate::Endpoint& to, std::string_view text) {
  // Nothing cuts this post off early; the connect and socket time-outs bound its waits.
  return post_watched(to, text, [](int) { return true; });
}

}  // namespace quarl::tooling::interaction::exports
