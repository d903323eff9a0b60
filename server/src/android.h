// Everything the hub does with the Android tools: finding adb, listing devices, running adb with a
// time limit, keeping every attached device's reverse mapping to the hub, and the Android branch
// of the launch tool. Packages that reach an adb shell line are checked first.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "targets.h"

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

// The remote end every device maps to the hub: the abstract socket the Android harness opens.
inline constexpr std::string_view kRemote = "localabstract:oculet-mcp";

// Maps the device's remote end to `socket` unless `reverse --list` shows that already.
std::expected<void, std::string> ensure_reverse(const fs::path& adb, std::string_view serial,
                                                const fs::path& socket);

// One round of the reverse loop over the serials in `mapped`: maps every attached device, writes
// "oculet-mcp hub: mapped Android device {}" for each newly mapped one and forgets those gone.
void reverse_round(const fs::path& socket, std::vector<std::string>& mapped);

// Starts the reverse loop for `socket` on a thread of its own: a round at once, then one every
// `period` (the product's is timing::kReversePeriod). Dropping the owner stops and joins it.
std::expected<std::shared_ptr<void>, std::string> keep_reversed(const fs::path& socket,
                                                                std::chrono::milliseconds period);

// Whether a launch call is for Android: `android` true, a text `package` or a `path` ending .apk.
bool wants(const oculet::json::Value& arguments);

// The package name on the first "package:" line of aapt's badging.
std::optional<std::string> parse_badging(std::string_view badging);

// The build-tools folders of the SDK, in the order they are searched.
std::vector<fs::path> build_tools_folders(const Search& search);

struct Launched {
  targets::Target target;
  std::string extra;  // "on Android device {}"
};

// Installs the APK at `apk` (already expanded) when given, restarts the package through its
// launcher entry on the chosen device and waits for its harness to connect through `socket`.
std::expected<Launched, std::string> launch(targets::Targets& registry,
                                            const oculet::json::Value& arguments,
                                            const std::optional<fs::path>& apk,
                                            const fs::path& socket);

}  // namespace oculet_mcp::android
