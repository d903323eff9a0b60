#include "pump.h"

#include <fmt/format.h>

#include <utility>

namespace oculet_mcp::hub {

std::string pump(ws::WebSocket socket, Outbox outbox, TextHandler handler,
                 std::optional<std::chrono::milliseconds> ping_interval,
                 std::optional<std::chrono::milliseconds> silence_limit) {
  using Clock = std::chrono::steady_clock;
  // Held here so that they are gone, the handler's captures with them, before the caller resumes.
  ws::WebSocket ws = std::move(socket);
  Outbox box = std::move(outbox);
  TextHandler handle = std::move(handler);
  auto end = [&](std::string reason) {
    ws.close();
    return reason;
  };

  (void)ws.set_read_timeout(timing::kPumpReadTimeout);
  Clock::time_point last_ping = Clock::now();
  Clock::time_point last_frame = last_ping;

  for (;;) {
    for (;;) {
      auto text = box.try_recv();
      if (text) {
        if (auto sent = ws.send_text(*text); !sent)
          return end(fmt::format("send failed: {}", sent.error().message));
        continue;
      }
      if (text.error() == oculet::chan::RecvError::closed) {
        (void)ws.send_close();
        (void)ws.flush();
        return end("closed locally");
      }
      break;
    }

    Clock::time_point now = Clock::now();
    if (ping_interval && now - last_ping >= *ping_interval) {
      last_ping = now;
      if (auto sent = ws.send_ping(); !sent)
        return end(fmt::format("ping failed: {}", sent.error().message));
    }
    if (silence_limit && now - last_frame > *silence_limit) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*silence_limit).count();
      return end(fmt::format("no reply for {} s", seconds));
    }

    auto message = ws.read();
    if (!message) {
      switch (message.error().kind) {
        case ws::ErrorKind::timeout:
          continue;
        case ws::ErrorKind::closed:
          return end("closed");
        default:
          return end(message.error().message);
      }
    }
    if (message->kind == ws::MessageKind::close) return end("closed by peer");
    last_frame = Clock::now();
    if (message->kind == ws::MessageKind::text) handle(std::move(message->payload));
  }
}

}  // namespace oculet_mcp::hub
