// JSON-RPC 2.0 envelopes, built in one place for every channel: request, notification, result and
// error. Members come out in byte order, as the JSON writer writes every object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What a relay needs of a message it passes on, found without reading the message's values: that
// it is an object, whether it has a `method` member, and the text of its `id` member's value (the
// last one, as the reader keeps). None when a skim cannot tell (not an object, a member name with
// an escape, text the skim cannot follow): the caller then parses the message in full.
struct Skim {
  bool has_method = false;
  std::optional<std::string_view> id;
};
std::optional<Skim> skim(std::string_view text);

// The text of the `id` member's value at the start of an object whose end is cut off (a message
// too large to be read whole): none unless the id is whole before the cut, and before any member
// that a skim cannot follow.
std::optional<std::string_view> leading_id(std::string_view start);

}  // namespace oculet::jsonrpc
