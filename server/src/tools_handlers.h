// The handlers of the user-interface tools and the small helpers they share; only the tools'
// own sources include this.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tools.h"

namespace oculet_mcp::tools {

// One user-interface tool call once its target is chosen.
struct Call {
  backend::Backend& backend;
  const targets::Target& target;
  const backend::Window& window;
  const json::Value& arguments;
  DeviceScreens& screens;
};

Result inspect(const Call& call);
Result screenshot(const Call& call);
Result click(const Call& call);
Result fill(const Call& call);
Result press_key(const Call& call);
Result scroll(const Call& call);
Result wait_for(const Call& call);
Result run_hook(const Call& call);

std::unexpected<std::string> failure(std::string text);

// A required text argument: missing fails, a value that is not a string fails; blank passes.
std::expected<std::string, std::string> required_text(const json::Value& arguments,
                                                      std::string_view key);

// 12, 40.5, 1e23: the shortest text that reads back as the number, without ".0".
std::string number_text(double value);

}  // namespace oculet_mcp::tools
