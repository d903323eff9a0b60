/*
 * Answers the harness's requests about a UIKit app's windows and hands tree, screenshot and act on
 * to the IOS functions. allWindows() does the filtering and ordering that windows(),
 * resolveWindow() and changeSignature() share, so these agree on which windows count. The
 * accessibility switch is thrown once by prepare(), which stores the time in enabledAt_;
 * settleAccessibility() waits out what is left of the settle from there. That wait keeps the run
 * loop turning, so the app goes on working meanwhile.
 */
#include "ios/ios_platform.h"

#include <algorithm>
#include <thread>

#include "core/harness.h"
#include "core/images.h"
#include "core/layer_hash.h"
#include "core/log.h"
#include "ios/act.h"
#include "ios/capture.h"
#include "ios/carplay_bridge.h"
#include "platform/dyld/images.h"
#include "platform/foundation/classes.h"
#include "platform/foundation/date.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/window.h"

namespace Oculet {

namespace json = oculet::json;
namespace uikit = platform::uikit;
namespace foundation = platform::foundation;

std::shared_ptr<Platform> makePlatform() { return std::make_shared<IOSPlatform>(); }

namespace {

constexpr auto kSettle = std::chrono::milliseconds(500);
// One budget of visited layers for all windows of one signature.
constexpr int kSignatureBudget = 20'000;

// Inactive scenes count too: UIKit puts a scene in that state while it is still on screen, for
// example during a transition or an interruption.
bool inForeground(uikit::SceneActivationState state) {
  return state == uikit::SceneActivationState::foregroundActive ||
         state == uikit::SceneActivationState::foregroundInactive;
}

}  // namespace

IOSPlatform::IOSPlatform() { IOS::installFirstResponderProbe(); }

std::vector<std::string> IOSPlatform::toolkits() {
  std::vector<std::string> out{"uikit"};
  if (appLinksSwiftUI()) out.emplace_back("swiftui");
  // One of these classes is proof enough; the break keeps "react-native" from being added again
  // for the next one found.
  for (const char* name : {"RCTBridge", "RCTHost", "RCTSurfaceHostingView", "RCTRootView"}) {
    if (foundation::classNamed(name)) {
      out.emplace_back("react-native");
      break;
    }
  }
  if (CarPlayBridge::shared().isConnected()) out.emplace_back("carplay");
  return out;
}

void IOSPlatform::prepare() {
  // enabledAt_ is both the "already done" flag and the start of the settle. It is set after the
  // switch returns, so the time spent loading libraries does not shorten the wait.
  if (enabledAt_) return;
  const std::string enabled = OculetEnableAccessibilityAutomation();
  enabledAt_ = Clock::now();
  log("accessibility: " + enabled);
}

// Calls prepare() itself, so it works whether or not the switch was thrown before. Called 200 ms
// after the switch it runs the loop for 300 ms; after 500 ms or more it returns at once.
void IOSPlatform::settleAccessibility() {
  prepare();
  if (!enabledAt_) return;
  const auto elapsed = Clock::now() - *enabledAt_;
  if (elapsed < kSettle) {
    IOS::runLoopFor(std::chrono::duration<double>(kSettle - elapsed).count());
  }
}

bool IOSPlatform::isSystemWindow(const uikit::Window& window) {
  const std::string_view name = window.className();
  return name.find("Keyboard") != std::string_view::npos ||
         name.find("TextEffects") != std::string_view::npos;
}

// A window without a scene has no activation state to ask, and counts as foreground.
bool IOSPlatform::isForeground(const uikit::Window& window) {
  auto scene = window.windowScene();
  return !scene || inForeground(scene->activationState());
}

std::string IOSPlatform::windowId(const WindowRef& window) {
  return Identifiers::shared().id(std::static_pointer_cast<const void>(window), "w");
}

std::vector<IOSPlatform::WindowRef> IOSPlatform::allWindows() const {
  std::vector<std::shared_ptr<uikit::WindowScene>> scenes =
      uikit::Application::shared().connectedScenes();
  // With no scene in the foreground the filter below is switched off, so a request still finds the
  // app's windows instead of an empty list.
  const bool anyForeground = std::any_of(scenes.begin(), scenes.end(), [](const auto& scene) {
    return inForeground(scene->activationState());
  });
  std::vector<WindowRef> collected;
  for (const auto& scene : scenes) {
    if (anyForeground && !inForeground(scene->activationState())) continue;
    for (const WindowRef& window : scene->windows()) collected.push_back(window);
  }
  // The CarPlay window may already have come in through its scene; the search keeps it from being
  // listed twice. It then has to pass the same filters as the others.
  if (WindowRef carPlay = CarPlayBridge::shared().window();
      carPlay && std::find(collected.begin(), collected.end(), carPlay) == collected.end()) {
    collected.push_back(carPlay);
  }
  std::vector<WindowRef> out;
  for (const WindowRef& window : collected) {
    if (!window->isHidden() && window->alpha() > 0.01 && !isSystemWindow(*window) &&
        window->bounds().width() > 1) {
      out.push_back(window);
    }
  }
  // The sort must be stable: windows of equal level keep the order in which the scenes gave them,
  // and resolveWindow() relies on the front entry when no window is key.
  std::stable_sort(out.begin(), out.end(), [](const WindowRef& a, const WindowRef& b) {
    return a->windowLevel() > b->windowLevel();
  });
  return out;
}

std::vector<json::Object> IOSPlatform::windows() {
  std::vector<json::Object> out;
  for (const WindowRef& window : allWindows()) {
    std::string title;
    auto scene = window->windowScene();
    // The scene's title is preferred, then the root view controller's; with neither, the entry
    // carries an empty title.
    if (scene && scene->title()) {
      title = *scene->title();
    } else if (auto root = window->rootViewController(); root && root->title()) {
      title = *root->title();
    }
    const auto frame = window->frame();
    json::Object entry;
    entry.emplace("id", windowId(window));
    entry.emplace("title", title);
    entry.emplace("key", window->isKeyWindow());
    entry.emplace("frame", json::Object{{"x", wireNumber(frame.minX())},
                                        {"y", wireNumber(frame.minY())},
                                        {"w", wireNumber(frame.width())},
                                        {"h", wireNumber(frame.height())}});
    entry.emplace("foreground", isForeground(*window));
    out.push_back(std::move(entry));
  }
  if (auto entry = CarPlayBridge::shared().windowInfo()) out.push_back(std::move(*entry));
  return out;
}

// A given id must match exactly, and a miss lists the ids that would have worked: asking for "w9"
// when only w1 is visible ends in "windows: w1". Without an id the key window is taken, else the
// one with the highest level.
std::expected<IOSPlatform::WindowRef, HarnessError> IOSPlatform::resolveWindow(
    const WindowId& window) const {
  const std::vector<WindowRef> list = allWindows();
  if (window) {
    std::string ids;
    for (const WindowRef& w : list) {
      const std::string id = windowId(w);
      if (id == *window) return w;
      if (!ids.empty()) ids += ", ";
      ids += id;
    }
    return std::unexpected(
        HarnessError::notFound("no visible window \"" + *window + "\"; windows: " + ids));
  }
  for (const WindowRef& w : list) {
    if (w->isKeyWindow()) return w;
  }
  if (!list.empty()) return list.front();
  return std::unexpected(HarnessError::notFound("the app has no visible windows"));
}

std::optional<std::int64_t> IOSPlatform::changeSignature() {
  Hasher hasher;
  int budget = kSignatureBudget;
  for (const WindowRef& window : allWindows()) {
    // The window's address goes in before its layers, so a replaced window, or a changed order,
    // alters what is hashed even when the layers look alike. The budget is passed on from window
    // to window, which leaves the ones at the back with what the front ones did not use.
    hasher.feed(static_cast<const void*>(window.get()));
    hashLayerTree(window->layer(), hasher, 0, budget);
  }
  return hasher.finish();
}

std::expected<Tree, HarnessError> IOSPlatform::tree(const WindowId& window, bool a11y) {
  return IOS::tree(*this, window, a11y);
}

std::expected<Bytes, HarnessError> IOSPlatform::screenshot(const WindowId& window,
                                                           const NodeId& node, double scale) {
  return IOS::screenshot(*this, window, node, scale);
}

std::expected<std::string, HarnessError> IOSPlatform::act(const json::Object& params) {
  return IOS::act(*this, params);
}

namespace IOS {

void runLoopFor(double seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(seconds));
  // Short slices keep the loop close to the deadline. For 0.025 seconds they are 10, 10 and 5 ms;
  // for zero or a negative time the body does not run.
  constexpr auto kSlice = std::chrono::milliseconds(10);
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    const Clock::time_point sliceEnd = std::min<Clock::time_point>(deadline, now + kSlice);
    foundation::RunLoop::current().runUntilDate(foundation::Date::withTimeIntervalSinceNow(
        std::chrono::duration<double>(sliceEnd - now).count()));
    // A run loop without sources returns immediately, and without this sleep the loop would spin.
    // If the run loop used up its slice, the moment has passed and the sleep returns at once.
    std::this_thread::sleep_until(sliceEnd);
  }
}

}  // namespace IOS

}  // namespace Oculet

extern "C" const char* OculetEnableAccessibilityAutomation() {
  namespace dyld = platform::dyld;
  // Static because the caller receives a pointer into it, which has to outlive this call.
  static std::string enabled;
  std::vector<std::string> names;
  if (dyld::open("/System/Library/PrivateFrameworks/AccessibilityUtilities.framework/"
                 "AccessibilityUtilities")) {
    names.emplace_back("AccessibilityUtilities");
  }
  // The entry point is looked up at run time, so a missing library or symbol only leaves its name
  // out of the report. "automation" is added after the function has been called with 1, not when
  // the library merely loads.
  if (void* library = dyld::open("/usr/lib/libAccessibility.dylib")) {
    if (void* entry = dyld::symbol(library, "_AXSSetAutomationEnabled")) {
      reinterpret_cast<void (*)(int)>(entry)(1);
      names.emplace_back("automation");
    }
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  enabled = text.empty() ? "nothing (accessibility libraries not found)" : text;
  return enabled.c_str();
}
