#include "platform/appkit/view.h"

#include <algorithm>

#include "platform/appkit/window.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {

using foundation::checkMainThread;

View::View(cg::Rect frame) : frame_(frame.standardized()), bounds_{{0, 0}, frame_.size} {}

View::~View() {
  for (auto& subview : subviews_) subview->superview_ = nullptr;
}

void View::setFrame(cg::Rect frame) {
  checkMainThread("-[NSView setFrame:]");
  frame = frame.standardized();
  if (frame.size != frame_.size) bounds_.size = frame.size;
  frame_ = frame;
  syncLayerGeometry();
}

void View::setFrameOrigin(cg::Point origin) {
  setFrame({origin, frame_.size});
}

void View::setFrameSize(cg::Size size) {
  setFrame({frame_.origin, size});
}

void View::setBounds(cg::Rect bounds) {
  checkMainThread("-[NSView setBounds:]");
  bounds_ = bounds.standardized();
  syncLayerGeometry();
}

void View::setBoundsOrigin(cg::Point origin) {
  setBounds({origin, bounds_.size});
}

void View::addSubview(const std::shared_ptr<View>& view) {
  addSubview(view, WindowOrderingMode::above, nullptr);
}

void View::addSubview(const std::shared_ptr<View>& view, WindowOrderingMode place,
                      const View* relativeTo) {
  checkMainThread("-[NSView addSubview:]");
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  auto keep = view;
  keep->removeFromSuperview();
  auto at = subviews_.end();
  if (relativeTo != nullptr) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == relativeTo; });
    if (it != subviews_.end()) at = place == WindowOrderingMode::below ? it : it + 1;
  } else if (place == WindowOrderingMode::below) {
    at = subviews_.begin();
  }
  subviews_.insert(at, keep);
  keep->superview_ = this;
  keep->setWindow(window_, windowRaw_);
  keep->updateLayerBacking();
  setNeedsDisplay(true);
}

void View::removeFromSuperview() {
  checkMainThread("-[NSView removeFromSuperview]");
  if (superview_ == nullptr) return;
  auto keep = std::static_pointer_cast<View>(shared_from_this());
  auto& siblings = superview_->subviews_;
  std::erase_if(siblings, [this](const auto& v) { return v.get() == this; });
  superview_->setNeedsDisplay(true);
  superview_ = nullptr;
  setWindow({}, nullptr);
  updateLayerBacking();
}

bool View::isDescendantOf(const View& view) const {
  for (const View* v = this; v != nullptr; v = v->superview_) {
    if (v == &view) return true;
  }
  return false;
}

std::shared_ptr<Window> View::window() const {
  return window_.lock();
}

void View::setWindow(const std::weak_ptr<Window>& window, Window* raw) {
  bool changed = windowRaw_ != raw;
  window_ = window;
  windowRaw_ = raw;
  for (auto& subview : subviews_) subview->setWindow(window, raw);
  if (changed) viewDidMoveToWindow();
}

void View::setHidden(bool hidden) {
  checkMainThread("-[NSView setHidden:]");
  hidden_ = hidden;
  if (layer_) layer_->setHidden(hidden);
  if (superview_ != nullptr) superview_->setNeedsDisplay(true);
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v != nullptr; v = v->superview_) {
    if (v->hidden_) return true;
  }
  return false;
}

void View::setAlphaValue(double alpha) {
  checkMainThread("-[NSView setAlphaValue:]");
  alpha_ = alpha;
  if (layer_) layer_->setOpacity(static_cast<float>(alpha));
  setNeedsDisplay(true);
}

void View::setWantsLayer(bool wants) {
  checkMainThread("-[NSView setWantsLayer:]");
  wantsLayer_ = wants;
  updateLayerBacking();
}

void View::updateLayerBacking() {
  bool backed = wantsLayer_ || (superview_ != nullptr && superview_->layer_ != nullptr);
  if (backed && !layer_) {
    layer_ = quartz::Layer::make();
    layer_->setAnchorPoint({0, 0});
    layer_->setHidden(hidden_);
    layer_->setOpacity(static_cast<float>(alpha_));
    syncLayerGeometry();
    if (superview_ != nullptr && superview_->layer_) {
      // Right after the layer of the nearest layer-backed sibling below this view.
      std::size_t index = 0;
      auto& parentLayers = superview_->layer_->sublayers();
      for (const auto& sibling : superview_->subviews_) {
        if (sibling.get() == this) break;
        if (!sibling->layer_) continue;
        auto it = std::find(parentLayers.begin(), parentLayers.end(), sibling->layer_);
        if (it != parentLayers.end())
          index = static_cast<std::size_t>(it - parentLayers.begin()) + 1;
      }
      superview_->layer_->insertSublayer(layer_, index);
    }
  } else if (!backed && layer_) {
    layer_->removeFromSuperlayer();
    layer_.reset();
  } else if (backed && layer_ && layer_->superlayer() == nullptr && superview_ != nullptr &&
             superview_->layer_) {
    superview_->layer_->addSublayer(layer_);
  } else if (backed && layer_ && superview_ == nullptr) {
    layer_->removeFromSuperlayer();
  }
  for (auto& subview : subviews_) subview->updateLayerBacking();
}

void View::syncLayerGeometry() {
  if (!layer_) return;
  layer_->setBounds(bounds_);
  layer_->setPosition(frame_.origin);
}

cg::Point View::toSuperview(cg::Point p) const {
  double sx = bounds_.size.width != 0 ? frame_.size.width / bounds_.size.width : 1;
  double sy = bounds_.size.height != 0 ? frame_.size.height / bounds_.size.height : 1;
  bool parentFlipped = superview_ != nullptr && superview_->isFlipped();
  double dx = (p.x - bounds_.origin.x) * sx;
  double dy = (p.y - bounds_.origin.y) * sy;
  double y = isFlipped() == parentFlipped ? frame_.origin.y + dy
                                          : frame_.origin.y + frame_.size.height - dy;
  return {frame_.origin.x + dx, y};
}

cg::Point View::fromSuperview(cg::Point p) const {
  double sx = bounds_.size.width != 0 ? frame_.size.width / bounds_.size.width : 1;
  double sy = bounds_.size.height != 0 ? frame_.size.height / bounds_.size.height : 1;
  bool parentFlipped = superview_ != nullptr && superview_->isFlipped();
  double dx = (p.x - frame_.origin.x) / sx;
  double dy = isFlipped() == parentFlipped ? (p.y - frame_.origin.y) / sy
                                           : (frame_.origin.y + frame_.size.height - p.y) / sy;
  return {bounds_.origin.x + dx, bounds_.origin.y + dy};
}

cg::Point View::toBase(cg::Point p) const {
  for (const View* v = this; v != nullptr; v = v->superview_) p = v->toSuperview(p);
  return p;
}

cg::Point View::fromBase(cg::Point p) const {
  std::vector<const View*> chain;
  for (const View* v = this; v != nullptr; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

cg::Point View::convertPointToView(cg::Point point, const View* view) const {
  cg::Point base = toBase(point);
  return view == nullptr ? base : view->fromBase(base);
}

cg::Point View::convertPointFromView(cg::Point point, const View* view) const {
  cg::Point base = view == nullptr ? point : view->toBase(point);
  return fromBase(base);
}

namespace {
cg::Rect rectThrough(cg::Rect rect, auto convert) {
  rect = rect.standardized();
  cg::Point a = convert(rect.origin);
  cg::Point b =
      convert(cg::Point{rect.origin.x + rect.size.width, rect.origin.y + rect.size.height});
  return cg::Rect::make(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x),
                        std::abs(b.y - a.y));
}
}  // namespace

cg::Rect View::convertRectToView(cg::Rect rect, const View* view) const {
  return rectThrough(rect, [&](cg::Point p) { return convertPointToView(p, view); });
}

cg::Rect View::convertRectFromView(cg::Rect rect, const View* view) const {
  return rectThrough(rect, [&](cg::Point p) { return convertPointFromView(p, view); });
}

Responder* View::nextResponder() const {
  if (superview_ != nullptr) return superview_;
  return windowRaw_;
}

void Control::setStringValue(std::string value) {
  checkMainThread("-[NSControl setStringValue:]");
  stringValue_ = std::move(value);
  setNeedsDisplay(true);
}

void Control::setEnabled(bool enabled) {
  checkMainThread("-[NSControl setEnabled:]");
  enabled_ = enabled;
  setNeedsDisplay(true);
}

}  // namespace platform::appkit
