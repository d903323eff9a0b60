// The entry of oculet-mcp: command dispatch, usage and version texts, the daemon's options, the
// status report, and installing and removing the LaunchAgent.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"
#include "hub.h"
#include "launch_agent.h"

namespace oculet_mcp::cli {

namespace fs = std::filesystem;

// The eight usage lines, without a line feed after the last.
std::string_view usage();
// "oculet-mcp 0.1.7"
std::string_view version_line();

// Runs the command named by `args` (the arguments after the program's name) and gives the exit
// status: 0 after success; 1 after a failure, which is printed as "oculet-mcp: {}". The relay
// and the daemon wait on their peers as long as `env` says.
int dispatch_command(std::span<const std::string> args, const env::Env& env = env::Env::standard());

// A whole number of seconds: an optional "+", then only the digits 0 to 9, fitting 64 bits.
std::optional<std::uint64_t> parse_seconds(std::string_view text);
// The idle limit from OCULET_MCP_IDLE_EXIT (`env`, null when unset) and "--idle-exit N" pairs;
// none for no limit (0 counts as none).
std::expected<std::optional<std::uint64_t>, std::string> daemon_idle_limit(
    std::span<const std::string> args, const char* env);

std::expected<void, std::string> daemon(std::span<const std::string> args,
                                        const env::Env& env = env::Env::standard());
// Prints the status report; 1 when the hub's directory or server was refused, else 0.
int status();
std::expected<void, std::string> install();
std::expected<void, std::string> uninstall();

// The status report: "not running" when the query failed, "refused" with the reason when what is
// at the hub's path is not this user's, else the hub and its apps.
std::string status_report(const fs::path& socket, bool agent_installed,
                          const std::expected<oculet::json::Value, hub::ReachError>& status);

}  // namespace oculet_mcp::cli
