// The hub process: its directory and socket, the shared hub state, the threads it owns (the accept
// thread and one per connection), the router of each connection's first request, and the daemon
// loop that watches the socket and idleness.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json.h"
#include "env.h"
#include "link.h"
#include "pump.h"
#include "ws.h"

namespace oculet_mcp::hub {

namespace fs = std::filesystem;

inline constexpr std::string_view kVersion = "0.1.7";
// The hub's name in its replies and status, and the program's version line.
inline constexpr std::string_view kHubName = "oculet-mcp 0.1.7";
// Connections served at once; more are answered 503 and closed. Devices on android.sock have a
// ceiling of their own, so that they cannot take the places of local clients.
inline constexpr int kMaxConnections = 512;
inline constexpr int kMaxDeviceConnections = 64;

class Hub;
using HubHandle = std::shared_ptr<Hub>;

// Takes one answer for the agent; an answer that can no longer be delivered is dropped.
using SessionOutput = std::function<void(std::string)>;

// Serves one agent session: the agent's texts arrive on `input` until its channel ends, answers go
// to `output`. The program that starts the hub hands it in, so the hub never calls into the
// agent side itself; without one, agent sessions are dropped.
using SessionServer = std::function<void(HubHandle hub, oculet::chan::Receiver<std::string> input,
                                         SessionOutput output)>;

// How far an agent may fall behind the answers queued for it: room for two of the largest
// messages the relay takes.
inline constexpr std::size_t kSessionBacklogLimit = std::size_t{128} << 20;

// Shared by every thread through a HubHandle. The hub owns the threads it starts; stop() ends and
// joins them all. No operation holds two of its locks at once.
class Hub {
 public:
  explicit Hub(fs::path directory, SessionServer sessions = {},
               const env::Env& env = env::Env::standard());
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  const fs::path& directory() const { return directory_; }
  fs::path socket_path() const { return directory_ / "hub.sock"; }
  // Where Android devices reach the hub through adb reverse: it serves app links and nothing else,
  // so an app on a device cannot open agent sessions or read logs.
  fs::path apps_socket_path() const { return directory_ / "android.sock"; }

  // Marks the hub as used now.
  void touch();
  std::chrono::steady_clock::duration idle_for() const;

  // Connected links, ordered by target id.
  std::vector<LinkHandle> apps() const;
  LinkHandle app(std::string_view target) const;
  // The target id of every app that registers or leaves from now on, in order, until the
  // receiver is dropped: a waiter that watches before it reads apps() misses no change.
  oculet::chan::Receiver<std::string> watch_apps();

  // What the log rings of local apps, or of devices, hold together.
  const std::shared_ptr<LogPool>& log_pool(bool device) const {
    return device ? device_logs_ : app_logs_;
  }
  // Brings the rings of that kind back under their pool's limit, the oldest lines of the largest
  // rings first; called after a line was added.
  void bound_logs(bool device);

  std::uint64_t sessions() const { return sessions_.load(); }
  // Both give the new count.
  std::uint64_t session_opened() { return sessions_.fetch_add(1) + 1; }
  std::uint64_t session_closed() { return sessions_.fetch_sub(1) - 1; }

  // {apps, dir, hub, pid, sessions}
  json::Value status() const;
  // {apps (a count), hub, pid, protocol, sessions}
  json::Value info() const;

  // Sends the notification to every subscriber; subscribers whose client has gone are dropped.
  void broadcast(std::string_view method, json::Value params);
  // Events count against the subscriber's backlog; one that falls too far behind is dropped. A
  // subscriber is known by its backlog: subscribing twice changes nothing.
  void subscribe(OutboxSender subscriber, std::shared_ptr<Backlog> backlog);

  const SessionServer& sessions_server() const { return sessions_server_; }
  const env::Env& env() const { return env_; }

  // Closes the listener and every connection (their pumps end, app links close), then joins every
  // thread the hub started and removes its socket. Idempotent; not for the hub's own threads.
  void stop();

 private:
  friend LinkHandle register_link(Hub& hub, LinkHandle link);
  friend bool unregister_link(Hub& hub, const LinkHandle& link);
  friend std::expected<HubHandle, std::string> start(const fs::path& dir, SessionServer sessions,
                                                     const env::Env& env);

  // One accepted connection and the thread that serves it. `watch` is a second descriptor for the
  // same socket, through which stop() shuts it down without racing the thread's own close; the
  // thread closes it last. Both fields are guarded by connections_mutex_.
  struct Connection {
    std::jthread thread;
    int watch = -1;
    bool done = false;
  };

  void accept_loop(const HubHandle& self, std::stop_token stop);
  void admit(const HubHandle& self, int fd, bool apps_only);
  // Joins the connections whose threads have ended.
  void reap();

  const fs::path directory_;
  const SessionServer sessions_server_;
  const env::Env env_;

  // The listener, the event that wakes the accept loop for stop(), and the socket's identity,
  // so that stop() removes only the socket this hub bound.
  int listener_ = -1;
  int wake_ = -1;
  dev_t socket_dev_ = 0;
  ino_t socket_ino_ = 0;
  // The same for android.sock.
  int apps_listener_ = -1;
  dev_t apps_dev_ = 0;
  ino_t apps_ino_ = 0;
  std::jthread accept_thread_;
  std::mutex stop_mutex_;
  bool stopped_ = false;

  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;

  mutable std::mutex apps_mutex_;
  std::map<std::string, LinkHandle, std::less<>> apps_;
  std::vector<oculet::chan::Sender<std::string>> app_watchers_;

  std::atomic<std::uint64_t> sessions_{0};

  const std::shared_ptr<LogPool> app_logs_ = std::make_shared<LogPool>(env_.apps_log_bytes);
  const std::shared_ptr<LogPool> device_logs_ = std::make_shared<LogPool>(env_.devices_log_bytes);

  mutable std::mutex activity_mutex_;
  std::chrono::steady_clock::time_point last_activity_;

  std::mutex subscribers_mutex_;
  std::vector<std::pair<OutboxSender, std::shared_ptr<Backlog>>> subscribers_;
};

// Registry primitives for the app-link channel, under the registry lock alone: storing a link
// replaces and returns the link that held its target id (a device's ids are apart from local ones,
// so only a link of the same kind is replaced). Removal happens only while the entry still holds
// this very link, and says whether it did. Either tells the apps' watchers of a change it made.
// Closing, broadcasting and touching are the caller's, after these return.
LinkHandle register_link(Hub& hub, LinkHandle link);
bool unregister_link(Hub& hub, const LinkHandle& link);

// A link that passed hello: stored (a link that held its target id is closed as "the app
// reconnected"), announced with appConnected, and the hub touched.
void admit_link(Hub& hub, const LinkHandle& link);
// A link whose channel ended: removed while its entry still holds it, then appDisconnected.
void remove_link(Hub& hub, const LinkHandle& link, std::string_view reason);
// Refuses a request on a new link with an invalid_request error, then closes the WebSocket.
void reply_error(ws::WebSocket& socket, json::Value id, std::string_view message);

// OCULET_MCP_DIR when set and not empty, else /tmp/oculet-mcp-<uid>.
fs::path default_dir();
// hub.sock in `dir`.
fs::path socket_path(const fs::path& dir);

// Creates a missing directory with mode 0700; refuses one that is not a directory, belongs to
// someone else or is open to group or others.
std::expected<void, std::string> prepare_dir(const fs::path& dir);

// Prepares the directory, binds hub.sock and android.sock (mode 0600) and starts the accept
// thread. The caller stops the hub.
std::expected<HubHandle, std::string> start(const fs::path& dir, SessionServer sessions = {},
                                            const env::Env& env = env::Env::standard());

// What the daemon starts once the hub listens (the Android reverse loop): an owner that stops it
// when dropped, or the failure that ends the daemon.
using Companion =
    std::function<std::expected<std::shared_ptr<void>, std::string>(const HubHandle&)>;

// A process that starts a hub may name, in this variable, a pipe the hub inherits: the hub writes
// one line feed to it once it listens, then lets go of it, so the starter connects without
// retrying.
inline constexpr const char* kReadyVariable = "OCULET_MCP_READY_FD";

// Runs the hub until its socket is removed (a failure) or, with an idle limit in seconds, until it
// has been idle for longer than that (success); stops it before returning. `ready`, when not -1,
// is the pipe of kReadyVariable.
std::expected<void, std::string> run_daemon(std::optional<std::uint64_t> idle_limit,
                                            SessionServer sessions,
                                            const env::Env& env = env::Env::standard(),
                                            const Companion& companion = {}, int ready = -1);

// Handles one accepted connection to its end; runs on the connection's own thread. A connection
// to android.sock (`apps_only`) may open an app link and gets 404 for anything else.
void serve_connection(HubHandle hub, ws::Stream connection, bool apps_only = false);

// The three channels, each run on its connection's thread until the channel ends.
// An app link from android.sock is a `device` link: its hello's pid is the device's, not checked,
// and its target id starts with kDevicePrefix.
void app_link(const HubHandle& hub, ws::WebSocket socket, bool device = false);
void control_connection(const HubHandle& hub, ws::WebSocket socket);
void mcp_session(const HubHandle& hub, ws::WebSocket socket);

// Why a client could not use the hub; `refused` when what sits at the hub's path is not this
// user's (a foreign directory, or a server of another user), so starting a hub there is pointless.
struct ReachError {
  std::string message;
  bool refused = false;
};

// Connects to the hub in `dir` on `path` only when the directory passes the hub's own checks and
// the server behind hub.sock runs as this user.
std::expected<ws::WebSocket, ReachError> connect_own(const fs::path& dir, std::string_view path,
                                                     ws::ConnectOptions options = {});

// Asks the hub in `dir` for its status object over the control channel.
std::expected<json::Value, ReachError> query_status(const fs::path& dir);

}  // namespace oculet_mcp::hub

namespace oculet_mcp::sys {

// The process's real user id.
std::uint32_t uid();

}  // namespace oculet_mcp::sys
