/*
 * Hands first-responder status from view to view, puts controllers' views into windows, and sends
 * actions up the responder chain. A scene holds its windows strongly, while a window refers weakly
 * to its scene and first responder, as the application does to its key window, so these read as
 * null once the object is gone. An action starts at the key window's first responder and climbs
 * nextResponder(), which leads from a window to the application.
 */
#include "platform/uikit/window.h"

#include <cstdlib>
#include <string_view>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/text_input.h"

namespace platform::uikit {

namespace {

constexpr double kTransitionDuration = 0.35;

std::optional<UserInterfaceStyle>& styleOverride() {
  static std::optional<UserInterfaceStyle> style;
  return style;
}

}  // namespace

// Succeeds only for a view that is in a window; another kind of responder gets false here even if
// it accepts. The current first responder may call it again and gets true without resigning.
bool Responder::becomeFirstResponder() {
  auto* view = dynamic_cast<View*>(this);
  Window* window = view ? view->window() : nullptr;
  if (!canBecomeFirstResponder() || window == nullptr) return false;
  if (auto current = window->firstResponder(); current && current.get() != this) {
    // The old responder must give way before the new one is recorded; if it refuses, the window
    // keeps it.
    if (!current->resignFirstResponder()) return false;
  }
  window->setFirstResponder(std::static_pointer_cast<Responder>(shared_from_this()));
  return true;
}

bool Responder::resignFirstResponder() {
  auto* view = dynamic_cast<View*>(this);
  Window* window = view ? view->window() : nullptr;
  // Without the identity check, resigning a view that isn't first would clear another view's
  // status.
  if (window != nullptr && window->firstResponder().get() == this) window->setFirstResponder({});
  return true;
}

UndoManager* Responder::undoManager() const {
  Responder* next = nextResponder();
  return next ? next->undoManager() : nullptr;
}

bool Responder::canPerformAction(std::string_view selector, const foundation::Id&) const {
  return respondsToSelector(selector);
}

bool Responder::isFirstResponder() const {
  auto* view = dynamic_cast<const View*>(this);
  Window* window = view ? view->window() : nullptr;
  return window != nullptr && window->firstResponder().get() == this;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  children_.push_back(std::move(child));
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller,
                                           bool animated) {
  presented_ = controller;
  Window* window = view_ ? view_->window() : nullptr;
  if (window != nullptr && controller->view()) {
    controller->view()->setFrame(window->bounds());
    window->addSubview(controller->view());
  }
  if (!animated) return;
  transitioning_ = true;
  // The timer holds no strong reference, so a controller released during the transition isn't kept
  // alive, and the callback then does nothing. The flag falls only when the run loop fires the
  // timer.
  std::weak_ptr<Object> weak = weak_from_this();
  foundation::Timer::scheduledTimer(kTransitionDuration, false, [weak](foundation::Timer&) {
    if (auto self = std::static_pointer_cast<ViewController>(weak.lock())) {
      self->transitioning_ = false;
    }
  });
}

std::shared_ptr<Window> Window::make(cg::Rect frame, const std::shared_ptr<WindowScene>& scene) {
  auto window = makeView<Window>(frame);
  window->setBoundsOrigin({0, 0});
  if (scene) scene->addWindow(window);
  return window;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (root_ && root_->view()) root_->view()->removeFromSuperview();
  root_ = std::move(controller);
  if (root_ && root_->view()) {
    root_->view()->setFrame(bounds());
    addSubview(root_->view());
  }
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::makeKeyWindow() {
  Application::shared().setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

Responder* Window::nextResponder() const { return &Application::shared(); }

std::shared_ptr<WindowScene> WindowScene::make() { return std::make_shared<WindowScene>(); }

void WindowScene::addWindow(const std::shared_ptr<Window>& window) {
  window->scene_ = std::static_pointer_cast<WindowScene>(shared_from_this());
  windows_.push_back(window);
}

Application& Application::shared() {
  // The initializer runs once. defineKeyboardClass() must not call shared() itself, since
  // re-entering a static's initialization is undefined.
  static const std::shared_ptr<Application> app = [] {
    defineKeyboardClass();
    return std::make_shared<Application>();
  }();
  return *app;
}

bool Application::sendActionToFirstResponder(std::string_view selector, foundation::Id sender) {
  foundation::record("sendAction " + std::string(selector) + " to nil");
  auto window = keyWindow();
  // The shared_ptr keeps the first responder alive while its own method runs. With no key window
  // or first responder the loop is skipped and the answer is false.
  std::shared_ptr<Responder> start = window ? window->firstResponder() : nullptr;
  for (Responder* r = start.get(); r != nullptr; r = r->nextResponder()) {
    if (r->respondsToSelector(selector)) {
      r->performSelector(selector, {sender});
      return true;
    }
  }
  return false;
}

// A style set in the program wins; otherwise the variable is read at each call, and only the exact
// text "dark" counts: "Dark" or an unset variable gives light.
UserInterfaceStyle Application::systemStyle() {
  if (styleOverride()) return *styleOverride();
  const char* value = std::getenv("OCULET_PLATFORM_APPEARANCE");
  return value != nullptr && std::string_view(value) == "dark" ? UserInterfaceStyle::dark
                                                               : UserInterfaceStyle::light;
}

void Application::setSystemStyle(std::optional<UserInterfaceStyle> style) {
  styleOverride() = style;
}

void Application::run() {
  // The system's event port keeps the default mode from ever being empty.
  static auto port = foundation::Timer::scheduledTimer(1e9, true, [](foundation::Timer&) {});
  for (;;) foundation::RunLoop::main().run();
}

}  // namespace platform::uikit
