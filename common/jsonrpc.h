// JSON-RPC 2.0 envelopes, built in one place for every channel: request, notification, result and
// error. Members come out in byte order, as the JSON writer writes every object.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json.h"

namespace oculet::jsonrpc {

// {"id", "jsonrpc", "method", "params" when given}
json::Value request(json::Value id, std::string_view method,
                    std::optional<json::Value> params = std::nullopt);
// {"jsonrpc", "method", "params"}
json::Value notification(std::string_view method, json::Value params);
// {"id", "jsonrpc", "result"}
json::Value result(json::Value id, json::Value value);
// {"error": {"code", "data" when given, "message"}, "id", "jsonrpc"}
json::Value error(json::Value id, std::int64_t code, std::string_view message,
                  std::optional<json::Value> data = std::nullopt);

}  // namespace oculet::jsonrpc
