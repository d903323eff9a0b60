/*
 * Lets a cell answer accessibility requests on behalf of the view it belongs to. Role, subrole,
 * title, value, frame and parent come from the base class Accessible when it has them, else from
 * the view; enabled state and press ask the view first. The view is held weakly, so once it is
 * gone those fallbacks end in an empty answer.
 */
#include "platform/appkit/cell.h"

#include "platform/foundation/objects.h"

namespace platform::appkit {

// The pointer is borrowed: the reference taken by the lock ends with this statement, so something
// else must own the view while a caller uses it.
Accessible* Cell::control() const { return controlView_.lock().get(); }

bool Cell::isAccessibilityElement() const { return elementSetting().value_or(true); }

std::optional<std::string> Cell::accessibilityRole() const {
  // The qualified call runs the base version; an unqualified one would dispatch back here and
  // recurse.
  if (auto role = Accessible::accessibilityRole()) return role;
  auto* c = control();
  return c ? c->accessibilityRole() : std::nullopt;
}

std::optional<std::string> Cell::accessibilitySubrole() const {
  if (auto subrole = Accessible::accessibilitySubrole()) return subrole;
  auto* c = control();
  return c ? c->accessibilitySubrole() : std::nullopt;
}

std::optional<std::string> Cell::accessibilityTitle() const {
  if (auto title = Accessible::accessibilityTitle()) return title;
  auto* c = control();
  return c ? c->accessibilityTitle() : std::nullopt;
}

foundation::Id Cell::accessibilityValue() const {
  if (auto value = Accessible::accessibilityValue()) return value;
  auto* c = control();
  return c ? c->accessibilityValue() : nullptr;
}

cg::Rect Cell::accessibilityFrame() const {
  // A rectangle has no null state to mark it as missing, so a separate test decides whose frame
  // counts.
  if (hasFrameSetting()) return Accessible::accessibilityFrame();
  auto* c = control();
  return c ? c->accessibilityFrame() : cg::Rect{};
}

foundation::Id Cell::accessibilityParent() const {
  if (auto parent = Accessible::accessibilityParent()) return parent;
  auto* c = control();
  return c ? c->accessibilityParent() : nullptr;
}

bool Cell::isAccessibilityEnabled() const {
  auto* c = control();
  return c ? c->isAccessibilityEnabled() : Accessible::isAccessibilityEnabled();
}

bool Cell::accessibilityPerformPress() {
  auto* c = control();
  return c ? c->accessibilityPerformPress() : false;
}

const foundation::Implementation* Cell::instanceMethod(std::string_view selector) const {
  static const foundation::MethodTable table{
      {"controlView",
       [](foundation::Object& self, foundation::Arguments) -> foundation::Argument {
         return foundation::Id(static_cast<Cell&>(self).controlView());
       }},
  };
  // The cell's own table is searched first, so its entry wins over an accessibility method with
  // the same selector.
  if (auto* method = table.find(selector)) return method;
  return bothInterfaces(selector);
}

}  // namespace platform::appkit
