// This process's private temporary folder and the files made in it: launch logs, device shots and
// headless session folders live there, out of reach of other users and of names planted in the
// shared temporary folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oculet_mcp::temp {

namespace fs = std::filesystem;

// Made once with mkdtemp (mode 0700) in the system's temporary folder, removed at exit; none when
// it cannot be made.
std::optional<fs::path> private_dir();

// A new, empty file (mode 0600) in the private folder, never a link someone put in its place.
std::optional<fs::path> new_private_file(std::string_view name);

// A new folder (mode 0700) in the private folder; an entry already there under the name fails
// ("can't create {}: {}" with the path and the system's error text).
std::expected<fs::path, std::string> new_private_folder(std::string_view name);

}  // namespace oculet_mcp::temp
