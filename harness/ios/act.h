// Acting on a UIKit app: the act request's dispatch, the node lookup with its stillness wait,
// pressing and tapping, the no-touch fallbacks and the settle waits (act.cpp); focusing and
// filling text inputs, Return and key presses (text_entry.cpp); scrolling and finger drags
// (scrolling.cpp). Everything runs on the harness's request thread and reaches UIKit through
// short hops to the main thread, so that the main run loop delivers touches and the app's
// reactions between them.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "core/error.h"
#include "core/model.h"
#include "core/params.h"
#include "ios/walk_context.h"

namespace platform::uikit {
class Responder;
class ScrollView;
class View;
}  // namespace platform::uikit

namespace Oculet {
class IOSPlatform;
}

namespace Oculet::IOS {

// A node found in a fresh capture, with the window it was captured in. The capture holds views;
// it is let go on the main thread, since the action may have removed them from the app.
class Found {
 public:
  Found(WindowRef in, std::shared_ptr<Tree> capture, std::shared_ptr<Node> found)
      : window(std::move(in)), tree(std::move(capture)), node(std::move(found)) {}
  Found(Found&&) = default;
  Found& operator=(Found&&) = default;
  ~Found();
  WindowRef window;
  std::shared_ptr<Tree> tree;
  std::shared_ptr<Node> node;
};

std::expected<std::string, HarnessError> act(IOSPlatform& platform,
                                             const oculet::json::Object& params);

// Sleeps `seconds` here, then lets the main queue run everything queued before.
void settle(double seconds);
// Why touches can't be synthesized, or none.
std::optional<std::string> touchUnavailable();
std::expected<void, HarnessError> tap(CGPoint point, const WindowRef& window);
std::expected<std::string, HarnessError> press(Node& node, const WindowRef& window);
std::expected<std::string, HarnessError> pressWithoutTouches(Node& node, const std::string& reason);

// Sleeps the calling thread (never the main thread's run loop).
void sleepFor(double seconds);

// Role, a blank and the name (else the id) in double quotes.
std::string nodeLabel(const Node& node);
// The class name without any module prefix.
std::string className(const Object& object);
// The node's element when it is a view, else its hosting view when that is one.
ViewRef startView(const Node& node);

// Text entry and keys (text_entry.cpp).
std::expected<std::string, HarnessError> fill(Node& node, const std::string& text,
                                              const WindowRef& window);
std::expected<std::string, HarnessError> focus(Node& node, const WindowRef& window);
// Main thread.
std::string pressReturn(platform::uikit::Responder& input);
std::expected<std::string, HarnessError> sendKey(const std::string& key, Modifiers modifiers);

// Scrolling (scrolling.cpp).
std::expected<std::string, HarnessError> scroll(Node* node, double dx, double dy,
                                                const WindowRef& window);
std::expected<std::shared_ptr<platform::uikit::ScrollView>, HarnessError> findScrollView(
    Node* node, const WindowRef& window);
std::expected<void, HarnessError> drag(CGPoint from, CGPoint by, const WindowRef& window);

}  // namespace Oculet::IOS
