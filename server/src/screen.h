// Device screenshots: the Simulator or Android device a target app is shown on, whether the app is
// in front, the capture with the platform's tools (simctl io, adb screencap) and its mapping onto
// window points, with a note on how pixels relate to click coordinates.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "screen_image.h"
#include "targets.h"
#include "timing.h"
#include "tree.h"

namespace oculet_mcp::screen {

namespace json = oculet::json;

struct Simulator {
  std::string udid;      // the 36-character device identifier
  std::string platform;  // "ios", "tvos", "watchos" or "visionos"
};

struct Android {
  std::string serial;
};

struct Device {
  std::variant<Simulator, Android> kind;

  // "iOS Simulator", "Android device emulator-5554".
  std::string describe() const;
};

// One display a Simulator offers when it has several.
struct DisplayOption {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Shot {
  std::vector<std::uint8_t> png;
  std::string note;  // how pixels map to window points
};

// The screen a target is shown on; nothing for a macOS app or one on a real Apple device.
std::expected<std::optional<Device>, std::string> device(const targets::Target& target);

// Whether the app shows on its screen: some window other than CarPlay's is not known to be behind.
bool in_front(const std::vector<json::Value>& windows);

// The device screen, reduced to screen points where the scale can be worked out and cut to
// `element` (a frame in window points) when given. `window` names the window to line up with.
// The platform's tool is stopped at `limit`.
std::expected<Shot, std::string> capture(const Device& device,
                                         const std::vector<json::Value>& windows,
                                         const std::optional<std::string>& window,
                                         const std::optional<tree::Frame>& element,
                                         std::chrono::milliseconds limit = timing::kCaptureLimit);

// Pixels per screen point of a picture `width` pixels wide showing these windows.
std::optional<double> screen_scale(const std::vector<json::Value>& windows, std::uint32_t width);

// The Simulator device a process path belongs to.
std::optional<std::string> udid_in_path(std::string_view path);

// The displays named in simctl's complaint that it cannot choose between them.
std::vector<DisplayOption> display_options(std::string_view error);

// A window entry's frame, when all four members are numbers.
std::optional<tree::Frame> frame_of(const json::Value& window);

}  // namespace oculet_mcp::screen
