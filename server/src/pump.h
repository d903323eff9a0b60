// The loop that serves one hub WebSocket channel: it alone reads and writes the WebSocket, sends
// what others queue in the outbox, hands received texts to the channel's handler and keeps the
// peer pinged.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/chan.h"
#include "ws.h"

namespace oculet_mcp::hub {

using Outbox = oculet::chan::Receiver<std::string>;
using OutboxSender = oculet::chan::Sender<std::string>;
using TextHandler = std::move_only_function<void(std::string)>;

// Runs until the channel ends and returns why: "closed by peer", "closed locally",
// "no reply for {} s", "send failed: {}", "ping failed: {}", "closed" or the layer's error text.
// The product passes timing::kPingInterval and, for app links, timing::kAppSilenceLimit.
std::string pump(ws::WebSocket socket, Outbox outbox, TextHandler handler,
                 std::optional<std::chrono::milliseconds> ping_interval,
                 std::optional<std::chrono::milliseconds> silence_limit);

}  // namespace oculet_mcp::hub
