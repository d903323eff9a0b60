/*
 * Scrolls a document by moving the bounds origin of the clip view around it. Wheel events compute
 * a wanted origin, the clip view limits it to the document and its insets, and the scroll view
 * then passes position and visible share on to the scrollers. Any change of size or scrollers goes
 * through tile(), which lays out the parts and refreshes the scrollers. Scroller values run from 0
 * at the top or left to 1 at the far end.
 */
#include "platform/appkit/scroll_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/appkit/graphics.h"
#include "platform/foundation/objects.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {

ClipView::ClipView(cg::Rect frame) : View(frame), background_(Color::controlBackgroundColor()) {
  setClipsToBounds(true);
}

// The old document leaves the view tree before its pointer is replaced; null just leaves the clip
// view empty.
void ClipView::setDocumentView(std::shared_ptr<View> view) {
  if (document_) document_->removeFromSuperview();
  document_ = std::move(view);
  if (document_) addSubview(document_);
}

// Follows the document, so the scrolling arithmetic here runs in the document's vertical
// direction.
bool ClipView::isFlipped() const { return document_ && document_->isFlipped(); }

void ClipView::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay(true);
}

void ClipView::setBackgroundColor(std::shared_ptr<Color> color) {
  background_ = std::move(color);
  setNeedsDisplay(true);
}

// Applies the point as given; callers that need limits go through constrainBoundsRect first, as
// scrollWheel does.
void ClipView::scrollToPoint(cg::Point point) {
  foundation::checkMainThread("-[NSClipView scrollToPoint:]");
  foundation::record(fmt::format("NSClipView scrollToPoint: ({}, {})", point.x, point.y));
  setBoundsOrigin(point);
}

// Never smaller than the visible area: a 100 x 300 document in a 200 x 200 clip view gives 200 x
// 300.
cg::Rect ClipView::documentRect() const {
  if (!document_) return bounds();
  cg::Rect frame = document_->frame();
  return cg::Rect{
      frame.origin,
      {std::max(frame.width(), bounds().width()), std::max(frame.height(), bounds().height())}};
}

cg::Rect ClipView::documentVisibleRect() const {
  if (!document_) return {};
  // Both rectangles are in the clip view's coordinates here; the result is converted to the
  // document's own afterwards.
  cg::Rect shown = bounds().intersection(document_->frame());
  if (shown.isNull()) return {};
  return document_->convertRectFromView(shown, this);
}

cg::Rect ClipView::constrainBoundsRect(cg::Rect proposed) const {
  if (!document_) return proposed;
  cg::Size doc = document_->frame().size;
  cg::Size clip = proposed.size;
  // Insets widen the allowed range. Flipped, with a document 1000 high, a clip 300 high and a top
  // inset of 20, y may run from -20 to 700. A document shorter than the clip would put the upper
  // limit below the lower one, so max() pins it to the lower.
  double lowX = -insets_.left;
  double highX = std::max(lowX, doc.width - clip.width + insets_.right);
  bool flipped = isFlipped();
  double lowY = flipped ? -insets_.top : -insets_.bottom;
  double highY =
      std::max(lowY, doc.height - clip.height + (flipped ? insets_.bottom : insets_.top));
  proposed.origin.x = std::min(std::max(proposed.origin.x, lowX), highX);
  proposed.origin.y = std::min(std::max(proposed.origin.y, lowY), highY);
  return proposed;
}

void ClipView::documentFrameDidChange() {
  // Only the scroll view's own content view reports; another clip view nested inside it must not
  // move the scrollers.
  if (auto scroll = enclosingScrollView(); scroll && scroll->contentView().get() == this) {
    scroll->reflectScrolledClipView(*this);
  }
}

void ClipView::drawRect(cg::Rect dirtyRect) {
  if (!drawsBackground_ || !background_) return;
  background_->setFill();
  rectFill(dirtyRect.intersection(bounds()));
}

Scroller::Scroller(cg::Rect frame, bool vertical) : Control(frame), vertical_(vertical) {}

// Clamping matters because insets let the clip view go past the document's edges, which gives
// positions below 0 or above 1.
void Scroller::setDoubleValue(double value) {
  value_ = std::clamp(value, 0.0, 1.0);
  setNeedsDisplay(true);
}

void Scroller::setKnobProportion(double proportion) {
  proportion_ = std::clamp(proportion, 0.0, 1.0);
  setNeedsDisplay(true);
}

void Scroller::drawRect(cg::Rect /*dirtyRect*/) {
  Color::colorWithName("_scrollerTrack", [](const Appearance& a) {
    return Color::colorWithHex(a.isDark() ? 0x2C2C2C : 0xF5F5F5);
  })->setFill();
  rectFill(bounds());
  // Everything is visible, so there is nothing to drag and only the track is drawn.
  if (proportion_ >= 1) return;
  Color::colorWithName("_scrollerKnob", [](const Appearance& a) {
    return Color::colorWithHex(a.isDark() ? 0x6B6B6B : 0xC1C1C1);
  })->setFill();
  cg::Rect b = bounds();
  if (vertical_) {
    // The knob is at least 20 long so that it stays visible with huge documents. On a track 200
    // high with proportion 0.25 and value 0.2, the knob is 50, top is (200 - 50) * 0.2 = 30, and
    // the fill starts at y = 200 - 30 - 50 = 120.
    double knob = std::max(20.0, proportion_ * b.height());
    double top = (b.height() - knob) * value_;
    // Unflipped: the knob's top edge is `top` below the track's top.
    rectFill(cg::Rect::make(b.minX() + 3, b.maxY() - top - knob, b.width() - 6, knob));
  } else {
    double knob = std::max(20.0, proportion_ * b.width());
    double left = (b.width() - knob) * value_;
    rectFill(cg::Rect::make(b.minX() + left, b.minY() + 3, knob, b.height() - 6));
  }
}

std::optional<std::string> Scroller::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXScrollBar";
}

foundation::Id Scroller::accessibilityValue() const {
  if (auto value = Accessible::accessibilityValue()) return value;
  return foundation::NumberObject::make(value_);
}

// Reports no children unless they were set explicitly.
std::vector<foundation::Id> Scroller::accessibilityChildren() const {
  if (hasChildrenSetting()) return Accessible::accessibilityChildren();
  return {};
}

std::shared_ptr<ScrollView> ScrollView::make(cg::Rect frame) {
  return std::make_shared<ScrollView>(frame);
}

// The clip view has to exist before tile(), which uses it unconditionally.
ScrollView::ScrollView(cg::Rect frame) : View(frame) {
  clip_ = std::make_shared<ClipView>(cg::Rect{{0, 0}, frame.size});
  addSubview(clip_);
  tile();
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
  clip_->setDocumentView(std::move(view));
  reflectScrolledClipView(*clip_);
}

void ScrollView::setHasVerticalScroller(bool has) {
  if (has == hasVerticalScroller()) return;
  if (has) {
    // The length of 10 is provisional; tile() below sets the real frame.
    vertical_ =
        std::make_shared<Scroller>(cg::Rect::make(0, 0, Scroller::scrollerWidth(), 10), true);
    addSubview(vertical_);
  } else {
    vertical_->removeFromSuperview();
    vertical_.reset();
  }
  tile();
}

void ScrollView::setHasHorizontalScroller(bool has) {
  if (has == hasHorizontalScroller()) return;
  if (has) {
    horizontal_ =
        std::make_shared<Scroller>(cg::Rect::make(0, 0, 10, Scroller::scrollerWidth()), false);
    addSubview(horizontal_);
  } else {
    horizontal_->removeFromSuperview();
    horizontal_.reset();
  }
  tile();
}

void ScrollView::setContentInsets(EdgeInsets insets) {
  clip_->setContentInsets(insets);
  reflectScrolledClipView(*clip_);
}

// With both scrollers 15 wide in a 200 x 100 view, the clip view is 185 x 85 at (0, 15), the
// vertical scroller 15 x 85 at (185, 15) and the horizontal one 185 x 15 at (0, 0), which leaves
// the corner square free. The widths stop at 0 when the view is narrower than a scroller.
void ScrollView::tile() {
  cg::Rect b = bounds();
  double sw = Scroller::scrollerWidth();
  double clipWidth = std::max(0.0, b.width() - (vertical_ ? sw : 0));
  double clipHeight = std::max(0.0, b.height() - (horizontal_ ? sw : 0));
  double bottom = horizontal_ ? sw : 0;
  clip_->setFrame(cg::Rect::make(0, bottom, clipWidth, clipHeight));
  if (vertical_) vertical_->setFrame(cg::Rect::make(clipWidth, bottom, sw, clipHeight));
  if (horizontal_) horizontal_->setFrame(cg::Rect::make(0, 0, clipWidth, sw));
  reflectScrolledClipView(*clip_);
}

void ScrollView::reflectScrolledClipView(ClipView& clip) {
  foundation::record("NSScrollView reflectScrolledClipView:");
  if (&clip != clip_.get() || !clip.documentView()) return;
  cg::Rect doc = clip.documentView()->frame();
  cg::Rect shown = clip.bounds();
  if (vertical_) {
    double range = doc.height() - shown.height();
    // Measures from the document's top in both orientations. Unflipped, with a document 1000 high
    // at 0 and 300 visible from y 600, the offset is 1000 - 900 = 100, the value 100 / 700 and the
    // proportion 0.3.
    double offset = clip.isFlipped() ? shown.minY() - doc.minY() : doc.maxY() - shown.maxY();
    // A document that fits has no range to divide by and counts as being at the top.
    vertical_->setDoubleValue(range > 0 ? offset / range : 0);
    vertical_->setKnobProportion(doc.height() > 0 ? shown.height() / doc.height() : 1);
  }
  if (horizontal_) {
    double range = doc.width() - shown.width();
    horizontal_->setDoubleValue(range > 0 ? (shown.minX() - doc.minX()) / range : 0);
    horizontal_->setKnobProportion(doc.width() > 0 ? shown.width() / doc.width() : 1);
  }
}

void ScrollView::resizeSubviewsWithOldSize(cg::Size /*oldSize*/) { tile(); }

// The event ends here and is not passed to the next responder, even when there is no document or
// the limit has been reached.
void ScrollView::scrollWheel(const Event& event) {
  foundation::record("NSScrollView scrollWheel:");
  if (!clip_->documentView()) return;
  // Deltas that are not precise count as steps of 10 units, precise ones are used as they are.
  double step = event.hasPreciseScrollingDeltas() ? 1 : 10;
  double dx = event.scrollingDeltaX() * step;
  double dy = event.scrollingDeltaY() * step;
  cg::Rect b = clip_->bounds();
  // A positive vertical delta moves towards the document's top, which is smaller y only when
  // flipped: a delta of 3 steps takes a flipped origin from 100 to 70 and an unflipped one to 130.
  cg::Point wanted{b.origin.x - dx, clip_->isFlipped() ? b.origin.y - dy : b.origin.y + dy};
  cg::Rect constrained = clip_->constrainBoundsRect({wanted, b.size});
  // At a limit the origin stays the same, so no scroll is performed or recorded, though the
  // scrollers are still refreshed.
  if (constrained.origin != b.origin) clip_->scrollToPoint(constrained.origin);
  reflectScrolledClipView(*clip_);
}

std::optional<std::string> ScrollView::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXScrollArea";
}

// Counts as an element unless a setting says otherwise.
bool ScrollView::isAccessibilityElement() const { return elementSetting().value_or(true); }

}  // namespace platform::appkit
