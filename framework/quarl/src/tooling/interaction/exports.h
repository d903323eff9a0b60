// Interaction span export: slow interactions and rollups as OTLP JSON spans, posted over plain
// HTTP/1.1 to a collector on the loopback interface by one owned thread. The window's thread
// only enqueues; every network failure is silent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "tooling/interaction.h"

namespace quarl::tooling::interaction::exports {

// A one-slot acknowledgment of a flush.
struct Ack {
  std::mutex mutex;
  std::condition_variable done;
  bool acknowledged = false;
};

struct Rolled {
  std::vector<rollup::Roll> rolls;
  Instant from, to;
};
struct Flush {
  std::shared_ptr<Ack> ack;
};
using Message = std::variant<std::unique_ptr<Slow>, Rolled, Flush>;

// Starts the export thread on first use (only with the gate on), then enqueues; whether the
// message was taken.
bool send(Message message);

// ---- What the thread writes, exposed for tests ----

// The resource's attributes: service.name, process.pid, quarl.version.
oculet::json::Value resource();
// A fresh span id: never 0.
std::uint64_t id();
// An instant as nanoseconds since the Unix epoch.
std::uint64_t unix_nanos(Instant at);
// Milliseconds rounded to three decimals.
double ms3(double ms);
oculet::json::Value kv(std::string_view key, oculet::json::Value value);
struct TraceId {
  std::uint64_t high = 0, low = 0;
};
oculet::json::Value span(TraceId trace, std::uint64_t span_id, std::optional<std::uint64_t> parent,
                         std::string_view name, Instant start, Instant end,
                         oculet::json::Array attributes);
// The root "ui.interaction" and its children.
void slow_spans(const Slow& slow, oculet::json::Array& out);
oculet::json::Value roll_span(const rollup::Roll& roll, Instant from, Instant to);
std::string body(const oculet::json::Value& resource, oculet::json::Array spans);
// The request's head for a body of `length` bytes.
std::string head(std::string_view host, std::size_t length);
// One POST to the collector; false when it was not written.
bool post(const gate::Endpoint& to, std::string_view body);

}  // namespace quarl::tooling::interaction::exports
