// Views: a tree of rectangles, each with a frame in its superview's coordinates and bounds in its
// own. Coordinates grow upwards from the bottom-left corner unless a view is flipped (then its
// origin is its top-left corner and y grows downwards). A view that wants a layer, and every view
// below it, is layer-backed: its layer follows its geometry and sits in its superview's layer, and
// the view draws the layer's contents.
//
// Drawing: `drawRect` paints the view in its own coordinates into the current graphics context;
// `cacheDisplayInRect` has a view and its subviews draw into a bitmap (the views' drawing only, as
// on the platform: layer properties such as a layer's background colour are not part of it).
// Hidden views draw nothing, a view's alpha multiplies into its drawing and its subviews', and a
// view clips its subviews only when `clipsToBounds` (off by default, as on current systems).
//
// Accessibility: a view answers both accessibility interfaces (appkit/accessibility.h). A plain
// view is not an element; its accessibility children are its subviews that are elements, and in
// place of each subview that is not, that subview's own children ("unignored" children).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/accessibility.h"
#include "platform/appkit/appearance.h"
#include "platform/appkit/responder.h"
#include "platform/cg/geometry.h"
#include "platform/quartz/layer.h"

namespace platform::appkit {

class Window;
class Cell;
class Font;
class ScrollView;
class BitmapImageRep;

enum class WindowOrderingMode { below = -1, out = 0, above = 1 };

class View : public Responder, public Accessible, public quartz::LayerDelegate {
 public:
  static std::shared_ptr<View> make(cg::Rect frame) { return std::make_shared<View>(frame); }
  explicit View(cg::Rect frame);
  ~View() override;

  cg::Rect frame() const { return frame_; }
  void setFrame(cg::Rect frame);
  void setFrameOrigin(cg::Point origin);
  void setFrameSize(cg::Size size);
  cg::Rect bounds() const { return bounds_; }
  void setBounds(cg::Rect bounds);
  void setBoundsOrigin(cg::Point origin);
  virtual bool isFlipped() const { return false; }

  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(const std::shared_ptr<View>& view);
  // Above or below `relativeTo` (a subview), or above or below all subviews when it is null.
  void addSubview(const std::shared_ptr<View>& view, WindowOrderingMode place,
                  const View* relativeTo);
  void removeFromSuperview();
  bool isDescendantOf(const View& view) const;
  // The window whose view tree holds this view.
  std::shared_ptr<Window> window() const;

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needs) { needsDisplay_ = needs; }

  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool wants);
  // The backing layer while the view is layer-backed, else null.
  std::shared_ptr<quartz::Layer> layer() const { return layer_; }

  // Conversions between this view's coordinates and another view's; a null view means the base
  // coordinates of the window (origin at the bottom-left corner of the window's frame).
  cg::Point convertPointToView(cg::Point point, const View* view) const;
  cg::Point convertPointFromView(cg::Point point, const View* view) const;
  cg::Rect convertRectToView(cg::Rect rect, const View* view) const;
  cg::Rect convertRectFromView(cg::Rect rect, const View* view) const;

  Responder* nextResponder() const override;
  std::string_view className() const override { return "NSView"; }

  // Drawing. `dirtyRect` is in the view's coordinates.
  virtual void drawRect(cg::Rect dirtyRect);
  virtual bool isOpaque() const { return false; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  // A representation of the rectangle's size in points, at the window's backing scale; null
  // outside a window or when none can be made.
  std::shared_ptr<BitmapImageRep> bitmapImageRepForCachingDisplayInRect(cg::Rect rect) const;
  // Draws the view and its subviews, clipped to `rect`, into the representation: `rect` fills it,
  // at its pixels per point (pixelsWide / size.width).
  void cacheDisplayInRect(cg::Rect rect, BitmapImageRep& rep);
  // Redrawing on screen: the platform keeps no backing store; these clear the display flags.
  void display();
  void displayIfNeeded();

  // Layout: `layout` places the subviews; setNeedsLayout marks, layoutSubtreeIfNeeded runs the
  // marked ones, top down.
  bool needsLayout() const { return needsLayout_; }
  void setNeedsLayout(bool needs);
  virtual void layout() {}
  void layoutSubtreeIfNeeded();

  // Offers the event to the subviews in order; true when one took it.
  bool performKeyEquivalent(const Event& event) override;

  // The deepest visible view containing `point` (in the superview's coordinates): this view or
  // one of its subviews, the last subview first; null when the point is outside the frame or the
  // view is hidden.
  virtual std::shared_ptr<View> hitTest(cg::Point point);
  // The nearest scroll view above this view, if any.
  std::shared_ptr<ScrollView> enclosingScrollView() const;
  // The part of the bounds not clipped by scroll views' clip views and the window; empty outside
  // a window or when hidden.
  cg::Rect visibleRect() const;
  // Scrolls the nearest clip view above the view the least that shows `rect` (this view's
  // coordinates); false when nothing moved.
  bool scrollRectToVisible(cg::Rect rect);

  // Appearance: the one set on the view, else its effective one comes from above.
  std::shared_ptr<Appearance> appearance() const { return appearance_; }
  void setAppearance(std::shared_ptr<Appearance> appearance);
  std::shared_ptr<Appearance> effectiveAppearance() const;

  // Accessibility.
  std::optional<std::string> accessibilityRole() const override;
  cg::Rect accessibilityFrame() const override;
  foundation::Id accessibilityParent() const override;
  std::vector<foundation::Id> accessibilityChildren() const override;
  bool isAccessibilityFocused() const override;
  void setAccessibilityFocused(bool focused) override;
  foundation::Id accessibilityHitTest(cg::Point point) override;
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;

  void drawLayerInContext(quartz::Layer& layer, cg::Context& context) override;

 protected:
  // Called after the view joined or left a window's view tree.
  virtual void viewDidMoveToWindow() {}
  // Called after the frame's size changed; views that place their subviews themselves do it here.
  virtual void resizeSubviewsWithOldSize(cg::Size /*oldSize*/) {}
  foundation::Object& accessibilityObject() override { return *this; }
  // The elements among the subviews, with the children of those that are not in their place.
  std::vector<foundation::Id> unignoredSubviewElements() const;

 private:
  friend class Window;
  friend void drawViewHierarchy(View& view, cg::Context& context, cg::Rect dirty);
  cg::Point toSuperview(cg::Point point) const;
  cg::Point fromSuperview(cg::Point point) const;
  cg::Point toBase(cg::Point point) const;
  cg::Point fromBase(cg::Point point) const;
  void setWindow(const std::weak_ptr<Window>& window, Window* raw);
  void updateLayerBacking();
  void syncLayerGeometry();

  cg::Rect frame_;
  cg::Rect bounds_;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<Window> window_;
  Window* windowRaw_ = nullptr;
  bool hidden_ = false;
  double alpha_ = 1.0;
  bool needsDisplay_ = false;
  bool wantsLayer_ = false;
  bool clipsToBounds_ = false;
  bool needsLayout_ = false;
  std::shared_ptr<quartz::Layer> layer_;
  std::shared_ptr<Appearance> appearance_;
};

// Draws `view` and its subviews into `context`, whose user space is the view's coordinates.
void drawViewHierarchy(View& view, cg::Context& context, cg::Rect dirty);
// The accessibility element at a screen point, starting from the view a hit test found: an
// element inside it that is not a view, else the nearest element at or above it, else its window.
foundation::Id accessibilityElementAt(View* hit, cg::Point point);

enum class TextAlignment { left = 0, right = 1, center = 2 };

// The base of controls: a view with a value shown as text, an enabled state, a font, a cell and
// an action. Clicking a control (a mouse-down and a mouse-up inside it) performs its click.
class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;
  static std::shared_ptr<Control> make(cg::Rect frame) { return std::make_shared<Control>(frame); }
  using View::View;

  const std::string& stringValue() const { return stringValue_; }
  virtual void setStringValue(std::string value);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  std::string_view className() const override { return "NSControl"; }

  // The control's cell, made on first use.
  std::shared_ptr<Cell> cell() const;
  std::shared_ptr<Font> font() const;
  void setFont(std::shared_ptr<Font> font);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  void setAction(Action action) { action_ = std::move(action); }
  bool hasAction() const { return static_cast<bool>(action_); }
  // Calls the action with this control as the sender; false without one.
  bool sendAction();
  // What a click does; a disabled control does nothing.
  virtual void performClick();

  void mouseDown(const Event& event) override;
  void mouseUp(const Event& event) override;

  bool isAccessibilityElement() const override;
  bool isAccessibilityEnabled() const override;
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;

 protected:
  virtual std::shared_ptr<Cell> makeCell() const;
  // The click after a mouse-up inside a tracked control.
  virtual void clicked() { performClick(); }

 private:
  std::string stringValue_;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool tracking_ = false;
  TextAlignment alignment_ = TextAlignment::left;
  std::shared_ptr<Font> font_;
  mutable std::shared_ptr<Cell> cell_;
  Action action_;
};

}  // namespace platform::appkit
