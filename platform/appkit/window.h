// Windows. A window's frame is in global screen coordinates (bottom-left origin, y upwards) and
// includes its title bar; its content view fills the rest. Its root view (the frame view) covers
// the whole frame and holds the content view; the window's base coordinates are the frame
// view's, with the origin at the bottom-left corner of the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/accessibility.h"
#include "platform/appkit/appearance.h"
#include "platform/appkit/color.h"
#include "platform/appkit/event.h"
#include "platform/appkit/responder.h"
#include "platform/appkit/view.h"
#include "platform/cg/geometry.h"

namespace platform::appkit {

class Screen;
class Application;
class Text;
class Toolbar;
class ToolbarView;

enum WindowStyleMask : std::uint64_t {
  windowStyleMaskBorderless = 0,
  windowStyleMaskTitled = 1ull << 0,
  windowStyleMaskClosable = 1ull << 1,
  windowStyleMaskMiniaturizable = 1ull << 2,
  windowStyleMaskResizable = 1ull << 3,
  windowStyleMaskUtilityWindow = 1ull << 4,
  windowStyleMaskDocModalWindow = 1ull << 6,
  windowStyleMaskNonactivatingPanel = 1ull << 7,
  windowStyleMaskUnifiedTitleAndToolbar = 1ull << 12,
  windowStyleMaskHUDWindow = 1ull << 13,
  windowStyleMaskFullScreen = 1ull << 14,
  windowStyleMaskFullSizeContentView = 1ull << 15,
};

using WindowLevel = int;
inline constexpr WindowLevel normalWindowLevel = 0;
inline constexpr WindowLevel floatingWindowLevel = 3;
inline constexpr WindowLevel modalPanelWindowLevel = 8;
inline constexpr WindowLevel mainMenuWindowLevel = 24;
inline constexpr WindowLevel statusWindowLevel = 25;
inline constexpr WindowLevel popUpMenuWindowLevel = 101;
inline constexpr WindowLevel screenSaverWindowLevel = 1000;

// The height of a titled window's title bar, in points.
inline constexpr double titleBarHeight = 28;

using ModalResponse = std::int64_t;
inline constexpr ModalResponse modalResponseOK = 1;
inline constexpr ModalResponse modalResponseCancel = 0;
inline constexpr ModalResponse modalResponseStop = -1000;
inline constexpr ModalResponse modalResponseAbort = -1001;
inline constexpr ModalResponse modalResponseContinue = -1002;

// Events reach a window through `sendEvent`: a mouse-down goes to the deepest view under it (which
// first becomes first responder when it accepts to), and the mouse-up and drags that follow go to
// that same view; a scroll wheel goes to the view under it; key events go to the first responder,
// which passes what it does not handle along the responder chain to the window, where Tab moves
// to the next key view, Return and Escape are offered as key equivalents, and anything else beeps.
class Window : public Responder, public Accessible {
 public:
  // A window with its content rectangle in screen coordinates. It belongs to the shared
  // application (made when missing) and starts ordered out. Subclasses are made the same way
  // through `create<T>`.
  static std::shared_ptr<Window> make(cg::Rect contentRect, std::uint64_t styleMask) {
    return create<Window>(contentRect, styleMask);
  }
  template <typename T>
  static std::shared_ptr<T> create(cg::Rect contentRect, std::uint64_t styleMask) {
    auto window = std::make_shared<T>(contentRect, styleMask);
    window->attach();
    return window;
  }
  Window(cg::Rect contentRect, std::uint64_t styleMask);
  ~Window() override;

  // The window server's number for the window, unique in the process and above 0.
  std::int64_t windowNumber() const { return number_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title);

  cg::Rect frame() const { return frame_; }
  // Not held to the minimum and maximum sizes, as the platform documents; a subclass may apply
  // rules of its own here.
  virtual void setFrame(cg::Rect frame, bool display = true);
  // With `animate` the platform animates; here the frame is set at once either way.
  void setFrame(cg::Rect frame, bool display, bool animate);
  void setFrameOrigin(cg::Point origin);
  void setFrameTopLeftPoint(cg::Point point);
  // Held to the minimum and maximum sizes; the top edge stays.
  void setContentSize(cg::Size size);
  // The frame sizes a user's resizing and setContentSize keep to.
  cg::Size minSize() const { return minSize_; }
  void setMinSize(cg::Size size) { minSize_ = size; }
  cg::Size maxSize() const { return maxSize_; }
  void setMaxSize(cg::Size size) { maxSize_ = size; }
  // Enters or leaves full screen (the full-screen style flag and the screen's frame) after the
  // window animation (switches::setWindowAnimationDuration).
  void toggleFullScreen();
  static cg::Rect frameRectForContentRect(cg::Rect content, std::uint64_t styleMask);
  static cg::Rect contentRectForFrameRect(cg::Rect frame, std::uint64_t styleMask);
  cg::Rect frameRectForContentRect(cg::Rect content) const;
  cg::Rect contentRectForFrameRect(cg::Rect frame) const;
  // The frame moved so that its top edge lies within the screen's visible frame, as the window
  // does for titled windows when they are ordered onto the screen.
  virtual cg::Rect constrainFrameRect(cg::Rect frame, const Screen* screen) const;

  std::uint64_t styleMask() const { return styleMask_; }
  void setStyleMask(std::uint64_t styleMask);
  WindowLevel level() const { return level_; }
  void setLevel(WindowLevel level);

  std::shared_ptr<View> contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<View> view);
  // The window's own colour; windowBackgroundColor unless set (it may be set to null).
  std::shared_ptr<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<Color> color) { backgroundColor_ = std::move(color); }
  std::shared_ptr<Appearance> appearance() const { return appearance_; }
  void setAppearance(std::shared_ptr<Appearance> appearance);
  // The window's own appearance, else the application's effective one.
  std::shared_ptr<Appearance> effectiveAppearance() const;
  // Redrawing on screen: the platform keeps no backing store; these record the request.
  void display();
  void displayIfNeeded();

  // The toolbar shown under the title bar while it is visible.
  std::shared_ptr<Toolbar> toolbar() const { return toolbar_; }
  void setToolbar(std::shared_ptr<Toolbar> toolbar);
  std::shared_ptr<ToolbarView> toolbarView() const { return toolbarView_; }

  // The first responder: the window itself unless a responder in the window was made first.
  Responder* firstResponder() const;
  // Asks the first responder to resign (false when it refuses), then makes `responder` first;
  // when that refuses, the window becomes first responder and the answer is still yes, as the
  // platform documents. Null makes the window first responder.
  bool makeFirstResponder(Responder* responder);
  // The window's field editor (one per window; secure fields get their own), made on first use
  // when `createFlag` is set.
  std::shared_ptr<Text> fieldEditor(bool createFlag, const foundation::Object* forObject);
  // Moves first responder to the next (previous) view that accepts it, in view order.
  void selectNextKeyView();
  void selectPreviousKeyView();
  // Offers a key equivalent to the views of the window.
  bool performKeyEquivalent(const Event& event) override;
  void keyDown(const Event& event) override;
  bool acceptsFirstResponder() const override { return true; }

  // Accessibility: a window element with the toolbar and the content view's elements.
  bool isAccessibilityElement() const override;
  std::optional<std::string> accessibilityRole() const override;
  std::optional<std::string> accessibilitySubrole() const override;
  std::optional<std::string> accessibilityTitle() const override;
  cg::Rect accessibilityFrame() const override;
  std::vector<foundation::Id> accessibilityChildren() const override;
  bool isAccessibilityFocused() const override;
  foundation::Id accessibilityHitTest(cg::Point point) override;
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  // The root of the window's view tree, covering the whole frame.
  std::shared_ptr<View> frameView() const { return frameView_; }

  // On screen: ordered in, not minimised, and its app not hidden.
  bool isVisible() const;
  void orderFront();
  void orderFrontRegardless();
  void orderBack();
  void orderOut();
  void makeKeyWindow();
  void makeKeyAndOrderFront();
  // Key while its app is active and not hidden.
  bool isKeyWindow() const;
  // Titled and resizable windows can become key; borderless ones cannot.
  virtual bool canBecomeKeyWindow() const;

  // Minimising and restoring are animated: they take effect on the main run loop after the
  // animation (see switches::setWindowAnimationDuration); until then the state is unchanged.
  bool isMiniaturized() const { return miniaturized_; }
  void miniaturize();
  void deminiaturize();

  // Orders the window out; with "released when closed" (the default) the application lets go
  // of it.
  void close();
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }

  // Sheets: `sheet` is placed at the top of this window's content area, ordered in and made key.
  void beginSheet(const std::shared_ptr<Window>& sheet,
                  std::function<void(ModalResponse)> completion = {});
  void endSheet(const std::shared_ptr<Window>& sheet, ModalResponse code = modalResponseStop);
  std::shared_ptr<Window> attachedSheet() const { return attachedSheet_; }
  std::shared_ptr<Window> sheetParent() const { return sheetParent_.lock(); }
  bool isSheet() const { return !sheetParent_.expired(); }

  // The screen holding the largest part of the frame; none when the frame is on no screen.
  std::shared_ptr<Screen> screen() const;
  double backingScaleFactor() const;
  cg::Rect convertRectToScreen(cg::Rect rect) const;
  cg::Rect convertRectFromScreen(cg::Rect rect) const;
  cg::Point convertPointToScreen(cg::Point point) const;
  cg::Point convertPointFromScreen(cg::Point point) const;

  // Events for this window, from the application's dispatch.
  virtual void sendEvent(const std::shared_ptr<Event>& event);
  std::string_view className() const override { return "NSWindow"; }

  // Called by the toolbar when it changes.
  void toolbarChanged();

 protected:
  foundation::Object& accessibilityObject() override { return *this; }

 private:
  friend class Application;
  void attach();
  void layoutViews();
  void finishMiniaturize(bool miniaturize);
  void finishFullScreen();
  std::vector<View*> keyViewLoop() const;
  void selectKeyView(int step);

  std::int64_t number_;
  std::string title_;
  cg::Rect frame_;
  std::uint64_t styleMask_;
  WindowLevel level_ = normalWindowLevel;
  std::shared_ptr<View> frameView_;
  std::shared_ptr<View> contentView_;
  bool orderedIn_ = false;
  bool miniaturized_ = false;
  bool animating_ = false;
  bool releasedWhenClosed_ = true;
  std::shared_ptr<Window> attachedSheet_;
  std::weak_ptr<Window> sheetParent_;
  std::function<void(ModalResponse)> sheetCompletion_;
  cg::Size minSize_;
  cg::Size maxSize_{10000, 10000};
  bool fullScreenAnimating_ = false;
  cg::Rect frameBeforeFullScreen_;
  std::shared_ptr<Color> backgroundColor_;
  std::shared_ptr<Appearance> appearance_;
  std::shared_ptr<Toolbar> toolbar_;
  std::shared_ptr<ToolbarView> toolbarView_;
  double toolbarShown_ = 0;
  std::weak_ptr<foundation::Object> firstResponder_;
  bool firstResponderIsWindow_ = true;
  std::shared_ptr<Text> fieldEditor_;
  std::shared_ptr<Text> secureFieldEditor_;
  std::weak_ptr<View> mouseView_;
};

// Panels are windows that the application leaves out of its ordered window list.
class Panel : public Window {
 public:
  using Window::Window;
  bool isFloatingPanel() const { return level() == floatingWindowLevel; }
  void setFloatingPanel(bool floating) {
    setLevel(floating ? floatingWindowLevel : normalWindowLevel);
  }
  std::string_view className() const override { return "NSPanel"; }
};

}  // namespace platform::appkit

namespace platform::switches {
// How long minimising and restoring take; 0.2 s by default. 0 means the next main run-loop
// pass.
void setWindowAnimationDuration(double seconds);
}  // namespace platform::switches
