#include "platform/uikit/view.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/thread.h"
#include "platform/uikit/window.h"

namespace platform::uikit {

Color Color::hex(std::uint32_t rgb) {
  return Color::rgb(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                    (rgb & 0xff) / 255.0);
}

Color Color::systemBackgroundColor() { return {{1, 1, 1, 1}, {0, 0, 0, 1}}; }

Color Color::labelColor() { return {{0, 0, 0, 1}, {1, 1, 1, 1}}; }

Color Color::placeholderTextColor() { return {{0.24, 0.24, 0.26, 0.3}, {0.92, 0.92, 0.96, 0.3}}; }

const Accessibility* accessibility(const foundation::Object* object) {
  return dynamic_cast<const Accessibility*>(object);
}

namespace {

foundation::MethodTable& responderMethods() {
  static foundation::MethodTable table;
  return table;
}

// The duration of the animation block being run on this thread, if any.
thread_local std::optional<double> animationDuration;

}  // namespace

void Responder::addInstanceMethod(std::string selector, foundation::Implementation implementation) {
  responderMethods().add(std::move(selector), std::move(implementation));
}

const foundation::Implementation* Responder::instanceMethod(std::string_view selector) const {
  return responderMethods().find(selector);
}

std::shared_ptr<View> View::make(cg::Rect frame) { return makeView<View>(frame); }

View::View(cg::Rect frame) : frame_(frame), layer_(quartz::Layer::make()) {
  layer_->setGeometryFlipped(true);
  layer_->setBounds(bounds());
  layer_->setFrame(frame_);
}

View::~View() {
  foundation::checkMainThread("-[UIView dealloc]");
  for (const auto& recognizer : recognizers_) recognizer->view_ = nullptr;
  // Subviews held elsewhere outlive this view: neither they nor their layers may point back.
  const auto subviews = subviews_;
  for (const auto& subview : subviews) {
    subview->superview_ = nullptr;
    subview->layer_->removeFromSuperlayer();
  }
}

void View::setFrame(cg::Rect frame) {
  if (frame == frame_) return;
  frame_ = frame;
  layer_->setBounds(bounds());
  layer_->setFrame(frame_);
  noteAnimation("position");
}

void View::setBoundsOrigin(cg::Point origin) {
  boundsOrigin_ = origin;
  layer_->setBounds(bounds());
}

void View::setHidden(bool hidden) {
  hidden_ = hidden;
  layer_->setHidden(hidden);
}

void View::setAlpha(double alpha) {
  if (alpha == alpha_) return;
  alpha_ = alpha;
  layer_->setOpacity(static_cast<float>(alpha));
  noteAnimation("opacity");
}

void View::setClipsToBounds(bool clips) {
  clips_ = clips;
  layer_->setMasksToBounds(clips);
}

void View::setBackgroundColor(std::optional<Color> color) {
  backgroundColor_ = color;
  contentsChanged();
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  recognizer->view_ = this;
  recognizers_.push_back(std::move(recognizer));
}

EdgeInsets View::safeAreaInsets() const {
  if (Window* w = window(); w != nullptr && w != this) return w->safeAreaInsets();
  return safeArea_;
}

cg::Point GestureRecognizer::locationInView(const View* view) const {
  return view ? view->convertPointFromWindow(windowLocation_) : windowLocation_;
}

void View::addSubview(const std::shared_ptr<View>& view) {
  if (!view || view.get() == this) return;
  auto keep = view;
  keep->removeFromSuperview();
  subviews_.push_back(keep);
  keep->superview_ = this;
  layer_->addSublayer(keep->layer_);
}

void View::removeFromSuperview() {
  if (superview_ == nullptr) return;
  View* parent = superview_;
  superview_ = nullptr;
  layer_->removeFromSuperlayer();
  std::erase_if(parent->subviews_, [this](const auto& v) { return v.get() == this; });
}

bool View::isDescendantOfView(const View* view) const {
  for (const View* v = this; v != nullptr; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

Window* View::window() const {
  for (const View* v = this; v != nullptr; v = v->superview_) {
    if (auto* w = dynamic_cast<const Window*>(v)) return const_cast<Window*>(w);
  }
  return nullptr;
}

cg::Rect View::convertRectToWindow(cg::Rect rect) const {
  for (const View* v = this; v != nullptr && dynamic_cast<const Window*>(v) == nullptr;
       v = v->superview_) {
    rect = rect.offsetBy(v->frame_.origin.x - v->boundsOrigin_.x,
                         v->frame_.origin.y - v->boundsOrigin_.y);
  }
  return rect;
}

cg::Point View::convertPointFromWindow(cg::Point point) const {
  const cg::Rect origin = convertRectToWindow(cg::Rect::make(0, 0, 0, 0));
  return {point.x - origin.origin.x, point.y - origin.origin.y};
}

bool View::pointInside(cg::Point point) const { return bounds().contains(point); }

std::shared_ptr<View> View::hitTest(cg::Point point) {
  if (hidden_ || alpha_ < 0.01 || !interaction_ || !pointInside(point)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const View& sub = **it;
    cg::Point inner{point.x - sub.frame_.origin.x + sub.boundsOrigin_.x,
                    point.y - sub.frame_.origin.y + sub.boundsOrigin_.y};
    if (auto hit = (*it)->hitTest(inner)) return hit;
  }
  return std::static_pointer_cast<View>(shared_from_this());
}

UserInterfaceStyle View::userInterfaceStyle() const {
  if (Window* w = window(); w != nullptr && w->overrideUserInterfaceStyle() &&
                            *w->overrideUserInterfaceStyle() != UserInterfaceStyle::unspecified) {
    return *w->overrideUserInterfaceStyle();
  }
  return Application::systemStyle();
}

void View::drawRect(cg::Context& context, cg::Rect rect) {
  if (!backgroundColor_) return;
  context.setFillColor(backgroundColor_->resolvedColorWithStyle(userInterfaceStyle()));
  context.fillRect(rect);
}

void View::drawLayerInContext(quartz::Layer& /*layer*/, cg::Context& context) {
  drawRect(context, bounds());
}

bool View::drawViewHierarchyInRect(cg::Rect rect, bool afterScreenUpdates) {
  foundation::record(afterScreenUpdates ? "drawViewHierarchyInRect afterScreenUpdates"
                                        : "drawViewHierarchyInRect");
  cg::Context* context = currentContext();
  if (context == nullptr) return false;
  context->saveGState();
  context->translateCTM(rect.origin.x, rect.origin.y);
  const cg::Rect b = bounds();
  if (b.width() > 0 && b.height() > 0) {
    context->scaleCTM(rect.width() / b.width(), rect.height() / b.height());
  }
  // The layer renders its own bounds space; a view in a superview is drawn where it stands.
  layer_->renderInContext(*context);
  context->restoreGState();
  return true;
}

void View::animateWithDuration(double duration, const std::function<void()>& changes) {
  const std::optional<double> outer = animationDuration;
  animationDuration = duration;
  changes();
  animationDuration = outer;
}

void View::noteAnimation(std::string key) {
  if (animationDuration) layer_->addAnimation(std::move(key), *animationDuration);
}

void View::contentsChanged() {
  // A fresh backing store each time: the layer's contents identity changes with what it shows.
  layer_->setContents(std::make_shared<foundation::Object>());
}

Responder* View::nextResponder() const { return superview_; }

cg::Rect View::accessibilityFrame() const {
  cg::Rect r = convertRectToWindow(bounds());
  if (Window* w = window(); w != nullptr && w != this) {
    r = r.offsetBy(w->frame().origin.x, w->frame().origin.y);
  }
  return r;
}

}  // namespace platform::uikit
