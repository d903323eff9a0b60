#include "core/protocol.h"

#include <exception>
#include <string>

#include "common/jsonrpc.h"
#include "common/text.h"
#include "core/websocket_frame.h"

namespace Oculet::Protocol {

namespace json = oculet::json;

std::optional<Request> request(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* method = parsed->find("method");
  const json::Value* id = parsed->find("id");
  if (!method || !method->is_string() || !id) return std::nullopt;
  Request out{*id, *method->as_string(), {}};
  if (json::Value* params = parsed->find("params"); params && params->is_object()) {
    out.params = std::move(*params->as_object());
  }
  return out;
}

std::expected<std::string, HarnessError> write(const JSONObject& object) {
  std::string text = json::dump(object);
  if (!oculet::text::valid_utf8(text)) {
    return std::unexpected(HarnessError::failed(
        "the message could not be written as JSON: it holds text that is not UTF-8"));
  }
  return text;
}

json::Value errorMessage(const json::Value& id, const HarnessError& error) {
  return oculet::jsonrpc::error(id, error.code, error.message, JSONObject{{"kind", error.kind}});
}

std::string response(const json::Value& id,
                     const std::expected<JSONObject, HarnessError>& outcome) {
  const json::Value message =
      outcome ? oculet::jsonrpc::result(id, *outcome) : errorMessage(id, outcome.error());
  std::expected<std::string, HarnessError> text = write(*message.as_object());
  if (!text) return json::dump(errorMessage(id, text.error()));
  // A reply the hub would not take would end the link: the hub gets the reason instead.
  if (text->size() > WebSocketFrame::hubMessageLimit) {
    return json::dump(errorMessage(
        id, HarnessError::failed("the reply is too large to send (" + std::to_string(text->size()) +
                                 " bytes; the hub takes at most " +
                                 std::to_string(WebSocketFrame::hubMessageLimit) +
                                 "); for a tree, name a window or inspect a part of it")));
  }
  return std::move(*text);
}

std::string reply(const Request& request, const Handler& handler) {
  std::expected<JSONObject, HarnessError> outcome;
  try {
    outcome = handler(request.method, request.params);
  } catch (const std::exception& e) {
    outcome = std::unexpected(HarnessError::failed(e.what()));
  } catch (...) {
    outcome = std::unexpected(HarnessError::failed("unknown error"));
  }
  return response(request.id, outcome);
}

JSONObject helloObject(const JSONObject& params) {
  return *oculet::jsonrpc::request(0, "hello", params).as_object();
}

std::string helloRequest(const JSONObject& params) { return json::dump(helloObject(params)); }

JSONObject notificationObject(std::string_view method, const JSONObject& params) {
  return *oculet::jsonrpc::notification(method, params).as_object();
}

std::string notification(std::string_view method, const JSONObject& params) {
  return json::dump(notificationObject(method, params));
}

}  // namespace Oculet::Protocol
