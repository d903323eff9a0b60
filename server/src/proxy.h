// The stdio relay an agent runs: its standard input and output carried to the hub's agent channel,
// with the hub started when none answers and the session carried over a hub restart.
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/process.h"

namespace oculet_mcp::proxy {

// The relay's own request id for the initialize it replays after a restart.
inline constexpr std::string_view kReplayId = "oculet-mcp-relay-initialize";

// Runs until the agent's input ends; the program then exits with status 0.
void run();

// Starts a hub for `dir`: through the LaunchAgent when it is installed and OCULET_MCP_DIR is not in
// the environment, else as a child in a session of its own with its errors appended to hub.log
// (given back, so the caller can tell when it stops). Fails only when the directory is not fit for
// a hub; other failures show as a hub that does not answer.
std::expected<std::optional<oculet::process::Child>, std::string> start_hub(
    const std::filesystem::path& dir);

enum class ReadError { end, invalid };
// One line without its line feed (and the carriage return before that line feed).
std::expected<std::string, ReadError> read_stdin_line(std::FILE* in);

// {"error":{"code":-32603,"message":...},"id":...,"jsonrpc":"2.0"}
std::string reply_error(const oculet::json::Value& id, std::string_view message);

}  // namespace oculet_mcp::proxy
