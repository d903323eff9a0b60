// The Apple platform families: which kind of Apple platform an app bundle, a platform name or a
// Simulator runtime belongs to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oculet_mcp::apple {

class Family {
 public:
  enum Value { macos, ios, tvos, watchos, visionos };

  constexpr Family(Value value) : value_(value) {}  // NOLINT: a family is its value
  constexpr operator Value() const { return value_; }

  // The family of an app bundle: macOS when it has Contents/Info.plist, else the platform its
  // top-level Info.plist names, else iOS.
  static Family of_app(const std::filesystem::path& app);
  // macos, iphonesimulator, appletvos, ... in any ASCII case.
  static std::optional<Family> from_platform_name(std::string_view name);
  // Whether a Simulator runtime identifier (com.apple.CoreSimulator.SimRuntime.iOS-18-2) belongs
  // to the family; never for macOS.
  static bool runtime_matches(Family family, std::string_view runtime);

  // "iOS", "tvOS", "watchOS", "visionOS" ("macOS" for macOS, which no text names).
  std::string_view display_name() const;
  // The harness folder: macos, iphonesimulator, appletvsimulator, watchsimulator, xrsimulator.
  std::string_view harness_folder() const;
  // The debugger's platform name; none for macOS.
  std::optional<std::string_view> debugger_platform() const;
  bool simulator() const { return value_ != macos; }

 private:
  Value value_;
};

// `key` of a property list read with plutil (raw form), trimmed; none when plutil cannot run,
// fails or prints nothing.
std::optional<std::string> plist_string(const std::filesystem::path& plist, std::string_view key);

}  // namespace oculet_mcp::apple
