/*
 * Applies a change to the running app, has it redraw, and answers with a sentence on the result.
 * Both actions check their input before they change anything, so a refused request leaves the app
 * as it was. They share redrawAll, which runs the main run loop and so can let other app code run
 * before it returns.
 */
#include "mac/appearance.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "mac/mac_platform.h"
#include "platform/appkit/appearance.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/foundation/run_loop.h"

namespace Oculet::Mac {

namespace appkit = platform::appkit;
namespace foundation = platform::foundation;

namespace {

// How long the main run loop runs after a change, for layout and drawing to follow.
constexpr double kRedrawSettle = 0.3;
// The largest side of a window with no maximum of its own.
constexpr double kLargestSide = 10000;

std::string rounded(double v) { return std::to_string(static_cast<long long>(std::round(v))); }

}  // namespace

std::expected<std::string, HarnessError> setAppearance(const MacPlatform& platform,
                                                       std::string_view mode) {
  appkit::Application* app = appkit::Application::shared();
  if (app == nullptr)
    return std::unexpected(HarnessError::failed("the app has no NSApplication yet"));
  if (mode == "dark") {
    app->setAppearance(appkit::Appearance::appearanceNamed(appkit::appearanceNameDarkAqua));
  } else if (mode == "light") {
    app->setAppearance(appkit::Appearance::appearanceNamed(appkit::appearanceNameAqua));
  } else if (mode == "system") {
    // A null appearance removes the app's own setting, so it inherits the system's again.
    app->setAppearance(nullptr);
  } else {
    return std::unexpected(HarnessError::invalid(
        "appearance must be light, dark or system, not \"" + std::string(mode) + "\""));
  }
  redrawAll(platform);
  if (mode == "system") return std::string("the app follows the system appearance");
  return "the app is in " + std::string(mode) + " mode";
}

std::expected<std::string, HarnessError> resize(const MacPlatform& platform, appkit::Window& window,
                                                double width, double height) {
  const std::string id = MacPlatform::windowId(window);
  if (window.styleMask() & appkit::windowStyleMaskFullScreen) {
    return std::unexpected(
        HarnessError::unsupported("window " + id + " is full screen and can't be resized"));
  }
  // A size past what the window allows would leave it too large to draw again: refused, and the
  // window keeps its frame.
  const auto most = window.maxSize();
  // A window that sets no maximum reports an enormous one, hence the cap. A maximum width of 800
  // with no maximum height gives limits of 800 and 10000.
  const double widest = std::min(most.width, kLargestSide);
  const double tallest = std::min(most.height, kLargestSide);
  if (width > widest || height > tallest) {
    return std::unexpected(HarnessError::invalid(
        "size " + oculet::text::decimal_text(width) + " x " + oculet::text::decimal_text(height) +
        " is larger than window " + id + " can be (at most " + oculet::text::decimal_text(widest) +
        " x " + oculet::text::decimal_text(tallest) + " points)"));
  }
  const auto old = window.frame();
  // The frame's origin is its bottom-left corner with y upwards, so the new origin is the old top
  // less the new height. A window at y 200 and 600 high has its top at 800; made 500 high, it
  // moves to y 300.
  window.setFrame(platform::cg::Rect::make(old.minX(), old.maxY() - height, width, height), true,
                  false);
  redrawAll(platform);
  // Read again after the redraw, because the window may have taken another size than the one asked
  // for.
  const auto now = window.frame();
  std::string detail = "window " + id + " is " + rounded(now.width()) + " \u00d7 " +
                       rounded(now.height()) + " points";
  // Half a point of tolerance keeps rounding from counting as a limit: 800 for a requested 800.3
  // passes, 480 for 300 gets the note.
  if (std::fabs(now.width() - width) > 0.5 || std::fabs(now.height() - height) > 0.5) {
    detail += " (the window limits its own size)";
  }
  return detail;
}

void redrawAll(const MacPlatform& platform) {
  for (const auto& window : platform.visibleWindows()) {
    // Marked first, so that the display call below works from a new layout.
    if (auto content = window->contentView()) content->setNeedsLayout(true);
    window->displayIfNeeded();
  }
  // Runs the loop instead of sleeping, since a sleep on the main thread would block the drawing it
  // waits for.
  foundation::RunLoop::current().runUntilDate(
      foundation::Date::now().addingTimeInterval(kRedrawSettle));
}

}  // namespace Oculet::Mac
