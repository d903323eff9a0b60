// The LaunchAgent that runs the hub: its label, launchctl names, plist path and text. Apart from
// the command line, which installs it, and the relay, which kickstarts it: both take it from here.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oculet_mcp::cli {

namespace fs = std::filesystem;

inline constexpr std::string_view kLabel = "com.velmora.oculet-mcp.daemon";
// The menu-bar app's bundle identifier.
inline constexpr std::string_view kBundleId = "com.velmora.oculet-mcp";

// "gui/<uid>" and "gui/<uid>/<label>".
std::string launchctl_domain();
std::string service_target();
// $HOME/Library/LaunchAgents/<label>.plist, whether or not it exists.
std::expected<fs::path, std::string> launch_agent_path();
// $HOME/Library/Logs/oculet-mcp/hub.log
std::expected<fs::path, std::string> launch_agent_log_path();
// "&" then "<" then ">" escaped; nothing else.
std::string xml_escape(std::string_view text);
std::string launch_agent_plist_text(std::string_view program, std::string_view log);

}  // namespace oculet_mcp::cli

namespace oculet_mcp::proxy {

// The LaunchAgent's plist when HOME is set and it is an existing regular file (links followed).
std::optional<std::filesystem::path> launch_agent_plist();

}  // namespace oculet_mcp::proxy
