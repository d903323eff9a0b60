// Window capture: the window as the window server composites it (title bar, toolbar and, when
// asked, the shadow), optionally cropped to one element, through the system's capture service,
// which answers asynchronously; the request thread waits for it with a time limit.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/platform.h"

namespace Oculet {
class MacPlatform;
}

namespace Oculet::Mac {

// "windowCapture" where the system offers it, then "appearance" and "resize".
std::vector<std::string> extraCapabilities();
// Request queue, never the main thread.
std::expected<Bytes, HarnessError> captureWindow(MacPlatform& platform, const WindowId& window,
                                                 const NodeId& node, double scale, bool shadow);

}  // namespace Oculet::Mac
