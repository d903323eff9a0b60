// The tree capture and the app's own drawing: settle, resolve, wait for stillness, walk, and
// measure contrast over a drawing at scale 2; screenshots of a window or of one node.
#pragma once

#include <expected>
#include <memory>

#include "core/platform.h"
#include "ios/walk_context.h"
#include "platform/cg/geometry.h"

namespace platform::uikit {
class Image;
class Responder;
}  // namespace platform::uikit

namespace Oculet {
class IOSPlatform;
}

namespace Oculet::IOS {

std::expected<Tree, HarnessError> tree(IOSPlatform& platform, const WindowId& window, bool a11y);
std::expected<Bytes, HarnessError> screenshot(IOSPlatform& platform, const WindowId& window,
                                              const NodeId& node, double scale);
Tree build(const IOSPlatform& platform, const WindowRef& window, bool a11y = false);
// Runs the main run loop until nothing in the window animates or transitions, at most 1.5 s.
void waitForWindowStillness(const WindowRef& window);
bool isTransitioning(const platform::uikit::Window& window);
// The window drawn over its background and the system background, `bounds` (window points) of
// it at `scale`.
std::shared_ptr<platform::uikit::Image> renderImage(const WindowRef& window,
                                                    platform::cg::Rect bounds, double scale);

// Every responder answers "oculet_captureFirstResponder:"; installed once.
void installFirstResponderProbe();
// The current first responder, asked through an action sent to the nil target.
std::shared_ptr<platform::uikit::Responder> findFirstResponder();

}  // namespace Oculet::IOS
