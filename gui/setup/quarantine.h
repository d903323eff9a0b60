// Clearing the download-quarantine attribute from the app's own bundle at every start.
#pragma once

#include <filesystem>
#include <optional>
#include <thread>

#include "setup/env.h"

namespace oculet_mcp_gui::quarantine {

inline constexpr const char* kAttribute = "com.apple.quarantine";

// Removes the attribute `name` from `path` itself (a link is not followed); every outcome is
// ignored.
void clear(const std::filesystem::path& path, const char* name = kAttribute);
// Clears `path` and everything below it, never descending through a symbolic link.
void walk(const std::filesystem::path& path, const char* name = kAttribute);

// The app bundle X.app whose Contents/MacOS holds `executable`, or none.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// Starts the walk over the running app's bundle on a thread that the caller owns; none when the
// program does not run from a bundle.
std::optional<std::jthread> clear_own_bundle(const setup::Env& env = setup::Env::standard());

}  // namespace oculet_mcp_gui::quarantine
