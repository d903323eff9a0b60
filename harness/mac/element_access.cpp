/*
 * Reads and changes one accessibility object through two interfaces: a dedicated method per
 * attribute, or the older calls that take the attribute's name as an argument. The getters pass
 * both names to object, string or flag, and the two setters pass theirs to setFlag; these helpers
 * ask the object which interface it answers and then send through Dyn. The choice rests on whether
 * the object responds to the selector, not on what it returns. A null object responds to nothing,
 * so reads on it come out missing and actions return false.
 */
#include "mac/element_access.h"

#include <algorithm>

#include "mac/dyn.h"
#include "platform/foundation/objects.h"

namespace Oculet {

namespace foundation = platform::foundation;
namespace cg = platform::cg;
using Id = AXElement::Id;

namespace {

// Attribute and action names travel as string objects, because the older interface takes objects
// as arguments.
Id text(std::string_view s) { return foundation::StringObject::make(std::string(s)); }

// A non-empty string or attributed string.
std::optional<std::string> stringRule(const Id& object) {
  auto s = foundation::stringOf(object);
  if (!s || s->empty()) return std::nullopt;
  return s;
}

const foundation::GeometryValue* geometry(const Id& object) {
  return dynamic_cast<const foundation::GeometryValue*>(object.get());
}

}  // namespace

// The null test here is what lets the other methods run on an element without an object.
bool AXElement::modern(std::string_view selector) const {
  return o && o->respondsToSelector(selector);
}

bool AXElement::legacy() const { return modern("accessibilityAttributeValue:"); }

Id AXElement::attr(std::string_view attribute) const {
  if (!legacy()) return nullptr;
  auto result = Dyn::send(o.get(), "accessibilityAttributeValue:", {text(attribute)});
  return result ? foundation::objectOf(*result) : nullptr;
}

// An object that responds to the selector but returns nil gives null; the older attribute is not
// tried as a second source.
Id AXElement::object(std::string_view selector, std::string_view attribute) const {
  if (modern(selector)) return Dyn::obj(o.get(), selector);
  return attr(attribute);
}

// An empty string counts as missing, which is what lets identifier and label move on to their
// fallbacks.
std::optional<std::string> AXElement::string(std::string_view selector,
                                             std::string_view attribute) const {
  return stringRule(object(selector, attribute));
}

// The older interface hands back a number object, so any non-zero number reads as true. On the
// newer path Dyn::boolean does the conversion.
std::optional<bool> AXElement::flag(std::string_view selector, std::string_view attribute) const {
  if (modern(selector)) return Dyn::boolean(o.get(), selector);
  if (auto number = foundation::numberOf(attr(attribute))) return *number != 0;
  return std::nullopt;
}

std::optional<std::string> AXElement::role() const { return string("accessibilityRole", "AXRole"); }

std::optional<std::string> AXElement::subrole() const {
  return string("accessibilitySubrole", "AXSubrole");
}

// When the newer method exists but gives no rectangle, the answer is the zero rectangle and the
// older attributes are not read.
cg::Rect AXElement::frame() const {
  if (modern("accessibilityFrame"))
    return Dyn::rect(o.get(), "accessibilityFrame").value_or(cg::Rect{});
  const auto* position = geometry(attr("AXPosition"));
  if (position == nullptr) return {};
  const cg::Point origin = position->pointValue();
  // Read only after the position proved usable.
  const Id sizeObject = attr("AXSize");
  const auto* size = geometry(sizeObject);
  // A position without a usable size gives the zero rectangle, not an empty one at that position.
  if (size == nullptr) return {};
  return cg::Rect{origin, size->sizeValue()};
}

// A cell often has no identifier of its own, so the control it draws for is asked next. Objects
// without a controlView method end here with none.
std::optional<std::string> AXElement::identifier() const {
  if (auto own = string("accessibilityIdentifier", "AXIdentifier")) return own;
  Id control = Dyn::obj(o.get(), "controlView");
  if (!control) return std::nullopt;
  return Dyn::string(control.get(), "accessibilityIdentifier");
}

std::optional<std::string> AXElement::label() const {
  if (auto own = string("accessibilityLabel", "AXDescription")) return own;
  Id control = Dyn::obj(o.get(), "controlView");
  if (!control) return std::nullopt;
  Id cell = Dyn::obj(control.get(), "cell");
  // The control's label is borrowed only when this object is the control's own cell. A cell that
  // merely belongs to a control with another main cell stays unlabelled instead of taking a name
  // that describes the whole control.
  if (!cell || cell.get() != o.get()) return std::nullopt;
  return Dyn::string(control.get(), "accessibilityLabel");
}

std::optional<std::string> AXElement::title() const {
  return string("accessibilityTitle", "AXTitle");
}

Id AXElement::value() const { return object("accessibilityValue", "AXValue"); }

std::optional<std::string> AXElement::placeholder() const {
  return string("accessibilityPlaceholderValue", "AXPlaceholderValue");
}

std::optional<bool> AXElement::enabled() const {
  return flag("isAccessibilityEnabled", "AXEnabled");
}

std::optional<bool> AXElement::focused() const {
  return flag("isAccessibilityFocused", "AXFocused");
}

std::optional<bool> AXElement::selected() const {
  return flag("isAccessibilitySelected", "AXSelected");
}

std::optional<bool> AXElement::expanded() const {
  return flag("isAccessibilityExpanded", "AXExpanded");
}

// A missing list and a result that is not an array both read as no children.
std::vector<Id> AXElement::children() const {
  const Id list = object("accessibilityChildren", "AXChildren");
  if (const auto* array = dynamic_cast<const foundation::ArrayObject*>(list.get())) {
    return array->items();
  }
  return {};
}

Id AXElement::parent() const { return object("accessibilityParent", "AXParent"); }

bool AXElement::press() const {
  // An object with the press method is judged by its answer alone: false, or no boolean at all,
  // returns false without trying the older action.
  if (modern("accessibilityPerformPress")) {
    return Dyn::perform(o.get(), "accessibilityPerformPress").value_or(false);
  }
  if (!modern("accessibilityPerformAction:") || !modern("accessibilityActionNames")) return false;
  const auto* names = dynamic_cast<const foundation::ArrayObject*>(
      Dyn::obj(o.get(), "accessibilityActionNames").get());
  if (names == nullptr) return false;
  const bool offered =
      std::any_of(names->items().begin(), names->items().end(),
                  [](const Id& name) { return foundation::stringOf(name) == "AXPress"; });
  if (!offered) return false;
  (void)Dyn::send(o.get(), "accessibilityPerformAction:", {text("AXPress")});
  return true;
}

// The newer setter reports only that it was called. The older route first asks whether the
// attribute can be set, and sends nothing unless the answer is a boolean true; an answer of
// another type counts as no.
bool AXElement::setFlag(std::string_view setter, std::string_view attribute, bool value) const {
  if (modern(setter)) return Dyn::setBool(o.get(), setter, value);
  if (!legacy()) return false;
  auto settable = Dyn::send(o.get(), "accessibilityIsAttributeSettable:", {text(attribute)});
  const bool* yes = settable ? std::get_if<bool>(&*settable) : nullptr;
  if (yes == nullptr || !*yes) return false;
  (void)Dyn::send(o.get(), "accessibilitySetValue:forAttribute:",
                  {Id(foundation::NumberObject::makeBool(value)), text(attribute)});
  return true;
}

bool AXElement::setSelected(bool selected) const {
  return setFlag("setAccessibilitySelected:", "AXSelected", selected);
}

bool AXElement::setFocused(bool focused) const {
  return setFlag("setAccessibilityFocused:", "AXFocused", focused);
}

}  // namespace Oculet
