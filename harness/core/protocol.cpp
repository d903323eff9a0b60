#include "core/protocol.h"

#include <exception>

#include "common/text.h"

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
  if (oculet::text::lossy(text) != text) {
    return std::unexpected(HarnessError::failed(
        "the message could not be written as JSON: it holds text that is not UTF-8"));
  }
  return text;
}

JSONObject errorObject(const HarnessError& error) {
  JSONObject data;
  data.emplace("kind", error.kind);
  JSONObject o;
  o.emplace("code", error.code);
  o.emplace("message", error.message);
  o.emplace("data", std::move(data));
  return o;
}

std::string response(const json::Value& id,
                     const std::expected<JSONObject, HarnessError>& outcome) {
  JSONObject o;
  o.emplace("jsonrpc", "2.0");
  o.emplace("id", id);
  if (outcome) {
    o.emplace("result", *outcome);
  } else {
    o.emplace("error", errorObject(outcome.error()));
  }
  std::expected<std::string, HarnessError> text = write(o);
  if (text) return std::move(*text);
  o.erase("result");
  o.insert_or_assign("error", errorObject(text.error()));
  return json::dump(o);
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
  JSONObject o;
  o.emplace("jsonrpc", "2.0");
  o.emplace("id", 0);
  o.emplace("method", "hello");
  o.emplace("params", params);
  return o;
}

std::string helloRequest(const JSONObject& params) {
  return json::dump(helloObject(params));
}

JSONObject notificationObject(std::string_view method, const JSONObject& params) {
  JSONObject o;
  o.emplace("jsonrpc", "2.0");
  o.emplace("method", method);
  o.emplace("params", params);
  return o;
}

std::string notification(std::string_view method, const JSONObject& params) {
  return json::dump(notificationObject(method, params));
}

}  // namespace Oculet::Protocol
