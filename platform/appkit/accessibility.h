// Accessibility inside the app: objects answer assistive questions through two interfaces, as
// AppKit's do.
//
// - The current protocol: one method per attribute ("accessibilityRole", "isAccessibilityEnabled",
//   "accessibilityFrame", "setAccessibilitySelected:", "accessibilityPerformPress", ...).
// - The older attribute interface: "accessibilityAttributeValue:" with an attribute name ("AXRole",
//   "AXEnabled", "AXPosition", ...), "accessibilityIsAttributeSettable:",
//   "accessibilitySetValue:forAttribute:", "accessibilityActionNames",
//   "accessibilityPerformAction:".
//
// Both are message sends by selector name (see foundation/object.h). AppKit's own classes (views,
// controls, cells, windows) answer both, the older one bridged to the current one. An
// `AccessibilityElement` answers only the current protocol, a `LegacyAccessibilityElement` only
// the older interface, and a plain object neither. Frames are in screen coordinates (origin at the
// bottom-left corner of the primary screen, y upwards); "AXPosition" is a frame's origin.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cg/geometry.h"
#include "platform/foundation/object.h"

namespace platform::appkit::accessibility {

inline constexpr std::string_view pressAction = "AXPress";
inline constexpr std::string_view selectedAttribute = "AXSelected";
inline constexpr std::string_view focusedAttribute = "AXFocused";
inline constexpr std::string_view valueAttribute = "AXValue";

}  // namespace platform::appkit::accessibility

namespace platform::appkit {

// The current protocol as AppKit's classes implement it. Each getter answers what the matching
// setter set, else the class's own answer; classes override the getters and call the base for
// the set value first.
class Accessible {
 public:
  virtual ~Accessible() = default;

  virtual bool isAccessibilityElement() const;
  void setAccessibilityElement(bool element) { element_ = element; }
  virtual std::optional<std::string> accessibilityRole() const { return role_; }
  void setAccessibilityRole(std::optional<std::string> role) { role_ = std::move(role); }
  virtual std::optional<std::string> accessibilitySubrole() const { return subrole_; }
  void setAccessibilitySubrole(std::optional<std::string> subrole) {
    subrole_ = std::move(subrole);
  }
  // The set one, else the system's description of the role ("button", "text field", ...).
  virtual std::optional<std::string> accessibilityRoleDescription() const;
  void setAccessibilityRoleDescription(std::optional<std::string> text) {
    roleDescription_ = std::move(text);
  }
  virtual std::optional<std::string> accessibilityLabel() const { return label_; }
  void setAccessibilityLabel(std::optional<std::string> label) { label_ = std::move(label); }
  virtual std::optional<std::string> accessibilityTitle() const { return title_; }
  void setAccessibilityTitle(std::optional<std::string> title) { title_ = std::move(title); }
  virtual std::optional<std::string> accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::optional<std::string> identifier) {
    identifier_ = std::move(identifier);
  }
  virtual std::optional<std::string> accessibilityHelp() const { return help_; }
  void setAccessibilityHelp(std::optional<std::string> help) { help_ = std::move(help); }
  virtual std::optional<std::string> accessibilityPlaceholderValue() const { return placeholder_; }
  void setAccessibilityPlaceholderValue(std::optional<std::string> text) {
    placeholder_ = std::move(text);
  }
  virtual foundation::Id accessibilityValue() const { return value_; }
  virtual void setAccessibilityValue(foundation::Id value) { value_ = std::move(value); }

  virtual cg::Rect accessibilityFrame() const { return frame_.value_or(cg::Rect{}); }
  void setAccessibilityFrame(cg::Rect frame) { frame_ = frame; }
  virtual foundation::Id accessibilityParent() const { return parent_.lock(); }
  void setAccessibilityParent(const foundation::Id& parent) { parent_ = parent; }
  virtual std::vector<foundation::Id> accessibilityChildren() const;
  void setAccessibilityChildren(std::optional<std::vector<foundation::Id>> children) {
    children_ = std::move(children);
  }

  virtual bool isAccessibilityEnabled() const { return enabled_.value_or(true); }
  void setAccessibilityEnabled(bool enabled) { enabled_ = enabled; }
  virtual bool isAccessibilityFocused() const { return focused_; }
  virtual void setAccessibilityFocused(bool focused) { focused_ = focused; }
  virtual bool isAccessibilitySelected() const { return selected_; }
  virtual void setAccessibilitySelected(bool selected) { selected_ = selected; }
  virtual bool isAccessibilityExpanded() const { return expanded_; }
  void setAccessibilityExpanded(bool expanded) { expanded_ = expanded; }

  // True when the press was performed.
  virtual bool accessibilityPerformPress() { return false; }
  // The deepest element at a screen point, this object itself by default.
  virtual foundation::Id accessibilityHitTest(cg::Point point);

  // The older interface, bridged: attribute names map onto the getters and setters above.
  foundation::Id accessibilityAttributeValue(std::string_view attribute);
  virtual bool accessibilityIsAttributeSettable(std::string_view attribute) const;
  void accessibilitySetValueForAttribute(const foundation::Id& value, std::string_view attribute);
  // "AXPress" for the roles that press, else none.
  virtual std::vector<std::string> accessibilityActionNames() const;
  void accessibilityPerformAction(std::string_view action);
  std::vector<std::string> accessibilityAttributeNames() const;

  // The methods of both interfaces, by selector name; classes that answer both look here.
  static const foundation::Implementation* bothInterfaces(std::string_view selector);
  static const foundation::Implementation* currentProtocol(std::string_view selector);
  static const foundation::Implementation* attributeInterface(std::string_view selector);

 protected:
  // The object behind `this`, for identities and records.
  virtual foundation::Object& accessibilityObject() = 0;
  const foundation::Object& accessibilityObject() const {
    return const_cast<Accessible*>(this)->accessibilityObject();
  }

 private:
  std::optional<bool> element_;
  std::optional<std::string> role_;
  std::optional<std::string> subrole_;
  std::optional<std::string> roleDescription_;
  std::optional<std::string> label_;
  std::optional<std::string> title_;
  std::optional<std::string> identifier_;
  std::optional<std::string> help_;
  std::optional<std::string> placeholder_;
  foundation::Id value_;
  std::optional<cg::Rect> frame_;
  std::weak_ptr<foundation::Object> parent_;
  std::optional<std::vector<foundation::Id>> children_;
  std::optional<bool> enabled_;
  bool focused_ = false;
  bool selected_ = false;
  bool expanded_ = false;

 protected:
  // For classes whose element-ness was set explicitly.
  std::optional<bool> elementSetting() const { return element_; }
  bool hasChildrenSetting() const { return children_.has_value(); }
  bool hasFrameSetting() const { return frame_.has_value(); }
};

// The system's description of a role ("button"), as accessibilityRoleDescription answers.
std::optional<std::string> roleDescriptionFor(std::string_view role, std::string_view subrole);

// NSAccessibilityElement: an element that is not a view, answering the current protocol only.
// Its frame is set directly or relative to its parent view (`setAccessibilityFrameInParentSpace`);
// pressing it calls the press handler.
class AccessibilityElement : public foundation::Object, public Accessible {
 public:
  static std::shared_ptr<AccessibilityElement> make(std::string role,
                                                    std::optional<std::string> label = {});
  bool isAccessibilityElement() const override;
  // A rectangle in the parent view's coordinates; the frame follows the view.
  void setAccessibilityFrameInParentSpace(cg::Rect rect) { parentSpaceFrame_ = rect; }
  cg::Rect accessibilityFrame() const override;
  // Answers what the handler answers; without one, pressing does nothing and answers false.
  void setPressHandler(std::function<bool()> handler) { press_ = std::move(handler); }
  bool accessibilityPerformPress() override;
  void setAccessibilitySelected(bool selected) override;
  foundation::Id accessibilityHitTest(cg::Point point) override;

  const foundation::Implementation* instanceMethod(std::string_view selector) const override {
    return currentProtocol(selector);
  }
  std::string_view className() const override { return "NSAccessibilityElement"; }

 protected:
  foundation::Object& accessibilityObject() override { return *this; }

 private:
  std::optional<cg::Rect> parentSpaceFrame_;
  std::function<bool()> press_;
};

// An object written for the older interface only, as apps wrote them before the current
// protocol: attributes in a table, some of them settable, and named actions.
class LegacyAccessibilityElement : public foundation::Object {
 public:
  static std::shared_ptr<LegacyAccessibilityElement> make(std::string className = "LegacyElement") {
    return std::make_shared<LegacyAccessibilityElement>(std::move(className));
  }
  explicit LegacyAccessibilityElement(std::string className) : className_(std::move(className)) {}

  void setAttribute(std::string name, foundation::Id value);
  foundation::Id attribute(std::string_view name) const;
  // Setting a settable attribute through the interface stores the value and calls `onSet`.
  void setSettable(std::string name, std::function<void(const foundation::Id&)> onSet = {});
  void addAction(std::string name, std::function<void()> perform);

  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  std::string_view className() const override { return className_; }

 private:
  std::string className_;
  std::map<std::string, foundation::Id, std::less<>> attributes_;
  std::map<std::string, std::function<void(const foundation::Id&)>, std::less<>> settable_;
  std::vector<std::pair<std::string, std::function<void()>>> actions_;
};

}  // namespace platform::appkit
