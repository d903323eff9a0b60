/*
 * Turns what an accessibility element reports into a node's name, value, states and optional
 * facts. describe reads label, title and value once, then picks among them by the node's role,
 * taking the first source that has something. A state is written only when it stands out
 * (disabled, checked, focused, selected, expanded), so a missing entry means either the usual
 * state or that nothing was reported. a11yFacts runs last and goes to the underlying control for
 * text and font.
 */
#include "mac/description.h"

#include <optional>
#include <string>

#include "mac/dyn.h"
#include "mac/roles.h"
#include "platform/appkit/button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "platform/foundation/objects.h"

namespace Oculet::Mac {

namespace json = oculet::json;
namespace appkit = platform::appkit;
namespace foundation = platform::foundation;

namespace {

bool isTextInput(std::string_view role) {
  return role == "textfield" || role == "securefield" || role == "textarea";
}

// For these roles describe ignores the element's own report of focus.
bool focusNotReported(std::string_view role) {
  for (std::string_view r : {"row", "cell", "group", "list", "scrollview", "text", "other"}) {
    if (role == r) return true;
  }
  return false;
}

bool selectable(std::string_view role) {
  return role == "row" || role == "cell" || role == "tab" || role == "menuitem";
}

appkit::View* viewOf(const Node& node) {
  return dynamic_cast<appkit::View*>(objectOf(node.view).get());
}

// The control that shows the element: its host view, else the element's control view.
std::shared_ptr<appkit::Control> controlOf(const Node& node, const AXElement& element) {
  if (auto control = std::dynamic_pointer_cast<appkit::Control>(objectOf(node.view)))
    return control;
  return std::dynamic_pointer_cast<appkit::Control>(Dyn::obj(element.o.get(), "controlView"));
}

}  // namespace

void describe(Node& node, const AXElement& element, std::string_view axRole, const Context& ctx) {
  const std::optional<std::string> label = element.label();
  const std::optional<std::string> title = element.title();
  const Id value = element.value();
  const std::optional<std::string> valueText = foundation::stringOf(value);
  const std::optional<double> number = foundation::numberOf(value);
  const std::string& role = node.role;

  if (role == "text") {
    node.name = label;
    // nonEmpty turns an empty value into none, so that the title still gets its turn.
    if (!node.name) node.name = nonEmpty(valueText);
    if (!node.name) node.name = title;
  } else if (isTextInput(role)) {
    // The contents are never used as the name, which would otherwise change as the user types.
    node.name = label;
    if (!node.name) node.name = title;
    if (!node.name) node.name = element.placeholder();
    // A secure field's contents never leave the app.
    node.value = role == "securefield" ? std::string() : valueText.value_or("");
  } else if (role == "checkbox" || role == "switch") {
    node.name = label;
    if (!node.name) node.name = title;
    // Any value with a nonzero whole part counts as on, so 2 is checked; a missing number counts
    // as off.
    const std::int64_t on = number ? static_cast<std::int64_t>(*number) : 0;
    node.value = on != 0;
    if (on != 0) node.states["checked"] = true;
  } else if (role == "slider") {
    node.name = label;
    if (!node.name) node.name = title;
    // A number is preferred so that the value stays numeric; with neither number nor text it stays
    // unset.
    if (number) {
      node.value = *number;
    } else if (valueText) {
      node.value = *valueText;
    }
  } else {
    node.name = label;
    if (!node.name) node.name = title;
    const std::optional<std::string> shown = nonEmpty(valueText);
    // A value equal to the name is not repeated. A button with no label or title and the value
    // "Save" is named "Save" and gets no value; a group labelled "Volume" with "40" keeps both.
    if (shown && shown != node.name) {
      if (!node.name && (role == "button" || role == "cell" || role == "menuitem")) {
        node.name = shown;
      } else {
        node.value = *shown;
      }
    } else if (number && role == "tab") {
      // A tab's number says whether it is on: 1 becomes true, 0 false.
      node.value = static_cast<std::int64_t>(*number) != 0;
    }
  }

  // Comparing with false leaves out elements that report nothing. press refuses nodes marked here.
  if (actionableRoles().contains(role) && element.enabled() == false) {
    node.states["enabled"] = false;
  }
  bool focusFound = false;
  // While a text field is edited, focus lies in an editor view inside it, not in the field itself,
  // so descendants count too.
  if (isTextInput(role) && ctx.focused) {
    if (appkit::View* view = viewOf(node);
        view != nullptr && (ctx.focused.get() == view || ctx.focused->isDescendantOf(*view))) {
      node.states["focused"] = true;
      focusFound = true;
    }
  }
  // Also the second chance for text inputs that the view test did not match.
  if (!focusFound && !focusNotReported(role) && element.focused() == true) {
    node.states["focused"] = true;
  }
  if (selectable(role) && element.selected() == true) node.states["selected"] = true;
  if (element.expanded() == true) node.states["expanded"] = true;
  if (ctx.a11y) node.a11y = a11yFacts(node, element, axRole);
}

// Facts with no source are left out, not written as empty; only "element" and "role" are always
// there.
json::Object a11yFacts(const Node& node, const AXElement& element, std::string_view axRole) {
  json::Object facts;
  facts.emplace("element", true);
  facts.emplace("role", std::string(axRole));
  if (auto label = element.label()) facts.emplace("label", *label);
  if (auto title = element.title()) facts.emplace("title", *title);
  if (auto hint = Dyn::string(element.o.get(), "accessibilityHelp")) facts.emplace("hint", *hint);
  if (auto description = Dyn::string(element.o.get(), "accessibilityRoleDescription")) {
    facts.emplace("roleDescription", *description);
  }
  const auto control = controlOf(node, element);
  // Text and font come from the control, so without one the facts end here.
  if (!control) return facts;
  const auto* field = dynamic_cast<const appkit::TextField*>(control.get());
  // Tested first so that a secure field can't reach the branches that copy text.
  if (node.role == "securefield") {
    // Its text is a secret: no "text" fact.
  } else if (field != nullptr && !field->isEditable() && !field->stringValue().empty()) {
    facts.emplace("text", field->stringValue());
  } else if (const auto* button = dynamic_cast<const appkit::Button*>(control.get());
             button != nullptr && !button->title().empty()) {
    facts.emplace("text", button->title());
  }
  if (auto font = control->font()) facts.emplace("font", json::Object{{"size", font->pointSize()}});
  return facts;
}

}  // namespace Oculet::Mac
