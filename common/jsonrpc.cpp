#include "common/jsonrpc.h"

#include <string>
#include <utility>

namespace oculet::jsonrpc {

json::Value request(json::Value id, std::string_view method, std::optional<json::Value> params) {
  json::Object message{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"method", std::string(method)}};
  if (params) message.emplace("params", std::move(*params));
  return message;
}

json::Value notification(std::string_view method, json::Value params) {
  return json::Object{{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", std::move(params)}};
}

json::Value result(json::Value id, json::Value value) {
  return json::Object{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(value)}};
}

json::Value error(json::Value id, std::int64_t code, std::string_view message,
                  std::optional<json::Value> data) {
  json::Object body{{"code", code}, {"message", std::string(message)}};
  if (data) body.emplace("data", std::move(*data));
  return json::Object{{"error", std::move(body)}, {"id", std::move(id)}, {"jsonrpc", "2.0"}};
}

}  // namespace oculet::jsonrpc
