// Claude Code: registering the server through the agent's own `claude` command, and the agent
// skill file that teaches it the tools.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "setup/env.h"
#include "setup/run.h"

namespace oculet_mcp_gui::setup {

// The skill's text, written byte for byte and compared byte for byte.
extern const std::string_view kSkillText;

// ~/.local/bin, ~/.claude/local, the absolute PATH folders, /opt/homebrew/bin, /usr/local/bin:
// the first regular file named claude. None without HOME.
std::optional<std::filesystem::path> claude();
Outcome add_to_claude(const Env& env = Env::standard());
// None when `claude` is not found.
std::optional<bool> claude_configured();

// ~/.claude/skills/oculet-mcp and its SKILL.md; none without HOME.
std::optional<std::filesystem::path> skill_folder();
Outcome install_skill();
bool skill_installed();
bool skill_outdated();

}  // namespace oculet_mcp_gui::setup
