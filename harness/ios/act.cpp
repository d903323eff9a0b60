#include "ios/act.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/main_thread.h"
#include "core/params.h"
#include "ios/capture.h"
#include "ios/carplay_bridge.h"
#include "ios/ios_platform.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"
#include "touch/touch_sequence.h"

namespace Oculet::IOS {

namespace json = oculet::json;
namespace uikit = platform::uikit;
namespace foundation = platform::foundation;

namespace {

constexpr double kStillnessDeadline = 1.5;
constexpr double kStillnessPoll = 0.05;
constexpr double kTouchHold = 0.06;
constexpr double kSettleAfterTouch = 0.2;
constexpr double kSettleAfterActivation = 0.15;
constexpr double kSettleAfterKey = 0.1;
constexpr double kActivationTolerance = 1;

std::string quotedLabel(const Node& node) { return "\"" + node.name.value_or(node.id) + "\""; }

bool disabled(const Node& node) {
  auto it = node.states.find("enabled");
  return it != node.states.end() && !it->second;
}

bool isAnimating(const Node& node) {
  auto view = std::dynamic_pointer_cast<uikit::View>(objectOf(node.view));
  if (view) {
    if (uikit::Window* window = view->window(); window != nullptr && isTransitioning(*window)) {
      return true;
    }
  }
  const ViewRef start = startView(node);
  for (uikit::View* v = start.get(); v != nullptr; v = v->superview()) {
    if (!v->layer().animationKeys().empty()) return true;
  }
  return false;
}

bool waitForStillness(const Node& node) {
  if (!onMain([&] { return isAnimating(node); })) return false;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(kStillnessDeadline));
  while (std::chrono::steady_clock::now() < deadline) {
    if (!onMain([&] { return isAnimating(node); })) break;
    sleepFor(kStillnessPoll);
  }
  return true;
}

std::expected<Found, HarnessError> capture(IOSPlatform& platform, const WindowId& window,
                                           const std::string& id, bool settleFirst) {
  return onMain([&]() -> std::expected<Found, HarnessError> {
    auto resolved = platform.resolveWindow(window);
    if (!resolved) return std::unexpected(resolved.error());
    if (settleFirst) platform.settleAccessibility();
    auto tree = std::make_shared<Tree>(build(platform, *resolved));
    auto node = tree->node(id);
    if (!node) return std::unexpected(node.error());
    return Found(*resolved, std::move(tree), *node);
  });
}

std::expected<Found, HarnessError> lookup(IOSPlatform& platform, const WindowId& window,
                                          const std::string& id) {
  auto found = capture(platform, window, id, true);
  if (!found) return found;
  if (waitForStillness(*found->node)) return capture(platform, window, id, false);
  return found;
}

std::expected<WindowRef, HarnessError> resolve(IOSPlatform& platform, const WindowId& window) {
  return onMain([&] { return platform.resolveWindow(window); });
}

template <typename T>
T* nearest(const uikit::View& view) {
  for (uikit::View* v = view.superview(); v != nullptr; v = v->superview()) {
    if (auto* found = dynamic_cast<T*>(v)) return found;
  }
  return nullptr;
}

}  // namespace

Found::~Found() {
  if (!tree && !node && !window) return;
  onMain([this] {
    node.reset();
    tree.reset();
    window.reset();
  });
}

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string nodeLabel(const Node& node) { return node.role + " " + quotedLabel(node); }

std::string className(const Object& object) {
  const std::string_view name = object.className();
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

ViewRef startView(const Node& node) {
  if (auto view = std::dynamic_pointer_cast<uikit::View>(objectOf(node.element))) return view;
  return std::dynamic_pointer_cast<uikit::View>(objectOf(node.view));
}

void settle(double seconds) {
  sleepFor(seconds);
  onMain([] {});
}

std::optional<std::string> touchUnavailable() {
  return onMain([] { return OculetTouchSequence::unavailableReason(); });
}

std::expected<void, HarnessError> tap(CGPoint point, const WindowRef& window) {
  if (auto reason = touchUnavailable()) {
    return std::unexpected(HarnessError::unsupported("can't synthesize touches here: " + *reason +
                                                     ". Target an element instead of a point."));
  }
  auto sequence = onMain([&] { return OculetTouchSequence::initWithWindow(window, point); });
  if (!sequence) return std::unexpected(HarnessError::failed("could not start a touch"));
  sleepFor(kTouchHold);
  onMain([&] {
    sequence->end();
    sequence.reset();
  });
  settle(kSettleAfterTouch);
  return {};
}

std::expected<std::string, HarnessError> press(Node& node, const WindowRef& window) {
  if (disabled(node)) {
    return std::unexpected(HarnessError::failed(nodeLabel(node) + " is disabled"));
  }
  struct Choice {
    bool activated = false;
    CGPoint point;
  };
  const Choice choice = onMain([&] {
    Choice c;
    const Id element = objectOf(node.element);
    auto* a = uikit::accessibility(element.get());
    if (element && !std::dynamic_pointer_cast<uikit::View>(element) &&
        element != objectOf(node.view) && a != nullptr &&
        const_cast<uikit::Accessibility*>(a)->accessibilityActivate()) {
      c.activated = true;
      return c;
    }
    const CGRect visible = window->bounds().intersection(node.frame);
    c.point = visible.center();
    if (a != nullptr) {
      const CGPoint screen = a->accessibilityActivationPoint();
      const CGPoint origin = window->frame().origin;
      const CGPoint converted{screen.x - origin.x, screen.y - origin.y};
      if (visible.insetBy(-kActivationTolerance, -kActivationTolerance).contains(converted)) {
        c.point = converted;
      }
    }
    return c;
  });
  if (choice.activated) {
    settle(kSettleAfterActivation);
    return "activated " + node.role + " via accessibility";
  }
  if (auto reason = touchUnavailable()) return pressWithoutTouches(node, *reason);
  if (auto tapped = tap(choice.point, window); !tapped) return std::unexpected(tapped.error());
  return "tapped " + node.role + " at (" + wholeText(choice.point.x) + ", " +
         wholeText(choice.point.y) + ")";
}

std::expected<std::string, HarnessError> pressWithoutTouches(Node& node,
                                                             const std::string& reason) {
  std::optional<std::string> detail = onMain([&]() -> std::optional<std::string> {
    const Id element = objectOf(node.element);
    if (auto* a = const_cast<uikit::Accessibility*>(uikit::accessibility(element.get()));
        a != nullptr && a->accessibilityActivate()) {
      return "activated " + node.role + " via accessibility";
    }
    auto control = std::dynamic_pointer_cast<uikit::Control>(element);
    if (!control) control = std::dynamic_pointer_cast<uikit::Control>(objectOf(node.view));
    if (control) {
      control->sendActionsForControlEvents(
          (control->allControlEvents() & uikit::controlEvent::primaryActionTriggered) != 0
              ? uikit::controlEvent::primaryActionTriggered
              : uikit::controlEvent::touchUpInside);
      return "sent the " + className(*control) + "'s primary action";
    }
    for (uikit::View* v = startView(node).get(); v != nullptr; v = v->superview()) {
      if (auto* cell = dynamic_cast<uikit::CollectionViewCell*>(v)) {
        if (auto* list = nearest<uikit::CollectionView>(*cell)) {
          if (auto path = list->indexPathForCell(cell)) {
            list->selectItemAtIndexPath(path, false, 0);
            const Id delegate = list->delegate();
            if (delegate &&
                delegate->respondsToSelector("collectionView:didSelectItemAtIndexPath:")) {
              delegate->performSelector("collectionView:didSelectItemAtIndexPath:",
                                        {list->shared_from_this(), Id(path)});
            }
            return "selected collection item " + std::to_string(path->item());
          }
        }
      } else if (auto* row = dynamic_cast<uikit::TableViewCell*>(v)) {
        if (auto* table = nearest<uikit::TableView>(*row)) {
          if (auto path = table->indexPathForCell(row)) {
            table->selectRowAtIndexPath(path, false, 0);
            const Id delegate = table->delegate();
            if (delegate && delegate->respondsToSelector("tableView:didSelectRowAtIndexPath:")) {
              delegate->performSelector("tableView:didSelectRowAtIndexPath:",
                                        {table->shared_from_this(), Id(path)});
            }
            return "selected table row " + std::to_string(path->row());
          }
        }
      }
    }
    return std::nullopt;
  });
  if (!detail) {
    return std::unexpected(HarnessError::unsupported(
        "can't press " + nodeLabel(node) + ": " + reason +
        ", and it has no activate action, control action or cell to select"));
  }
  settle(kSettleAfterActivation);
  return *detail;
}

std::expected<std::string, HarnessError> act(IOSPlatform& platform, const json::Object& params) {
  auto action = Params::required(params, "action");
  if (!action) return std::unexpected(action.error());
  const WindowId window = Params::string(params, "window");
  if (window == CarPlayBridge::windowId) return CarPlayBridge::shared().act(params);

  if (*action == "press" || *action == "focus") {
    auto id = Params::required(params, "node");
    if (!id) return std::unexpected(id.error());
    auto found = lookup(platform, window, *id);
    if (!found) return std::unexpected(found.error());
    return *action == "press" ? press(*found->node, found->window)
                              : focus(*found->node, found->window);
  }
  if (*action == "pressAt") {
    const auto x = Params::number(params, "x");
    const auto y = Params::number(params, "y");
    if (!x || !y) return std::unexpected(HarnessError::invalid("pressAt needs numeric x and y"));
    auto resolved = resolve(platform, window);
    if (!resolved) return std::unexpected(resolved.error());
    WindowRef w = std::move(*resolved);
    auto tapped = tap({*x, *y}, w);
    onMain([&] { w.reset(); });
    if (!tapped) return std::unexpected(tapped.error());
    return "tapped at (" + doubleText(*x) + ", " + doubleText(*y) + ")";
  }
  if (*action == "fill") {
    const auto text = params.find("text");
    if (text == params.end() || !text->second.is_string()) {
      return std::unexpected(HarnessError::invalid("fill needs \"text\""));
    }
    auto id = Params::required(params, "node");
    if (!id) return std::unexpected(id.error());
    auto found = lookup(platform, window, *id);
    if (!found) return std::unexpected(found.error());
    return fill(*found->node, std::string(*text->second.as_string()), found->window);
  }
  if (*action == "key") {
    auto key = Params::required(params, "key");
    if (!key) return std::unexpected(key.error());
    const auto given = params.find("modifiers");
    auto modifiers = Modifiers::from(given == params.end() ? nullptr : &given->second);
    if (!modifiers) return std::unexpected(modifiers.error());
    auto detail = onMain(
        [&]() -> std::expected<std::string, HarnessError> { return sendKey(*key, *modifiers); });
    if (!detail) return detail;
    settle(kSettleAfterKey);
    return detail;
  }
  if (*action == "scroll") {
    const double dx = Params::number(params, "dx").value_or(0);
    const double dy = Params::number(params, "dy").value_or(0);
    auto resolved = resolve(platform, window);
    if (!resolved) return std::unexpected(resolved.error());
    std::optional<Found> found;
    if (auto id = Params::string(params, "node")) {
      auto looked = lookup(platform, window, *id);
      if (!looked) {
        onMain([&] { resolved->reset(); });
        return std::unexpected(looked.error());
      }
      found.emplace(std::move(*looked));
    }
    auto detail = scroll(found ? found->node.get() : nullptr, dx, dy, *resolved);
    onMain([&] { resolved->reset(); });
    return detail;
  }
  return std::unexpected(HarnessError::invalid(
      "unknown action \"" + *action + "\"; use press, pressAt, fill, key, focus or scroll"));
}

}  // namespace Oculet::IOS
