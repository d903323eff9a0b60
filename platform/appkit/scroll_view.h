// Scroll views: a clip view that shows part of a document view (the clip view's bounds origin is
// the scroll position, in the document's coordinates) and scroll bars beside it (15 points wide,
// outside the clip view, as with a mouse attached). Scrolling with the wheel moves the clip view
// and keeps the position in the scrollable range; `scrollToPoint` moves it wherever it is told.
#pragma once

#include <memory>

#include "platform/appkit/color.h"
#include "platform/appkit/view.h"

namespace platform::appkit {

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

class ClipView : public View {
 public:
  explicit ClipView(cg::Rect frame);
  std::shared_ptr<View> documentView() const { return document_; }
  void setDocumentView(std::shared_ptr<View> view);
  // A clip view is flipped when its document view is.
  bool isFlipped() const override;
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  std::shared_ptr<Color> backgroundColor() const { return background_; }
  void setBackgroundColor(std::shared_ptr<Color> color);
  EdgeInsets contentInsets() const { return insets_; }
  void setContentInsets(EdgeInsets insets) { insets_ = insets; }

  // Moves the bounds origin to `point` (document coordinates), unchecked.
  void scrollToPoint(cg::Point point);
  // The document's frame and the part of it that shows.
  cg::Rect documentRect() const;
  cg::Rect documentVisibleRect() const;
  // `proposed` moved into the scrollable range (insets included).
  cg::Rect constrainBoundsRect(cg::Rect proposed) const;
  // The scroll bars follow the document's frame.
  void documentFrameDidChange();

  void drawRect(cg::Rect dirtyRect) override;
  std::string_view className() const override { return "NSClipView"; }

 private:
  std::shared_ptr<View> document_;
  bool drawsBackground_ = true;
  std::shared_ptr<Color> background_;
  EdgeInsets insets_;
};

class Scroller : public Control {
 public:
  Scroller(cg::Rect frame, bool vertical);
  // The position of the knob, 0 to 1, and the part of the track it covers.
  double doubleValue() const { return value_; }
  void setDoubleValue(double value);
  double knobProportion() const { return proportion_; }
  void setKnobProportion(double proportion);
  bool isVertical() const { return vertical_; }
  static double scrollerWidth() { return 15; }

  void drawRect(cg::Rect dirtyRect) override;
  std::optional<std::string> accessibilityRole() const override;
  foundation::Id accessibilityValue() const override;
  std::vector<foundation::Id> accessibilityChildren() const override;
  std::string_view className() const override { return "NSScroller"; }

 private:
  bool vertical_;
  double value_ = 0;
  double proportion_ = 1;
};

class ScrollView : public View {
 public:
  static std::shared_ptr<ScrollView> make(cg::Rect frame);
  explicit ScrollView(cg::Rect frame);

  std::shared_ptr<ClipView> contentView() const { return clip_; }
  std::shared_ptr<View> documentView() const { return clip_->documentView(); }
  void setDocumentView(std::shared_ptr<View> view);
  bool hasVerticalScroller() const { return vertical_ != nullptr; }
  void setHasVerticalScroller(bool has);
  bool hasHorizontalScroller() const { return horizontal_ != nullptr; }
  void setHasHorizontalScroller(bool has);
  std::shared_ptr<Scroller> verticalScroller() const { return vertical_; }
  std::shared_ptr<Scroller> horizontalScroller() const { return horizontal_; }
  EdgeInsets contentInsets() const { return clip_->contentInsets(); }
  void setContentInsets(EdgeInsets insets);
  bool drawsBackground() const { return clip_->drawsBackground(); }
  void setDrawsBackground(bool draws) { clip_->setDrawsBackground(draws); }
  cg::Rect documentVisibleRect() const { return clip_->documentVisibleRect(); }

  // Brings the scroll bars up to date with the clip view's position.
  void reflectScrolledClipView(ClipView& clip);
  // Places the clip view and the scroll bars.
  void tile();
  void layout() override { tile(); }

  void scrollWheel(const Event& event) override;
  std::optional<std::string> accessibilityRole() const override;
  bool isAccessibilityElement() const override;
  std::string_view className() const override { return "NSScrollView"; }

 protected:
  void resizeSubviewsWithOldSize(cg::Size oldSize) override;

 private:
  std::shared_ptr<ClipView> clip_;
  std::shared_ptr<Scroller> vertical_;
  std::shared_ptr<Scroller> horizontal_;
};

}  // namespace platform::appkit
