// The app link's messages as the harness writes and reads them: the JSON-RPC 2.0 envelope, the
// hello request, notifications, and the reply to a hub request with its error object.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/error.h"

namespace Oculet::Protocol {

using JSONObject = oculet::json::Object;
using Handler =
    std::function<std::expected<JSONObject, HarnessError>(const std::string&, const JSONObject&)>;

struct Request {
  // Any JSON value, null included; sent back unchanged.
  oculet::json::Value id;
  std::string method;
  // Empty when the request had none or not an object.
  JSONObject params;
};

// The request a hub message carries: an object with a string "method" and an "id". Anything else
// (responses, notifications, other JSON, no JSON) is none.
std::optional<Request> request(std::string_view text);

// Compact JSON text; failed when the object holds text that is not UTF-8, which no JSON reader
// takes.
std::expected<std::string, HarnessError> write(const JSONObject& object);

// The response text for `id`: a result, or an error object. A reply that cannot be written still
// answers `id`, as failed.
std::string response(const oculet::json::Value& id,
                     const std::expected<JSONObject, HarnessError>& outcome);
// Runs `handler` for the request and answers it; a failure that is not a harness error answers as
// failed with its own description.
std::string reply(const Request& request, const Handler& handler);

// The harness's only request, always with id 0.
JSONObject helloObject(const JSONObject& params);
std::string helloRequest(const JSONObject& params);
JSONObject notificationObject(std::string_view method, const JSONObject& params);
std::string notification(std::string_view method, const JSONObject& params);

}  // namespace Oculet::Protocol
