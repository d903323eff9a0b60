/*
 * Keeps a window's frame, style mask, ordering and key status, above a tree of views rooted in a
 * private frame view. Changes of size or style end in `layoutViews`, which derives the content and
 * toolbar rectangles from the frame, the mask and the toolbar height in force. Events enter at
 * `sendEvent` and go to a hit view or to the first responder. Ordering and key status pass through
 * the shared application, while minimising and full screen change state only when a timer on the
 * main run loop fires. `attach` must run once a shared pointer owns the window; until then its
 * views cannot find it.
 */
#include "platform/appkit/window.h"

#include <fmt/format.h>

#include <atomic>

#include "platform/appkit/application.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/toolbar.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {

using foundation::checkMainThread;
using foundation::record;

namespace {

// Atomic because the constructor takes a number in its initialiser list, before the main-thread
// check in its body has run.
std::atomic<std::int64_t> nextWindowNumber{1};
// Seconds, read when a timer is made: a new value affects later animations, not one already under
// way.
std::atomic<double> animationDuration{0.2};

// With full-size content the content area runs up to the top edge, so no height is reserved even
// for a titled window. Geometry, drawing, toolbar and sheet placement all ask this one function
// and so agree on where the content ends.
bool hasTitleBar(std::uint64_t styleMask) {
  return (styleMask & windowStyleMaskTitled) != 0 &&
         (styleMask & windowStyleMaskFullSizeContentView) == 0;
}

// The root view of a window's view tree: it draws the window's background and title bar.
class FrameView : public View {
 public:
  FrameView(cg::Rect frame, bool titled) : View(frame), titled_(titled) {}
  std::string_view className() const override {
    return titled_ ? "NSThemeFrame" : "NSNextStepFrame";
  }

  // Paints back to front: background, bar, separator, buttons, title. The dirty rectangle is
  // ignored and the whole bounds are filled. Before `attach`, or once the window is gone,
  // `window()` is null and nothing is drawn.
  void drawRect(cg::Rect /*dirtyRect*/) override {
    auto owner = window();
    if (!owner) return;
    auto background = owner->backgroundColor();
    (background ? background : Color::windowBackgroundColor())->setFill();
    rectFill(bounds());
    if (!hasTitleBar(owner->styleMask())) return;
    // The view is not flipped, so the bar at the top starts at the height less the bar's own.
    cg::Rect bar =
        cg::Rect::make(0, bounds().height() - titleBarHeight, bounds().width(), titleBarHeight);
    // The colour is given as a function of the appearance, so one name covers both the dark and
    // the light bar.
    Color::colorWithName("_titlebar", [](const Appearance& a) {
      return Color::colorWithHex(a.isDark() ? 0x3C3C3C : 0xE8E8E8);
    })->setFill();
    rectFill(bar);
    Color::separatorColor()->setFill();
    rectFill(cg::Rect::make(bar.minX(), bar.minY(), bar.width(), 1));
    const std::uint32_t lights[] = {0xFF5F57, 0xFEBC2E, 0x28C840};
    for (int i = 0; i < 3; ++i) {
      Color::colorWithHex(lights[i])->setFill();
      // Squares of 12 points, 20 apart: their left edges fall at 8, 28 and 48, and subtracting
      // half their size from `midY` centres them in the bar.
      rectFill(cg::Rect::make(8 + 20 * i, bar.midY() - 6, 12, 12));
    }
    drawInRect(owner->title(), bar, {Font::systemFontOfSize(13), Color::labelColor()}, true);
  }

 private:
  // Fixed at construction, so a later `setStyleMask` changes whether a bar is drawn but not the
  // class name reported.
  bool titled_;
};

}  // namespace

// The origin stays put: y grows upwards, so the added height lies above the content.
cg::Rect Window::frameRectForContentRect(cg::Rect content, std::uint64_t styleMask) {
  content = content.standardized();
  if (hasTitleBar(styleMask)) content.size.height += titleBarHeight;
  return content;
}

cg::Rect Window::contentRectForFrameRect(cg::Rect frame, std::uint64_t styleMask) {
  frame = frame.standardized();
  // Clamped at zero, so a frame shorter than the title bar gives an empty content area and not a
  // negative height.
  if (hasTitleBar(styleMask)) frame.size.height = std::max(0.0, frame.size.height - titleBarHeight);
  return frame;
}

cg::Rect Window::frameRectForContentRect(cg::Rect content) const {
  cg::Rect frame = frameRectForContentRect(content, styleMask_);
  // The static form knows only the style mask; a live window also adds the toolbar height in
  // force, which is zero while none is shown.
  frame.size.height += toolbarShown_;
  return frame;
}

cg::Rect Window::contentRectForFrameRect(cg::Rect frame) const {
  cg::Rect content = contentRectForFrameRect(frame, styleMask_);
  content.size.height = std::max(0.0, content.size.height - toolbarShown_);
  return content;
}

// The style mask has to be set in the initialiser list, since the member `contentRectForFrameRect`
// called in the body reads it.
Window::Window(cg::Rect contentRect, std::uint64_t styleMask)
    : number_(nextWindowNumber.fetch_add(1)),
      frame_(frameRectForContentRect(contentRect, styleMask)),
      styleMask_(styleMask) {
  checkMainThread("-[NSWindow initWithContentRect:styleMask:backing:defer:]");
  frameView_ = std::make_shared<FrameView>(cg::Rect{{0, 0}, frame_.size},
                                           (styleMask & windowStyleMaskTitled) != 0);
  contentView_ = View::make(cg::Rect{{0, 0}, contentRectForFrameRect(frame_).size});
  frameView_->addSubview(contentView_);
  backgroundColor_ = Color::windowBackgroundColor();
}

Window::~Window() {
  // Views may be held elsewhere and outlive the window. They carry a raw pointer to it besides the
  // weak one, so both are cleared here before they dangle.
  if (frameView_) frameView_->setWindow({}, nullptr);
}

// Separate from the constructor because retaining `this` needs an owning shared pointer, which
// does not exist until construction is over.
void Window::attach() {
  auto self = foundation::retain(this);
  frameView_->setWindow(self, this);
  Application::sharedApplication().addWindow(self);
}

void Window::setTitle(std::string title) {
  checkMainThread("-[NSWindow setTitle:]");
  title_ = std::move(title);
}

// View frames are relative to the window, hence the subtraction of the frame's origin. The toolbar
// sits directly on top of the content: with a 30-point title bar and a 50-point toolbar, a frame
// 480 high gives content from 0 to 400 and a toolbar from 400 to 450. Either view may be absent.
void Window::layoutViews() {
  frameView_->setFrame({{0, 0}, frame_.size});
  auto content = contentRectForFrameRect(frame_);
  if (contentView_) {
    contentView_->setFrame(
        {{content.origin.x - frame_.origin.x, content.origin.y - frame_.origin.y}, content.size});
  }
  if (toolbarView_) {
    toolbarView_->setFrame(
        cg::Rect::make(0, content.maxY() - frame_.origin.y, frame_.size.width, toolbarShown_));
  }
}

void Window::setFrame(cg::Rect frame, bool /*display*/) {
  checkMainThread("-[NSWindow setFrame:display:]");
  // Standardized first, so a rectangle given with negative sizes is stored with its origin at the
  // bottom left, as the edge arithmetic elsewhere expects.
  frame_ = frame.standardized();
  record(fmt::format("NSWindow setFrame:display: w{} ({}, {}, {}, {})", number_, frame_.minX(),
                     frame_.minY(), frame_.width(), frame_.height()));
  layoutViews();
}

void Window::setFrame(cg::Rect frame, bool display, bool /*animate*/) { setFrame(frame, display); }

void Window::setContentSize(cg::Size size) {
  checkMainThread("-[NSWindow setContentSize:]");
  cg::Rect wanted = frameRectForContentRect(cg::Rect{{0, 0}, size});
  // The limits apply to the frame, title bar and toolbar included. `std::clamp` requires its lower
  // bound not to exceed the upper, so the inner `max` lets the minimum win when the two conflict:
  // a minimum of 300 and a maximum of 200 give 300.
  double width =
      std::clamp(wanted.width(), minSize_.width, std::max(minSize_.width, maxSize_.width));
  double height =
      std::clamp(wanted.height(), minSize_.height, std::max(minSize_.height, maxSize_.height));
  // Keeps the top-left corner in place; the window grows or shrinks at its bottom and right edges.
  setFrame(cg::Rect::make(frame_.minX(), frame_.maxY() - height, width, height));
}

void Window::toggleFullScreen() {
  checkMainThread("-[NSWindow toggleFullScreen:]");
  record(fmt::format("NSWindow toggleFullScreen: w{}", number_));
  bool inFullScreen = (styleMask_ & windowStyleMaskFullScreen) != 0;
  // Entering needs a resizable window, leaving does not. A call during the animation is dropped,
  // though it has been recorded by then.
  if (fullScreenAnimating_ || (!inFullScreen && (styleMask_ & windowStyleMaskResizable) == 0)) {
    return;
  }
  fullScreenAnimating_ = true;
  // The timer holds only a weak reference, so a pending animation does not keep a closed window
  // alive.
  std::weak_ptr<Window> weak = foundation::retain(this);
  auto timer = foundation::Timer::make(animationDuration.load(), false, [weak](foundation::Timer&) {
    if (auto window = weak.lock()) window->finishFullScreen();
  });
  foundation::RunLoop::main().addTimer(timer, foundation::commonRunLoopModes);
}

void Window::finishFullScreen() {
  fullScreenAnimating_ = false;
  if ((styleMask_ & windowStyleMaskFullScreen) == 0) {
    // Saved before the frame is replaced, since leaving full screen restores exactly this
    // rectangle.
    frameBeforeFullScreen_ = frame_;
    styleMask_ |= windowStyleMaskFullScreen;
    // Looked up while `frame_` is still the old one, because `screen()` judges by overlap. Without
    // any screen the mask changes but the frame stays.
    auto target = screen();
    if (!target) target = Screen::mainScreen();
    if (target) frame_ = target->frame();
  } else {
    styleMask_ &= ~static_cast<std::uint64_t>(windowStyleMaskFullScreen);
    frame_ = frameBeforeFullScreen_;
  }
  layoutViews();
}

void Window::setAppearance(std::shared_ptr<Appearance> appearance) {
  checkMainThread("-[NSWindow setAppearance:]");
  appearance_ = std::move(appearance);
}

// The window's own appearance wins, then the application's, then the system's when no application
// exists.
std::shared_ptr<Appearance> Window::effectiveAppearance() const {
  if (appearance_) return appearance_;
  if (auto* app = Application::shared()) return app->effectiveAppearance();
  return systemAppearance();
}

void Window::display() {
  checkMainThread("-[NSWindow display]");
  record(fmt::format("NSWindow display w{}", number_));
  frameView_->display();
}

void Window::displayIfNeeded() {
  checkMainThread("-[NSWindow displayIfNeeded]");
  record(fmt::format("NSWindow displayIfNeeded w{}", number_));
  frameView_->displayIfNeeded();
}

void Window::setToolbar(std::shared_ptr<Toolbar> toolbar) {
  checkMainThread("-[NSWindow setToolbar:]");
  // The old toolbar is unlinked before the new one is linked, so setting the same toolbar again
  // leaves it linked.
  if (toolbar_) toolbar_->window_.reset();
  toolbar_ = std::move(toolbar);
  if (toolbar_) toolbar_->window_ = foundation::retain(this);
  toolbarChanged();
}

// Brings frame, toolbar view and items into line with the toolbar's present state. Calling it
// again with nothing changed moves no edge, because only the difference from the height in force
// is applied.
void Window::toolbarChanged() {
  bool shown = toolbar_ && toolbar_->isVisible() && hasTitleBar(styleMask_);
  double wanted = shown ? Toolbar::height() : 0;
  if (wanted != toolbarShown_) {
    // The content keeps its size and the top edge stays: the frame grows downwards.
    double delta = wanted - toolbarShown_;
    // Going from 0 to 50 turns a frame at y 100, 400 high, into one at y 50, 450 high: the top
    // stays at 500. Hiding the toolbar gives a negative delta and undoes it.
    frame_.origin.y -= delta;
    frame_.size.height += delta;
    // Must be updated before `layoutViews`, which subtracts it to find the content area.
    toolbarShown_ = wanted;
  }
  if (shown) {
    if (!toolbarView_) {
      toolbarView_ = std::make_shared<ToolbarView>(cg::Rect::make(0, 0, frame_.size.width, wanted));
      frameView_->addSubview(toolbarView_);
    }
    layoutViews();
    toolbarView_->showItems(toolbar_->items());
  } else {
    if (toolbarView_) toolbarView_->removeFromSuperview();
    toolbarView_.reset();
    layoutViews();
  }
}

// Never null. The window stands in when it was chosen itself, when the weakly held responder has
// been destroyed, or when that is a view now outside this window.
Responder* Window::firstResponder() const {
  auto* self = const_cast<Window*>(this);
  if (firstResponderIsWindow_) return self;
  auto held = firstResponder_.lock();
  auto* responder = dynamic_cast<Responder*>(held.get());
  if (responder == nullptr) return self;
  // A view that left the window is no longer its first responder.
  if (auto* view = dynamic_cast<View*>(responder); view && view->window().get() != this) {
    return self;
  }
  return responder;
}

// Returns false only when the current responder refuses to resign, in which case nothing changes.
// A null responder means the window itself, and choosing the current one again succeeds without
// any resign or become call.
bool Window::makeFirstResponder(Responder* responder) {
  checkMainThread("-[NSWindow makeFirstResponder:]");
  record(fmt::format("NSWindow makeFirstResponder: {} w{}",
                     responder ? responder->className() : "nil", number_));
  Responder* current = firstResponder();
  if (responder == nullptr) responder = this;
  if (responder == current) return true;
  if (current != this && !current->resignFirstResponder()) return false;
  if (responder == this) {
    firstResponderIsWindow_ = true;
    firstResponder_.reset();
    return true;
  }
  firstResponderIsWindow_ = false;
  // Installed before `becomeFirstResponder` runs, so that call already sees the responder in place
  // and may itself make another one first.
  firstResponder_ = responder->weak_from_this();
  // A refusal falls back to the window, but only while the refusing responder is still installed;
  // otherwise a choice made inside the call would be overwritten. The result is still true.
  if (!responder->becomeFirstResponder() && firstResponder_.lock().get() == responder) {
    firstResponderIsWindow_ = true;
    firstResponder_.reset();
  }
  return true;
}

// The window keeps at most two editors, shared by its fields: one for secure fields and one for
// all else, including a null object. Null comes back only when none exists yet and `createFlag` is
// false.
std::shared_ptr<Text> Window::fieldEditor(bool createFlag, const foundation::Object* forObject) {
  bool secure = dynamic_cast<const SecureTextField*>(forObject) != nullptr;
  auto& editor = secure ? secureFieldEditor_ : fieldEditor_;
  if (!editor && createFlag) {
    if (secure) {
      // The 10 by 10 frame is only a starting size.
      editor = std::make_shared<SecureTextView>(cg::Rect::make(0, 0, 10, 10));
    } else {
      editor = TextView::make(cg::Rect::make(0, 0, 10, 10));
    }
    editor->setFieldEditor(true);
  }
  return editor;
}

// Depth-first, parents before children and siblings in subview order, so the loop follows the tree
// and not positions on screen. A hidden view takes its whole subtree out, and so does a field
// editor, whose field represents it.
std::vector<View*> Window::keyViewLoop() const {
  std::vector<View*> out;
  std::function<void(View&)> visit = [&](View& view) {
    if (view.isHidden()) return;
    auto* text = dynamic_cast<Text*>(&view);
    if (text != nullptr && text->isFieldEditor()) return;
    if (&view != frameView_.get() && view.acceptsFirstResponder()) out.push_back(&view);
    for (const auto& subview : view.subviews()) visit(*subview);
  };
  visit(*frameView_);
  return out;
}

void Window::selectKeyView(int step) {
  auto loop = keyViewLoop();
  if (loop.empty()) return;
  Responder* current = firstResponder();
  // A field editor stands for the field it edits.
  if (auto* text = dynamic_cast<Text*>(current); text && text->isFieldEditor()) {
    if (auto* field = dynamic_cast<View*>(text->superview())) current = field;
  }
  auto it = std::find(loop.begin(), loop.end(), current);
  std::size_t next;
  if (it == loop.end()) {
    // When the current responder is not in the loop, moving forward starts at the first view and
    // moving back at the last.
    next = step > 0 ? 0 : loop.size() - 1;
  } else {
    auto at = static_cast<std::size_t>(it - loop.begin());
    // Going back adds `size - 1` instead of subtracting one, which keeps the unsigned arithmetic
    // from wrapping. With three views, back from index 0 is (0 + 3 + 2) % 3 = 2, and forward from
    // index 2 is (2 + 3 + 1) % 3 = 0.
    next =
        (at + loop.size() + static_cast<std::size_t>(step > 0 ? 1 : loop.size() - 1)) % loop.size();
  }
  makeFirstResponder(loop[next]);
}

void Window::selectNextKeyView() { selectKeyView(1); }

void Window::selectPreviousKeyView() { selectKeyView(-1); }

bool Window::performKeyEquivalent(const Event& event) {
  checkMainThread("-[NSWindow performKeyEquivalent:]");
  record(fmt::format("NSWindow performKeyEquivalent: w{}", number_));
  return frameView_->performKeyEquivalent(event);
}

// Runs when the window is first responder or a key was passed up to it. Tab moves the focus, and
// Shift or the back-tab character reverses it. Return and Escape are offered to the views as key
// equivalents; whatever is left is reported as unhandled.
void Window::keyDown(const Event& event) {
  const std::string& key = event.charactersIgnoringModifiers();
  if (key == "\t" || key == "\x19") {
    bool back = key == "\x19" || (event.modifierFlags() & eventModifierFlagShift) != 0;
    back ? selectPreviousKeyView() : selectNextKeyView();
    return;
  }
  if ((key == "\r" || key == "\x1b") && performKeyEquivalent(event)) return;
  noResponderFor(EventType::keyDown);
}

// Here and in the accessibility methods below, a value set explicitly wins over the window's own
// default.
bool Window::isAccessibilityElement() const { return elementSetting().value_or(true); }

std::optional<std::string> Window::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXWindow";
}

std::optional<std::string> Window::accessibilitySubrole() const {
  if (auto subrole = Accessible::accessibilitySubrole()) return subrole;
  return (styleMask_ & windowStyleMaskTitled) != 0 ? "AXStandardWindow" : "AXDialog";
}

std::optional<std::string> Window::accessibilityTitle() const {
  if (auto title = Accessible::accessibilityTitle()) return title;
  if (title_.empty()) return std::nullopt;
  return title_;
}

cg::Rect Window::accessibilityFrame() const {
  if (hasFrameSetting()) return Accessible::accessibilityFrame();
  return frame_;
}

// The frame view is left out of the tree. A content view that is not an element is replaced by its
// own children, as views do for their subviews.
std::vector<foundation::Id> Window::accessibilityChildren() const {
  if (hasChildrenSetting()) return Accessible::accessibilityChildren();
  std::vector<foundation::Id> out;
  if (toolbarView_) out.push_back(toolbarView_);
  if (contentView_) {
    if (contentView_->isAccessibilityElement()) {
      out.push_back(contentView_);
    } else {
      auto inner = contentView_->accessibilityChildren();
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  return out;
}

bool Window::isAccessibilityFocused() const { return isKeyWindow(); }

foundation::Id Window::accessibilityHitTest(cg::Point point) {
  // The frame view's origin is the window's, so window coordinates serve directly for its hit
  // test. The element lookup further down still takes the screen point.
  auto hit = frameView_->hitTest(convertPointFromScreen(point));
  if (!hit) return foundation::retain(this);
  return accessibilityElementAt(hit.get(), point);
}

const foundation::Implementation* Window::instanceMethod(std::string_view selector) const {
  if (auto* method = bothInterfaces(selector)) return method;
  return Responder::instanceMethod(selector);
}

void Window::setFrameOrigin(cg::Point origin) { setFrame({origin, frame_.size}); }

void Window::setFrameTopLeftPoint(cg::Point point) {
  setFrame({{point.x, point.y - frame_.size.height}, frame_.size});
}

// Moves the frame down until its top fits under the visible area and never resizes it: with the
// limit at 875, a top edge at 900 lowers the origin by 25. The other edges are not limited.
cg::Rect Window::constrainFrameRect(cg::Rect frame, const Screen* screen) const {
  if (screen == nullptr) return frame;
  double top = screen->visibleFrame().maxY();
  if (frame.maxY() > top) frame.origin.y -= frame.maxY() - top;
  return frame;
}

void Window::setStyleMask(std::uint64_t styleMask) {
  checkMainThread("-[NSWindow setStyleMask:]");
  // The frame stays; the content area follows the new title bar.
  styleMask_ = styleMask;
  layoutViews();
}

// Only a window now on screen is reordered, after the new level is stored.
void Window::setLevel(WindowLevel level) {
  checkMainThread("-[NSWindow setLevel:]");
  level_ = level;
  auto* app = Application::shared();
  if (app != nullptr && orderedIn_ && !miniaturized_) {
    app->orderWindow(*this, WindowOrderingMode::above);
  }
}

// Null is accepted and leaves the window without a content view, which layout and accessibility
// allow for.
void Window::setContentView(std::shared_ptr<View> view) {
  checkMainThread("-[NSWindow setContentView:]");
  if (contentView_) contentView_->removeFromSuperview();
  contentView_ = std::move(view);
  if (contentView_) {
    frameView_->addSubview(contentView_);
    layoutViews();
  }
}

// Minimising leaves `orderedIn_` as it was, so that flag alone does not mean the window can be
// seen.
bool Window::isVisible() const {
  auto* app = Application::shared();
  return orderedIn_ && !miniaturized_ && (app == nullptr || !app->isHidden());
}

void Window::orderFront() {
  checkMainThread("-[NSWindow orderFront:]");
  if (miniaturized_) return;
  // The frame is adjusted only on the way onto the screen, so raising a window already shown does
  // not move it. Writing `frame_` directly is enough: the size is unchanged and view frames do not
  // depend on the origin.
  if (!orderedIn_ && (styleMask_ & windowStyleMaskTitled) != 0) {
    auto target = screen();
    if (!target) target = Screen::mainScreen();
    frame_ = constrainFrameRect(frame_, target.get());
  }
  orderedIn_ = true;
  Application::sharedApplication().orderWindow(*this, WindowOrderingMode::above);
}

void Window::orderFrontRegardless() { orderFront(); }

void Window::orderBack() {
  checkMainThread("-[NSWindow orderBack:]");
  if (miniaturized_) return;
  orderedIn_ = true;
  Application::sharedApplication().orderWindow(*this, WindowOrderingMode::below);
}

void Window::orderOut() {
  checkMainThread("-[NSWindow orderOut:]");
  orderedIn_ = false;
  auto& app = Application::sharedApplication();
  app.orderWindow(*this, WindowOrderingMode::out);
  app.windowLeftScreen(*this);
}

// Silently does nothing for a window that cannot be key.
void Window::makeKeyWindow() {
  checkMainThread("-[NSWindow makeKeyWindow]");
  if (!canBecomeKeyWindow()) return;
  Application::sharedApplication().setKeyWindow(this);
}

void Window::makeKeyAndOrderFront() {
  orderFront();
  makeKeyWindow();
}

bool Window::isKeyWindow() const {
  auto* app = Application::shared();
  if (app == nullptr) return false;
  return app->keyWindow().get() == this;
}

// Either bit is enough: a borderless window that is resizable can still become key.
bool Window::canBecomeKeyWindow() const {
  return (styleMask_ & (windowStyleMaskTitled | windowStyleMaskResizable)) != 0;
}

void Window::miniaturize() {
  checkMainThread("-[NSWindow miniaturize:]");
  record(fmt::format("NSWindow miniaturize: w{}", number_));
  // One flag guards both directions, so restoring is ignored while minimising is still running,
  // and the reverse.
  if (miniaturized_ || animating_) return;
  animating_ = true;
  std::weak_ptr<Window> weak = foundation::retain(this);
  auto timer = foundation::Timer::make(animationDuration.load(), false, [weak](foundation::Timer&) {
    if (auto window = weak.lock()) window->finishMiniaturize(true);
  });
  foundation::RunLoop::main().addTimer(timer, foundation::commonRunLoopModes);
}

void Window::deminiaturize() {
  checkMainThread("-[NSWindow deminiaturize:]");
  record(fmt::format("NSWindow deminiaturize: w{}", number_));
  if (!miniaturized_ || animating_) return;
  animating_ = true;
  std::weak_ptr<Window> weak = foundation::retain(this);
  auto timer = foundation::Timer::make(animationDuration.load(), false, [weak](foundation::Timer&) {
    if (auto window = weak.lock()) window->finishMiniaturize(false);
  });
  foundation::RunLoop::main().addTimer(timer, foundation::commonRunLoopModes);
}

// The timer's end of both animations. The flags are set before the application is called, so
// whatever it asks of the window sees the new state. Restoring also brings the window to the front
// and asks for key status.
void Window::finishMiniaturize(bool miniaturize) {
  animating_ = false;
  auto& app = Application::sharedApplication();
  if (miniaturize) {
    miniaturized_ = true;
    app.orderWindow(*this, WindowOrderingMode::out);
    app.windowLeftScreen(*this);
    return;
  }
  miniaturized_ = false;
  orderedIn_ = true;
  app.orderWindow(*this, WindowOrderingMode::above);
  makeKeyWindow();
}

void Window::close() {
  checkMainThread("-[NSWindow close]");
  // Keeps the window alive to the end of the method, since the sheet's completion or
  // `releaseWindow` may drop other references.
  auto self = foundation::retain(this);
  // Closing a sheet ends it on its parent first, so the parent is free again and the completion
  // runs.
  if (auto parent = sheetParent()) parent->endSheet(self);
  orderOut();
  if (releasedWhenClosed_) Application::sharedApplication().releaseWindow(*this);
}

void Window::beginSheet(const std::shared_ptr<Window>& sheet,
                        std::function<void(ModalResponse)> completion) {
  checkMainThread("-[NSWindow beginSheet:completionHandler:]");
  // One sheet at a time: a refused call drops its completion without calling it.
  if (!sheet || attachedSheet_ || sheet.get() == this) return;
  attachedSheet_ = sheet;
  sheet->sheetParent_ = foundation::retain(this);
  sheet->sheetCompletion_ = std::move(completion);
  auto size = sheet->frame().size;
  double top = frame_.maxY() - (hasTitleBar(styleMask_) ? titleBarHeight : 0);
  // Centred, with its top against the lower edge of the title bar: a parent at x 100, 800 wide,
  // has `midX` 500, which puts a sheet 300 wide at x 350.
  sheet->setFrame({{frame_.midX() - size.width / 2, top - size.height}, size});
  // Takes the parent's level before being ordered in.
  sheet->level_ = level_;
  sheet->orderedIn_ = true;
  auto& app = Application::sharedApplication();
  app.orderWindow(*sheet, WindowOrderingMode::above);
  sheet->makeKeyWindow();
}

void Window::endSheet(const std::shared_ptr<Window>& sheet, ModalResponse code) {
  checkMainThread("-[NSWindow endSheet:returnCode:]");
  if (!sheet || attachedSheet_ != sheet) return;
  attachedSheet_.reset();
  sheet->sheetParent_.reset();
  sheet->orderOut();
  // Moved out and cleared before the call, so it runs once. Both links are gone by then, which
  // lets the handler begin another sheet on this window.
  auto completion = std::move(sheet->sheetCompletion_);
  sheet->sheetCompletion_ = nullptr;
  if (completion) completion(code);
  // Checked after the completion, so a window that the handler made key keeps that status.
  if (!Application::sharedApplication().keyWindow()) makeKeyWindow();
}

// The screen sharing the largest area with the frame. The strict comparison gives a tie to the
// screen listed first, and an overlap of zero area does not count, so a window off every screen
// gets null.
std::shared_ptr<Screen> Window::screen() const {
  std::shared_ptr<Screen> best;
  double bestArea = 0;
  for (const auto& screen : Screen::screens()) {
    auto overlap = frame_.intersection(screen->frame());
    if (overlap.isNull()) continue;
    double area = overlap.width() * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  return best;
}

double Window::backingScaleFactor() const {
  auto target = screen();
  if (!target) target = Screen::mainScreen();
  return target ? target->backingScaleFactor() : 1.0;
}

// Window coordinates start at the frame's bottom-left corner, so converting is a plain shift: with
// the frame at (100, 50), (10, 20) becomes (110, 70) on screen.
cg::Rect Window::convertRectToScreen(cg::Rect rect) const {
  return rect.standardized().offsetBy(frame_.origin.x, frame_.origin.y);
}

cg::Rect Window::convertRectFromScreen(cg::Rect rect) const {
  return rect.standardized().offsetBy(-frame_.origin.x, -frame_.origin.y);
}

cg::Point Window::convertPointToScreen(cg::Point point) const {
  return {point.x + frame_.origin.x, point.y + frame_.origin.y};
}

cg::Point Window::convertPointFromScreen(cg::Point point) const {
  return {point.x - frame_.origin.x, point.y - frame_.origin.y};
}

void Window::sendEvent(const std::shared_ptr<Event>& event) {
  checkMainThread("-[NSWindow sendEvent:]");
  if (!event) return;
  record(fmt::format("NSWindow sendEvent: {} w{}", eventTypeName(event->type()), number_));
  // A handler may close the window and drop its last other reference; this one lasts until the
  // event is done.
  auto keep = foundation::retain(this);
  switch (event->type()) {
    case EventType::leftMouseDown: {
      auto hit = frameView_->hitTest(event->locationInWindow());
      if (!hit) return;
      // Key status and first responder are settled before the view sees the click. If the old
      // responder refuses to resign, the click is delivered all the same.
      if (!isKeyWindow() && canBecomeKeyWindow() && isVisible()) makeKeyWindow();
      if (hit->acceptsFirstResponder() && firstResponder() != hit.get()) {
        makeFirstResponder(hit.get());
      }
      // Remembered before `mouseDown`, so drags and the release reach the pressed view even when
      // the pointer has left it.
      mouseView_ = hit;
      hit->mouseDown(*event);
      return;
    }
    case EventType::leftMouseUp: {
      auto view = mouseView_.lock();
      mouseView_.reset();
      // Without a living pressed view, the release goes to whatever lies under the pointer. Drags
      // have no such fallback and are dropped.
      if (!view) view = frameView_->hitTest(event->locationInWindow());
      if (view) view->mouseUp(*event);
      return;
    }
    case EventType::leftMouseDragged:
      if (auto view = mouseView_.lock()) view->mouseDragged(*event);
      return;
    case EventType::rightMouseDown:
      if (auto hit = frameView_->hitTest(event->locationInWindow())) hit->rightMouseDown(*event);
      return;
    case EventType::rightMouseUp:
      if (auto hit = frameView_->hitTest(event->locationInWindow())) hit->rightMouseUp(*event);
      return;
    case EventType::scrollWheel:
      if (auto hit = frameView_->hitTest(event->locationInWindow())) hit->scrollWheel(*event);
      return;
    case EventType::keyDown:
      // No null check is needed, as `firstResponder` falls back to the window.
      firstResponder()->keyDown(*event);
      return;
    case EventType::keyUp:
      firstResponder()->keyUp(*event);
      return;
    case EventType::flagsChanged:
      firstResponder()->flagsChanged(*event);
      return;
    default:
      return;
  }
}

}  // namespace platform::appkit

namespace platform::switches {

void setWindowAnimationDuration(double seconds) { appkit::animationDuration.store(seconds); }

}  // namespace platform::switches
