/*
 * Maintains the view tree and what depends on it: coordinates, drawing, layers, hit testing,
 * scrolling and accessibility, with the basic control behaviour on top. Parents hold their
 * subviews by shared pointers, while superview_ is a plain pointer that adding, removing and
 * destruction keep in step. A change of parent passes the window down the subtree first and then
 * settles the layers. Conversions between views go through the base coordinates outside the
 * topmost view, one toSuperview or fromSuperview step per level.
 */
#include "platform/appkit/view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/application.h"
#include "platform/appkit/cell.h"
#include "platform/appkit/font.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {

using foundation::checkMainThread;

// bounds_ takes its size from the standardized frame_, so frame_ has to be initialized first.
View::View(cg::Rect frame) : frame_(frame.standardized()), bounds_{{0, 0}, frame_.size} {}

View::~View() {
  // Subviews may be shared with others and outlive this view, so their plain back pointers are
  // cleared.
  for (auto& subview : subviews_) subview->superview_ = nullptr;
}

void View::setFrame(cg::Rect frame) {
  checkMainThread("-[NSView setFrame:]");
  frame = frame.standardized();
  cg::Size old = frame_.size;
  // A new size resets the size of the bounds and with it any scale set through setBounds. A mere
  // move leaves the bounds alone.
  if (frame.size != frame_.size) bounds_.size = frame.size;
  frame_ = frame;
  syncLayerGeometry();
  // Runs after frame_ and bounds_ are updated, so subviews are resized against the new size and
  // the old one passed in.
  if (old != frame_.size) resizeSubviewsWithOldSize(old);
  if (auto* clip = dynamic_cast<ClipView*>(superview_);
      clip && clip->documentView().get() == this) {
    // The clip view is told even of a move, since both the place and the size of its document may
    // matter to it.
    clip->documentFrameDidChange();
  }
}

void View::setFrameOrigin(cg::Point origin) { setFrame({origin, frame_.size}); }

void View::setFrameSize(cg::Size size) { setFrame({frame_.origin, size}); }

void View::setBounds(cg::Rect bounds) {
  checkMainThread("-[NSView setBounds:]");
  // Bounds that differ in size from the frame scale the content: a frame 100 wide with bounds 50
  // wide draws each unit 2 wide.
  bounds_ = bounds.standardized();
  syncLayerGeometry();
}

void View::setBoundsOrigin(cg::Point origin) { setBounds({origin, bounds_.size}); }

void View::addSubview(const std::shared_ptr<View>& view) {
  addSubview(view, WindowOrderingMode::above, nullptr);
}

void View::addSubview(const std::shared_ptr<View>& view, WindowOrderingMode place,
                      const View* relativeTo) {
  checkMainThread("-[NSView addSubview:]");
  // Adding a view to itself or to one of its own descendants would make a cycle, and the walks up
  // superview_ would not end.
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  // `view` may refer to an entry of the very list that removeFromSuperview erases from, so a copy
  // is held.
  auto keep = view;
  keep->removeFromSuperview();
  // Taken after the removal, which may have shifted this same vector when a view is moved among
  // its siblings. A `relativeTo` that is not a subview leaves the position at the end, in front.
  auto at = subviews_.end();
  if (relativeTo != nullptr) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == relativeTo; });
    if (it != subviews_.end()) at = place == WindowOrderingMode::below ? it : it + 1;
  } else if (place == WindowOrderingMode::below) {
    at = subviews_.begin();
  }
  subviews_.insert(at, keep);
  // The parent is set first, because updateLayerBacking reads its layer.
  keep->superview_ = this;
  keep->setWindow(window_, windowRaw_);
  keep->updateLayerBacking();
  setNeedsDisplay(true);
}

void View::removeFromSuperview() {
  checkMainThread("-[NSView removeFromSuperview]");
  if (superview_ == nullptr) return;
  // The parent's list may hold the last reference, and erasing it would destroy this view in the
  // middle of the method.
  auto keep = std::static_pointer_cast<View>(shared_from_this());
  auto& siblings = superview_->subviews_;
  std::erase_if(siblings, [this](const auto& v) { return v.get() == this; });
  superview_->setNeedsDisplay(true);
  // Cleared before updateLayerBacking, so a layer the view had only because its parent had one is
  // dropped.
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

std::shared_ptr<Window> View::window() const { return window_.lock(); }

// Subviews are updated before viewDidMoveToWindow is called, so the whole subtree already knows
// the window by then. Setting the same window again sends no notice.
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
  // The superview is redrawn because the area the view covered, or now covers, belongs to its
  // drawing.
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

// A view has a layer when it asks for one or its parent has one, so backing spreads down the tree.
// The branches make a missing layer, drop one no longer needed, attach one that has no superlayer,
// or detach that of a view without a parent.
void View::updateLayerBacking() {
  bool backed = wantsLayer_ || (superview_ != nullptr && superview_->layer_ != nullptr);
  if (backed && !layer_) {
    layer_ = quartz::Layer::make();
    // With the anchor at the corner, the layer's position is simply the frame's origin, as
    // syncLayerGeometry relies on.
    layer_->setAnchorPoint({0, 0});
    layer_->setGeometryFlipped(isFlipped());
    layer_->setHidden(hidden_);
    layer_->setOpacity(static_cast<float>(alpha_));
    syncLayerGeometry();
    if (superview_ != nullptr && superview_->layer_) {
      // Right after the layer of the nearest layer-backed sibling below this view.
      std::size_t index = 0;
      // With parent layers A and C and this view between them, A is found at 0 and gives index 1.
      // The walk stops at this view, so C does not count, and layers keep the order of the
      // subviews.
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
  // Made in a constructor, a view is not yet shared: its layer learns its delegate later.
  if (layer_ && !layer_->delegate()) layer_->setDelegate(weak_from_this());
  // Comes last, since each subview decides by whether this view now has a layer.
  for (auto& subview : subviews_) subview->updateLayerBacking();
}

void View::syncLayerGeometry() {
  if (!layer_) return;
  layer_->setBounds(bounds_);
  layer_->setPosition(frame_.origin);
}

// Shifts by the bounds origin, scales, then places the result in the frame, measuring y from the
// far edge when the two views differ in flipping. A flipped view with frame {10, 20, 100, 50} and
// equal-sized bounds in an unflipped parent maps (5, 5) to (15, 65). Empty bounds use scale 1 to
// avoid dividing by zero.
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

// The inverse of toSuperview, step by step: in the same example (15, 65) comes back as (5, 5).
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
  // The topmost view is converted too, through its own frame, and what lies outside it counts as
  // unflipped.
  for (const View* v = this; v != nullptr; v = v->superview_) p = v->toSuperview(p);
  return p;
}

cg::Point View::fromBase(cg::Point p) const {
  // Points enter from the outside, so the ancestors are gathered first and then applied from the
  // topmost down.
  std::vector<const View*> chain;
  for (const View* v = this; v != nullptr; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

cg::Point View::convertPointToView(cg::Point point, const View* view) const {
  // Going through base coordinates means neither view has to contain the other. A null view stands
  // for the base itself.
  cg::Point base = toBase(point);
  return view == nullptr ? base : view->fromBase(base);
}

cg::Point View::convertPointFromView(cg::Point point, const View* view) const {
  cg::Point base = view == nullptr ? point : view->toBase(point);
  return fromBase(base);
}

namespace {
// Two opposite corners are converted and put in order again, because a change of flipping swaps
// top and bottom. If y 0 and 10 become 50 and 40, the result starts at 40 and is 10 high.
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

// Events climb the view tree first and reach the window from the topmost view.
Responder* View::nextResponder() const {
  if (superview_ != nullptr) return superview_;
  return windowRaw_;
}

void View::drawRect(cg::Rect /*dirtyRect*/) {}

namespace {

// Sets the current graphics context and drawing appearance for one view's drawing.
class DrawingScope {
 public:
  // The previous context is kept and put back by the destructor, so scopes can nest and an early
  // exit cannot leave a stale current context. Copying is barred because a second destructor would
  // restore again.
  DrawingScope(const View& view, cg::Context& context)
      : previous_(GraphicsContext::currentContext()), appearance_(view.effectiveAppearance()) {
    GraphicsContext::setCurrentContext(GraphicsContext::graphicsContextWithCGContext(
        foundation::retain(&context), view.isFlipped()));
  }
  ~DrawingScope() { GraphicsContext::setCurrentContext(std::move(previous_)); }
  DrawingScope(const DrawingScope&) = delete;
  DrawingScope& operator=(const DrawingScope&) = delete;

 private:
  std::shared_ptr<GraphicsContext> previous_;
  DrawingAppearanceScope appearance_;
};

}  // namespace

void drawViewHierarchy(View& view, cg::Context& context, cg::Rect dirty) {
  if (view.isHidden()) return;
  context.saveGState();
  // Alpha multiplies down the tree: a view at 0.5 inside another at 0.5 draws at 0.25.
  context.setAlpha(context.alpha() * std::clamp(view.alphaValue(), 0.0, 1.0));
  if (view.clipsToBounds()) context.clipToRect(view.bounds());
  {
    DrawingScope scope(view, context);
    // A second save keeps clips and transforms made by drawRect from reaching the subviews, while
    // the alpha and clip set above still apply to them.
    context.saveGState();
    view.drawRect(view.clipsToBounds() ? dirty.intersection(view.bounds()) : dirty);
    context.restoreGState();
  }
  // A copy, so the loop does not depend on the view's list staying unchanged while drawing code
  // runs.
  auto subviews = view.subviews();
  for (const auto& subview : subviews) {
    context.saveGState();
    cg::Rect f = subview->frame();
    cg::Rect b = subview->bounds();
    double sx = b.size.width != 0 ? f.size.width / b.size.width : 1;
    double sy = b.size.height != 0 ? f.size.height / b.size.height : 1;
    if (subview->isFlipped() == view.isFlipped()) {
      context.translateCTM(f.minX(), f.minY());
      context.scaleCTM(sx, sy);
    } else {
      // With differing flips the subview's y axis runs the other way, so its origin goes to the
      // far edge of the frame and y is negated.
      context.translateCTM(f.minX(), f.maxY());
      context.scaleCTM(sx, -sy);
    }
    context.translateCTM(-b.origin.x, -b.origin.y);
    // The subview gets its whole bounds as the dirty area, in its own coordinates, and not the
    // caller's area.
    drawViewHierarchy(*subview, context, b);
    context.restoreGState();
  }
  context.restoreGState();
}

std::shared_ptr<BitmapImageRep> View::bitmapImageRepForCachingDisplayInRect(cg::Rect rect) const {
  auto owner = window();
  double scale = owner ? owner->backingScaleFactor() : 1;
  rect = rect.standardized();
  // Pixels are points times the window's scale, rounded up: 10.5 by 20 at scale 2 gives 21 by 40.
  // At least one pixel each way is asked for, even for an empty rectangle. setSize then records
  // the size in points.
  auto rep = BitmapImageRep::initWithBitmapDataPlanes(
      nullptr, std::max(1L, std::lround(std::ceil(rect.width() * scale))),
      std::max(1L, std::lround(std::ceil(rect.height() * scale))), 8, 4, true, false,
      deviceRGBColorSpaceName, 0, 0);
  if (rep) rep->setSize(rect.size);
  return rep;
}

void View::cacheDisplayInRect(cg::Rect rect, BitmapImageRep& rep) {
  checkMainThread("-[NSView cacheDisplayInRect:toBitmapImageRep:]");
  rect = rect.standardized();
  foundation::record(fmt::format("NSView cacheDisplayInRect:toBitmapImageRep: {} {}x{}",
                                 className(), rep.pixelsWide(), rep.pixelsHigh()));
  auto graphics = GraphicsContext::graphicsContextWithBitmapImageRep(foundation::retain(&rep));
  if (!graphics || rect.width() <= 0 || rect.height() <= 0) return;
  auto& context = graphics->cgContext();
  // Stretches the rectangle to the image's size, whatever size the caller gave the image.
  double kx = rep.size().width / rect.width();
  double ky = rep.size().height / rect.height();
  if (isFlipped()) {
    // For a flipped view the origin moves to the top and y is negated, so its content comes out
    // upright in a bitmap whose y runs upward.
    context.translateCTM(0, rep.size().height);
    context.scaleCTM(kx, -ky);
  } else {
    context.scaleCTM(kx, ky);
  }
  context.translateCTM(-rect.minX(), -rect.minY());
  context.clipToRect(rect);
  drawViewHierarchy(*this, context, rect);
}

// Clears the redraw flag down the subtree; the painting itself is done by drawViewHierarchy and
// drawLayerInContext.
void View::display() {
  needsDisplay_ = false;
  for (auto& subview : subviews_) subview->display();
}

void View::displayIfNeeded() { display(); }

void View::setNeedsLayout(bool needs) { needsLayout_ = needs; }

void View::layoutSubtreeIfNeeded() {
  if (needsLayout_) {
    // Cleared before layout(), so a request made during the layout is kept for the next pass.
    // Parents go before subviews, whose frames the layout may change.
    needsLayout_ = false;
    layout();
  }
  auto subviews = subviews_;
  for (auto& subview : subviews) subview->layoutSubtreeIfNeeded();
}

bool View::performKeyEquivalent(const Event& event) {
  auto subviews = subviews_;
  for (const auto& subview : subviews) {
    if (!subview->isHidden() && subview->performKeyEquivalent(event)) return true;
  }
  return false;
}

// `point` is in the superview's coordinates, as frame_ is. Subviews are tried from last to first
// because later ones are drawn in front, and the view itself is the answer when none is hit.
std::shared_ptr<View> View::hitTest(cg::Point point) {
  if (hidden_ || !frame_.contains(point)) return nullptr;
  cg::Point local = fromSuperview(point);
  auto subviews = subviews_;
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    if (auto hit = (*it)->hitTest(local)) return hit;
  }
  return foundation::retain(this);
}

std::shared_ptr<ScrollView> View::enclosingScrollView() const {
  for (View* v = superview_; v != nullptr; v = v->superview_) {
    if (auto* scroll = dynamic_cast<ScrollView*>(v)) return foundation::retain(scroll);
  }
  return nullptr;
}

cg::Rect View::visibleRect() const {
  if (windowRaw_ == nullptr || isHiddenOrHasHiddenAncestor()) return {};
  // Clipping is done in base coordinates, where this view and its ancestors can be compared, and
  // the result is converted back at the end.
  cg::Rect r = convertRectToView(bounds_, nullptr);
  for (const View* v = superview_; v != nullptr; v = v->superview_) {
    r = r.intersection(v->convertRectToView(v->bounds_, nullptr));
    if (r.isNull()) return {};
  }
  r = convertRectFromView(r, nullptr);
  if (r.width() <= 0 || r.height() <= 0) return {};
  return r;
}

bool View::scrollRectToVisible(cg::Rect rect) {
  ClipView* clip = nullptr;
  for (View* v = superview_; v != nullptr && clip == nullptr; v = v->superview_) {
    clip = dynamic_cast<ClipView*>(v);
  }
  if (clip == nullptr) return false;
  cg::Rect r = convertRectToView(rect, clip);
  cg::Rect visible = clip->bounds();
  double x = visible.minX();
  double y = visible.minY();
  // Moves just far enough: with 0 to 100 visible, a rectangle from 120 to 150 gives x 50. The near
  // edge is checked last, so one too large to fit shows its start.
  if (r.maxX() > x + visible.width()) x = r.maxX() - visible.width();
  if (r.minX() < x) x = r.minX();
  if (r.maxY() > y + visible.height()) y = r.maxY() - visible.height();
  if (r.minY() < y) y = r.minY();
  cg::Rect wanted = clip->constrainBoundsRect({{x, y}, visible.size});
  // Compared after constraining, so false also covers a scroll that the clip view's limits do not
  // allow.
  if (wanted.origin == visible.origin) return false;
  clip->scrollToPoint(wanted.origin);
  if (auto scroll = clip->enclosingScrollView()) scroll->reflectScrolledClipView(*clip);
  return true;
}

void View::setAppearance(std::shared_ptr<Appearance> appearance) {
  checkMainThread("-[NSView setAppearance:]");
  appearance_ = std::move(appearance);
  setNeedsDisplay(true);
}

// The nearest view with its own appearance wins, then the window, the application and finally the
// system.
std::shared_ptr<Appearance> View::effectiveAppearance() const {
  for (const View* v = this; v != nullptr; v = v->superview_) {
    if (v->appearance_) return v->appearance_;
  }
  if (auto owner = window()) return owner->effectiveAppearance();
  if (auto* app = Application::shared()) return app->effectiveAppearance();
  return systemAppearance();
}

std::optional<std::string> View::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXGroup";
}

cg::Rect View::accessibilityFrame() const {
  if (hasFrameSetting()) return Accessible::accessibilityFrame();
  auto owner = window();
  if (!owner) return {};
  return owner->convertRectToScreen(convertRectToView(bounds_, nullptr));
}

foundation::Id View::accessibilityParent() const {
  if (auto parent = Accessible::accessibilityParent()) return parent;
  // Ancestors that are not accessibility elements are passed over, matching the way
  // unignoredSubviewElements skips them going down.
  for (View* v = superview_; v != nullptr; v = v->superview_) {
    if (v->isAccessibilityElement()) return foundation::retain(v);
  }
  return window();
}

std::vector<foundation::Id> View::unignoredSubviewElements() const {
  std::vector<foundation::Id> out;
  for (const auto& subview : subviews_) {
    if (subview->isAccessibilityElement()) {
      out.push_back(subview);
    } else {
      // A subview that is no element itself is replaced by its children, so plain container views
      // do not show up in the accessibility tree.
      auto inner = subview->accessibilityChildren();
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  return out;
}

std::vector<foundation::Id> View::accessibilityChildren() const {
  if (hasChildrenSetting()) return Accessible::accessibilityChildren();
  return unignoredSubviewElements();
}

bool View::isAccessibilityFocused() const {
  auto owner = window();
  return owner && owner->firstResponder() == this;
}

void View::setAccessibilityFocused(bool focused) {
  auto owner = window();
  if (focused && owner && acceptsFirstResponder()) owner->makeFirstResponder(this);
}

foundation::Id View::accessibilityHitTest(cg::Point point) {
  auto owner = window();
  if (!owner) return foundation::retain(this);
  cg::Point base = owner->convertPointFromScreen(point);
  // hitTest expects the superview's coordinates, so the screen point goes through the window's
  // base first. For a view without a parent the two are the same.
  cg::Point inSuperview = superview_ ? superview_->convertPointFromView(base, nullptr) : base;
  auto hit = hitTest(inSuperview);
  return accessibilityElementAt(hit ? hit.get() : this, point);
}

foundation::Id accessibilityElementAt(View* hit, cg::Point point) {
  // Elements that are not views lie inside the view that holds them.
  for (auto& child : hit->accessibilityChildren()) {
    // Views are left to the walk below, since the hit test has already chosen the deepest one.
    if (dynamic_cast<View*>(child.get()) != nullptr) continue;
    auto* element = dynamic_cast<Accessible*>(child.get());
    if (element && element->accessibilityFrame().contains(point)) {
      return element->accessibilityHitTest(point);
    }
  }
  // Climbs from the hit view to the nearest accessibility element, with the window as the last
  // resort.
  for (View* v = hit; v != nullptr; v = v->superview()) {
    if (v->isAccessibilityElement()) return foundation::retain(v);
  }
  return hit->window();
}

const foundation::Implementation* View::instanceMethod(std::string_view selector) const {
  if (auto* method = bothInterfaces(selector)) return method;
  return Responder::instanceMethod(selector);
}

void View::drawLayerInContext(quartz::Layer& /*layer*/, cg::Context& context) {
  DrawingScope scope(*this, context);
  drawRect(bounds_);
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

std::shared_ptr<Cell> Control::makeCell() const { return std::make_shared<Cell>("NSActionCell"); }

std::shared_ptr<Cell> Control::cell() const {
  // Made on first use and then kept, so repeated calls return the same cell.
  if (!cell_) {
    cell_ = makeCell();
    cell_->setControlView(foundation::retain(const_cast<Control*>(this)));
  }
  return cell_;
}

std::shared_ptr<Font> Control::font() const {
  // A control without a font, or with one reset to null, uses the system font at its standard
  // size.
  if (!font_) return Font::systemFontOfSize(Font::systemFontSize());
  return font_;
}

void Control::setFont(std::shared_ptr<Font> font) {
  font_ = std::move(font);
  setNeedsDisplay(true);
}

void Control::setAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay(true);
}

void Control::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay(true);
}

bool Control::sendAction() {
  if (!action_) return false;
  foundation::record(fmt::format("{} sendAction:", className()));
  // A copy is called, so the action may replace or clear action_ while it runs.
  auto action = action_;
  action(*this);
  return true;
}

void Control::performClick() {
  checkMainThread("-[NSControl performClick:]");
  foundation::record(fmt::format("{} performClick:", className()));
  // The request is recorded even for a disabled control, whose action is not sent.
  if (!enabled_) return;
  sendAction();
}

void Control::mouseDown(const Event& /*event*/) {
  if (!enabled_) return;
  tracking_ = true;
  setHighlighted(true);
}

void Control::mouseUp(const Event& event) {
  // A release counts only after a press that an enabled control accepted. One outside the bounds
  // ends the tracking and the highlight without a click.
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  if (bounds().contains(convertPointFromView(event.locationInWindow(), nullptr))) clicked();
}

bool Control::isAccessibilityElement() const { return elementSetting().value_or(true); }

bool Control::isAccessibilityEnabled() const { return enabled_; }

const foundation::Implementation* Control::instanceMethod(std::string_view selector) const {
  // Built once and shared by all controls. The casts hold because the table is looked up only
  // through a Control, and selectors it lacks go on to View.
  static const foundation::MethodTable table{
      {"cell",
       [](foundation::Object& self, foundation::Arguments) -> foundation::Argument {
         return foundation::Id(static_cast<Control&>(self).cell());
       }},
  };
  if (auto* method = table.find(selector)) return method;
  return View::instanceMethod(selector);
}

}  // namespace platform::appkit
