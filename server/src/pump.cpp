#include "pump.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include <algorithm>
#include <utility>

namespace oculet_mcp::hub {

bool Backlog::offer(const OutboxSender& outbox, std::string text) {
  const std::size_t size = text.size();
  {
    std::lock_guard lock(mutex_);
    if (overflowed_) return false;
    // One text larger than the limit is taken while nothing else waits, so that a large answer
    // (a status with many apps) goes out whole.
    if (queued_ > 0 && size > limit_ - std::min(queued_, limit_)) {
      overflowed_ = true;
      if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
      return false;
    }
    queued_ += size;
  }
  if (outbox.send(std::move(text))) return true;
  taken(size);
  return false;
}

void Backlog::taken(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  queued_ -= std::min(bytes, queued_);
}

bool Backlog::overflowed() const {
  std::lock_guard lock(mutex_);
  return overflowed_;
}

std::string Backlog::reason() const {
  return fmt::format("fell behind by more than {} bytes", limit_);
}

void Backlog::attach(int fd) {
  std::lock_guard lock(mutex_);
  fd_ = fd;
  if (overflowed_ && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Backlog::detach() {
  std::lock_guard lock(mutex_);
  fd_ = -1;
}

void set_write_limit(int fd, std::chrono::milliseconds limit) {
  const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  const timeval timeout{.tv_sec = static_cast<time_t>(micro / 1000000),
                        .tv_usec = static_cast<suseconds_t>(micro % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

std::string pump(ws::WebSocket socket, Outbox outbox, TextHandler handler,
                 std::optional<std::chrono::milliseconds> ping_interval,
                 std::optional<std::chrono::milliseconds> silence_limit,
                 std::shared_ptr<Backlog> backlog, const env::Env& env) {
  using Clock = std::chrono::steady_clock;
  // Held here so that they are gone, the handler's captures with them, before the caller resumes.
  ws::WebSocket ws = std::move(socket);
  Outbox box = std::move(outbox);
  TextHandler handle = std::move(handler);
  auto end = [&](std::string reason) {
    if (backlog) {
      backlog->detach();
      if (backlog->overflowed()) reason = backlog->reason();
    }
    ws.close();
    return reason;
  };
  if (backlog) backlog->attach(ws.stream().fd());
  set_write_limit(ws.stream().fd(), env.silence_limit);
  auto failed = [&](std::string_view what, const ws::Error& error) {
    if (error.kind == ws::ErrorKind::os && (error.code == EAGAIN || error.code == EWOULDBLOCK)) {
      return end(
          fmt::format("the peer read nothing for {} s",
                      std::chrono::duration_cast<std::chrono::seconds>(env.silence_limit).count()));
    }
    return end(what.empty() ? error.message : fmt::format("{}: {}", what, error.message));
  };

  // The loop sleeps in poll() on the socket and the outbox's event descriptor, so a queued text
  // leaves at once and an idle channel wakes only for its pings and its silence limit.
  const int outbox_event = box.event_fd();
  // The clock is read at the start and then once after each wake; a frame that woke the pump is
  // dated by that reading.
  Clock::time_point now = env.now();
  Clock::time_point last_ping = now;
  Clock::time_point last_frame = now;
  bool woken = false;
  bool frame_seen = false;

  for (;;) {
    for (;;) {
      if (backlog && backlog->overflowed()) return end(backlog->reason());
      auto text = box.try_recv();
      if (text) {
        if (backlog) backlog->taken(text->size());
        if (auto sent = ws.send_text(*text); !sent) return failed("send failed", sent.error());
        continue;
      }
      if (text.error() == oculet::chan::RecvError::closed) {
        (void)ws.send_close();
        (void)ws.flush();
        return end("closed locally");
      }
      break;
    }

    if (woken) now = env.now();
    woken = true;
    if (frame_seen) {
      last_frame = now;
      frame_seen = false;
    }
    if (ping_interval && now - last_ping >= *ping_interval) {
      last_ping = now;
      if (auto sent = ws.send_ping(); !sent) return failed("ping failed", sent.error());
    }
    if (silence_limit && now - last_frame > *silence_limit) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*silence_limit).count();
      return end(fmt::format("no reply for {} s", seconds));
    }

    std::optional<Clock::time_point> wake;
    if (ping_interval) wake = last_ping + *ping_interval;
    // Just past the limit, where the check above ends the channel.
    if (silence_limit) {
      Clock::time_point silent = last_frame + *silence_limit + std::chrono::milliseconds(1);
      wake = wake ? std::min(*wake, silent) : silent;
    }
    std::optional<std::chrono::milliseconds> wait;
    if (wake)
      wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(*wake - now),
                      std::chrono::milliseconds(0));
    // Without an event descriptor the outbox is looked at every read turn.
    if (outbox_event < 0)
      wait = wait ? std::min(*wait, timing::kPumpReadTimeout) : timing::kPumpReadTimeout;
    auto message = ws.read_or_wake(outbox_event, wait);
    if (!message) {
      switch (message.error().kind) {
        case ws::ErrorKind::timeout:
          continue;
        case ws::ErrorKind::closed:
          return end("closed");
        default:
          return failed("", message.error());
      }
    }
    if (message->kind == ws::MessageKind::close) return end("closed by peer");
    frame_seen = true;
    if (message->kind == ws::MessageKind::text) handle(std::move(message->payload));
  }
}

}  // namespace oculet_mcp::hub
