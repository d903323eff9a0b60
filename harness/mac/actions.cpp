/*
 * Checks each request's parameters on the calling thread, does the work on the main thread through
 * onMain, and answers with a short text or a HarnessError. Actions on a node go through prepare,
 * which builds a fresh tree, so a node id is looked up in the app as it is now. Synthesized clicks
 * are only queued on the main thread; the caller then uses settle, back on its own thread, to let
 * the app handle them. press tries the most direct way to act first and falls back to such a click
 * last.
 */
#include "mac/actions.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "common/text.h"
#include "core/main_thread.h"
#include "core/params.h"
#include "mac/appearance.h"
#include "mac/dyn.h"
#include "mac/element_access.h"
#include "mac/fill.h"
#include "mac/keys.h"
#include "mac/mac_platform.h"
#include "mac/rows.h"
#include "mac/scroll.h"
#include "mac/tree_walk.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/run_loop.h"

namespace Oculet::Mac {

namespace json = oculet::json;
namespace appkit = platform::appkit;
namespace foundation = platform::foundation;

namespace {

// A coordinate as received, whole values with ".0" (100.0, 20.5), never in exponent form.
std::string pointText(double v) {
  std::string text = oculet::text::decimal_text(v);
  // With "100" the result is "100.0", while "20.5" stays as it is. The finite check keeps ".0" off
  // a text for infinity or NaN.
  if (std::isfinite(v) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

using namespace std::chrono_literals;

// The settle after an action: first off the main thread, then a short spin of the main run loop.
constexpr auto kSettleSleep = 50ms;
// In seconds, as addingTimeInterval takes them: 20 ms.
constexpr double kSettleSpin = 0.02;

using Result = std::expected<std::string, HarnessError>;

// The window, a fresh tree and the named node, for an action that names a node.
struct Prepared {
  MacPlatform::WindowRef window;
  // Empty until the window is resolved, since the tree is built from it.
  std::optional<Tree> tree;
  // Null when the caller named no node.
  std::shared_ptr<Node> node;
};

// Runs inside onMain in each caller. A node id from an earlier capture is found only if the fresh
// tree has the same id.
std::expected<Prepared, HarnessError> prepare(MacPlatform& platform, const WindowId& window,
                                              const std::optional<std::string>& node) {
  auto resolved = platform.resolveWindow(window, true);
  if (!resolved) return std::unexpected(resolved.error());
  Prepared out{*resolved, std::nullopt, nullptr};
  // Must come before the build, which reads the accessibility state this call settles.
  platform.settleAccessibility();
  out.tree.emplace(build(*out.window, false));
  if (node) {
    auto found = out.tree->node(*node);
    if (!found) return std::unexpected(found.error());
    out.node = *found;
  }
  return out;
}

// The prepared window, tree and node last only until `work` returns, so `work` must not keep
// references to them.
Result withNode(MacPlatform& platform, const WindowId& window, const std::string& node,
                const std::function<Result(Node&, appkit::Window&)>& work) {
  return onMain([&]() -> Result {
    auto prepared = prepare(platform, window, node);
    if (!prepared) return std::unexpected(prepared.error());
    return work(*prepared->node, *prepared->window);
  });
}

// Takes two trips to the main thread because the wait between them has to happen off it. The tree
// of the first trip is gone by the second, so detailAfterSettle must own whatever it reads.
Result pressAction(MacPlatform& platform, const WindowId& window, const std::string& node) {
  auto outcome = onMain([&]() -> std::expected<PressOutcome, HarnessError> {
    auto prepared = prepare(platform, window, node);
    if (!prepared) return std::unexpected(prepared.error());
    return press(*prepared->node, *prepared->window);
  });
  if (!outcome) return std::unexpected(outcome.error());
  // Kept outside the onMain call above: sleeping in there would hold up the very thread that has
  // to deliver the queued click.
  if (outcome->settle) settle();
  if (outcome->detailAfterSettle) {
    // The reader holds platform objects: it runs, and is let go of, on the main thread.
    return onMain([read = std::move(outcome->detailAfterSettle)]() mutable {
      // As a local, the reader is destroyed when this lambda returns. Left in the capture, it
      // would live as long as the lambda object, which may end on the calling thread.
      auto release = std::move(read);
      return release();
    });
  }
  return outcome->detail;
}

}  // namespace

// "Shop.Cart.PayButton" gives "PayButton"; a name with no dot comes back whole.
std::string className(const foundation::Object& object) {
  const std::string_view name = object.className();
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string nodeLabel(const Node& node) {
  return node.role + " \"" + (node.name ? *node.name : node.id) + "\"";
}

std::expected<std::string, HarnessError> act(MacPlatform& platform, const json::Object& params) {
  auto action = Params::required(params, "action");
  if (!action) return std::unexpected(action.error());
  // Not required here: an absent window is passed on for resolveWindow to decide.
  const WindowId window = Params::string(params, "window");
  const std::string& name = *action;

  if (name == "appearance") {
    auto mode = Params::required(params, "appearance");
    if (!mode) return std::unexpected(mode.error());
    // Capturing locals by reference works in these lambdas because onMain returns their result, so
    // they have finished before the locals go away.
    return onMain([&] { return setAppearance(platform, *mode); });
  }
  if (name == "resize") {
    const auto width = Params::number(params, "width");
    const auto height = Params::number(params, "height");
    // Only the lower bound is checked here. The upper one depends on the window and is checked by
    // resize on the main thread.
    if (!width || *width < 1 || !height || *height < 1) {
      return std::unexpected(
          HarnessError::invalid("resize needs width and height in points, each at least 1"));
    }
    return onMain([&]() -> Result {
      auto resolved = platform.resolveWindow(window, true);
      if (!resolved) return std::unexpected(resolved.error());
      return resize(platform, **resolved, *width, *height);
    });
  }
  if (name == "press") {
    auto node = Params::required(params, "node");
    if (!node) return std::unexpected(node.error());
    return pressAction(platform, window, *node);
  }
  if (name == "pressAt") {
    const auto x = Params::number(params, "x");
    const auto y = Params::number(params, "y");
    // Tests whether the numbers are present, so a coordinate of 0 is accepted.
    if (!x || !y) return std::unexpected(HarnessError::invalid("pressAt needs numeric x and y"));
    auto done = onMain([&]() -> std::expected<void, HarnessError> {
      auto resolved = platform.resolveWindow(window, true);
      if (!resolved) return std::unexpected(resolved.error());
      click({*x, *y}, **resolved);
      return {};
    });
    if (!done) return std::unexpected(done.error());
    settle();
    return "clicked at (" + pointText(*x) + ", " + pointText(*y) + ")";
  }
  if (name == "fill") {
    auto node = Params::required(params, "node");
    if (!node) return std::unexpected(node.error());
    auto text = Params::string(params, "text");
    if (!text) return std::unexpected(HarnessError::invalid("fill needs \"text\""));
    return withNode(platform, window, *node,
                    [&](Node& n, appkit::Window& w) { return fill(n, *text, w); });
  }
  if (name == "focus") {
    auto node = Params::required(params, "node");
    if (!node) return std::unexpected(node.error());
    return withNode(platform, window, *node,
                    [&](Node& n, appkit::Window& w) { return focus(n, w); });
  }
  if (name == "key") {
    auto key = Params::required(params, "key");
    if (!key) return std::unexpected(key.error());
    auto modifiers =
        Modifiers::from(params.contains("modifiers") ? &params.at("modifiers") : nullptr);
    // Bad modifiers are refused before the main thread is involved, so no key is sent without
    // them.
    if (!modifiers) return std::unexpected(modifiers.error());
    auto detail = onMain([&]() -> Result {
      auto resolved = platform.resolveWindow(window, true);
      if (!resolved) return std::unexpected(resolved.error());
      return sendKey(*key, *modifiers, **resolved);
    });
    // A failed key returns at once, without the wait.
    if (!detail) return detail;
    settle();
    return detail;
  }
  if (name == "scroll") {
    // A missing delta counts as 0, so a request with only "dy" scrolls vertically.
    const double dx = Params::number(params, "dx").value_or(0);
    const double dy = Params::number(params, "dy").value_or(0);
    const auto node = Params::string(params, "node");
    return onMain([&]() -> Result {
      auto prepared = prepare(platform, window, node);
      if (!prepared) return std::unexpected(prepared.error());
      // The node pointer is null when the request named none; `prepared` keeps the node and its
      // tree alive during the call.
      return scroll(prepared->node.get(), dx, dy, *prepared->window);
    });
  }
  return std::unexpected(HarnessError::invalid(
      "unknown action \"" + name +
      "\"; use press, pressAt, fill, key, focus, scroll, appearance or resize"));
}

// The order matters: disabled nodes are refused first, then come the control's own click,
// selection for rows and cells, the accessibility press, the enclosing row, and last a click at
// the node's position.
std::expected<PressOutcome, HarnessError> press(Node& node, appkit::Window& window) {
  const Id element = objectOf(node.element);
  if (!element) return std::unexpected(HarnessError::failed("element is gone"));
  // describe writes "enabled" only when it is false, so a missing entry counts as enabled.
  if (auto enabled = node.states.find("enabled");
      enabled != node.states.end() && !enabled->second) {
    return std::unexpected(HarnessError::failed(nodeLabel(node) + " is disabled"));
  }
  // The control must be the element itself or the element's controlView. An element that merely
  // sits in a larger control would otherwise click that whole control. Text fields are left to the
  // later steps.
  if (auto control = std::dynamic_pointer_cast<appkit::Control>(objectOf(node.view));
      control && !dynamic_cast<appkit::TextField*>(control.get()) &&
      (control == element || control == Dyn::obj(element.get(), "controlView"))) {
    control->performClick();
    return PressOutcome{"clicked " + className(*control), false, {}};
  }
  // Selection goes before the accessibility press for these roles; without an enclosing row they
  // carry on to the press.
  if (node.role == "row" || node.role == "cell") {
    if (Node* row = enclosingRow(node)) return selectRow(*row, node, window);
  }
  if (node.role != "window" && AXElement(element).press()) {
    return PressOutcome{"pressed " + node.role + " via accessibility", false, {}};
  }
  // Reached when the press was refused: something inside a row, such as its text, then selects
  // that row.
  if (Node* row = enclosingRow(node)) return selectRow(*row, node, window);
  // Clipping keeps the click inside the window. If the window area is 400 points wide, an element
  // from x 300 to 600 is cut to 300 to 400 and clicked at x 350; its own center, 450, would miss
  // the window.
  const CGRect target = windowArea(window).intersection(node.frame);
  if (!target.isUsable()) return std::unexpected(HarnessError::failed("element is not visible"));
  click(target.center(), window);
  // Asks for the settle because the click has only been queued so far.
  return PressOutcome{"clicked at the center of " + node.role, true, {}};
}

CGPoint windowPoint(CGPoint point, appkit::Window& window) {
  const auto content = window.contentView();
  if (!content) return {0, 0};
  // The incoming y counts down from the top of the content. In an unflipped view 600 points high,
  // y 100 becomes 500; a flipped view already counts that way.
  const double y = content->isFlipped() ? point.y : content->bounds().size.height - point.y;
  // A null target view means conversion to the window's base coordinates.
  return content->convertPointToView({point.x, y}, nullptr);
}

void click(CGPoint point, appkit::Window& window) {
  const CGPoint location = windowPoint(point, window);
  const double timestamp = appkit::Event::systemUptime();
  appkit::Application* app = appkit::Application::shared();
  for (auto [type, pressure] : {std::pair{appkit::EventType::leftMouseDown, 1.0f},
                                std::pair{appkit::EventType::leftMouseUp, 0.0f}}) {
    auto event = appkit::Event::mouseEvent(type, location, 0, timestamp, window.windowNumber(),
                                           nullptr, 0, 1, pressure);
    // `false` appends to the end of the queue, so the button-up stays behind the button-down.
    // Neither is handled before the app next takes events.
    if (event && app != nullptr) app->postEvent(event, false);
  }
}

// Call it off the main thread: the sleep leaves the main thread free to work, and the short spin
// then runs what is still pending there. Together they take about 70 ms.
void settle() {
  std::this_thread::sleep_for(kSettleSleep);
  onMain([] {
    foundation::RunLoop::current().runUntilDate(
        foundation::Date::now().addingTimeInterval(kSettleSpin));
  });
}

}  // namespace Oculet::Mac
