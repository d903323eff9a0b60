// `oculet-mcp update`: the installed Oculet.app and its keys, the release feed and the choice of a
// release, the verified download and the swap around the menu-bar app, and the hub's restart.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"

namespace oculet_mcp::update {

namespace fs = std::filesystem;

// One item of the feed.
struct Release {
  std::string display_version;
  std::string url;
  // Base64 of a 64-byte Ed25519 signature.
  std::string signature;
  std::optional<std::string> minimum_system_version;
  std::uint64_t version = 0;
  // 0 when the feed gives none.
  std::uint64_t length = 0;
};

// The feed's namespace prefix of the update framework's element and attribute names.
inline constexpr std::string_view kFeedPrefix = "su";

// Runs the command with the arguments after "update"; `usage` is the program's usage text.
std::expected<void, std::string> run(std::span<const std::string> args, std::string_view usage);

// A key of the app's Contents/Info.plist as plutil gives it raw; none when plutil fails or gives
// nothing.
std::optional<std::string> plist_value(const fs::path& app, std::string_view key);

// The releases of the feed in its order; items that are not usable releases are skipped.
std::vector<Release> parse_appcast(std::string_view feed);

// Whether the dotted version `a` is at least `b`.
bool version_at_least(std::string_view a, std::string_view b);

// Where the app is looked for when the program does not run from inside one:
// /Applications/Oculet.app, then Applications/Oculet.app under `home` when it is set.
std::vector<fs::path> app_locations(const char* home);
// The installed app: the bundle around `program` when it runs from one, else the first of
// `locations` that holds a Contents/Info.plist.
std::expected<fs::path, std::string> installed_app(const std::optional<fs::path>& program,
                                                   std::span<const fs::path> locations);

struct HubInfo {
  std::string version;
  std::optional<std::uint64_t> pid;
};
// The hub in the hub directory, when it answers with its status.
std::optional<HubInfo> hub_pid();

// The archive checked against the app's public key.
std::expected<void, std::string> verify_signature(std::span<const std::uint8_t> archive,
                                                  std::string_view public_key,
                                                  std::string_view signature);

// Why 32 bytes are not an Ed25519 point, when they are not (the decoding of RFC 8032).
std::optional<std::string> point_fault(std::span<const std::uint8_t, 32> key);

// The new app's identity, build, code signature and team against the installed app's.
std::expected<void, std::string> check_bundle(const fs::path& installed, const Release& release,
                                              const fs::path& new_app);

// The app's signing team.
std::optional<std::string> team_of(const fs::path& app);

// Restarts the running hub so that it runs the new program; prints what it did.
std::expected<void, std::string> restart_hub(std::string_view hub_version,
                                             std::string_view new_version);

// Runs a step whose failure ends the installation: "can't {label}: {why}".
std::expected<void, std::string> run_step(const oculet::process::Command& command,
                                          std::string_view label);

// Stops a menu-bar app running from the bundle; true when one was running.
bool quit_menu_bar_app(const fs::path& app);

// This user's processes whose executable is exactly `executable`.
std::vector<pid_t> pids_of(const fs::path& executable);
// The pgrep pattern that matches a command line starting with exactly `executable`.
std::string command_line_pattern(std::string_view executable);

// The first entry of `folder` with the extension "app", in the order the system lists it.
std::optional<fs::path> find_app(const fs::path& folder, std::error_code& error);

}  // namespace oculet_mcp::update
