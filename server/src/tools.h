// The tools an agent calls: their catalogue, the entry of every call and the MCP content of what a
// call gives back.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "targets.h"

namespace oculet_mcp::tools {

namespace json = oculet::json;

struct Text {
  std::string text;
};

struct Image {
  std::vector<std::uint8_t> png;
  std::string caption;
};

using Output = std::variant<Text, Image>;

// A tool output, or the failure text that the agent gets as an error result.
using Result = std::expected<Output, std::string>;

// The twelve tool descriptions in the order the agent lists them; a new value on every call.
json::Value definitions();

// {description, type} for the string, boolean, integer and number properties of the catalogue.
json::Value property(std::string_view type, std::string_view description);

// The member `key` of `arguments` when it is a string that is not blank, as sent (untrimmed).
std::optional<std::string> text_arg(const json::Value& arguments, std::string_view key);

// Runs one tool. Called only by the session's tool worker; may throw when a tool's code fails
// unexpectedly (the worker reports that).
Result call(targets::Targets& targets, std::string_view name, const json::Value& arguments);

// The MCP content array of an output.
json::Value content(const Output& output);

namespace testing {

using Handler = std::function<Result(targets::Targets&, const json::Value& arguments)>;

// While alive, calls of the tool `name` run `handler` instead of the tool (arguments already
// checked to be an object or null).
class Override {
 public:
  Override(std::string name, Handler handler);
  ~Override();
  Override(const Override&) = delete;
  Override& operator=(const Override&) = delete;

 private:
  std::string name_;
};

}  // namespace testing

}  // namespace oculet_mcp::tools
