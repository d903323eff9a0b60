#include "platform/appkit/window.h"

#include <fmt/format.h>

#include <atomic>

#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {

using foundation::checkMainThread;
using foundation::record;

namespace {

std::atomic<std::int64_t> nextWindowNumber{1};
std::atomic<double> animationDuration{0.2};

bool hasTitleBar(std::uint64_t styleMask) {
  return (styleMask & windowStyleMaskTitled) != 0 &&
         (styleMask & windowStyleMaskFullSizeContentView) == 0;
}

// The root view of a window's view tree.
class FrameView : public View {
 public:
  FrameView(cg::Rect frame, bool titled) : View(frame), titled_(titled) {}
  std::string_view className() const override {
    return titled_ ? "NSThemeFrame" : "NSNextStepFrame";
  }

 private:
  bool titled_;
};

}  // namespace

cg::Rect Window::frameRectForContentRect(cg::Rect content, std::uint64_t styleMask) {
  content = content.standardized();
  if (hasTitleBar(styleMask)) content.size.height += titleBarHeight;
  return content;
}

cg::Rect Window::contentRectForFrameRect(cg::Rect frame, std::uint64_t styleMask) {
  frame = frame.standardized();
  if (hasTitleBar(styleMask)) frame.size.height = std::max(0.0, frame.size.height - titleBarHeight);
  return frame;
}

cg::Rect Window::frameRectForContentRect(cg::Rect content) const {
  return frameRectForContentRect(content, styleMask_);
}

cg::Rect Window::contentRectForFrameRect(cg::Rect frame) const {
  return contentRectForFrameRect(frame, styleMask_);
}

Window::Window(cg::Rect contentRect, std::uint64_t styleMask)
    : number_(nextWindowNumber.fetch_add(1)),
      frame_(frameRectForContentRect(contentRect, styleMask)),
      styleMask_(styleMask) {
  checkMainThread("-[NSWindow initWithContentRect:styleMask:backing:defer:]");
  frameView_ = std::make_shared<FrameView>(cg::Rect{{0, 0}, frame_.size},
                                           (styleMask & windowStyleMaskTitled) != 0);
  contentView_ = View::make(cg::Rect{{0, 0}, contentRectForFrameRect(frame_).size});
  frameView_->addSubview(contentView_);
}

Window::~Window() {
  if (frameView_) frameView_->setWindow({}, nullptr);
}

void Window::attach() {
  auto self = foundation::retain(this);
  frameView_->setWindow(self, this);
  Application::sharedApplication().addWindow(self);
}

void Window::setTitle(std::string title) {
  checkMainThread("-[NSWindow setTitle:]");
  title_ = std::move(title);
}

void Window::layoutViews() {
  frameView_->setFrame({{0, 0}, frame_.size});
  if (contentView_) {
    auto content = contentRectForFrameRect(frame_);
    contentView_->setFrame(
        {{content.origin.x - frame_.origin.x, content.origin.y - frame_.origin.y}, content.size});
  }
}

void Window::setFrame(cg::Rect frame, bool /*display*/) {
  checkMainThread("-[NSWindow setFrame:display:]");
  frame_ = frame.standardized();
  layoutViews();
}

void Window::setFrameOrigin(cg::Point origin) {
  setFrame({origin, frame_.size});
}

void Window::setFrameTopLeftPoint(cg::Point point) {
  setFrame({{point.x, point.y - frame_.size.height}, frame_.size});
}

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

void Window::setLevel(WindowLevel level) {
  checkMainThread("-[NSWindow setLevel:]");
  level_ = level;
  auto* app = Application::shared();
  if (app != nullptr && orderedIn_ && !miniaturized_) {
    app->orderWindow(*this, WindowOrderingMode::above);
  }
}

void Window::setContentView(std::shared_ptr<View> view) {
  checkMainThread("-[NSWindow setContentView:]");
  if (contentView_) contentView_->removeFromSuperview();
  contentView_ = std::move(view);
  if (contentView_) {
    frameView_->addSubview(contentView_);
    layoutViews();
  }
}

bool Window::isVisible() const {
  auto* app = Application::shared();
  return orderedIn_ && !miniaturized_ && (app == nullptr || !app->isHidden());
}

void Window::orderFront() {
  checkMainThread("-[NSWindow orderFront:]");
  if (miniaturized_) return;
  if (!orderedIn_ && (styleMask_ & windowStyleMaskTitled) != 0) {
    auto target = screen();
    if (!target) target = Screen::mainScreen();
    frame_ = constrainFrameRect(frame_, target.get());
  }
  orderedIn_ = true;
  Application::sharedApplication().orderWindow(*this, WindowOrderingMode::above);
}

void Window::orderFrontRegardless() {
  orderFront();
}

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

bool Window::canBecomeKeyWindow() const {
  return (styleMask_ & (windowStyleMaskTitled | windowStyleMaskResizable)) != 0;
}

void Window::miniaturize() {
  checkMainThread("-[NSWindow miniaturize:]");
  record(fmt::format("NSWindow miniaturize: w{}", number_));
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
  auto self = foundation::retain(this);
  if (auto parent = sheetParent()) parent->endSheet(self);
  orderOut();
  if (releasedWhenClosed_) Application::sharedApplication().releaseWindow(*this);
}

void Window::beginSheet(const std::shared_ptr<Window>& sheet,
                        std::function<void(ModalResponse)> completion) {
  checkMainThread("-[NSWindow beginSheet:completionHandler:]");
  if (!sheet || attachedSheet_ || sheet.get() == this) return;
  attachedSheet_ = sheet;
  sheet->sheetParent_ = foundation::retain(this);
  sheet->sheetCompletion_ = std::move(completion);
  auto size = sheet->frame().size;
  double top = frame_.maxY() - (hasTitleBar(styleMask_) ? titleBarHeight : 0);
  sheet->setFrame({{frame_.midX() - size.width / 2, top - size.height}, size});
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
  auto completion = std::move(sheet->sheetCompletion_);
  sheet->sheetCompletion_ = nullptr;
  if (completion) completion(code);
  if (!Application::sharedApplication().keyWindow()) makeKeyWindow();
}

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

void Window::sendEvent(const std::shared_ptr<Event>& /*event*/) {}

}  // namespace platform::appkit

namespace platform::switches {

void setWindowAnimationDuration(double seconds) {
  appkit::animationDuration.store(seconds);
}

}  // namespace platform::switches
