#include "pump.h"

namespace oculet_mcp::hub {

std::string pump(ws::WebSocket socket, Outbox outbox, TextHandler handler,
                 std::optional<std::chrono::milliseconds> ping_interval,
                 std::optional<std::chrono::milliseconds> silence_limit) {
  (void)socket;
  (void)outbox;
  (void)handler;
  (void)ping_interval;
  (void)silence_limit;
  return "closed";
}

}  // namespace oculet_mcp::hub
