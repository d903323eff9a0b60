// The hub watcher: on a thread of its own it follows the hub's control channel and hands the
// hub's status, its apps' user-interface changes and their log lines to one callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.h"

namespace oculet_mcp_gui::watch {

namespace json = oculet::json;

// One connected app, from one member of a status's "apps" array.
struct AppRow {
  std::string target;
  std::string app_id;
  std::string name;
  std::string platform;
  std::vector<std::string> toolkits;
  std::vector<std::string> hooks;
  std::uint64_t pid = 0;
  std::uint64_t connected_at = 0;
  bool simulator = false;

  static AppRow from_json(const json::Value& app);
  friend bool operator==(const AppRow&, const AppRow&) = default;
};

// The hub's state as the app knows it; the default value is the hub-off one.
struct HubStatus {
  std::string hub;
  std::vector<AppRow> apps;
  std::uint64_t pid = 0;
  std::uint64_t sessions = 0;
  bool connected = false;

  // A connected status from the "result" object of a status reply.
  static HubStatus from_status(const json::Value& result);
  friend bool operator==(const HubStatus&, const HubStatus&) = default;
};

namespace event {
struct Status {
  HubStatus status;
  friend bool operator==(const Status&, const Status&) = default;
};
struct UiChanged {
  std::string target;
  friend bool operator==(const UiChanged&, const UiChanged&) = default;
};
struct Log {
  std::string target;
  std::string line;
  friend bool operator==(const Log&, const Log&) = default;
};
}  // namespace event
using Event = std::variant<event::Status, event::UiChanged, event::Log>;
using Callback = std::function<void(Event)>;

using Instant = std::chrono::steady_clock::time_point;

// The product's limits: a hub silent this long is lost; the pause before connecting again; the
// least time between two passing events of one app and kind.
inline constexpr std::chrono::milliseconds kSilenceLimit{30'000};
inline constexpr std::chrono::milliseconds kReconnectPause{2'000};
inline constexpr std::chrono::nanoseconds kEventGap{250'000'000};
// How long a single status read waits for the answer.
inline constexpr std::chrono::milliseconds kFirstStatusLimit{10'000};

// The clock of the event filter and of the pause between connections.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  // Returns true at `deadline`, or false as soon as `stop_fd` is readable.
  virtual bool wait_until(Instant deadline, int stop_fd) = 0;
};

// The steady clock, waiting in poll().
std::shared_ptr<Clock> steady_clock();

struct Options {
  std::chrono::milliseconds silence_limit = kSilenceLimit;
  std::chrono::milliseconds reconnect_pause = kReconnectPause;
  std::chrono::nanoseconds event_gap = kEventGap;
  std::shared_ptr<Clock> clock = steady_clock();
};

// At most one event per app and kind within the gap; one filter per connection.
class Filter {
 public:
  explicit Filter(std::chrono::nanoseconds gap) : gap_(gap) {}
  bool pass(std::string_view target, bool is_log, Instant now);

 private:
  std::chrono::nanoseconds gap_;
  std::map<std::pair<std::string, bool>, Instant> last_;
};

// The control-channel request with this id and method, as it goes on the wire.
std::string request_text(std::uint64_t id, std::string_view method);

// Follows the hub in `dir` until it is dropped; the callback runs on the watcher's own thread,
// one event at a time.
class Watcher {
 public:
  Watcher(std::filesystem::path dir, Callback callback, Options options = {});
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  void run();

  std::filesystem::path dir_;
  Callback callback_;
  Options options_;
  int stop_fd_;
  std::thread thread_;
};

// The hub's status read once (the hub-off value when it cannot be), for runs that follow no hub.
HubStatus first_status(const std::filesystem::path& dir,
                       std::chrono::milliseconds limit = kFirstStatusLimit);

}  // namespace oculet_mcp_gui::watch
