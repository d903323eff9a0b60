/*
 * Runs the main-thread event loop and keeps the state it depends on. Events posted from other
 * threads go into a queue guarded by a mutex, and a run loop source wakes the loop, which takes
 * them out and dispatches them through monitors, key equivalents and the window. Modal sessions
 * nest the same loop on a stack whose last entry is the one to stop. Windows are tracked in three
 * lists: weak in creation order, strong while open, and weak from front to back. Apart from the
 * queue, this state has no lock and belongs to the main thread.
 */
#include "platform/appkit/application.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/thread.h"

namespace platform::appkit {

using foundation::checkMainThread;
using foundation::record;

namespace {
std::atomic<Application*> instance{nullptr};

template <typename T>
std::vector<std::shared_ptr<T>> alive(std::vector<std::weak_ptr<T>>& list) {
  // Prunes the caller's list in place, keeping its order. This is why const getters can call it
  // only on mutable lists.
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  std::vector<std::shared_ptr<T>> out;
  for (const auto& w : list) {
    if (auto s = w.lock()) out.push_back(std::move(s));
  }
  return out;
}
}  // namespace

Application* Application::shared() { return instance.load(); }

Application& Application::sharedApplication() {
  // An existing application is returned on whatever thread asks; only creation is bound to the
  // main thread, so two callers cannot both make one.
  if (auto* app = instance.load()) return *app;
  checkMainThread("+[NSApplication sharedApplication]");
  auto* app = new Application;
  instance.store(app);
  return *app;
}

Application::Application() {
  // Posted events reach the event loop through this source, in every common mode.
  eventSource_ = foundation::RunLoopSource::make(0, [] {});
  foundation::RunLoop::main().addSource(eventSource_, foundation::commonRunLoopModes);
}

Application::~Application() {
  // The main run loop is not owned by this object, so the source has to be taken off it here.
  eventSource_->invalidate();
  foundation::RunLoop::main().removeSource(eventSource_, foundation::commonRunLoopModes);
}

void Application::finishLaunching() {
  checkMainThread("-[NSApplication finishLaunching]");
  if (launched_) return;
  // Set before the delegate is called, so a callback that calls finishLaunching() again returns at
  // once.
  launched_ = true;
  if (auto delegate = delegate_.lock()) delegate->applicationWillFinishLaunching();
  activateIgnoringOtherApps(true);
  // Locked afresh, since the delegate is held weakly and may have gone or been replaced during the
  // first callback.
  if (auto delegate = delegate_.lock()) delegate->applicationDidFinishLaunching();
}

void Application::run() {
  checkMainThread("-[NSApplication run]");
  finishLaunching();
  running_ = true;
  stopRequested_ = false;
  runEventLoop(foundation::defaultRunLoopMode, stopRequested_);
  running_ = false;
}

// stopFlag is a reference because the dispatched event is what changes it; the loop reads it again
// after each event or empty wait.
bool Application::runEventLoop(std::string_view mode, const bool& stopFlag) {
  while (!stopFlag) {
    if (auto event = nextEvent(eventMaskAny, foundation::Date::distantFuture(), mode, true)) {
      sendEvent(event);
    }
  }
  return true;
}

void Application::stop() {
  checkMainThread("-[NSApplication stop:]");
  // While a modal session is open, stop() ends the innermost session and leaves run() going.
  if (!modal_.empty()) {
    stopModalWithCode(modalResponseStop);
    return;
  }
  stopRequested_ = true;
}

void Application::terminate() {
  checkMainThread("-[NSApplication terminate:]");
  record("NSApplication terminate:");
  if (auto delegate = delegate_.lock()) delegate->applicationWillTerminate();
  std::fflush(nullptr);
  std::exit(0);
}

void Application::postEvent(std::shared_ptr<Event> event, bool atStart) {
  if (!event) return;
  {
    std::lock_guard lock(eventMutex_);
    if (atStart) {
      events_.push_front(std::move(event));
    } else {
      events_.push_back(std::move(event));
    }
  }
  // The lock is released first, so the woken thread can take the queue at once. The source's
  // callback does nothing: signalling it serves only to end the wait in nextEvent().
  eventSource_->signal();
  foundation::RunLoop::main().wakeUp();
}

std::shared_ptr<Event> Application::nextEvent(EventMask mask, foundation::Date until,
                                              std::string_view mode, bool dequeue) {
  checkMainThread("-[NSApplication nextEventMatchingMask:untilDate:inMode:dequeue:]");
  for (;;) {
    {
      std::lock_guard lock(eventMutex_);
      auto it = std::find_if(events_.begin(), events_.end(), [&](const auto& e) {
        return (mask & eventMaskFromType(e->type())) != 0;
      });
      if (it != events_.end()) {
        // A copy of the pointer, since erase() below destroys the queue's own. With dequeue false
        // the event stays queued and the next matching call finds it again.
        auto event = *it;
        if (dequeue) events_.erase(it);
        return event;
      }
    }
    // Worked out anew on each pass, so wake-ups that bring no matching event do not extend the
    // deadline. A date already past makes this a poll: one look at the queue, then null.
    double left = until.timeIntervalSinceNow();
    if (left <= 0) return nullptr;
    auto result = foundation::RunLoop::main().runInMode(mode, left, true);
    if (result == foundation::RunLoopResult::finished ||
        result == foundation::RunLoopResult::stopped) {
      // The run loop ended early, so look once more for an event posted meanwhile. Without one,
      // return null instead of waiting again, which lets the caller check its stop flag. Other
      // results go back to the top.
      std::lock_guard lock(eventMutex_);
      auto it = std::find_if(events_.begin(), events_.end(), [&](const auto& e) {
        return (mask & eventMaskFromType(e->type())) != 0;
      });
      if (it == events_.end()) return nullptr;
    }
  }
}

void Application::sendEvent(const std::shared_ptr<Event>& event) {
  checkMainThread("-[NSApplication sendEvent:]");
  // Keeps the event as it was taken from the queue, even when a monitor returns a different one
  // for delivery.
  currentEvent_ = event;
  auto delivered = detail::runLocalMonitors(event);
  if (!delivered) return;
  auto window = delivered->window();
  constexpr std::uint64_t commands = eventModifierFlagCommand | eventModifierFlagControl;
  if (delivered->type() == EventType::keyDown && (delivered->modifierFlags() & commands) != 0) {
    // The first taker ends the dispatch. If neither the window nor the menu wants the key, it
    // still reaches the window below as an ordinary key-down.
    if (window && window->performKeyEquivalent(*delivered)) return;
    if (auto menu = mainMenu_; menu && menu->performKeyEquivalent(*delivered)) return;
  }
  if (window) window->sendEvent(delivered);
}

void Application::setAppearance(std::shared_ptr<Appearance> appearance) {
  checkMainThread("-[NSApplication setAppearance:]");
  record(fmt::format("NSApplication setAppearance: {}", appearance ? appearance->name() : "nil"));
  appearance_ = std::move(appearance);
}

std::shared_ptr<Appearance> Application::effectiveAppearance() const {
  return appearance_ ? appearance_ : systemAppearance();
}

namespace {
bool fullKeyboardAccessFromEnvironment() {
  const char* value = std::getenv("OCULET_PLATFORM_FULL_KEYBOARD_ACCESS");
  return value != nullptr && std::string_view(value) == "1";
}
// Shared by the getter and the switches. The environment is read once, when this is first called,
// and only the exact value "1" turns it on.
std::atomic<bool>& fullKeyboardAccess() {
  static std::atomic<bool> enabled{fullKeyboardAccessFromEnvironment()};
  return enabled;
}
}  // namespace

bool Application::isFullKeyboardAccessEnabled() { return fullKeyboardAccess().load(); }

std::vector<std::shared_ptr<Window>> Application::windows() const {
  checkMainThread("-[NSApplication windows]");
  return alive(windows_);
}

std::vector<std::shared_ptr<Window>> Application::orderedWindows() const {
  checkMainThread("-[NSApplication orderedWindows]");
  std::vector<std::shared_ptr<Window>> out;
  for (auto& window : alive(zOrder_)) {
    // Sheets and panels stay in zOrder_ and can still become key; they are left out of this result
    // only.
    if (dynamic_cast<const Panel*>(window.get()) != nullptr || window->isSheet()) continue;
    out.push_back(window);
  }
  return out;
}

std::shared_ptr<Window> Application::keyWindow() const {
  checkMainThread("-[NSApplication keyWindow]");
  // key_ is kept while the app is inactive or hidden, so activating it again brings back the same
  // key window.
  if (!active_ || hidden_) return nullptr;
  auto key = key_.lock();
  if (!key || !key->isVisible()) return nullptr;
  return key;
}

std::shared_ptr<Window> Application::modalWindow() const {
  checkMainThread("-[NSApplication modalWindow]");
  if (modal_.empty()) return nullptr;
  return modal_.back().window.lock();
}

std::shared_ptr<Window> Application::windowWithWindowNumber(std::int64_t number) const {
  checkMainThread("-[NSApplication windowWithWindowNumber:]");
  for (auto& window : alive(windows_)) {
    if (window->windowNumber() == number) return window;
  }
  return nullptr;
}

ModalResponse Application::runModalForWindow(const std::shared_ptr<Window>& window) {
  checkMainThread("-[NSApplication runModalForWindow:]");
  if (!window) return modalResponseAbort;
  modal_.push_back({window, false, modalResponseContinue});
  // The session is found by index, not by reference, because a nested runModalForWindow() pushes
  // onto the vector and may move its elements. With one session open, a second has depth 2 and
  // watches modal_[1], while the outer loop goes on watching modal_[0].
  std::size_t depth = modal_.size();
  window->makeKeyAndOrderFront();
  while (!modal_[depth - 1].stop) {
    auto event = nextEvent(eventMaskAny, foundation::Date::distantFuture(),
                           foundation::modalPanelRunLoopMode, true);
    if (event) sendEvent(event);
  }
  ModalResponse code = modal_[depth - 1].code;
  modal_.resize(depth - 1);
  return code;
}

void Application::stopModalWithCode(ModalResponse code) {
  checkMainThread("-[NSApplication stopModalWithCode:]");
  if (modal_.empty()) return;
  // Only marks the innermost session; its loop sees the mark when the current dispatch returns.
  modal_.back().stop = true;
  modal_.back().code = code;
}

void Application::abortModal() {
  if (modal_.empty()) return;
  modal_.back().stop = true;
  modal_.back().code = modalResponseAbort;
  // Breaks a wait in progress, so nextEvent() can return null and the modal loop sees its flag
  // without needing an event.
  foundation::RunLoop::main().stop();
}

void Application::activateIgnoringOtherApps(bool /*flag*/) {
  checkMainThread("-[NSApplication activateIgnoringOtherApps:]");
  record("NSApplication activateIgnoringOtherApps:");
  active_ = true;
  hidden_ = false;
}

void Application::deactivate() {
  checkMainThread("-[NSApplication deactivate]");
  record("NSApplication deactivate");
  active_ = false;
}

void Application::hide() {
  checkMainThread("-[NSApplication hide:]");
  record("NSApplication hide:");
  hidden_ = true;
  // Hiding also deactivates, and unhideWithoutActivation() does not undo that, so keyWindow()
  // stays null until the app is activated.
  active_ = false;
}

void Application::unhide() {
  checkMainThread("-[NSApplication unhide:]");
  record("NSApplication unhide:");
  hidden_ = false;
  active_ = true;
}

void Application::unhideWithoutActivation() {
  checkMainThread("-[NSApplication unhideWithoutActivation]");
  record("NSApplication unhideWithoutActivation");
  hidden_ = false;
}

void Application::accessibilitySetValueForAttribute(foundation::Value value,
                                                    std::string_view attribute) {
  checkMainThread("-[NSApplication accessibilitySetValue:forAttribute:]");
  // Recorded first, because the value is moved into the map below.
  record(fmt::format("NSApplication accessibilitySetValue:forAttribute: {} {}", attribute,
                     value.description()));
  accessibility_.insert_or_assign(std::string(attribute), std::move(value));
}

std::optional<foundation::Value> Application::accessibilityAttributeValue(
    std::string_view attribute) const {
  checkMainThread("-[NSApplication accessibilityAttributeValue:]");
  auto it = accessibility_.find(attribute);
  if (it == accessibility_.end()) return std::nullopt;
  return it->second;
}

void Application::addWindow(const std::shared_ptr<Window>& window) {
  windows_.push_back(window);
  // The owning reference: it keeps an open window alive when no one else holds it, until
  // releaseWindow().
  open_.push_back(window);
}

void Application::releaseWindow(const Window& window) {
  // Compares addresses only. The window may be destroyed here if this was its last owner.
  std::erase_if(open_, [&](const auto& w) { return w.get() == &window; });
}

// Keeps zOrder_ sorted by level, highest first. The window is removed and put back within its own
// level: with levels 3, 0, 0 in the list, a level 0 window goes to index 1 for above and index 3
// for below. Any other mode leaves it out.
void Application::orderWindow(Window& window, WindowOrderingMode mode) {
  auto self = foundation::retain(&window);
  auto list = alive(zOrder_);
  std::erase(list, self);
  if (mode == WindowOrderingMode::above) {
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const auto& w) { return w->level() <= window.level(); });
    list.insert(at, self);
  } else if (mode == WindowOrderingMode::below) {
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const auto& w) { return w->level() < window.level(); });
    list.insert(at, self);
  }
  zOrder_.assign(list.begin(), list.end());
}

void Application::setKeyWindow(Window* window) {
  if (window == nullptr) {
    key_.reset();
    return;
  }
  key_ = foundation::retain(window);
}

void Application::windowLeftScreen(const Window& window) {
  // A window that was not key leaves the key window as it is. Otherwise the frontmost visible
  // window that can be key takes over, or none does.
  if (key_.lock().get() != &window) return;
  key_.reset();
  for (auto& candidate : alive(zOrder_)) {
    if (candidate.get() != &window && candidate->isVisible() && candidate->canBecomeKeyWindow()) {
      key_ = candidate;
      return;
    }
  }
}

}  // namespace platform::appkit

namespace platform::switches {

void resetApplication() {
  // Cleared before the delete, so code run by the destructors gets null from shared() and not a
  // half-destroyed object.
  auto* app = appkit::instance.exchange(nullptr);
  delete app;
  appkit::detail::removeAllMonitors();
}

void setFullKeyboardAccess(bool enabled) { appkit::fullKeyboardAccess().store(enabled); }

void resetFullKeyboardAccess() {
  appkit::fullKeyboardAccess().store(appkit::fullKeyboardAccessFromEnvironment());
}

}  // namespace platform::switches
