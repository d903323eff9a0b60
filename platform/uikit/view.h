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
#include "platform/quartz/layer.h"

namespace platform::uikit {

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

  static void addInstanceMethod(std::string selector, foundation::Implementation implementation);
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  std::string_view className() const override { return "UIResponder"; }
};

class GestureRecognizer : public foundation::Object {
 public:
  explicit GestureRecognizer(std::string className = "UITapGestureRecognizer")
      : className_(std::move(className)) {}
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  std::string_view className() const override { return className_; }

 private:
  std::string className_;
  bool enabled_ = true;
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
