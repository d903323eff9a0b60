#include "apple.h"

#include <array>
#include <string>
#include <utility>

#include "common/process.h"
#include "common/text.h"
#include "tool_run.h"

namespace oculet_mcp::apple {
namespace {

namespace fs = std::filesystem;

}  // namespace

Family Family::of_app(const fs::path& app) {
  std::error_code ec;
  if (fs::is_regular_file(app / "Contents/Info.plist", ec)) return macos;
  for (std::string_view key : {"CFBundleSupportedPlatforms.0", "DTPlatformName"}) {
    if (auto name = plist_string(app / "Info.plist", key)) {
      if (auto family = from_platform_name(*name)) return *family;
    }
  }
  return ios;
}

std::optional<Family> Family::from_platform_name(std::string_view name) {
  std::string low = oculet::text::ascii_lower(name);
  static constexpr std::array<std::pair<std::string_view, Value>, 10> kNames = {{
      {"macos", macos},
      {"macosx", macos},
      {"iphoneos", ios},
      {"iphonesimulator", ios},
      {"appletvos", tvos},
      {"appletvsimulator", tvos},
      {"watchos", watchos},
      {"watchsimulator", watchos},
      {"xros", visionos},
      {"xrsimulator", visionos},
  }};
  for (auto [known, family] : kNames) {
    if (low == known) return family;
  }
  return std::nullopt;
}

bool Family::runtime_matches(Family family, std::string_view runtime) {
  auto dot = runtime.rfind('.');
  std::string_view last = dot == std::string_view::npos ? runtime : runtime.substr(dot + 1);
  switch (family) {
    case macos:
      return false;
    case ios:
      return last.starts_with("iOS-");
    case tvos:
      return last.starts_with("tvOS-");
    case watchos:
      return last.starts_with("watchOS-");
    case visionos:
      return last.starts_with("xrOS-") || last.starts_with("visionOS-");
  }
  return false;
}

std::string_view Family::display_name() const {
  switch (value_) {
    case macos:
      return "macOS";
    case ios:
      return "iOS";
    case tvos:
      return "tvOS";
    case watchos:
      return "watchOS";
    case visionos:
      return "visionOS";
  }
  return "iOS";
}

std::string_view Family::harness_folder() const {
  switch (value_) {
    case macos:
      return "macos";
    case ios:
      return "iphonesimulator";
    case tvos:
      return "appletvsimulator";
    case watchos:
      return "watchsimulator";
    case visionos:
      return "xrsimulator";
  }
  return "macos";
}

std::optional<std::string_view> Family::debugger_platform() const {
  switch (value_) {
    case macos:
      return std::nullopt;
    case ios:
      return "ios-simulator";
    case tvos:
      return "tvos-simulator";
    case watchos:
      return "watchos-simulator";
    case visionos:
      return "xros-simulator";
  }
  return std::nullopt;
}

std::optional<std::string> plist_string(const fs::path& plist, std::string_view key) {
  oculet::process::Command c(oculet::process::Tool::plutil);
  c.args({"-extract", key, "raw", "-o", "-", plist.native()});
  auto out = tool_run::within(c, "plutil");
  if (!out || !out->status.success()) return std::nullopt;
  std::string value(oculet::text::trim(oculet::text::lossy(out->out)));
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace oculet_mcp::apple
