// The agents that keep their MCP servers in a configuration file of their own: where the file is,
// whether it lists the server, and adding the server's entry with a backup of the old content.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "setup/env.h"
#include "setup/run.h"

namespace oculet_mcp_gui::setup {

enum class Agent { claude_desktop, cursor, codex };

// In the order uninstall walks them.
inline constexpr std::array<Agent, 3> kAgents{Agent::claude_desktop, Agent::cursor, Agent::codex};

// The name the server is registered under everywhere.
inline constexpr std::string_view kServerEntry = "oculet";
inline constexpr std::string_view kCodexHeader = "[mcp_servers.oculet]";

// "Claude Desktop", "Cursor", "Codex".
std::string_view display_name(Agent agent);

struct AgentPaths {
  std::filesystem::path folder;
  std::filesystem::path file;
};

// None when HOME is unset; touches no file.
std::optional<AgentPaths> paths(Agent agent);

// None when HOME is unset or the agent's folder is not a directory; whether the file lists the
// server.
std::optional<bool> configured(Agent agent);

// Adds the server's entry, backing the old content up first.
Outcome add(Agent agent, const Env& env = Env::standard());

// A TOML basic string: JSON's escapes, and DEL, which TOML does not allow bare, as \u007f.
std::string toml_string(std::string_view s);

// The document as the agents' JSON files are written: pretty, keys in byte order, a final LF.
std::string config_text(const oculet::json::Value& document);

}  // namespace oculet_mcp_gui::setup
