// The launch tool: starts a macOS app bundle, a plain executable or a Simulator app and returns
// once its harness has said hello and it is the session's active target; and the helpers the
// launchers share.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "inject.h"
#include "targets.h"
#include "temp.h"

namespace oculet_mcp::launch {

namespace fs = std::filesystem;
namespace json = oculet::json;

using Pairs = inject::Pairs;
using Ids = std::set<std::string, std::less<>>;
using Deadline = std::chrono::milliseconds;

struct Launched {
  targets::Target target;
  // "" for a macOS app, "(pid {})" for an executable, "on {} ({})" for a Simulator app.
  std::string extra;
  // For a launched child: how it ended once it has, else none; what the window wait watches.
  std::function<std::optional<std::string>()> ended;
};
using LaunchResult = std::expected<Launched, std::string>;

// The launch tool.
std::expected<std::string, std::string> launch(targets::Targets& registry,
                                               const json::Value& arguments);

// "~/x" joined onto HOME; anything else, or anything without HOME, unchanged.
fs::path expand(std::string_view path);

// The pairs, with OCULET_MCP_DIR (the hub's directory) appended when the hub has it in its own
// environment and no pair names it.
Pairs child_env(Pairs pairs, const fs::path& hub_dir);

// Runs `command` with piped output until it ends or `deadline` passes (then it is killed and the
// text blames the Simulator, as every caller runs a Simulator or device tool).
std::expected<oculet::process::Output, std::string> output_within(
    const oculet::process::Command& command, Deadline deadline, std::string_view label);

// CFBundleIdentifier from Contents/Info.plist, or Info.plist at the top for the flat layout.
std::optional<std::string> bundle_id(const fs::path& app, bool flat);

LaunchResult launch_mac_app(targets::Targets& registry, const fs::path& app,
                            const std::vector<std::string>& args, const Pairs& env,
                            Deadline deadline, const Ids& known);
LaunchResult launch_executable(targets::Targets& registry, const fs::path& path,
                               const std::vector<std::string>& args, const Pairs& env,
                               Deadline deadline, const Ids& known);
LaunchResult launch_simulator(targets::Targets& registry, const fs::path& app,
                              const std::vector<std::string>& args, const Pairs& env,
                              std::string_view device, Deadline deadline, const Ids& known);

// `xcrun simctl` with the arguments: its standard output, or a failure text.
std::expected<std::string, std::string> simctl(const std::vector<std::string>& args);

// The process id in simctl launch's answer ("com.example.app: 4711"): the decimal number after
// the last ":", or the whole answer without one; none when it is no such number.
std::optional<std::uint32_t> launched_pid(std::string_view said);

// Whether the target shows a window within 10 s.
bool wait_for_window(targets::Targets& registry, const targets::Target& target);
// The same, ending early with `ended`'s text once that says the app has ended.
std::expected<bool, std::string> wait_for_window(
    targets::Targets& registry, const targets::Target& target,
    const std::function<std::optional<std::string>()>& ended);

// The first new target (id not in `known`) that `matches`, checked every 150 ms. After each
// search `check` may end the wait with a failure; at the deadline the time-out text does. The end
// of the process watched by `ended` (a process descriptor, or -1) starts the next pass at once.
LaunchResult wait_for_target(const targets::Targets& registry, const Ids& known, Deadline deadline,
                             const std::function<bool(const targets::Target&)>& matches,
                             const std::function<std::optional<std::string>()>& check,
                             int ended = -1);

// Whether `target` has `app_id` as its app id, directly or in the target-id alphabet.
bool same_app(const targets::Target& target, std::string_view app_id);

using temp::private_dir;

}  // namespace oculet_mcp::launch
