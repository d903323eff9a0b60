// UIKit's views: colours that follow the light or dark appearance, fonts, the accessibility
// properties every object may answer, responders, gesture recognizers, UIView and the
// accessibility elements that are no views. Views use UIKit's coordinates: y grows downwards,
// a frame is in the superview's bounds space, and bounds' origin is the scroll offset. Each view
// is backed by a flipped layer that mirrors its geometry, visibility and animations and draws
// through the view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cg/geometry.h"
#include "platform/cg/image.h"
#include "platform/foundation/object.h"
#include "platform/foundation/undo_manager.h"
#include "platform/quartz/layer.h"

namespace platform::uikit {

class Touch;
class View;
using foundation::UndoManager;

enum class UserInterfaceStyle { unspecified, light, dark };

// UIColor: one colour, or a dynamic one with a light and a dark value.
struct Color {
  cg::Color light;
  cg::Color dark;
  static Color rgb(double r, double g, double b, double a = 1) {
    return {{r, g, b, a}, {r, g, b, a}};
  }
  // #RRGGBB
  static Color hex(std::uint32_t rgb);
  static Color systemBackgroundColor();
  static Color labelColor();
  static Color placeholderTextColor();
  cg::Color resolvedColorWithStyle(UserInterfaceStyle style) const {
    return style == UserInterfaceStyle::dark ? dark : light;
  }
  bool operator==(const Color&) const = default;
};

// UIFont: the built-in face at a point size.
struct Font {
  double pointSize = 17;
};

// UIAccessibilityTraits.
using AccessibilityTraits = std::uint64_t;
inline constexpr AccessibilityTraits traitNone = 0;
inline constexpr AccessibilityTraits traitButton = 0x1;
inline constexpr AccessibilityTraits traitLink = 0x2;
inline constexpr AccessibilityTraits traitImage = 0x4;
inline constexpr AccessibilityTraits traitSelected = 0x8;
inline constexpr AccessibilityTraits traitPlaysSound = 0x10;
inline constexpr AccessibilityTraits traitKeyboardKey = 0x20;
inline constexpr AccessibilityTraits traitStaticText = 0x40;
inline constexpr AccessibilityTraits traitSummaryElement = 0x80;
inline constexpr AccessibilityTraits traitNotEnabled = 0x100;
inline constexpr AccessibilityTraits traitUpdatesFrequently = 0x200;
inline constexpr AccessibilityTraits traitSearchField = 0x400;
inline constexpr AccessibilityTraits traitStartsMediaSession = 0x800;
inline constexpr AccessibilityTraits traitAdjustable = 0x1000;
inline constexpr AccessibilityTraits traitHeader = 0x10000;
inline constexpr AccessibilityTraits traitTabBar = 0x10000000;

// NSNotFound, as accessibilityElementCount answers it for an object that is no container.
inline constexpr long notFound = 0x7fffffffffffffff;

// The informal accessibility protocol that NSObject carries: any object may answer it. The
// stored values are what the setters set; classes answer their own defaults until then.
class Accessibility {
 public:
  virtual ~Accessibility() = default;

  virtual bool isAccessibilityElement() const { return element_.value_or(false); }
  void setIsAccessibilityElement(bool element) { element_ = element; }
  virtual std::optional<std::string> accessibilityLabel() const { return label_; }
  void setAccessibilityLabel(std::optional<std::string> label) { label_ = std::move(label); }
  virtual std::optional<std::string> accessibilityValue() const { return value_; }
  void setAccessibilityValue(std::optional<std::string> value) { value_ = std::move(value); }
  std::optional<std::string> accessibilityHint() const { return hint_; }
  void setAccessibilityHint(std::optional<std::string> hint) { hint_ = std::move(hint); }
  virtual AccessibilityTraits accessibilityTraits() const { return traits_.value_or(traitNone); }
  void setAccessibilityTraits(AccessibilityTraits traits) { traits_ = traits; }
  // UIAccessibilityIdentification.
  std::optional<std::string> accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::optional<std::string> id) { identifier_ = std::move(id); }
  bool accessibilityElementsHidden() const { return elementsHidden_; }
  void setAccessibilityElementsHidden(bool hidden) { elementsHidden_ = hidden; }
  // The container's elements in order; none unless set.
  const std::optional<std::vector<foundation::Id>>& accessibilityElements() const {
    return elements_;
  }
  void setAccessibilityElements(std::optional<std::vector<foundation::Id>> elements) {
    elements_ = std::move(elements);
  }
  // The informal container protocol: notFound for an object that is no container.
  virtual long accessibilityElementCount() const { return notFound; }
  virtual foundation::Id accessibilityElementAtIndex(long /*index*/) const { return nullptr; }
  // In screen coordinates.
  virtual cg::Rect accessibilityFrame() const { return frame_; }
  void setAccessibilityFrame(cg::Rect frame) { frame_ = frame; }
  // Screen coordinates; the centre of the frame unless set.
  cg::Point accessibilityActivationPoint() const {
    if (activationPoint_) return *activationPoint_;
    const cg::Rect f = accessibilityFrame();
    return {f.midX(), f.midY()};
  }
  void setAccessibilityActivationPoint(cg::Point point) { activationPoint_ = point; }
  // What an assistive technology's double tap runs: true when the object handled it. Objects
  // answer false unless they were given a handler.
  virtual bool accessibilityActivate() { return activate_ ? activate_() : false; }
  void setAccessibilityActivate(std::function<bool()> activate) { activate_ = std::move(activate); }

 protected:
  std::optional<bool> element_;
  std::optional<std::string> label_;
  std::optional<std::string> value_;
  std::optional<std::string> hint_;
  std::optional<AccessibilityTraits> traits_;

 private:
  std::optional<std::string> identifier_;
  bool elementsHidden_ = false;
  std::optional<std::vector<foundation::Id>> elements_;
  cg::Rect frame_;
  std::optional<cg::Point> activationPoint_;
  std::function<bool()> activate_;
};

// The protocol as a free function: what an object that does not adopt it answers.
const Accessibility* accessibility(const foundation::Object* object);

// UIResponder. Its class takes methods added at run time (class_addMethod), which every
// responder then answers, so that an action sent to the nil target reaches them.
class Responder : public foundation::Object {
 public:
  virtual Responder* nextResponder() const { return nullptr; }
  virtual bool canBecomeFirstResponder() const { return false; }
  // Makes the receiver its window's first responder when it accepts.
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // The responder's undo manager: by default its next responder's (a window has its own).
  virtual UndoManager* undoManager() const;
  // canPerformAction:withSender: whether the receiver can do the action now; by default whether
  // it responds to it.
  virtual bool canPerformAction(std::string_view selector, const foundation::Id& sender) const;

  // The touches the view under a finger receives. A responder passes what it does not handle to
  // its next responder, as UIResponder's own methods do.
  virtual void touchesBegan(Touch& touch);
  virtual void touchesMoved(Touch& touch);
  virtual void touchesEnded(Touch& touch);
  virtual void touchesCancelled(Touch& touch);

  static void addInstanceMethod(std::string selector, foundation::Implementation implementation);
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  std::string_view className() const override { return "UIResponder"; }
};

// A gesture recognizer sees the touches of its view and the view's descendants before the
// views do. Only taps are recognized here: a touch that ends within `allowableMovement` points
// of where it began runs the action, and the view then gets its touches cancelled.
class GestureRecognizer : public foundation::Object {
 public:
  explicit GestureRecognizer(std::string className = "UITapGestureRecognizer")
      : className_(std::move(className)) {}
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isTap() const { return className_ == "UITapGestureRecognizer"; }
  void setAction(std::function<void(GestureRecognizer&)> action) { action_ = std::move(action); }
  double allowableMovement() const { return 10; }
  bool cancelsTouchesInView() const { return true; }
  // The view it is attached to (set by addGestureRecognizer).
  View* view() const { return view_; }
  // The location of the touch it recognized, in `view`'s bounds space.
  cg::Point locationInView(const View* view) const;
  void recognize(const Touch& touch);
  std::string_view className() const override { return className_; }

 private:
  friend class View;
  std::string className_;
  bool enabled_ = true;
  View* view_ = nullptr;
  std::function<void(GestureRecognizer&)> action_;
  cg::Point windowLocation_;
};

// UIEdgeInsets.
struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

class Window;

class View : public Responder, public quartz::LayerDelegate, public Accessibility {
 public:
  static std::shared_ptr<View> make(cg::Rect frame);
  explicit View(cg::Rect frame = {});
  ~View() override;

  cg::Rect frame() const { return frame_; }
  void setFrame(cg::Rect frame);
  cg::Rect bounds() const { return cg::Rect{boundsOrigin_, frame_.size}; }
  void setBoundsOrigin(cg::Point origin);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool clipsToBounds() const { return clips_; }
  void setClipsToBounds(bool clips);
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color);
  bool isUserInteractionEnabled() const { return interaction_; }
  void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }
  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);

  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }
  void addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;
  // The window the view is in (itself for a window), or null.
  virtual Window* window() const;
  // The window's (a view's: its window's) insets from the edges that the system covers.
  EdgeInsets safeAreaInsets() const;
  void setSafeAreaInsets(EdgeInsets insets) { safeArea_ = insets; }
  quartz::Layer& layer() const { return *layer_; }
  std::shared_ptr<quartz::Layer> layerRef() const { return layer_; }

  // convertRect:toCoordinateSpace: with the window, or with the window's screen when `toScreen`.
  cg::Rect convertRectToWindow(cg::Rect rect) const;
  cg::Point convertPointFromWindow(cg::Point point) const;
  // hitTest:withEvent: with `point` in the receiver's bounds space: the deepest visible,
  // interactive view that contains it, front first; null outside.
  virtual std::shared_ptr<View> hitTest(cg::Point point);
  bool pointInside(cg::Point point) const;

  // The style the view draws in: its window's override, else the system's.
  UserInterfaceStyle userInterfaceStyle() const;
  // drawRect: with the context's user space the view's bounds space (flipped).
  virtual void drawRect(cg::Context& context, cg::Rect rect);
  // Draws the view and what is below it into the current renderer's context, its bounds
  // mapped onto `rect` (the caller's space).
  bool drawViewHierarchyInRect(cg::Rect rect, bool afterScreenUpdates);

  // UIView animations: frame and alpha changes made in `changes` animate for `duration` s.
  static void animateWithDuration(double duration, const std::function<void()>& changes);

  Responder* nextResponder() const override;
  cg::Rect accessibilityFrame() const override;
  void drawLayerInContext(quartz::Layer& layer, cg::Context& context) override;
  std::string_view className() const override { return "UIView"; }

 protected:
  // Lets the layer's hash see content changes that keep the geometry (a label's new text).
  void contentsChanged();

 private:
  void noteAnimation(std::string key);

  cg::Rect frame_;
  cg::Point boundsOrigin_;
  bool hidden_ = false;
  double alpha_ = 1;
  bool clips_ = false;
  bool interaction_ = true;
  std::optional<Color> backgroundColor_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;
  std::shared_ptr<quartz::Layer> layer_;
  EdgeInsets safeArea_;
};

// Makes a view of type T and wires its layer's delegate.
template <typename T, typename... A>
std::shared_ptr<T> makeView(A&&... args) {
  auto view = std::make_shared<T>(std::forward<A>(args)...);
  view->layer().setDelegate(std::weak_ptr<foundation::Object>(view));
  return view;
}

// UIAccessibilityElement: an element that is no view, with a frame in screen coordinates.
class AccessibilityElement : public foundation::Object, public Accessibility {
 public:
  AccessibilityElement() { element_ = true; }
  std::string_view className() const override { return "UIAccessibilityElement"; }
};

// The accessibility container protocol on a plain object: elements given by index.
class AccessibilityContainer : public foundation::Object, public Accessibility {
 public:
  std::vector<foundation::Id> elements;
  long accessibilityElementCount() const override { return static_cast<long>(elements.size()); }
  foundation::Id accessibilityElementAtIndex(long index) const override {
    if (index < 0 || index >= static_cast<long>(elements.size())) return nullptr;
    return elements[static_cast<std::size_t>(index)];
  }
  std::string_view className() const override { return "NSObject"; }
};

// The bitmap context that drawing goes to on this thread (UIGraphicsGetCurrentContext).
cg::Context* currentContext();

}  // namespace platform::uikit
