// The application object: the app's event queue and event loop on the main run loop, its
// windows and their front-to-back order, the key and modal windows, activation and hiding.
// `Application::shared()` is null until the app (or anything else) asks for
// `sharedApplication()`, as the global application object is.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/appearance.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/responder.h"
#include "platform/appkit/window.h"
#include "platform/foundation/date.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"

namespace platform::appkit {

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationWillFinishLaunching() {}
  virtual void applicationDidFinishLaunching() {}
  virtual void applicationWillTerminate() {}
};

class Application : public Responder {
 public:
  // The application object, or null before it was made.
  static Application* shared();
  // Makes the application object on first use (main thread).
  static Application& sharedApplication();

  // Held weakly.
  void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

  // Tells the delegate that launching will and did finish, activating the app in between.
  void finishLaunching();
  // The main event loop: finishes launching when that has not happened, then takes events from
  // the queue (running the main run loop in the default mode while there are none) and
  // dispatches them until `stop()`.
  void run();
  // Ends `run()` once the event being dispatched is done; called outside an event (from a timer
  // or a main-queue block) it takes effect after the next event, so post one.
  void stop();
  bool isRunning() const { return running_; }
  // Tells the delegate and ends the process with status 0.
  [[noreturn]] void terminate();

  // Any thread. The event is delivered by the event loop: after the main-thread work in
  // progress returns to it, never from inside a nested spin of the run loop.
  void postEvent(std::shared_ptr<Event> event, bool atStart);
  // The first queued event matching `mask`, running the run loop in `mode` until one comes or
  // `until` passes (then null).
  std::shared_ptr<Event> nextEvent(EventMask mask, foundation::Date until, std::string_view mode,
                                   bool dequeue);
  // Local monitors first; then a key-down with command or control is offered as a key
  // equivalent to its window and to the main menu; then the event goes to its window.
  virtual void sendEvent(const std::shared_ptr<Event>& event);
  std::shared_ptr<Event> currentEvent() const { return currentEvent_; }

  // Every window of the app, in the order they were made.
  std::vector<std::shared_ptr<Window>> windows() const;
  // The ordered-in windows, front to back, leaving out panels and sheets.
  std::vector<std::shared_ptr<Window>> orderedWindows() const;
  std::shared_ptr<Window> keyWindow() const;
  std::shared_ptr<Window> modalWindow() const;
  std::shared_ptr<Window> windowWithWindowNumber(std::int64_t number) const;

  // Runs a nested event loop in the modal-panel mode with `window` key and in front, until
  // `stopModal` (after the event being dispatched, like `stop`) or `abortModal` (at once).
  ModalResponse runModalForWindow(const std::shared_ptr<Window>& window);
  void stopModal() { stopModalWithCode(modalResponseStop); }
  void stopModalWithCode(ModalResponse code);
  void abortModal();

  bool isActive() const { return active_; }
  void activateIgnoringOtherApps(bool flag);
  void deactivate();
  bool isHidden() const { return hidden_; }
  void hide();
  void unhide();
  void unhideWithoutActivation();

  std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu) { mainMenu_ = std::move(menu); }
  // The app's own appearance (null: it follows the system), and the one in effect.
  std::shared_ptr<Appearance> appearance() const { return appearance_; }
  void setAppearance(std::shared_ptr<Appearance> appearance);
  std::shared_ptr<Appearance> effectiveAppearance() const;
  // The system's keyboard-navigation setting (switches::setFullKeyboardAccess).
  static bool isFullKeyboardAccessEnabled();

  // Accessibility attributes set on the application object (by assistive clients, or by a
  // harness switching the enhanced interface on), kept and recorded.
  void accessibilitySetValueForAttribute(foundation::Value value, std::string_view attribute);
  std::optional<foundation::Value> accessibilityAttributeValue(std::string_view attribute) const;

  std::string_view className() const override { return "NSApplication"; }

  Application();
  ~Application() override;

 private:
  friend class Window;
  void addWindow(const std::shared_ptr<Window>& window);
  void releaseWindow(const Window& window);
  void orderWindow(Window& window, WindowOrderingMode mode);
  void setKeyWindow(Window* window);
  void windowLeftScreen(const Window& window);
  bool runEventLoop(std::string_view mode, const bool& stopFlag);

  std::weak_ptr<ApplicationDelegate> delegate_;
  bool launched_ = false;
  bool running_ = false;
  bool stopRequested_ = false;
  bool active_ = false;
  bool hidden_ = false;

  mutable std::mutex eventMutex_;
  std::deque<std::shared_ptr<Event>> events_;
  std::shared_ptr<foundation::RunLoopSource> eventSource_;
  std::shared_ptr<Event> currentEvent_;

  mutable std::vector<std::weak_ptr<Window>> windows_;
  std::vector<std::shared_ptr<Window>> open_;
  mutable std::vector<std::weak_ptr<Window>> zOrder_;
  std::weak_ptr<Window> key_;

  struct ModalSession {
    std::weak_ptr<Window> window;
    bool stop = false;
    ModalResponse code = modalResponseContinue;
  };
  std::vector<ModalSession> modal_;

  foundation::Value::Dictionary accessibility_;
  std::shared_ptr<Menu> mainMenu_;
  std::shared_ptr<Appearance> appearance_;
};

}  // namespace platform::appkit

namespace platform::switches {
// Takes the application object down (NSApp null again), with its windows, monitors and queue.
void resetApplication();
// Keyboard navigation of all controls (OCULET_PLATFORM_FULL_KEYBOARD_ACCESS=1, read on first use;
// off by default): with it, buttons accept first responder.
void setFullKeyboardAccess(bool enabled);
void resetFullKeyboardAccess();
}  // namespace platform::switches
