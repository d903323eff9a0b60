// The act request on macOS: the eight actions with their parameter checks, the press strategy
// (control click, row selection, accessibility press, synthesized click), the click synthesizer
// and the short wait after actions whose effects arrive through the event queue.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "common/json.h"
#include "core/error.h"
#include "core/geometry.h"
#include "core/model.h"
#include "platform/foundation/object.h"

namespace platform::appkit {
class Window;
}

namespace Oculet {
class MacPlatform;
}

namespace Oculet::Mac {

struct PressOutcome {
  std::string detail;
  // Wait for the app before replying.
  bool settle = false;
  // When set, the detail is made by this, on the main thread, after the wait: for what only the
  // queued click decides.
  std::function<std::string()> detailAfterSettle;
};

// Request queue.
std::expected<std::string, HarnessError> act(MacPlatform& platform,
                                             const oculet::json::Object& params);
// Main thread, on a node of a tree the caller keeps alive.
std::expected<PressOutcome, HarnessError> press(Node& node, platform::appkit::Window& window);
// Queues a left click at a point in window coordinates.
void click(CGPoint point, platform::appkit::Window& window);
// A window point in the window's base coordinates (bottom-left of the frame, y upwards).
CGPoint windowPoint(CGPoint point, platform::appkit::Window& window);
// Off the main thread: lets the app deliver what an action queued.
void settle();

// Role, blank, and the name (or the id when there is none) in double quotes.
std::string nodeLabel(const Node& node);
// The class name without module qualification.
std::string className(const platform::foundation::Object& object);

}  // namespace Oculet::Mac
