// UIKit's windows and what holds them: the main screen, view controllers (children, presented
// controllers, transitions), windows with levels and a first responder, scenes with their
// activation state, and the application object that connects the scenes and sends actions.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/undo_manager.h"
#include "platform/uikit/touch.h"
#include "platform/uikit/view.h"

namespace platform::uikit {

class Screen {
 public:
  // 390 by 844 points at 3 pixels a point.
  static cg::Rect mainBounds() { return cg::Rect::make(0, 0, 390, 844); }
  static double mainScale() { return 3; }
};

class ViewController : public Responder {
 public:
  static std::shared_ptr<ViewController> make() { return std::make_shared<ViewController>(); }
  std::shared_ptr<View> view() const { return view_; }
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
  std::optional<std::string> title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
    return children_;
  }
  void addChildViewController(std::shared_ptr<ViewController> child);
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  // Presents `controller` over the receiver; animated, the transition lasts 0.35 s on the run
  // loop, during which the receiver has a transition coordinator.
  void presentViewController(std::shared_ptr<ViewController> controller, bool animated);
  bool hasTransitionCoordinator() const { return transitioning_; }
  std::string_view className() const override { return "UIViewController"; }

 private:
  std::shared_ptr<View> view_;
  std::optional<std::string> title_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  bool transitioning_ = false;
};

class WindowScene;

using WindowLevel = double;
inline constexpr WindowLevel windowLevelNormal = 0;
inline constexpr WindowLevel windowLevelStatusBar = 1000;
inline constexpr WindowLevel windowLevelAlert = 2000;

class Window : public View {
 public:
  // A window of `scene` (which lists it), covering `frame` of the screen.
  static std::shared_ptr<Window> make(cg::Rect frame, const std::shared_ptr<WindowScene>& scene);
  explicit Window(cg::Rect frame) : View(frame) {}

  WindowLevel windowLevel() const { return level_; }
  void setWindowLevel(WindowLevel level) { level_ = level; }
  std::shared_ptr<WindowScene> windowScene() const { return scene_.lock(); }
  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // Installs the controller's view as the window's content, filling it.
  void setRootViewController(std::shared_ptr<ViewController> controller);
  bool isKeyWindow() const;
  void makeKeyWindow();
  void makeKeyAndVisible();
  std::optional<UserInterfaceStyle> overrideUserInterfaceStyle() const { return override_; }
  void setOverrideUserInterfaceStyle(std::optional<UserInterfaceStyle> s) { override_ = s; }

  std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
  void setFirstResponder(std::weak_ptr<Responder> responder) {
    firstResponder_ = std::move(responder);
  }

  Window* window() const override { return const_cast<Window*>(this); }
  Responder* nextResponder() const override;
  UndoManager* undoManager() const override { return &undo_; }
  cg::Rect accessibilityFrame() const override { return frame(); }
  std::string_view className() const override { return "UIWindow"; }

 private:
  friend class WindowScene;
  WindowLevel level_ = windowLevelNormal;
  std::weak_ptr<WindowScene> scene_;
  std::shared_ptr<ViewController> root_;
  std::optional<UserInterfaceStyle> override_;
  std::weak_ptr<Responder> firstResponder_;
  mutable UndoManager undo_;
};

enum class SceneActivationState { unattached, foregroundActive, foregroundInactive, background };

class WindowScene : public Responder {
 public:
  static std::shared_ptr<WindowScene> make();
  SceneActivationState activationState() const { return state_; }
  void setActivationState(SceneActivationState state) { state_ = state; }
  std::optional<std::string> title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  // The scene's windows in the order they were made.
  std::vector<std::shared_ptr<Window>> windows() const { return windows_; }
  void addWindow(const std::shared_ptr<Window>& window);
  std::string_view className() const override { return "UIWindowScene"; }

 private:
  SceneActivationState state_ = SceneActivationState::foregroundActive;
  std::optional<std::string> title_;
  std::vector<std::shared_ptr<Window>> windows_;
};

class Application : public Responder {
 public:
  // UIApplication.sharedApplication, made on first use.
  static Application& shared();
  // The connected scenes, in the order they connected.
  std::vector<std::shared_ptr<WindowScene>> connectedScenes() const { return scenes_; }
  void connectScene(std::shared_ptr<WindowScene> scene) { scenes_.push_back(std::move(scene)); }
  void disconnectScene(const std::shared_ptr<WindowScene>& scene) { std::erase(scenes_, scene); }
  std::shared_ptr<Window> keyWindow() const { return key_.lock(); }
  void setKeyWindow(std::weak_ptr<Window> window) { key_ = std::move(window); }
  // sendAction:to:from:forEvent: with the nil target: to the key window's first responder and
  // up its responder chain, to the first that has a method for the selector. False when none.
  bool sendActionToFirstResponder(std::string_view selector, foundation::Id sender);
  // The system's appearance (OCULET_PLATFORM_APPEARANCE=dark makes it dark).
  static UserInterfaceStyle systemStyle();
  static void setSystemStyle(std::optional<UserInterfaceStyle> style);
  // UIApplicationMain's loop: the main run loop, for ever.
  [[noreturn]] void run();
  // The private "_touchesEvent": the event that carries touches to sendEvent:.
  std::shared_ptr<TouchesEvent> touchesEvent();
  // sendEvent: dispatches the event's touches at once, on the main thread.
  void sendEvent(TouchesEvent& event);
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  std::string_view className() const override { return "UIApplication"; }

 private:
  static const foundation::MethodTable& methods();
  void deliver(Touch& touch);
  std::vector<std::shared_ptr<WindowScene>> scenes_;
  std::weak_ptr<Window> key_;
  std::shared_ptr<TouchesEvent> touchesEvent_;
};

}  // namespace platform::uikit
