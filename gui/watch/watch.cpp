/*
 * Follows the hub's control socket on a thread of its own and turns its messages into events for a
 * callback. The thread loops in run(): connect, follow the connection until it ends, report the
 * hub as off, pause, try again. read_message() decides what a message means, with Filter thinning
 * out frequent events, and news of changed apps or sessions leads to a fresh status request. The
 * stop descriptor, signalled by the destructor, ends both reads and pauses. first_status() does a
 * single status exchange without thread or filter.
 */
#include "watch/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/jsonrpc.h"
#include "common/ownership.h"
#include "common/text.h"
#include "hub.h"
#include "ws.h"

namespace oculet_mcp_gui::watch {

namespace {

// Like the two readers below, gives an empty value for a missing member or one of another type, so
// a malformed status still yields rows.
std::string string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string();
}

std::uint64_t count_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v ? v->as_uint().value_or(0) : 0;
}

std::vector<std::string> strings_member(const json::Value& object, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* v = object.find(key);
  const json::Array* list = v ? v->as_array() : nullptr;
  if (!list) return out;
  for (const json::Value& member : *list)
    if (const std::string* s = member.as_string()) out.push_back(*s);
  return out;
}

class SteadyClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  bool wait_until(Instant deadline, int stop_fd) override {
    for (;;) {
      // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and end the wait early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd fd{stop_fd, POLLIN, 0};
      // Capped so the count fits poll's int. The loop takes up the rest: 150 s is waited as 60, 60
      // and 30.
      const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
      if (ready > 0) return false;
      // A signal restarts the wait with the time still left; another error counts as the deadline
      // reached.
      if (ready < 0 && errno != EINTR) return true;
    }
  }
};

// The app later signals the pid a status reports (a hub restart): it keeps only the pid of the
// process behind the socket, never one that whatever serves the socket names.
std::uint64_t checked_pid(std::uint64_t reported, std::optional<pid_t> peer) {
  // Reported 42 is kept when the peer is 42; with a peer of 43, or an unknown one, the result is
  // 0.
  return peer && reported == static_cast<std::uint64_t>(*peer) ? reported : 0;
}

// What one message read from the hub asks of the watcher.
struct Reading {
  std::optional<Event> event;
  bool ask_status = false;
};

Reading read_message(std::string_view text, Filter& filter, Clock& clock,
                     std::optional<pid_t> peer) {
  Reading out;
  auto parsed = json::parse(text);
  if (!parsed) return out;
  const json::Value& message = *parsed;
  // Answers are told by their content and not by id: a status is a result that holds hub. Other
  // results fall through to the method test.
  if (const json::Value* result = message.find("result"); result && result->contains("hub")) {
    HubStatus status = HubStatus::from_status(*result);
    status.pid = checked_pid(status.pid, peer);
    out.event = event::Status{std::move(status)};
    return out;
  }
  const json::Value* method_value = message.find("method");
  const std::string* method = method_value ? method_value->as_string() : nullptr;
  if (!method) return out;
  static const json::Value none;
  const json::Value* params_found = message.find("params");
  const json::Value& params = params_found ? *params_found : none;
  std::string target = string_member(params, "target");
  if (*method == "log") {
    const json::Value* line_value = json::pointer(params, "/line/text");
    const std::string* line = line_value ? line_value->as_string() : nullptr;
    if (!line) return out;
    std::string_view trimmed = oculet::text::trim(*line);
    // The blank test comes first, so an empty line does not use up the target's gap. The target is
    // moved only after pass() has read it.
    if (!trimmed.empty() && filter.pass(target, true, clock.now()))
      out.event = event::Log{std::move(target), std::string(trimmed)};
  } else if (*method == "uiChanged") {
    if (filter.pass(target, false, clock.now())) out.event = event::UiChanged{std::move(target)};
  } else if (*method == "appConnected" || *method == "appDisconnected" ||
             *method == "sessionsChanged") {
    // The message's own details are not used: the whole status is asked for and comes back through
    // the result branch.
    out.ask_status = true;
  }
  return out;
}

// Reads one connection until it ends or `stop_fd` fires.
void follow(oculet_mcp::ws::WebSocket& socket, const Callback& callback, const Options& options,
            int stop_fd) {
  if (!socket.send_text(request_text(1, "subscribe")) ||
      !socket.send_text(request_text(2, "status")))
    return;
  if (!socket.set_read_timeout(options.silence_limit)) return;
  const std::optional<pid_t> peer = oculet::ownership::peer_pid(socket.stream().fd());
  // One filter per connection, so the first event of each target passes again after a reconnect.
  Filter filter(options.event_gap);
  std::uint64_t next_id = 3;
  for (;;) {
    auto message = socket.read_or_wake(stop_fd, options.silence_limit);
    if (!message || message->kind == oculet_mcp::ws::MessageKind::close) return;
    if (message->kind != oculet_mcp::ws::MessageKind::text) continue;
    Reading reading = read_message(message->payload, filter, *options.clock, peer);
    // The callback runs on the watcher's thread, before the next read, so slow work in it holds up
    // the messages behind.
    if (reading.event) callback(std::move(*reading.event));
    if (reading.ask_status && !socket.send_text(request_text(next_id++, "status"))) return;
  }
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

AppRow AppRow::from_json(const json::Value& app) {
  AppRow row;
  row.target = string_member(app, "target");
  row.app_id = string_member(app, "appId");
  row.name = string_member(app, "name");
  row.platform = string_member(app, "platform");
  row.toolkits = strings_member(app, "toolkits");
  row.hooks = strings_member(app, "hooks");
  row.pid = count_member(app, "pid");
  row.connected_at = count_member(app, "connectedAt");
  const json::Value* simulator = app.find("simulator");
  row.simulator = simulator && simulator->as_bool().value_or(false);
  return row;
}

// The pid here is as reported; read_message() and first_status() put it through checked_pid()
// before handing the status on.
HubStatus HubStatus::from_status(const json::Value& result) {
  HubStatus status;
  status.hub = string_member(result, "hub");
  status.pid = count_member(result, "pid");
  status.sessions = count_member(result, "sessions");
  const json::Value* apps = result.find("apps");
  if (const json::Array* list = apps ? apps->as_array() : nullptr) {
    for (const json::Value& app : *list) status.apps.push_back(AppRow::from_json(app));
  }
  status.connected = true;
  return status;
}

std::shared_ptr<Clock> steady_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

bool Filter::pass(std::string_view target, bool is_log, Instant now) {
  // Finds or adds the entry in one step; a pair not seen before passes with its time recorded.
  auto [entry, added] = last_.try_emplace({std::string(target), is_log}, now);
  if (added) return true;
  // With a gap of 250 ms, a pass at 0 drops 249 and lets 250 through. A drop returns before the
  // time is stored, so a steady stream of events still gets through from time to time.
  if (now - entry->second < gap_) return false;
  entry->second = now;
  return true;
}

std::string request_text(std::uint64_t id, std::string_view method) {
  return json::dump(oculet::jsonrpc::request(json::Value(id), method));
}

Watcher::Watcher(std::filesystem::path dir, Callback callback, Options options)
    : dir_(std::move(dir)),
      callback_(std::move(callback)),
      options_(std::move(options)),
      stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (stop_fd_ < 0) {
    std::fputs("failed to spawn thread\n", stderr);
    std::exit(1);
  }
  // Must be set before the thread starts, since run() uses it.
  if (!options_.clock) options_.clock = steady_clock();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::exit(1);
  }
}

// The write makes the eventfd readable, and nothing here reads it back, so later polls see the
// stop too. The descriptor is closed after the join, as the thread uses it until then. The
// callback must not destroy the watcher, for the thread would then join itself.
Watcher::~Watcher() {
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(stop_fd_);
}

void Watcher::run() {
  for (;;) {
    if (auto socket = oculet_mcp::hub::connect_own(dir_, "/v2/control")) {
      follow(*socket, callback_, options_, stop_fd_);
    }
    // follow() returns alike for a lost connection and for a stop; this tells them apart, so a
    // stop seen here sends no hub-off status.
    if (readable(stop_fd_)) return;
    // The pause runs from here, so that whoever hears the hub-off status and moves the clock
    // on finds the deadline already set.
    const Instant resume = options_.clock->now() + options_.reconnect_pause;
    callback_(event::Status{HubStatus{}});
    if (!options_.clock->wait_until(resume, stop_fd_)) return;
  }
}

// The limit is given to each read afresh, and messages that are no status are passed over. A
// failed connection, a failed send, an empty read or a close gives the default status, which
// stands for a hub that is off.
HubStatus first_status(const std::filesystem::path& dir, std::chrono::milliseconds limit) {
  auto socket = oculet_mcp::hub::connect_own(dir, "/v2/control");
  if (!socket || !socket->send_text(request_text(1, "status"))) return {};
  const std::optional<pid_t> peer = oculet::ownership::peer_pid(socket->stream().fd());
  for (;;) {
    // The -1 takes the place of a stop descriptor, which this call does not have.
    auto message = socket->read_or_wake(-1, limit);
    if (!message || message->kind == oculet_mcp::ws::MessageKind::close) return {};
    if (message->kind != oculet_mcp::ws::MessageKind::text) continue;
    auto parsed = json::parse(message->payload);
    if (!parsed) continue;
    const json::Value* result = parsed->find("result");
    if (!result || !result->contains("hub")) continue;
    HubStatus status = HubStatus::from_status(*result);
    status.pid = checked_pid(status.pid, peer);
    return status;
  }
}

}  // namespace oculet_mcp_gui::watch
