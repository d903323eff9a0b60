// Typing into text inputs and moving keyboard focus: both find the text view that receives typed
// text for a node, giving it focus on the way.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/model.h"

namespace platform::appkit {
class TextView;
class Window;
}  // namespace platform::appkit

namespace Oculet::Mac {

// Main thread. Replaces the input's whole text with `text` in one insertion.
std::expected<std::string, HarnessError> fill(Node& node, std::string_view text,
                                              platform::appkit::Window& window);
std::expected<std::string, HarnessError> focus(Node& node, platform::appkit::Window& window);
// The text view typing goes to; may change the first responder or accessibility focus even when
// it finds none.
std::shared_ptr<platform::appkit::TextView> editor(Node& node, platform::appkit::Window& window);

}  // namespace Oculet::Mac
