// Scrolling a scroll view by a distance, kept within its scrollable range: the one holding a node,
// or the window's largest visible one.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace platform::appkit {
class ScrollView;
class View;
class Window;
}  // namespace platform::appkit

namespace Oculet::Mac {

// Main thread. Positive dy moves towards the bottom of the document, positive dx to the right.
std::expected<std::string, HarnessError> scroll(Node* node, double dx, double dy,
                                                platform::appkit::Window& window);
// The scroll views under `view` that are not hidden, in depth-first pre-order.
void scrollViews(platform::appkit::View& view,
                 std::vector<std::shared_ptr<platform::appkit::ScrollView>>& into);

}  // namespace Oculet::Mac
