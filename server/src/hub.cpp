#include "hub.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "common/io.h"
#include "common/jsonrpc.h"
#include "common/ownership.h"
#include "common/text.h"
#include "timing.h"

namespace oculet_mcp::hub {

namespace text = oculet::text;

namespace {

std::string shown(const fs::path& p) { return text::lossy(p.native()); }

std::string os_error(int err) { return text::os_error(err); }

// A Unix-domain address for `path`, or ENAMETOOLONG.
std::expected<sockaddr_un, int> unix_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return std::unexpected(ENAMETOOLONG);
  std::memcpy(addr.sun_path, p.data(), p.size());
  return addr;
}

// 0 when something accepts a connection at `path`, else the errno of the attempt.
int try_connect(const fs::path& path, std::chrono::milliseconds limit) {
  auto addr = unix_address(path);
  if (!addr) return addr.error();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // A hub too busy to take the connection must not hold this start up for good; after the limit
  // the attempt fails as would-block and the socket is left alone.
  // A zero time-out would wait for good.
  const auto us =
      std::max<long long>(std::chrono::duration_cast<std::chrono::microseconds>(limit).count(), 1);
  timeval wait{.tv_sec = static_cast<time_t>(us / 1'000'000),
               .tv_usec = static_cast<suseconds_t>(us % 1'000'000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  } while (rc != 0 && errno == EINTR);
  int err = rc == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// Settles whatever sits at the socket path before binding: a live hub refuses the start; a stale
// socket, or a file that is no socket, is removed. Any other failure to connect leaves the file
// alone, since a live hub that could not be reached just now must keep its socket.
std::expected<void, std::string> clear_socket_path(const fs::path& sock,
                                                   std::chrono::milliseconds busy_limit) {
  struct stat st;
  if (::lstat(sock.c_str(), &st) != 0) return {};
  int err = try_connect(sock, busy_limit);
  if (err == 0) return std::unexpected(fmt::format("a hub is already running on {}", shown(sock)));
  if (err == ECONNREFUSED || err == ENOENT || !S_ISSOCK(st.st_mode)) {
    ::unlink(sock.c_str());
    return {};
  }
  return std::unexpected(
      fmt::format("can't tell whether a hub is running on {}: {}", shown(sock), os_error(err)));
}

std::expected<int, std::string> listen_on(const fs::path& sock) {
  auto fail = [&](int err) {
    return std::unexpected(fmt::format("can't listen on {}: {}", shown(sock), os_error(err)));
  };
  auto addr = unix_address(sock);
  if (!addr) return fail(addr.error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  return fd;
}

// Connections being served, local and from devices; each holds a thread and its buffers, so there
// is a ceiling.
std::atomic<int> live_connections{0};
std::atomic<int> live_device_connections{0};

void serve_guarded(HubHandle hub, int fd, bool apps_only) {
  try {
    serve_connection(std::move(hub), ws::Stream(fd), apps_only);
  } catch (const std::exception& e) {
    fmt::print(stderr, "oculet-mcp hub: connection ended by an error: {}\n", e.what());
  } catch (...) {
    fmt::print(stderr, "oculet-mcp hub: connection ended by an error\n");
  }
}

// Answers a connection above the ceiling with 503. The client's request is taken in first (for a
// short while at most), since closing over unread bytes would reset the connection and lose the
// answer; a write this small goes into the fresh socket's buffer without waiting.
void refuse_busy(ws::Stream stream, bool device) {
  constexpr auto kRequestWait = std::chrono::milliseconds(100);
  auto deadline = std::chrono::steady_clock::now() + kRequestWait;
  std::string seen;
  char buffer[4096];
  while (!seen.contains("\r\n\r\n") && seen.size() < ws::kMaxHeadBytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{stream.fd(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(stream.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  ws::respond(
      std::move(stream), 503,
      device ? fmt::format(R"({{"error":"the hub serves at most {} device connections at once"}})",
                           kMaxDeviceConnections)
             : fmt::format(R"({{"error":"the hub serves at most {} connections at once"}})",
                           kMaxConnections),
      "application/json");
}

void reply(ws::Stream stream, std::uint16_t code, const json::Value& body) {
  ws::respond(std::move(stream), code, json::dump(body), "application/json");
}

json::Value error_object(std::string message) {
  json::Value v = json::Value::object();
  v["error"] = std::move(message);
  return v;
}

}  // namespace

// Hub

Hub::Hub(fs::path directory, SessionServer sessions, const env::Env& env)
    : directory_(std::move(directory)),
      sessions_server_(std::move(sessions)),
      env_(env),
      last_activity_(env_.now()) {}

Hub::~Hub() { stop(); }

void Hub::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // The accept loop goes first, so no connection is added while the others are stopped.
  if (accept_thread_.joinable()) {
    accept_thread_.request_stop();
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    accept_thread_.join();
  }
  auto close_listener = [](int& fd, const fs::path& sock, dev_t dev, ino_t ino) {
    if (fd < 0) return;
    struct stat st;
    if (::lstat(sock.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
      ::unlink(sock.c_str());
    ::close(std::exchange(fd, -1));
  };
  close_listener(listener_, socket_path(), socket_dev_, socket_ino_);
  close_listener(apps_listener_, apps_socket_path(), apps_dev_, apps_ino_);
  if (wake_ >= 0) ::close(std::exchange(wake_, -1));

  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(connections_mutex_);
    // Every read on a shut socket ends at once: pumps end, app links close and their waiters wake.
    for (auto& c : connections_) {
      if (c->watch >= 0) ::shutdown(c->watch, SHUT_RDWR);
    }
    connections.swap(connections_);
  }
  for (auto& c : connections) c->thread.join();
}

void Hub::accept_loop(const HubHandle& self, std::stop_token stop) {
  pollfd fds[3] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {apps_listener_, POLLIN, 0}};
  while (!stop.stop_requested()) {
    reap();
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents != 0) continue;
    for (int i = 1; i < 3; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Dropped; a short pause keeps a lasting error (out of descriptors) from spinning.
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        continue;
      }
      admit(self, fd, fds[i].fd == apps_listener_);
    }
  }
}

void Hub::admit(const HubHandle& self, int fd, bool apps_only) {
  std::atomic<int>* live = apps_only ? &live_device_connections : &live_connections;
  if (live->load() >= (apps_only ? kMaxDeviceConnections : kMaxConnections)) {
    refuse_busy(ws::Stream(fd), apps_only);
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->watch = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (connection->watch < 0) {
    // A connection the hub could not stop is refused by closing it.
    ::close(fd);
    return;
  }
  Connection* c = connection.get();
  live->fetch_add(1);
  try {
    c->thread = std::jthread([this, self, fd, c, apps_only, live] {
      serve_guarded(self, fd, apps_only);
      live->fetch_sub(1);
      // What a large message left behind goes back to the system with its connection. Not under
      // a sanitizer: its allocator is not glibc's, and glibc's own, never started there, would be
      // started here by two connection threads at once and abort at their exit.
#ifndef OCULET_SANITIZED
      ::malloc_trim(0);
#endif
      // The thread's own descriptor is closed by now; this last one ends the connection.
      std::lock_guard lock(connections_mutex_);
      ::close(std::exchange(c->watch, -1));
      c->done = true;
    });
  } catch (const std::system_error&) {
    // No thread for it: the connection is refused by closing it.
    live->fetch_sub(1);
    ::close(c->watch);
    ::close(fd);
    return;
  }
  std::lock_guard lock(connections_mutex_);
  connections_.push_back(std::move(connection));
}

void Hub::reap() {
  std::list<std::unique_ptr<Connection>> ended;
  {
    std::lock_guard lock(connections_mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if ((*it)->done) ended.splice(ended.end(), connections_, it);
      it = next;
    }
  }
  for (auto& c : ended) c->thread.join();
}

void Hub::touch() {
  std::lock_guard lock(activity_mutex_);
  last_activity_ = env_.now();
}

std::chrono::steady_clock::duration Hub::idle_for() const {
  std::lock_guard lock(activity_mutex_);
  return env_.now() - last_activity_;
}

std::vector<LinkHandle> Hub::apps() const {
  std::lock_guard lock(apps_mutex_);
  std::vector<LinkHandle> out;
  out.reserve(apps_.size());
  for (const auto& [target, link] : apps_) out.push_back(link);
  return out;
}

LinkHandle Hub::app(std::string_view target) const {
  std::lock_guard lock(apps_mutex_);
  auto it = apps_.find(target);
  return it == apps_.end() ? nullptr : it->second;
}

void Hub::bound_logs(bool device) {
  LogPool& pool = *log_pool(device);
  if (pool.held.load() <= pool.limit) return;
  // One thread trims; a line added meanwhile is seen by its loop, or trimmed with the next one.
  if (pool.trimming.test_and_set()) return;
  // Sizes are read once a round, so that the order sorted by stays put while rings grow.
  struct Ring {
    std::size_t bytes;
    LinkHandle link;
  };
  std::vector<Ring> rings;
  for (LinkHandle& link : apps()) {
    if (link->device() == device) rings.push_back({0, std::move(link)});
  }
  while (pool.held.load() > pool.limit && !rings.empty()) {
    for (Ring& ring : rings) ring.bytes = ring.link->log_bytes();
    // The largest ring gives lines until it is down to the next largest, or the pool is back.
    std::ranges::sort(rings, std::ranges::greater{}, &Ring::bytes);
    const std::size_t next = rings.size() > 1 ? rings[1].bytes : 0;
    const std::size_t held = pool.held.load();
    const std::size_t over = held - std::min(held, pool.limit);
    const std::size_t want =
        std::max<std::size_t>(std::min(over, rings[0].bytes - std::min(rings[0].bytes, next)), 1);
    // A ring down to its newest line has nothing more to give.
    if (rings[0].link->drop_oldest_logs(want) == 0) rings.erase(rings.begin());
  }
  pool.trimming.clear();
}

json::Value Hub::status() const {
  json::Array apps;
  for (const auto& link : this->apps()) apps.push_back(app_summary(*link));
  json::Value v = json::Value::object();
  v["apps"] = std::move(apps);
  v["dir"] = shown(directory_);
  v["hub"] = kHubName;
  v["pid"] = static_cast<std::int64_t>(::getpid());
  v["sessions"] = sessions();
  return v;
}

json::Value Hub::info() const {
  std::size_t count;
  {
    std::lock_guard lock(apps_mutex_);
    count = apps_.size();
  }
  json::Value v = json::Value::object();
  v["apps"] = count;
  v["hub"] = kHubName;
  v["pid"] = static_cast<std::int64_t>(::getpid());
  v["protocol"] = kProtocol;
  v["sessions"] = sessions();
  return v;
}

void Hub::broadcast(std::string_view method, json::Value params) {
  {
    // Every log line comes here: with nobody listening it is not written out at all.
    std::lock_guard lock(subscribers_mutex_);
    if (subscribers_.empty()) return;
  }
  std::string textual = json::dump(oculet::jsonrpc::notification(method, std::move(params)));
  std::lock_guard lock(subscribers_mutex_);
  std::erase_if(subscribers_, [&](const auto& subscriber) {
    return !subscriber.second->offer(subscriber.first, textual);
  });
}

void Hub::subscribe(OutboxSender subscriber, std::shared_ptr<Backlog> backlog) {
  std::lock_guard lock(subscribers_mutex_);
  // A client that subscribes again is still one subscriber.
  for (const auto& [sender, known] : subscribers_) {
    if (known == backlog) return;
  }
  subscribers_.emplace_back(std::move(subscriber), std::move(backlog));
}

oculet::chan::Receiver<std::string> Hub::watch_apps() {
  auto [tx, rx] = oculet::chan::channel<std::string>();
  std::lock_guard lock(apps_mutex_);
  app_watchers_.push_back(std::move(tx));
  return std::move(rx);
}

namespace {

// Under the registry lock, so that a watcher sees the changes in the order they were made; a
// watcher whose receiver is gone is dropped.
void tell_watchers(std::vector<oculet::chan::Sender<std::string>>& watchers,
                   const std::string& target) {
  std::erase_if(watchers, [&](const auto& watcher) { return !watcher.send(target); });
}

}  // namespace

LinkHandle register_link(Hub& hub, LinkHandle link) {
  std::lock_guard lock(hub.apps_mutex_);
  LinkHandle& slot = hub.apps_[link->target()];
  tell_watchers(hub.app_watchers_, link->target());
  return std::exchange(slot, std::move(link));
}

bool unregister_link(Hub& hub, const LinkHandle& link) {
  std::lock_guard lock(hub.apps_mutex_);
  auto it = hub.apps_.find(link->target());
  if (it == hub.apps_.end() || it->second != link) return false;
  hub.apps_.erase(it);
  tell_watchers(hub.app_watchers_, link->target());
  return true;
}

// Directory, socket and daemon

fs::path default_dir() {
  const char* dir = std::getenv("OCULET_MCP_DIR");
  if (dir && *dir) return fs::path(dir);
  return fs::path(fmt::format("/tmp/oculet-mcp-{}", sys::uid()));
}

fs::path socket_path(const fs::path& dir) { return dir / "hub.sock"; }

std::expected<void, std::string> prepare_dir(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
      return std::unexpected(fmt::format("can't create {}: {}", shown(dir), os_error(ec.value())));
    if (::chmod(dir.c_str(), 0700) != 0) {
      return std::unexpected(
          fmt::format("can't set permissions on {}: {}", shown(dir), os_error(errno)));
    }
  }
  return oculet::ownership::check_private_dir(dir);
}

std::expected<ws::WebSocket, ReachError> connect_own(const fs::path& dir, std::string_view path,
                                                     ws::ConnectOptions options) {
  struct stat st;
  // A missing directory is only a hub not started yet; the hub creates it.
  if (::lstat(dir.c_str(), &st) == 0) {
    if (auto own = oculet::ownership::check_private_dir(dir); !own)
      return std::unexpected(ReachError{own.error(), true});
  }
  options.peer_uid = ::getuid();
  auto socket = ws::connect((dir / "hub.sock").string(), path, options);
  if (!socket) {
    return std::unexpected(
        ReachError{socket.error().message, socket.error().kind == ws::ErrorKind::untrusted});
  }
  return std::move(*socket);
}

std::expected<HubHandle, std::string> start(const fs::path& dir, SessionServer sessions,
                                            const env::Env& env) {
  if (auto ready = prepare_dir(dir); !ready) return std::unexpected(ready.error());
  auto hub = std::make_shared<Hub>(dir, std::move(sessions), env);
  fs::path sock = hub->socket_path();
  if (auto cleared = clear_socket_path(sock, env.busy_socket_limit); !cleared)
    return std::unexpected(cleared.error());
  auto listener = listen_on(sock);
  if (!listener) return std::unexpected(listener.error());
  hub->listener_ = *listener;
  ::chmod(sock.c_str(), 0600);
  struct stat st;
  if (::lstat(sock.c_str(), &st) == 0) {
    hub->socket_dev_ = st.st_dev;
    hub->socket_ino_ = st.st_ino;
  }
  // With hub.sock bound, whatever sits at android.sock is left over from an earlier hub. A hub
  // that cannot bind it (a directory path too long for its name) serves everything else.
  fs::path apps = hub->apps_socket_path();
  if (::lstat(apps.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(apps.c_str());
  if (auto apps_listener = listen_on(apps)) {
    hub->apps_listener_ = *apps_listener;
    ::chmod(apps.c_str(), 0600);
    if (::lstat(apps.c_str(), &st) == 0) {
      hub->apps_dev_ = st.st_dev;
      hub->apps_ino_ = st.st_ino;
    }
  }
  hub->touch();
  hub->wake_ = ::eventfd(0, EFD_CLOEXEC);
  if (hub->wake_ < 0)
    return std::unexpected(fmt::format("can't listen on {}: {}", shown(sock), os_error(errno)));
  try {
    // The accept thread holds the hub only through the handle the caller keeps until stop().
    Hub* self = hub.get();
    hub->accept_thread_ =
        std::jthread([self, weak = std::weak_ptr<Hub>(hub)](std::stop_token stop) {
          if (HubHandle handle = weak.lock()) self->accept_loop(handle, stop);
        });
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("can't listen on {}: {}", shown(sock), e.what()));
  }
  return hub;
}

namespace {

// Lets go of the starter's pipe, first telling it the hub listens when `listening`. A standard
// stream is pointed at /dev/null instead of being closed, so its number is never reused.
void release_ready(int ready, bool listening) {
  if (ready < 0) return;
  if (listening) (void)oculet::io::write_all(ready, "\n");
  if (ready > STDERR_FILENO) {
    ::close(ready);
  } else if (int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    ::dup2(null, ready);
    ::close(null);
  }
}

}  // namespace

std::expected<void, std::string> run_daemon(std::optional<std::uint64_t> idle_limit,
                                            SessionServer sessions, const env::Env& env,
                                            const Companion& companion, int ready) {
  // A buffer of a megabyte or more (a large message) gets a mapping of its own, given back to the
  // system when it is freed; left to itself the allocator raises that threshold after such frees
  // and keeps the next large buffers in its heaps.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  auto started = start(default_dir(), std::move(sessions), env);
  if (!started) {
    release_ready(ready, false);
    return std::unexpected(started.error());
  }
  HubHandle hub = *started;
  fs::path sock = hub->socket_path();
  fmt::print(stderr, "oculet-mcp hub {} listening on {}\n", kVersion, shown(sock));
  std::fflush(stderr);
  std::shared_ptr<void> companion_owner;
  if (companion) {
    auto owner = companion(hub);
    if (!owner) {
      hub->stop();
      release_ready(ready, false);
      return std::unexpected(owner.error());
    }
    companion_owner = std::move(*owner);
  }
  release_ready(ready, true);
  for (;;) {
    env.sleep(std::chrono::seconds(1));
    struct stat st;
    if (::lstat(sock.c_str(), &st) != 0) {
      hub->stop();
      return std::unexpected(fmt::format("{} was removed; stopping", shown(sock)));
    }
    if (!idle_limit) continue;
    if (!hub->apps().empty() || hub->sessions() > 0) continue;
    if (hub->idle_for() > std::chrono::seconds(*idle_limit)) {
      hub->stop();
      fmt::print(stderr, "oculet-mcp hub: idle for {} s, exiting\n", *idle_limit);
      std::fflush(stderr);
      return {};
    }
  }
}

void serve_connection(HubHandle hub, ws::Stream connection, bool apps_only) {
  (void)connection.set_read_timeout(hub->env().head_limit);
  set_write_limit(connection.fd(), hub->env().silence_limit);
  auto head = ws::read_head(connection);
  if (!head) return;
  hub->touch();
  std::string_view path = head->path;
  path = path.substr(0, path.find('?'));
  if (apps_only && !(head->is_upgrade() && path == "/v2/app")) {
    return reply(std::move(connection), 404,
                 error_object(fmt::format("no route {}", text::lossy(path))));
  }

  if (head->is_upgrade()) {
    auto socket = ws::accept(std::move(connection), *head);
    if (!socket) return;
    if (path == "/v2/app") {
      app_link(hub, std::move(*socket), apps_only);
    } else if (path == "/v2/control") {
      control_connection(hub, std::move(*socket));
    } else if (path == "/v2/mcp") {
      mcp_session(hub, std::move(*socket));
    }
    // Any other path: the WebSocket is dropped here, closing without a close frame.
    return;
  }
  if (head->method != "GET") return reply(std::move(connection), 400, error_object("use GET"));

  constexpr std::string_view prefix = "/v2/apps/", suffix = "/tree";
  if (path == "/v2/info") {
    reply(std::move(connection), 200, hub->info());
  } else if (path == "/v2/apps") {
    reply(std::move(connection), 200, hub->status()["apps"]);
  } else if (path.size() >= prefix.size() + suffix.size() && path.starts_with(prefix) &&
             path.ends_with(suffix)) {
    std::string_view id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    LinkHandle link = hub->app(id);
    if (!link) {
      return reply(std::move(connection), 404,
                   error_object(fmt::format("no app {} is connected", text::quoted(id))));
    }
    auto tree = link->request("tree", json::Value::object(), timing::kAppRequestLimit);
    if (tree) {
      reply(std::move(connection), 200, *tree);
    } else {
      reply(std::move(connection), 500, error_object(std::move(tree.error().text)));
    }
  } else {
    reply(std::move(connection), 404, error_object(fmt::format("no route {}", text::lossy(path))));
  }
}

}  // namespace oculet_mcp::hub

namespace oculet_mcp::sys {

std::uint32_t uid() { return ::getuid(); }

}  // namespace oculet_mcp::sys
