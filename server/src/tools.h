// The tools an agent calls: their catalogue, the entry of every call and the MCP content of what a
// call gives back.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend.h"
#include "common/json.h"
#include "selector.h"
#include "targets.h"
#include "tree.h"

namespace oculet_mcp::tools {

namespace json = oculet::json;

struct Text {
  std::string text;
};

struct Image {
  backend::Png png;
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

// The device screen of a Simulator or Android target, as the screenshot tool needs it.
class DeviceScreens {
 public:
  struct Device {
    std::string description;  // "iOS Simulator", "Android device emulator-5554"
    json::Value handle;       // whatever capture needs to find the device again
  };
  struct Shot {
    std::vector<std::uint8_t> png;
    std::string note;  // how pixels map to window points
  };

  virtual ~DeviceScreens() = default;
  // Nothing when the target has no device screen.
  virtual std::expected<std::optional<Device>, std::string> device(
      const targets::Target& target) = 0;
  virtual bool in_front(const std::vector<json::Value>& windows) = 0;
  // `element` is the frame, in window points, of an element to cut out.
  virtual std::expected<Shot, std::string> capture(const Device& device,
                                                   const std::vector<json::Value>& windows,
                                                   const backend::Window& window,
                                                   const std::optional<tree::Frame>& element) = 0;
};

double wall_seconds();

// The screens of the Simulators and Android devices on this machine, captured within `limit`.
std::unique_ptr<DeviceScreens> system_screens(std::chrono::milliseconds limit);

// What the tools reach beyond the hub and its apps. The program runs with the standard one; tests
// hand in their own device screens.
struct Env {
  // The device screens of Simulators and Android devices.
  DeviceScreens& screens;
  // Now on the wall clock, in seconds since the epoch: what app log lines are stamped with.
  std::function<double()> now = wall_seconds;

  static const Env& standard();
};

// Runs one tool. Called only by the session's tool worker; may throw when a tool's code fails
// unexpectedly (the worker reports that).
Result call(targets::Targets& targets, std::string_view name, const json::Value& arguments,
            const Env& env = Env::standard());

// The MCP content array of an output.
json::Value content(const Output& output);

// What a user-interface tool runs on: the chosen target, the tool, its window argument and its
// arguments.
struct Request {
  targets::Target target;
  std::string tool;
  backend::Window window;
  json::Value arguments;
  const Env* env = &Env::standard();
};

// Obtains the target's Backend and runs the tool on it.
Result with_backend(targets::Targets& targets, const Request& request);

// Runs one of the eight user-interface tools on a Backend; never called with another name.
Result run_tool(backend::Backend& backend, const targets::Target& target, std::string_view tool,
                const backend::Window& window, const json::Value& arguments,
                const Env& env = Env::standard());

// A selector argument resolved against a freshly fetched tree.
struct Resolution {
  std::string window;
  tree::Node node;
};

std::expected<Resolution, std::string> resolve_target(backend::Backend& backend,
                                                      const backend::Window& window,
                                                      std::string_view selector_text);

struct ParsedSelector {
  selector::Selector selector;
  std::string text;
};

// What wait_for looks for, and where.
struct Probe {
  std::optional<ParsedSelector> within;
  ParsedSelector target;
};

// What a probe found: the description of the one element, or of the several that match.
struct Found {
  std::string description;
  std::size_t matches = 1;
  // " (in window {})" when it was found in another window than the first; also in `description`.
  std::string in_window;
};
// Absent, or present.
using Presence = std::optional<Found>;

std::expected<Presence, std::string> resolve_in_window(const Probe& probe,
                                                       const backend::Tree& tree,
                                                       const std::optional<std::string>& label);

// "id \"title\" (key)" per window entry, in order.
std::vector<std::string> format_windows(const std::vector<json::Value>& windows);

// The key name the app understands: the named keys in their canonical form, anything else as sent.
std::string normalize_key(std::string_view key);

// The `modifiers` argument mapped to the names the app understands, in order, duplicates kept.
std::expected<std::vector<std::string>, std::string> parse_modifiers(const json::Value& modifiers);

}  // namespace oculet_mcp::tools
