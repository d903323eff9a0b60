// The app's own preference (whether the status window opens at launch), the hub log and the
// clipboard.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "setup/run.h"

namespace oculet_mcp_gui::setup {

// ~/Library/Application Support/oculet-mcp/gui.json; none without HOME.
std::optional<std::filesystem::path> prefs_path();
// ~/Library/Logs/oculet-mcp/hub.log; none without HOME.
std::optional<std::filesystem::path> hub_log_path();

// Whether the status window opens at launch: the file's boolean "showAtLaunch", else true.
bool load_prefs();
// Writes {"showAtLaunch": value} as three lines without a final line feed.
std::expected<void, std::string> save_prefs(bool show_at_launch);
// Opens the hub log in the desktop's viewer for it (xdg-open).
Outcome open_hub_log();
// Puts `content` on the clipboard through pbcopy, as it is: macOS's copy (Linux has no pbcopy).
std::expected<void, std::string> copy_to_clipboard(std::string_view content);

}  // namespace oculet_mcp_gui::setup
