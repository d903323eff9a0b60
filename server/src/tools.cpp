#include "tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>

#include "b64.h"
#include "common/text.h"
#include "hub.h"
#include "inject.h"
#include "launch.h"
#include "link_backend.h"
#include "screen.h"
#include "tools_handlers.h"

namespace oculet_mcp::tools {
namespace {

constexpr std::array<std::string_view, 12> kToolNames = {
    "apps", "launch",    "attach", "inspect",  "screenshot", "click",
    "fill", "press_key", "scroll", "wait_for", "run_hook",   "logs",
};

constexpr std::array<std::string_view, 8> kUiTools = {
    "inspect", "screenshot", "click", "fill", "press_key", "scroll", "wait_for", "run_hook",
};

json::Value text_item(std::string text) {
  json::Object item;
  item["text"] = std::move(text);
  item["type"] = "text";
  return item;
}

Result apps(const targets::Targets& registry) {
  std::vector<targets::Target> all = registry.list();
  if (all.empty()) {
    auto socket = registry.hub() ? registry.hub()->socket_path() : hub::default_dir() / "hub.sock";
    return Text{fmt::format(
        "No apps are connected to the hub ({}). Run a Debug build that calls Oculet.start(), or "
        "use launch or attach.",
        socket.string())};
  }
  // With one target and none of them active, calls without app use that one, so it gets the mark.
  bool any_active =
      std::ranges::any_of(all, [&](const targets::Target& t) { return registry.active() == t.id; });
  std::string out;
  for (const auto& target : all) {
    json::Value described = registry.describe(target);
    bool marked = described["active"].as_bool() == true || (!any_active && all.size() == 1);
    out += marked ? "* " : "  ";
    out += target.id;
    out += "  ";
    out += tree::quote(target.name);
    if (target.platform) out += "  " + *target.platform;
    if (described.contains("simulator")) out += " (simulator)";
    if (const json::Array* toolkits = described["toolkits"].as_array();
        toolkits && !toolkits->empty()) {
      out += "  [";
      out += fmt::format("{}", fmt::join(hub::text_elements(described["toolkits"]), ", "));
      out += "]";
    }
    out += "\n    via ";
    out += target.reach;
    auto hooks = hub::text_elements(described["hooks"]);
    if (!hooks.empty()) out += fmt::format("\n    hooks: {}", fmt::join(hooks, ", "));
    out += '\n';
  }
  out += "(* = used when app is omitted)";
  return Text{std::move(out)};
}

Result logs(const targets::Targets& registry, const json::Value& arguments, const Env& env) {
  auto target = registry.select(text_arg(arguments, "app"));
  if (!target) return std::unexpected(std::move(target.error()));
  if (!target->link) {
    return failure("Quarl sessions don't capture logs; the app's output goes to the replay");
  }
  std::size_t limit = 100;
  if (auto n = arguments["limit"].as_uint()) limit = std::clamp<std::uint64_t>(*n, 1, 2000);
  std::optional<std::string> grep = text_arg(arguments, "grep");
  if (grep) grep = selector::lowercase(*grep);
  std::optional<std::string> stream = text_arg(arguments, "stream");
  double now = env.now();

  std::vector<std::string> lines;
  for (const json::Value& entry : target->link->log_lines(hub::kLogRing)) {
    const std::string* entry_stream = entry["stream"].as_string();
    if (stream && (!entry_stream || *entry_stream != *stream)) continue;
    std::string_view text = entry["text"].string_or("");
    if (grep && selector::lowercase(text).find(*grep) == std::string::npos) continue;
    double age = std::max(0.0, now - entry["t"].as_number().value_or(now));
    lines.push_back(fmt::format("{:>7.1f}s ago  {}  {}", age,
                                entry_stream ? std::string_view(*entry_stream) : "?", text));
  }
  if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - static_cast<long>(limit));
  if (lines.empty()) {
    return Text{fmt::format(
        "no matching output from {} yet. Apps send what they print to stdout and stderr once "
        "connected.",
        target->summary())};
  }
  return Text{fmt::format("{} line(s) from {}, oldest first:\n{}", lines.size(), target->summary(),
                          fmt::join(lines, "\n"))};
}

Result ui_tool(targets::Targets& registry, std::string_view name, const json::Value& arguments,
               const Env& env) {
  auto target = registry.select(text_arg(arguments, "app"));
  if (!target) return std::unexpected(std::move(target.error()));
  std::string summary = target->summary();
  Request request{std::move(*target), std::string(name), text_arg(arguments, "window"), arguments,
                  &env};
  Result result = with_backend(registry, request);
  if (result && name != "inspect") {
    if (auto* text = std::get_if<Text>(&*result))
      text->text = fmt::format("{}\n[{}]", text->text, summary);
  }
  return result;
}

}  // namespace

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

std::expected<std::string, std::string> required_text(const json::Value& arguments,
                                                      std::string_view key) {
  const json::Value* value = arguments.find(key);
  if (!value) return failure(fmt::format("missing required argument {}", key));
  const std::string* text = value->as_string();
  if (!text) return failure(fmt::format("{} must be a string", key));
  return *text;
}

std::string number_text(double value) { return oculet::text::number_text(value); }

Result call(targets::Targets& targets, std::string_view name, const json::Value& arguments,
            const Env& env) {
  if (!arguments.is_null() && !arguments.is_object()) {
    return failure("arguments must be an object");
  }
  // Null arguments read as an empty object: every member lookup on null finds nothing.
  if (name == "apps") return apps(targets);
  if (name == "logs") return logs(targets, arguments, env);
  if (name == "launch" || name == "attach") {
    auto said =
        name == "launch" ? launch::launch(targets, arguments) : inject::attach(targets, arguments);
    if (!said) return std::unexpected(std::move(said.error()));
    return Text{std::move(*said)};
  }
  if (std::ranges::find(kUiTools, name) != kUiTools.end())
    return ui_tool(targets, name, arguments, env);
  if (std::ranges::find(kToolNames, name) != kToolNames.end()) {
    return failure(
        fmt::format("the {} tool is not available in this build of oculet-mcp yet", name));
  }
  return failure(fmt::format("unknown tool {}", oculet::text::quoted(name)));
}

json::Value content(const Output& output) {
  json::Array items;
  if (const auto* text = std::get_if<Text>(&output)) {
    items.push_back(text_item(text->text));
  } else {
    const auto& image = std::get<Image>(output);
    json::Object picture;
    picture["data"] = image.png.base64();
    picture["mimeType"] = "image/png";
    picture["type"] = "image";
    items.push_back(std::move(picture));
    items.push_back(text_item(image.caption));
  }
  return items;
}

Result with_backend(targets::Targets& targets, const Request& request) {
  if (request.target.link) {
    // The backend holds its own handle, so the link outlives a disconnect during the call.
    hub::LinkBackend backend(request.target.link);
    return run_tool(backend, request.target, request.tool, request.window, request.arguments,
                    *request.env);
  }
  std::size_t index = request.target.session.value_or(SIZE_MAX);
  bool held = std::ranges::any_of(targets.list(),
                                  [&](const targets::Target& t) { return t.session == index; });
  if (!held) return failure("that session has ended; run apps to list targets");
  backend::Backend& backend = *targets.session(index).backend;
  return run_tool(backend, request.target, request.tool, request.window, request.arguments,
                  *request.env);
}

Result run_tool(backend::Backend& backend, const targets::Target& target, std::string_view tool,
                const backend::Window& window, const json::Value& arguments, const Env& env) {
  Call c{backend, target, window, arguments, env.screens};
  if (tool == "inspect") return inspect(c);
  if (tool == "screenshot") return screenshot(c);
  if (tool == "click") return click(c);
  if (tool == "fill") return fill(c);
  if (tool == "press_key") return press_key(c);
  if (tool == "scroll") return scroll(c);
  if (tool == "wait_for") return wait_for(c);
  return run_hook(c);
}

std::expected<Resolution, std::string> resolve_target(backend::Backend& backend,
                                                      const backend::Window& window,
                                                      std::string_view selector_text) {
  auto parsed = selector::parse(selector_text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto fetched = backend.tree(window);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  auto found = selector::resolve(fetched->root, *parsed, selector_text);
  if (!found) return std::unexpected(std::move(found.error().text));
  return Resolution{fetched->window, **found};
}

std::expected<Presence, std::string> resolve_in_window(const Probe& probe,
                                                       const backend::Tree& tree,
                                                       const std::optional<std::string>& label) {
  const tree::Node* scope = &tree.root;
  if (probe.within) {
    auto container = selector::resolve(tree.root, probe.within->selector, probe.within->text);
    if (!container) {
      if (container.error().kind == selector::ResolveError::Kind::several) {
        return failure("within: " + container.error().text);
      }
      return Presence{};
    }
    scope = *container;
  }
  Found present;
  auto found = selector::resolve(*scope, probe.target.selector, probe.target.text);
  if (found) {
    present.description = (*found)->describe();
  } else if (found.error().kind == selector::ResolveError::Kind::several) {
    const std::string& text = found.error().text;
    present.description = text.substr(0, text.rfind('\n'));
    present.matches = found.error().matches;
  } else {
    return Presence{};
  }
  if (label) {
    present.in_window = fmt::format(" (in window {})", tree::quote(*label));
    present.description += present.in_window;
  }
  return Presence{std::move(present)};
}

std::vector<std::string> format_windows(const std::vector<json::Value>& windows) {
  std::vector<std::string> lines;
  for (const json::Value& window : windows) {
    const json::Value* id = window.find("id");
    std::string id_text = !id ? "" : id->is_string() ? *id->as_string() : json::dump(*id);
    lines.push_back(fmt::format("{} {}{}", id_text, tree::quote(window["title"].string_or("")),
                                window["key"].as_bool() == true ? " (key)" : ""));
  }
  return lines;
}

namespace {

// The handle of a device is what screen::Device holds, so capture finds the same device again.
class Screens final : public DeviceScreens {
 public:
  explicit Screens(std::chrono::milliseconds limit) : limit_(limit) {}
  std::expected<std::optional<Device>, std::string> device(const targets::Target& target) override {
    auto found = screen::device(target);
    if (!found) return failure(std::move(found.error()));
    if (!*found) return std::nullopt;
    json::Value handle = json::Object{};
    if (const auto* sim = std::get_if<screen::Simulator>(&(*found)->kind)) {
      handle = json::Object{{"platform", sim->platform}, {"udid", sim->udid}};
    } else {
      handle = json::Object{{"serial", std::get<screen::Android>((*found)->kind).serial}};
    }
    return Device{(*found)->describe(), std::move(handle)};
  }
  bool in_front(const std::vector<json::Value>& windows) override {
    return screen::in_front(windows);
  }
  std::expected<Shot, std::string> capture(const Device& device,
                                           const std::vector<json::Value>& windows,
                                           const backend::Window& window,
                                           const std::optional<tree::Frame>& element) override {
    const json::Value& h = device.handle;
    screen::Device found{screen::Android{std::string(h["serial"].string_or(""))}};
    if (h.contains("udid")) {
      found.kind = screen::Simulator{std::string(h["udid"].string_or("")),
                                     std::string(h["platform"].string_or(""))};
    }
    auto shot = screen::capture(found, windows, window, element, limit_);
    if (!shot) return failure(std::move(shot.error()));
    return Shot{std::move(shot->png), std::move(shot->note)};
  }

 private:
  const std::chrono::milliseconds limit_;
};

}  // namespace

double wall_seconds() { return hub::epoch_seconds(std::chrono::system_clock::now()); }

std::unique_ptr<DeviceScreens> system_screens(std::chrono::milliseconds limit) {
  return std::make_unique<Screens>(limit);
}

const Env& Env::standard() {
  static Screens screens(timing::kCaptureLimit);
  static const Env standard{screens};
  return standard;
}

}  // namespace oculet_mcp::tools
