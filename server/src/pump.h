// The loop that serves one hub WebSocket channel: it alone reads and writes the WebSocket, sends
// what others queue in the outbox, hands received texts to the channel's handler and keeps the
// peer pinged.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/chan.h"
#include "env.h"
#include "ws.h"

namespace oculet_mcp::hub {

using Outbox = oculet::chan::Receiver<std::string>;
using OutboxSender = oculet::chan::Sender<std::string>;
using TextHandler = std::move_only_function<void(std::string)>;

// How far a control client may fall behind the events and answers queued for it.
inline constexpr std::size_t kBacklogLimit = std::size_t{16} << 20;

// The bytes queued in one outbox and not yet written, shared by its senders and its pump, so that
// a peer that stops reading cannot make the hub hold without bound what is meant for it. Past its
// limit the backlog is overflowed for good: nothing more is queued, the socket is shut down at
// once (waking a pump stuck writing to a peer that reads nothing) and the pump ends the channel.
class Backlog {
 public:
  explicit Backlog(std::size_t limit = kBacklogLimit) : limit_(limit) {}
  Backlog(const Backlog&) = delete;
  Backlog& operator=(const Backlog&) = delete;

  // Queues the text; false when it was not (over the limit, or the channel has ended). A text
  // offered while nothing is queued is taken whatever its size.
  bool offer(const OutboxSender& outbox, std::string text);
  // The pump wrote (or dropped) a queued text of this size.
  void taken(std::size_t bytes);
  bool overflowed() const;
  // "fell behind by more than {} bytes"
  std::string reason() const;

  // The socket to shut down on overflow, while the pump owns it.
  void attach(int fd);
  void detach();

 private:
  mutable std::mutex mutex_;
  const std::size_t limit_;
  std::size_t queued_ = 0;
  bool overflowed_ = false;
  int fd_ = -1;
};

// Makes every write to the socket fail once it has taken nothing for `limit`, so that no peer
// holds a thread of the hub by reading nothing.
void set_write_limit(int fd, std::chrono::milliseconds limit);

// Runs until the channel ends and returns why: "closed by peer", "closed locally",
// "no reply for {} s", "send failed: {}", "ping failed: {}", "closed", the layer's error text,
// "the peer read nothing for {} s" when a write took nothing for the env's silence limit, or the
// backlog's reason when it overflowed. The product passes timing::kPingInterval and, for app
// links, timing::kAppSilenceLimit. The pump reads the env's clock when it starts and once each time
// it wakes, at no other time.
std::string pump(ws::WebSocket socket, Outbox outbox, TextHandler handler,
                 std::optional<std::chrono::milliseconds> ping_interval,
                 std::optional<std::chrono::milliseconds> silence_limit,
                 std::shared_ptr<Backlog> backlog = nullptr,
                 const env::Env& env = env::Env::standard());

}  // namespace oculet_mcp::hub
