/*
 * Turns backend operations into requests on one app's link, each waiting at most the limit given
 * at construction. Info and hook names skip the wire and come from what the link already holds.
 * When a request fails, just the error's text is passed on; its kind and code are dropped.
 */
#include "link_backend.h"

#include <fmt/format.h>

#include <span>
#include <utility>

#include "b64.h"

namespace oculet_mcp::hub {

using backend::Result;

Result<json::Value> LinkBackend::info() { return link_->info(); }

Result<std::vector<json::Value>> LinkBackend::windows() {
  auto result = link_->request("windows", json::Value::object(), limit_);
  if (!result) return std::unexpected(std::move(result.error().text));
  // A reply without a "windows" array counts as no windows, not as a failure.
  if (auto list = std::as_const(*result)["windows"].as_array()) return *list;
  return std::vector<json::Value>{};
}

Result<backend::Tree> LinkBackend::tree(const backend::Window& window) {
  return fetch_tree(*link_, window, false, limit_);
}

Result<backend::Tree> LinkBackend::tree_a11y(const backend::Window& window) {
  return fetch_tree(*link_, window, true, limit_);
}

Result<backend::Png> LinkBackend::screenshot(const backend::Window& window,
                                             const backend::NodeId& node) {
  return screenshot_with(window, node, json::Value::object());
}

Result<backend::Png> LinkBackend::screenshot_with(const backend::Window& window,
                                                  const backend::NodeId& node,
                                                  const json::Value& options) {
  // The options are copied first and the arguments written over them, so an explicit window or
  // node wins over one of the same name in `options`.
  json::Value params = options.is_object() ? options : json::Value::object();
  if (window) params["window"] = *window;
  if (node) params["node"] = *node;
  auto result = link_->request("screenshot", std::move(params), limit_);
  if (!result) return std::unexpected(std::move(result.error().text));
  json::Value* member = result->find("png");
  std::string* png = member ? member->as_string() : nullptr;
  if (!png) return std::unexpected(std::string("the app sent no PNG"));
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G'};
  auto not_png = [](std::span<const std::uint8_t> head, std::size_t size) {
    // The size test comes first, so data of 3 bytes or fewer is refused before the 4 signature
    // bytes are compared.
    return size <= 3 || !std::equal(std::begin(signature), std::end(signature), head.begin());
  };
  // Text just as the encoder writes it is passed on as it came: only its head is decoded, for
  // the signature.
  if (auto size = b64::canonical_size(*png)) {
    // Eight base64 characters decode to at most 6 bytes, enough for the 4 compared, however large
    // the picture is.
    auto head = b64::decode(std::string_view(*png).substr(0, 8));
    if (!head) head.emplace();
    if (not_png(*head, *size))
      return std::unexpected(fmt::format("the app sent {} bytes that aren't a PNG", *size));
    return backend::Png::from_base64(std::move(*png), *size);
  }
  // Text in another form is decoded whole, and the bytes themselves are returned instead of the
  // base64.
  auto bytes = b64::decode(*png);
  if (!bytes) return std::unexpected(std::string("the app sent bad base64"));
  if (not_png(*bytes, bytes->size()))
    return std::unexpected(fmt::format("the app sent {} bytes that aren't a PNG", bytes->size()));
  return std::move(*bytes);
}

Result<std::string> LinkBackend::act(const backend::Window& window, json::Value action) {
  // A given window replaces the action's own. An action that isn't an object is sent as it is.
  if (action.is_object() && window) action["window"] = *window;
  auto result = link_->request("act", std::move(action), limit_);
  if (!result) return std::unexpected(std::move(result.error().text));
  return std::string(std::as_const(*result)["detail"].string_or("ok"));
}

std::vector<std::string> LinkBackend::hooks() { return link_->hooks(); }

Result<void> LinkBackend::run_hook(const std::string& name) {
  auto result = link_->request("runHook", json::Object{{"name", name}}, limit_);
  if (!result) return std::unexpected(std::move(result.error().text));
  return {};
}

// Returns early when the app reports a change or the link closes, and doesn't tell the caller
// which.
void LinkBackend::wait(std::uint64_t ms) {
  // Capped before the cast, since an unsigned value past the signed range would turn negative.
  link_->wait_change(std::chrono::milliseconds(static_cast<std::int64_t>(
      std::min<std::uint64_t>(ms, std::chrono::milliseconds::max().count()))));
}

}  // namespace oculet_mcp::hub
