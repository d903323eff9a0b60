// Everything the hub does with the Android tools: finding adb, listing devices and running adb
// with a time limit. Packages that reach an adb shell line are checked first.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculet_mcp::android {

namespace fs = std::filesystem;

// adb runs end here (installs at the longer limit) and are killed.
inline constexpr std::chrono::milliseconds kToolLimit = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kInstallLimit = std::chrono::seconds(180);

// What the adb search reads of the environment (each variable only when set).
struct Search {
  std::optional<std::string> android_home;
  std::optional<std::string> sdk_root;
  std::optional<std::string> home;
  std::optional<std::string> path;

  static Search from_environment();
};

// Where adb may be, in the order they are tried.
std::vector<fs::path> adb_candidates(const Search& search);

// The first candidate that is a regular file; looked for afresh on every call.
std::optional<fs::path> adb(const Search& search = Search::from_environment());

// adb with the arguments: its standard output followed by its standard error. A failing status
// gives that text trimmed; "can't run adb: {}" when it cannot start, "adb didn't finish within {}
// s" at the limit.
std::expected<std::string, std::string> run_adb(const fs::path& adb,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds limit = kToolLimit);

// The serials in the state "device" after the "List of devices" header, in order.
std::vector<std::string> parse_devices(std::string_view output);

// The attached devices; none when adb fails.
std::vector<std::string> devices(const fs::path& adb);

// Whether a text can name an Android package: dot-separated words of letters, digits and
// underscores, each beginning with a letter. Nothing else may reach an adb shell line.
bool is_package_name(std::string_view text);

// "{} isn't an Android package name" with the text quoted, for a text that is not one.
std::optional<std::string> package_fault(std::string_view text);

}  // namespace oculet_mcp::android
