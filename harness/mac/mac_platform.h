// The harness's platform object for AppKit apps: its identity in hello, switching the app's
// enhanced accessibility interface on, which windows count as visible and drivable and in which
// order, the window entries, the wait for a window before a request, and resolving a request's
// window id.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform.h"
#include "platform/foundation/date.h"

namespace platform::appkit {
class Window;
}

namespace Oculet {

class MacPlatform : public Platform, public std::enable_shared_from_this<MacPlatform> {
 public:
  using WindowRef = std::shared_ptr<platform::appkit::Window>;

  std::string platformName() const override { return "macos"; }
  bool isSimulator() const override { return false; }
  std::vector<std::string> toolkits() override;
  std::vector<oculet::json::Object> windows() override;
  std::expected<Tree, HarnessError> tree(const WindowId& window, bool a11y) override;
  std::expected<Bytes, HarnessError> screenshot(const WindowId& window, const NodeId& node,
                                                double scale) override;
  std::expected<std::string, HarnessError> act(const oculet::json::Object& params) override;
  void prepare() override;
  std::optional<std::int64_t> changeSignature() override;
  void readyWindows(const WindowId& window, bool restore) override;
  std::vector<std::string> extraCapabilities() const override;
  std::expected<Bytes, HarnessError> captureWindow(const WindowId& window, const NodeId& node,
                                                   double scale, bool shadow) override;

  // Main thread, as everything below.
  void enableAccessibility();
  // Lets the app catch up with the switch-on before the first accessibility reads.
  void settleAccessibility();
  // The app's on-screen windows, front first.
  std::vector<WindowRef> visibleWindows() const;
  // The visible windows, then the minimised ones.
  std::vector<WindowRef> drivableWindows() const;
  static bool isSystemChrome(const platform::appkit::Window& window);
  static void restoreIfMinimized(platform::appkit::Window& window);
  static std::string windowId(const platform::appkit::Window& window);
  std::expected<WindowRef, HarnessError> resolveWindow(const WindowId& window, bool restore = true);

 private:
  WindowRef targetWindow(const WindowId& window) const;

  std::optional<platform::foundation::Date> accessibilityEnabledAt_;
};

}  // namespace Oculet
