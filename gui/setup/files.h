// File helpers of the set-up operations: HOME, candidate searches, and writes that never leave a
// half-written file or follow a link someone planted where a new file goes.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculet_mcp_gui::setup {

namespace fs = std::filesystem;

// HOME when it is set and not empty; the user database is not consulted.
std::optional<fs::path> home();

// The path as shown to the user: bytes that are not UTF-8 become U+FFFD.
std::string shown(const fs::path& path);

// The absolute folders of PATH in order; relative entries (and an empty one, the working
// directory) are skipped, so a found program always has an absolute path.
std::vector<fs::path> path_folders();

// The first candidate that is an existing regular file, symbolic links followed.
std::optional<fs::path> first_file(const std::vector<fs::path>& candidates);

// The whole file; none when it does not exist; else the errno of a failed open or read.
std::expected<std::optional<std::string>, int> read_file(const fs::path& path);

// The most an agent's configuration file may hold for the set-up to read it.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{16} << 20;

// Why a configuration file was not read.
struct ConfigFault {
  // "can't read {path}: {error}", or, for a file refused for what it is, "{path} is a FIFO, not
  // a regular file" (a device, a socket, a directory) or "{path} is larger than 16 MiB".
  std::string text;
  bool refused = false;
};

// An agent's configuration file, whole; none when it does not exist. Only a regular file (links
// followed) of at most kMaxConfigBytes is read: anything else is refused without reading it (nor
// opening it, but for a check that what was opened is the file that was looked at).
std::expected<std::optional<std::string>, ConfigFault> read_config(const fs::path& path);

// The file a chain of symbolic links at `path` ends at (the path itself when it is no link).
fs::path link_target(const fs::path& path);

// Writes a file the user may keep elsewhere through a link: the link's target is replaced, keeping
// its mode; a new file gets `new_mode`.
std::expected<void, int> write_through_links(const fs::path& path, std::string_view content,
                                             mode_t new_mode);

// Saves `previous` (the configuration file's old content) as path + ".oculet-backup", with the
// configuration file's mode (0600 when it has none). Nothing is written for an empty content.
// Error: "can't back up " + path + ": " + the system's error text.
std::expected<void, std::string> backup(const fs::path& path, std::string_view previous);

}  // namespace oculet_mcp_gui::setup
