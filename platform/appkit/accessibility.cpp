/*
 * Two fixed tables turn selector names into calls on Accessible: one for the method-per-attribute
 * protocol, one for the older interface that passes attribute names as strings. The string
 * interface holds no state of its own; its getters and setters land on the same virtual methods,
 * so an override in a class shows through both. AccessibilityElement looks selectors up in the
 * first table alone, while LegacyAccessibilityElement bypasses Accessible and answers from its own
 * attribute, settable and action collections. Presses, sets and named actions are written to the
 * foundation record before they take effect.
 */
#include "platform/appkit/accessibility.h"

#include <fmt/format.h>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/objects.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {
namespace {

using foundation::Argument;
using foundation::Arguments;
using foundation::Id;
using foundation::Implementation;
using foundation::MethodTable;
using foundation::Object;

// An unset string becomes a null object, while a set but empty one still becomes a string object,
// so callers can tell the two apart.
Id text(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return foundation::StringObject::make(*s);
}

Id flag(bool b) { return foundation::NumberObject::makeBool(b); }

// Object and Accessible are unrelated bases, so this is a cross cast that has to be dynamic. It
// throws std::bad_cast for an object that is not Accessible, which is why a class may hand out
// these tables' methods only if it derives from both.
Accessible& accessible(Object& self) { return dynamic_cast<Accessible&>(self); }

// A missing argument and one that is not a string both come back as the empty string, so the
// handlers below need no argument checks of their own.
std::string argumentText(Arguments arguments, std::size_t index) {
  if (arguments.size() <= index) return {};
  return foundation::stringOf(foundation::objectOf(arguments[index])).value_or("");
}

// Reads a plain bool argument and nothing else: a number object in that position counts as false,
// as does a missing argument.
bool argumentFlag(Arguments arguments, std::size_t index) {
  if (arguments.size() <= index) return false;
  if (const bool* b = std::get_if<bool>(&arguments[index])) return *b;
  return false;
}

Id arrayOf(const std::vector<std::string>& names) {
  std::vector<Id> items;
  for (const auto& name : names) items.push_back(foundation::StringObject::make(name));
  return foundation::ArrayObject::make(std::move(items));
}

// Built once, on the first lookup, and shared by all objects; the receiver arrives as `self` with
// each call. The two helpers capture the table by reference because they run only while it is
// being built, but the stored lambdas copy `get`, since they outlive the helper call.
const MethodTable& currentTable() {
  static const MethodTable table = [] {
    MethodTable t;
    auto string = [&t](const char* selector,
                       std::optional<std::string> (Accessible::*get)() const) {
      t.add(selector,
            [get](Object& self, Arguments) -> Argument { return text((accessible(self).*get)()); });
    };
    auto boolean = [&t](const char* selector, bool (Accessible::*get)() const) {
      // Calling through the member pointer still dispatches virtually, so a subclass's override
      // answers. The result stays a plain bool here, whereas the attribute interface wraps the
      // same answer in a number object.
      t.add(selector,
            [get](Object& self, Arguments) -> Argument { return (accessible(self).*get)(); });
    };
    string("accessibilityRole", &Accessible::accessibilityRole);
    string("accessibilitySubrole", &Accessible::accessibilitySubrole);
    string("accessibilityRoleDescription", &Accessible::accessibilityRoleDescription);
    string("accessibilityLabel", &Accessible::accessibilityLabel);
    string("accessibilityTitle", &Accessible::accessibilityTitle);
    string("accessibilityIdentifier", &Accessible::accessibilityIdentifier);
    string("accessibilityHelp", &Accessible::accessibilityHelp);
    string("accessibilityPlaceholderValue", &Accessible::accessibilityPlaceholderValue);
    boolean("isAccessibilityElement", &Accessible::isAccessibilityElement);
    boolean("isAccessibilityEnabled", &Accessible::isAccessibilityEnabled);
    boolean("isAccessibilityFocused", &Accessible::isAccessibilityFocused);
    boolean("isAccessibilitySelected", &Accessible::isAccessibilitySelected);
    boolean("isAccessibilityExpanded", &Accessible::isAccessibilityExpanded);
    t.add("accessibilityValue", [](Object& self, Arguments) -> Argument {
      return accessible(self).accessibilityValue();
    });
    t.add("accessibilityFrame", [](Object& self, Arguments) -> Argument {
      return accessible(self).accessibilityFrame();
    });
    t.add("accessibilityParent", [](Object& self, Arguments) -> Argument {
      return accessible(self).accessibilityParent();
    });
    t.add("accessibilityChildren", [](Object& self, Arguments) -> Argument {
      return Id(foundation::ArrayObject::make(accessible(self).accessibilityChildren()));
    });
    t.add("accessibilityPerformPress", [](Object& self, Arguments) -> Argument {
      // Recorded before the press runs, so whatever the press itself records comes after this
      // entry.
      foundation::record(fmt::format("accessibilityPerformPress {}", self.className()));
      return accessible(self).accessibilityPerformPress();
    });
    t.add("setAccessibilitySelected:", [](Object& self, Arguments a) -> Argument {
      // The flag is written as 1 or 0 in the record: true sent to an NSAccessibilityElement gives
      // "setAccessibilitySelected: 1 NSAccessibilityElement".
      bool on = argumentFlag(a, 0);
      foundation::record(
          fmt::format("setAccessibilitySelected: {} {}", on ? 1 : 0, self.className()));
      accessible(self).setAccessibilitySelected(on);
      return {};
    });
    t.add("setAccessibilityFocused:", [](Object& self, Arguments a) -> Argument {
      bool on = argumentFlag(a, 0);
      foundation::record(
          fmt::format("setAccessibilityFocused: {} {}", on ? 1 : 0, self.className()));
      accessible(self).setAccessibilityFocused(on);
      return {};
    });
    t.add("accessibilityHitTest:", [](Object& self, Arguments a) -> Argument {
      // Without a point argument the hit test still runs, with a default-constructed point.
      cg::Point point;
      if (!a.empty()) {
        if (const auto* p = std::get_if<cg::Point>(&a[0])) point = *p;
      }
      return accessible(self).accessibilityHitTest(point);
    });
    return t;
  }();
  return table;
}

const MethodTable& attributeTable() {
  static const MethodTable table = [] {
    MethodTable t;
    t.add("accessibilityAttributeValue:", [](Object& self, Arguments a) -> Argument {
      return accessible(self).accessibilityAttributeValue(argumentText(a, 0));
    });
    t.add("accessibilityIsAttributeSettable:", [](Object& self, Arguments a) -> Argument {
      return accessible(self).accessibilityIsAttributeSettable(argumentText(a, 0));
    });
    t.add("accessibilitySetValue:forAttribute:", [](Object& self, Arguments a) -> Argument {
      // The attribute name is the second argument, following the selector's order: value first,
      // then attribute.
      auto attribute = argumentText(a, 1);
      foundation::record(
          fmt::format("accessibilitySetValue:forAttribute: {} {}", attribute, self.className()));
      accessible(self).accessibilitySetValueForAttribute(
          a.empty() ? nullptr : foundation::objectOf(a[0]), attribute);
      return {};
    });
    t.add("accessibilityActionNames", [](Object& self, Arguments) -> Argument {
      return arrayOf(accessible(self).accessibilityActionNames());
    });
    t.add("accessibilityPerformAction:", [](Object& self, Arguments a) -> Argument {
      auto action = argumentText(a, 0);
      foundation::record(
          fmt::format("accessibilityPerformAction: {} {}", action, self.className()));
      accessible(self).accessibilityPerformAction(action);
      return {};
    });
    t.add("accessibilityAttributeNames", [](Object& self, Arguments) -> Argument {
      return arrayOf(accessible(self).accessibilityAttributeNames());
    });
    return t;
  }();
  return table;
}

// These are the 17 names accessibilityAttributeValue answers, so the two lists must change
// together. The list is the same for all objects and says nothing about whether an attribute
// currently has a value.
const std::vector<std::string> attributeNames{
    "AXRole",       "AXSubrole",  "AXRoleDescription",  "AXDescription", "AXTitle",
    "AXIdentifier", "AXHelp",     "AXPlaceholderValue", "AXValue",       "AXEnabled",
    "AXFocused",    "AXSelected", "AXExpanded",         "AXPosition",    "AXSize",
    "AXParent",     "AXChildren"};

}  // namespace

// An object is not an element until told so; AccessibilityElement reverses this default.
bool Accessible::isAccessibilityElement() const { return element_.value_or(false); }

// Role and subrole are read through the virtual getters, so a class that overrides its role gets
// the matching description without setting one. With no role there is no description.
std::optional<std::string> Accessible::accessibilityRoleDescription() const {
  if (roleDescription_) return roleDescription_;
  auto role = accessibilityRole();
  if (!role) return std::nullopt;
  return roleDescriptionFor(*role, accessibilitySubrole().value_or(""));
}

// Returns a copy, so a caller can iterate while the children are being replaced. Unset and empty
// look alike here; hasChildrenSetting tells them apart.
std::vector<Id> Accessible::accessibilityChildren() const {
  return children_.value_or(std::vector<Id>{});
}

// The point is not checked against the frame; whoever calls this has to have done that already.
Id Accessible::accessibilityHitTest(cg::Point /*point*/) {
  return foundation::retain(&accessibilityObject());
}

// "AXDescription" maps to the label, not to the role description. A null answer can mean either an
// unknown attribute or a known one with no value.
Id Accessible::accessibilityAttributeValue(std::string_view attribute) {
  if (attribute == "AXRole") return text(accessibilityRole());
  if (attribute == "AXSubrole") return text(accessibilitySubrole());
  if (attribute == "AXRoleDescription") return text(accessibilityRoleDescription());
  if (attribute == "AXDescription") return text(accessibilityLabel());
  if (attribute == "AXTitle") return text(accessibilityTitle());
  if (attribute == "AXIdentifier") return text(accessibilityIdentifier());
  if (attribute == "AXHelp") return text(accessibilityHelp());
  if (attribute == "AXPlaceholderValue") return text(accessibilityPlaceholderValue());
  if (attribute == "AXValue") return accessibilityValue();
  if (attribute == "AXEnabled") return flag(isAccessibilityEnabled());
  if (attribute == "AXFocused") return flag(isAccessibilityFocused());
  if (attribute == "AXSelected") return flag(isAccessibilitySelected());
  if (attribute == "AXExpanded") return flag(isAccessibilityExpanded());
  // Position and size both come from the standardized frame, so together they describe one
  // rectangle even if the frame was set with a negative extent: origin (10, 20) with size (-4, 6)
  // reads as position (6, 20) and size (4, 6).
  if (attribute == "AXPosition") {
    return foundation::GeometryValue::make(accessibilityFrame().standardized().origin);
  }
  if (attribute == "AXSize") {
    return foundation::GeometryValue::make(accessibilityFrame().standardized().size);
  }
  if (attribute == "AXParent") return accessibilityParent();
  if (attribute == "AXChildren") return foundation::ArrayObject::make(accessibilityChildren());
  return nullptr;
}

// These three names match the branches of accessibilitySetValueForAttribute. That method does not
// consult this one, so overriding this to allow another name does not make setting it work.
bool Accessible::accessibilityIsAttributeSettable(std::string_view attribute) const {
  return attribute == accessibility::selectedAttribute ||
         attribute == accessibility::focusedAttribute || attribute == accessibility::valueAttribute;
}

// For selected and focused, any non-zero number means on, so 2 turns it on, and a value that
// yields no number means off. "AXValue" receives the object unchanged, and other attributes are
// ignored silently.
void Accessible::accessibilitySetValueForAttribute(const Id& value, std::string_view attribute) {
  bool on = foundation::numberOf(value).value_or(0) != 0;
  if (attribute == accessibility::selectedAttribute) {
    setAccessibilitySelected(on);
  } else if (attribute == accessibility::focusedAttribute) {
    setAccessibilityFocused(on);
  } else if (attribute == accessibility::valueAttribute) {
    setAccessibilityValue(value);
  }
}

// Decided by role alone, whether or not a press would succeed: a button element with no press
// handler still lists the action.
std::vector<std::string> Accessible::accessibilityActionNames() const {
  static const std::set<std::string, std::less<>> pressing{
      "AXButton",     "AXCheckBox", "AXRadioButton", "AXPopUpButton",
      "AXMenuButton", "AXMenuItem", "AXLink",        "AXDisclosureTriangle"};
  auto role = accessibilityRole();
  if (role && pressing.contains(*role)) return {std::string(accessibility::pressAction)};
  return {};
}

// The action list is not consulted, so a press also reaches objects whose role does not advertise
// it. The result of the press is dropped, since this interface returns nothing for actions.
void Accessible::accessibilityPerformAction(std::string_view action) {
  if (action == accessibility::pressAction) accessibilityPerformPress();
}

std::vector<std::string> Accessible::accessibilityAttributeNames() const { return attributeNames; }

const Implementation* Accessible::currentProtocol(std::string_view selector) {
  return currentTable().find(selector);
}

const Implementation* Accessible::attributeInterface(std::string_view selector) {
  return attributeTable().find(selector);
}

// No selector appears in both tables, so the lookup order does not affect the answer.
const Implementation* Accessible::bothInterfaces(std::string_view selector) {
  if (auto* method = currentProtocol(selector)) return method;
  return attributeInterface(selector);
}

// The subrole is tested first because it is the more specific: "AXTextField" with
// "AXSecureTextField" gives "secure text field", not "text field". Other subroles fall through to
// the role, and a role not in the table gives none.
std::optional<std::string> roleDescriptionFor(std::string_view role, std::string_view subrole) {
  if (subrole == "AXSecureTextField") return "secure text field";
  if (subrole == "AXSwitch") return "switch";
  if (subrole == "AXTabButton") return "tab";
  static const std::map<std::string, std::string, std::less<>> names{
      {"AXButton", "button"},
      {"AXCheckBox", "checkbox"},
      {"AXRadioButton", "radio button"},
      {"AXStaticText", "text"},
      {"AXTextField", "text field"},
      {"AXTextArea", "text entry area"},
      {"AXGroup", "group"},
      {"AXScrollArea", "scroll area"},
      {"AXScrollBar", "scroll bar"},
      {"AXTable", "table"},
      {"AXRow", "row"},
      {"AXColumn", "column"},
      {"AXCell", "cell"},
      {"AXToolbar", "toolbar"},
      {"AXWindow", "standard window"},
      {"AXImage", "image"},
      {"AXLink", "link"},
      {"AXMenu", "menu"},
      {"AXMenuItem", "menu item"},
      {"AXList", "list"},
      {"AXSlider", "slider"},
  };
  auto it = names.find(role);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<AccessibilityElement> AccessibilityElement::make(std::string role,
                                                                 std::optional<std::string> label) {
  auto element = std::make_shared<AccessibilityElement>();
  element->setAccessibilityRole(std::move(role));
  element->setAccessibilityLabel(std::move(label));
  return element;
}

// Elements count as elements by default, but an explicit false is still honoured.
bool AccessibilityElement::isAccessibilityElement() const {
  return elementSetting().value_or(true);
}

// A parent-space rectangle takes precedence over a directly set frame and is converted anew on
// each call, which is how it follows the view. The path is view to window (the null target), then
// window to screen: (5, 5) in an unflipped view at (100, 50) of a window whose origin is (200,
// 300) gives (305, 355). If the parent is not a view or has no window, the answer is an empty
// rectangle, not the directly set frame.
cg::Rect AccessibilityElement::accessibilityFrame() const {
  if (parentSpaceFrame_) {
    auto* view = dynamic_cast<View*>(accessibilityParent().get());
    auto window = view ? view->window() : nullptr;
    if (!window) return {};
    return window->convertRectToScreen(view->convertRectToView(*parentSpaceFrame_, nullptr));
  }
  return Accessible::accessibilityFrame();
}

bool AccessibilityElement::accessibilityPerformPress() { return press_ ? press_() : false; }

void AccessibilityElement::setAccessibilitySelected(bool selected) {
  Accessible::setAccessibilitySelected(selected);
}

// Descends into the first child, in array order, whose frame contains the point, so among
// overlapping children the earliest wins. A grandchild reaching outside its parent's frame is not
// found there, because the parent is rejected first. Children that are not Accessible, such as a
// LegacyAccessibilityElement, are skipped.
Id AccessibilityElement::accessibilityHitTest(cg::Point point) {
  for (auto& child : accessibilityChildren()) {
    auto* element = dynamic_cast<Accessible*>(child.get());
    if (element && element->accessibilityFrame().contains(point)) {
      return element->accessibilityHitTest(point);
    }
  }
  return foundation::retain(this);
}

// Replaces an earlier value of the same name. This is the direct route: it neither needs the
// attribute to be settable nor calls its handler.
void LegacyAccessibilityElement::setAttribute(std::string name, Id value) {
  attributes_.insert_or_assign(std::move(name), std::move(value));
}

Id LegacyAccessibilityElement::attribute(std::string_view name) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? nullptr : it->second;
}

// Marks the name as settable without creating a value, so the attribute is missing from the
// attribute names until one is stored. The handler may be empty.
void LegacyAccessibilityElement::setSettable(std::string name,
                                             std::function<void(const Id&)> onSet) {
  settable_.insert_or_assign(std::move(name), std::move(onSet));
}

// Duplicate names are kept: each is listed, and performing the name runs them all in the order
// they were added.
void LegacyAccessibilityElement::addAction(std::string name, std::function<void()> perform) {
  actions_.emplace_back(std::move(name), std::move(perform));
}

// Selectors of the current protocol are not in this table, which keeps the object legacy-only. The
// static cast is enough because the table is reached only through this class, and the lambdas may
// touch private members because they are written inside a member function.
const Implementation* LegacyAccessibilityElement::instanceMethod(std::string_view selector) const {
  static const MethodTable table = [] {
    auto legacy = [](Object& self) -> LegacyAccessibilityElement& {
      return static_cast<LegacyAccessibilityElement&>(self);
    };
    MethodTable t;
    t.add("accessibilityAttributeValue:", [legacy](Object& self, Arguments a) -> Argument {
      return legacy(self).attribute(argumentText(a, 0));
    });
    t.add("accessibilityIsAttributeSettable:", [legacy](Object& self, Arguments a) -> Argument {
      return legacy(self).settable_.contains(argumentText(a, 0));
    });
    t.add("accessibilitySetValue:forAttribute:", [legacy](Object& self, Arguments a) -> Argument {
      auto& element = legacy(self);
      auto name = argumentText(a, 1);
      // Recorded before the settable check, so attempts to set a read-only attribute show up as
      // well.
      foundation::record(
          fmt::format("accessibilitySetValue:forAttribute: {} {}", name, self.className()));
      auto it = element.settable_.find(name);
      if (it == element.settable_.end()) return {};
      Id value = a.empty() ? nullptr : foundation::objectOf(a[0]);
      // The value is stored before the handler runs, so a handler that reads the attribute back
      // sees the new value.
      element.attributes_.insert_or_assign(name, value);
      if (it->second) it->second(value);
      return {};
    });
    t.add("accessibilityActionNames", [legacy](Object& self, Arguments) -> Argument {
      std::vector<std::string> names;
      for (const auto& [name, perform] : legacy(self).actions_) names.push_back(name);
      return arrayOf(names);
    });
    t.add("accessibilityPerformAction:", [legacy](Object& self, Arguments a) -> Argument {
      auto name = argumentText(a, 0);
      foundation::record(fmt::format("accessibilityPerformAction: {} {}", name, self.className()));
      for (const auto& [action, perform] : legacy(self).actions_) {
        if (action == name && perform) perform();
      }
      return {};
    });
    // Names come out in the map's sorted order, not the order they were set, and include
    // attributes whose stored value is null.
    t.add("accessibilityAttributeNames", [legacy](Object& self, Arguments) -> Argument {
      std::vector<std::string> names;
      for (const auto& [name, value] : legacy(self).attributes_) names.push_back(name);
      return arrayOf(names);
    });
    return t;
  }();
  return table.find(selector);
}

}  // namespace platform::appkit
