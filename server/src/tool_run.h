// Runs of platform tools that must not hang a tool call: each has a limit, is killed at it and
// then fails with a text that names the tool.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "common/process.h"

namespace oculet_mcp::tool_run {

inline constexpr std::chrono::seconds kDefaultLimit{30};

// Standard input on the null device, output and error read at once to their ends. Fails with
// "{} {}: {}" (`cannot_start`, the label, the system's error) when it cannot start and "{} didn't
// finish within {} s" followed by `advice` when the limit passes (`label` names the tool in both).
std::expected<oculet::process::Output, std::string> within(
    const oculet::process::Command& command, std::string_view label,
    std::chrono::milliseconds limit = kDefaultLimit, std::string_view advice = "",
    std::string_view cannot_start = "could not run");

// Whole seconds of a limit, at least the ones begun ("{} s" in texts).
long long whole_seconds(std::chrono::milliseconds limit);

}  // namespace oculet_mcp::tool_run
