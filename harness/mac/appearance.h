// Actions that change how the app looks: the app's light or dark appearance, and a window's size.
// Both redraw every visible window and let the app catch up before they answer.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"

namespace platform::appkit {
class Window;
}

namespace Oculet {
class MacPlatform;
}

namespace Oculet::Mac {

// Main thread. "dark", "light" or "system".
std::expected<std::string, HarnessError> setAppearance(const MacPlatform& platform,
                                                       std::string_view mode);
// Main thread. Keeps the window's top-left corner; the window may limit the size it takes.
std::expected<std::string, HarnessError> resize(const MacPlatform& platform,
                                                platform::appkit::Window& window, double width,
                                                double height);
void redrawAll(const MacPlatform& platform);

}  // namespace Oculet::Mac
