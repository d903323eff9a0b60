/*
 * Decides which of the app's windows can be seen or driven, how they are named to clients, and
 * when they are ready. visibleWindows sets the front-to-back order; drivableWindows adds minimized
 * windows to it, and targetWindow, resolveWindow and windows build on that list, so a change in
 * the order changes the default window. The class also switches on the app's accessibility support
 * once, and condenses the visible UI into a hash so that changes can be noticed. Tree reading,
 * screenshots and actions are passed on to Mac functions together with this object.
 */
#include "mac/mac_platform.h"

#include <algorithm>
#include <thread>

#include "core/change_monitor.h"
#include "core/harness.h"
#include "core/images.h"
#include "core/layer_hash.h"
#include "core/main_thread.h"
#include "core/timing.h"
#include "mac/actions.h"
#include "mac/screenshots.h"
#include "mac/tree_walk.h"
#include "mac/window_capture.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/run_loop.h"

namespace Oculet {

namespace json = oculet::json;
namespace appkit = platform::appkit;
namespace foundation = platform::foundation;

// Shared ownership is needed: enableAccessibility takes a weak pointer to the object for its
// retry.
std::shared_ptr<Platform> makePlatform() { return std::make_shared<MacPlatform>(); }

namespace {

bool contains(const std::vector<MacPlatform::WindowRef>& list, const MacPlatform::WindowRef& w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// Each visible view and layer costs one unit.
constexpr int kSignatureBudget = 20'000;

// Feeds a view, its layers and then its subviews into the hash, parents first. A hidden or nearly
// transparent view is skipped with its whole subtree and costs nothing. The budget is passed by
// reference, so siblings, layers and later windows all draw on what is left, and the depth limit
// of 64 bounds the recursion.
void hashView(const appkit::View& view, int depth, Hasher& hasher, int& budget) {
  if (budget < 1 || depth >= 64) return;
  if (view.isHidden()) return;
  // Written as a negated comparison so that a NaN alpha is skipped too.
  if (!(view.alphaValue() > 0.01)) return;
  --budget;
  const auto frame = view.frame();
  hasher.feedRounded(frame.minX());
  hasher.feedRounded(frame.minY());
  hasher.feedRounded(frame.width());
  hasher.feedRounded(frame.height());
  // A control's text, enabled state and button state can change while its frame stays the same, so
  // they are hashed separately.
  if (const auto* control = dynamic_cast<const appkit::Control*>(&view)) {
    hasher.feed(std::string_view(control->stringValue()));
    hasher.feed(control->isEnabled());
    if (const auto* button = dynamic_cast<const appkit::Button*>(control)) {
      hasher.feed(static_cast<std::int64_t>(button->state()));
    }
  }
  if (auto layer = view.layer()) hashLayerTree(*layer, hasher, 0, budget);
  for (const auto& subview : view.subviews()) hashView(*subview, depth + 1, hasher, budget);
}

}  // namespace

std::vector<std::string> MacPlatform::toolkits() {
  std::vector<std::string> out{"appkit"};
  if (appLinksSwiftUI()) out.emplace_back("swiftui");
  return out;
}

void MacPlatform::prepare() { enableAccessibility(); }

void MacPlatform::enableAccessibility() {
  // The stored time doubles as the done mark, which makes repeated calls and queued retries
  // harmless.
  if (accessibilityEnabledAt_) return;
  if (appkit::Application* app = appkit::Application::shared()) {
    app->accessibilitySetValueForAttribute(foundation::Value(true), "AXEnhancedUserInterface");
    accessibilityEnabledAt_ = foundation::Date::now();
    return;
  }
  // Loaded before the app made its application object: try again once the main queue runs.
  std::weak_ptr<MacPlatform> weak = weak_from_this();
  // The weak pointer keeps a queued retry from prolonging the platform's life. Each retry that
  // still finds no application queues another.
  asyncOnMain([weak] {
    if (auto platform = weak.lock()) platform->enableAccessibility();
  });
}

// Waits only for the rest of the settling time, counted from when accessibility was enabled: if
// the full interval has passed, it returns at once. If there is still no application there is no
// start time, so it doesn't wait.
void MacPlatform::settleAccessibility() {
  enableAccessibility();
  if (!accessibilityEnabledAt_) return;
  const foundation::Date until =
      accessibilityEnabledAt_->addingTimeInterval(timing::kAccessibilitySettle);
  // Running the loop instead of sleeping lets timers and other sources on this thread do their
  // work during the wait.
  if (until.timeIntervalSinceNow() > 0) foundation::RunLoop::current().runUntilDate(until);
}

// Matches parts of the class name, so NSToolTipPanel is caught by "ToolTip".
bool MacPlatform::isSystemChrome(const appkit::Window& window) {
  const std::string_view name = window.className();
  for (std::string_view part :
       {"ToolTip", "MenuWindow", "FullScreenTransition", "StatusBarWindow"}) {
    if (name.find(part) != std::string_view::npos) return true;
  }
  return false;
}

// Orders the windows front to back: unlisted windows above the normal level, then the app's
// ordered windows, then the other unlisted ones. A modal window is moved to the very front.
// Unusable windows are filtered out last, so the filter covers all three groups.
std::vector<MacPlatform::WindowRef> MacPlatform::visibleWindows() const {
  appkit::Application* app = appkit::Application::shared();
  if (app == nullptr) return {};
  const std::vector<WindowRef> ordered = app->orderedWindows();
  const std::vector<WindowRef> all = app->windows();
  std::vector<WindowRef> above;
  std::vector<WindowRef> below;
  for (const WindowRef& window : all) {
    if (contains(ordered, window) || isSystemChrome(*window)) continue;
    (window->level() > appkit::normalWindowLevel ? above : below).push_back(window);
  }
  // Higher levels come first and equal levels keep the app's order: levels 3, 8, 3 become 8, 3, 3,
  // with the two 3s in their old sequence.
  std::stable_sort(above.begin(), above.end(),
                   [](const WindowRef& a, const WindowRef& b) { return a->level() > b->level(); });
  std::vector<WindowRef> candidates = std::move(above);
  candidates.insert(candidates.end(), ordered.begin(), ordered.end());
  candidates.insert(candidates.end(), below.begin(), below.end());
  if (WindowRef modal = app->modalWindow()) {
    auto it = std::find(candidates.begin(), candidates.end(), modal);
    // Rotating moves the modal window forward without disturbing the rest: A, B, M, C becomes M,
    // A, B, C.
    if (it != candidates.end()) std::rotate(candidates.begin(), it, it + 1);
  }
  std::vector<WindowRef> out;
  for (const WindowRef& window : candidates) {
    const auto frame = window->frame();
    // A window needs a content view and more than one point in both directions, so 1 by 1 helper
    // windows drop out.
    if (window->isVisible() && window->contentView() && frame.size.width > 1 &&
        frame.size.height > 1) {
      out.push_back(window);
    }
  }
  return out;
}

std::vector<MacPlatform::WindowRef> MacPlatform::drivableWindows() const {
  appkit::Application* app = appkit::Application::shared();
  if (app == nullptr) return {};
  std::vector<WindowRef> out = visibleWindows();
  // Only the visible part of the list is searched for duplicates. Its length is kept as a number
  // because push_back can invalidate iterators into out.
  const std::size_t visible = out.size();
  for (const WindowRef& window : app->windows()) {
    if (window->isMiniaturized() && window->contentView() &&
        std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(visible), window) ==
            out.begin() + static_cast<std::ptrdiff_t>(visible)) {
      out.push_back(window);
    }
  }
  return out;
}

// The inverse lookup is a plain string comparison in targetWindow and resolveWindow, so ids must
// keep this exact form: window number 42 is "w42".
std::string MacPlatform::windowId(const appkit::Window& window) {
  return "w" + std::to_string(window.windowNumber());
}

std::vector<json::Object> MacPlatform::windows() {
  const auto screens = appkit::Screen::screens();
  // AppKit measures y upward from the bottom of the first screen, while clients get y downward
  // from its top. With a screen top of 900 and a window top of 700, the reported y is 200.
  const double primaryTop = screens.empty() ? 0 : screens.front()->frame().maxY();
  appkit::Application* app = appkit::Application::shared();
  const WindowRef key = app ? app->keyWindow() : nullptr;
  std::vector<json::Object> out;
  for (const WindowRef& window : drivableWindows()) {
    const auto frame = window->frame();
    json::Object entry;
    entry.emplace("id", windowId(*window));
    entry.emplace("title", window->title());
    entry.emplace("frame", json::Object{{"x", wireNumber(frame.minX())},
                                        {"y", wireNumber(primaryTop - frame.maxY())},
                                        {"w", wireNumber(frame.width())},
                                        {"h", wireNumber(frame.height())}});
    entry.emplace("key", window == key);
    entry.emplace("minimized", window->isMiniaturized());
    out.push_back(std::move(entry));
  }
  return out;
}

void MacPlatform::restoreIfMinimized(appkit::Window& window) {
  if (window.isMiniaturized()) window.deminiaturize();
}

// An id that matches nothing gives null, never another window. Without an id, the frontmost window
// that isn't minimized wins, and a minimized one is used only when there is no other.
MacPlatform::WindowRef MacPlatform::targetWindow(const WindowId& window) const {
  const std::vector<WindowRef> drivable = drivableWindows();
  if (window) {
    for (const WindowRef& w : drivable) {
      if (windowId(*w) == *window) return w;
    }
    return nullptr;
  }
  for (const WindowRef& w : drivable) {
    if (!w->isMiniaturized()) return w;
  }
  return drivable.empty() ? nullptr : drivable.front();
}

// Unhides the app, optionally restores the target, then polls until it is ready or the time limit
// passes. It belongs on a thread other than the main one: the window work hops to the main thread,
// and the sleeps between polls leave that thread free to carry out the changes. Reaching the limit
// is not reported, so the window still has to be resolved afterwards.
void MacPlatform::readyWindows(const WindowId& window, bool restore) {
  onMain([&] {
    appkit::Application* app = appkit::Application::shared();
    if (app != nullptr && app->isHidden()) app->unhideWithoutActivation();
    if (!restore) return;
    if (WindowRef target = targetWindow(window); target && target->isMiniaturized()) {
      target->deminiaturize();
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + timing::kReadyWindowsLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const bool ready = onMain([&] {
      WindowRef target = targetWindow(window);
      // Without restore, a minimized window already counts as ready; with it, the window must be
      // both restored and visible.
      return target && (!restore || (!target->isMiniaturized() && target->isVisible()));
    });
    if (ready) return;
    std::this_thread::sleep_for(timing::kReadyWindowsPoll);
  }
}

// Picks the window to work on without waiting for it. An id must match exactly, and a miss lists
// the available windows in the error, for example w12 "Notes", w15 "Log". Without an id the order
// is modal window, key window, then the first drivable one. Only a window found by id or as first
// drivable is restored.
std::expected<MacPlatform::WindowRef, HarnessError> MacPlatform::resolveWindow(
    const WindowId& window, bool restore) {
  const std::vector<WindowRef> drivable = drivableWindows();
  if (window) {
    for (const WindowRef& w : drivable) {
      if (windowId(*w) != *window) continue;
      if (restore) restoreIfMinimized(*w);
      return w;
    }
    std::string listing;
    for (const WindowRef& w : drivable) {
      if (!listing.empty()) listing += ", ";
      listing += windowId(*w) + " \"" + w->title() + "\"";
    }
    return std::unexpected(HarnessError::notFound(
        "no window \"" + *window + "\"; windows: " + (listing.empty() ? "none" : listing)));
  }
  appkit::Application* app = appkit::Application::shared();
  // Modal and key windows come straight from the application, past the checks in visibleWindows,
  // so they are tested here.
  auto usable = [](const WindowRef& w) { return w && w->isVisible() && w->contentView(); };
  if (app != nullptr) {
    if (WindowRef modal = app->modalWindow(); usable(modal)) return modal;
    if (WindowRef key = app->keyWindow(); usable(key)) return key;
  }
  if (!drivable.empty()) {
    const WindowRef& first = drivable.front();
    if (restore) restoreIfMinimized(*first);
    // A sheet blocks the window it is attached to, so it is returned in that window's place. A
    // window requested by id is returned itself, even with a sheet open.
    if (WindowRef sheet = first->attachedSheet()) return sheet;
    return first;
  }
  return std::unexpected(HarnessError::notFound("the app has no open windows"));
}

// One budget serves all windows, front to back. Once it is spent, later windows add only their
// number, and changes inside them leave the signature as it was.
std::optional<std::int64_t> MacPlatform::changeSignature() {
  Hasher hasher;
  int budget = kSignatureBudget;
  for (const WindowRef& window : visibleWindows()) {
    hasher.feed(static_cast<std::int64_t>(window->windowNumber()));
    if (auto content = window->contentView()) hashView(*content, 0, hasher, budget);
  }
  return hasher.finish();
}

// Reading, seeing and acting on the UI live in their own files (tree_walk, screenshots,
// window_capture, actions); the platform object hands its requirements to them.
std::expected<Tree, HarnessError> MacPlatform::tree(const WindowId& window, bool a11y) {
  return Mac::tree(*this, window, a11y);
}

std::expected<Bytes, HarnessError> MacPlatform::screenshot(const WindowId& window,
                                                           const NodeId& node, double scale) {
  return Mac::screenshot(*this, window, node, scale);
}

std::expected<std::string, HarnessError> MacPlatform::act(const json::Object& params) {
  return Mac::act(*this, params);
}

std::vector<std::string> MacPlatform::extraCapabilities() const { return Mac::extraCapabilities(); }

std::expected<Bytes, HarnessError> MacPlatform::captureWindow(const WindowId& window,
                                                              const NodeId& node, double scale,
                                                              bool shadow) {
  return Mac::captureWindow(*this, window, node, scale, shadow);
}

}  // namespace Oculet
