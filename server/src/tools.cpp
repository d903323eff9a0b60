#include "tools.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <mutex>

#include "b64.h"
#include "common/text.h"

namespace oculet_mcp::tools {
namespace {

constexpr std::array<std::string_view, 12> kToolNames = {
    "apps", "launch",    "attach", "inspect",  "screenshot", "click",
    "fill", "press_key", "scroll", "wait_for", "run_hook",   "logs",
};

struct Overrides {
  std::mutex mutex;
  std::map<std::string, testing::Handler, std::less<>> handlers;
};

Overrides& overrides() {
  static Overrides instance;
  return instance;
}

std::optional<testing::Handler> override_for(std::string_view name) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  if (o.handlers.empty()) return std::nullopt;
  auto it = o.handlers.find(name);
  if (it == o.handlers.end()) return std::nullopt;
  return it->second;
}

json::Value text_item(std::string text) {
  json::Object item;
  item["text"] = std::move(text);
  item["type"] = "text";
  return item;
}

}  // namespace

Result call(targets::Targets& targets, std::string_view name, const json::Value& arguments) {
  if (!arguments.is_null() && !arguments.is_object()) {
    return std::unexpected(std::string("arguments must be an object"));
  }
  if (auto handler = override_for(name)) return (*handler)(targets, arguments);
  for (std::string_view known : kToolNames) {
    if (known == name) {
      return std::unexpected(
          fmt::format("the {} tool is not available in this build of oculet-mcp yet", name));
    }
  }
  return std::unexpected(fmt::format("unknown tool {}", oculet::text::quoted(name)));
}

json::Value content(const Output& output) {
  json::Array items;
  if (const auto* text = std::get_if<Text>(&output)) {
    items.push_back(text_item(text->text));
  } else {
    const auto& image = std::get<Image>(output);
    json::Object picture;
    picture["data"] = b64::encode(image.png);
    picture["mimeType"] = "image/png";
    picture["type"] = "image";
    items.push_back(std::move(picture));
    items.push_back(text_item(image.caption));
  }
  return items;
}

namespace testing {

Override::Override(std::string name, Handler handler) : name_(std::move(name)) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.handlers.insert_or_assign(name_, std::move(handler));
}

Override::~Override() {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.handlers.erase(name_);
}

}  // namespace testing

}  // namespace oculet_mcp::tools
