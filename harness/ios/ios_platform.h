// The harness's platform object for UIKit apps in the Simulator: its identity in hello, the
// accessibility automation switch and the settle after it, which windows are listed and in which
// order, their entries and ids, the change signature, and resolving a request's window id.
// Reading (tree_walk, description, capture) lives in its own files.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform.h"

namespace platform::uikit {
class Window;
}

namespace Oculet {

class IOSPlatform : public Platform {
 public:
  using WindowRef = std::shared_ptr<platform::uikit::Window>;
  using Clock = std::chrono::steady_clock;

  IOSPlatform();

  std::string platformName() const override { return "ios"; }
  bool isSimulator() const override { return true; }
  std::vector<std::string> toolkits() override;
  std::vector<oculet::json::Object> windows() override;
  std::expected<Tree, HarnessError> tree(const WindowId& window, bool a11y) override;
  std::expected<Bytes, HarnessError> screenshot(const WindowId& window, const NodeId& node,
                                                double scale) override;
  std::expected<std::string, HarnessError> act(const oculet::json::Object& params) override;
  void prepare() override;
  std::optional<std::int64_t> changeSignature() override;

  // Main thread, as everything below.
  // The visible windows of the foreground scenes (of all scenes when none is), highest level
  // first; keyboard and text-effects windows left out.
  std::vector<WindowRef> allWindows() const;
  static bool isSystemWindow(const platform::uikit::Window& window);
  static bool isForeground(const platform::uikit::Window& window);
  static std::string windowId(const WindowRef& window);
  std::expected<WindowRef, HarnessError> resolveWindow(const WindowId& window) const;
  // Waits, once, until half a second has passed since the automation switch.
  void settleAccessibility();

 private:
  // Steady: a clock stepped back must not stretch the settle.
  std::optional<Clock::time_point> enabledAt_;
};

namespace IOS {

// Runs the current thread's run loop in its default mode for `seconds`; when the loop has
// nothing to run the time is slept off, since nothing could happen meanwhile.
void runLoopFor(double seconds);

}  // namespace IOS

}  // namespace Oculet

// What the switch turned on ("AccessibilityUtilities, automation"), or
// "nothing (accessibility libraries not found)". The text lives for the process.
extern "C" __attribute__((visibility("default"))) const char* OculetEnableAccessibilityAutomation();
