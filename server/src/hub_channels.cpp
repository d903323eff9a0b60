// The three WebSocket channels as far as they are built: each is pumped, kept pinged and ended
// like the finished channel, but what arrives on it is not acted on yet.
#include <utility>

#include "hub.h"
#include "timing.h"

namespace oculet_mcp::hub {

namespace {

void pump_unhandled(ws::WebSocket socket, std::optional<std::chrono::milliseconds> silence_limit) {
  auto [sender, outbox] = oculet::chan::channel<std::string>();
  // Held until the pump returns, so the channel does not end as closed locally.
  OutboxSender keep = std::move(sender);
  pump(
      std::move(socket), std::move(outbox), [](std::string) {}, timing::kPingInterval,
      silence_limit);
}

}  // namespace

void app_link(HubHandle, ws::WebSocket socket) {
  pump_unhandled(std::move(socket), timing::kAppSilenceLimit);
}

void control_connection(HubHandle, ws::WebSocket socket) {
  pump_unhandled(std::move(socket), std::nullopt);
}

void mcp_session(HubHandle, ws::WebSocket socket) {
  pump_unhandled(std::move(socket), std::nullopt);
}

std::expected<json::Value, std::string> query_status(const fs::path&) {
  return std::unexpected(std::string("the control channel is not available in this build"));
}

}  // namespace oculet_mcp::hub
