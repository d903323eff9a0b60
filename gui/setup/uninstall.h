// Removing everything the product put on the machine, best effort.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "setup/agents.h"
#include "setup/env.h"
#include "setup/run.h"

namespace oculet_mcp_gui::setup {

// The agent's file without the server's entry, or none when there is nothing to remove (or the
// text is not a document that can be rewritten safely).
std::optional<std::string> without_entry(Agent agent, std::string_view text);

// The freedesktop Trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash; none without either.
std::optional<std::filesystem::path> trash_folder();

// Moves `bundle` into the Trash as "Oculet.app", "Oculet 2.app", ...: the record in info/ is made
// first (exclusively, so a name is never shared), then the bundle renamed into files/.
std::expected<std::filesystem::path, std::string> move_to_trash(
    const std::filesystem::path& bundle);

// `hub_pid` is the hub's process id from its last status, 0 when unknown.
Outcome uninstall(std::uint64_t hub_pid, const Env& env = Env::standard());

}  // namespace oculet_mcp_gui::setup
