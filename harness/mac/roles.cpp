/*
 * Turns accessibility roles into wire roles through a fixed chain of string comparisons. The
 * subrole is consulted only for text fields and combo boxes, check boxes and radio buttons. The
 * one piece of state is a constant role set built on first use.
 */
#include "mac/roles.h"

#include <algorithm>
#include <initializer_list>

#include "common/text.h"

namespace Oculet {

namespace {

bool oneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// A missing subrole matches nothing, so the caller takes its plain variant: an AXCheckBox without
// one is "checkbox".
bool subroleIs(const std::optional<std::string>& subrole,
               std::initializer_list<std::string_view> set) {
  return subrole && oneOf(*subrole, set);
}

}  // namespace

std::string mapRole(std::string_view role, const std::optional<std::string>& subrole) {
  if (oneOf(role, {"AXButton", "AXPopUpButton", "AXMenuButton", "AXDisclosureTriangle"})) {
    return "button";
  }
  if (role == "AXLink") return "link";
  if (oneOf(role, {"AXStaticText", "AXHeading"})) return "text";
  if (oneOf(role, {"AXTextField", "AXComboBox"})) {
    return subroleIs(subrole, {"AXSecureTextField"}) ? "securefield" : "textfield";
  }
  if (role == "AXTextArea") return "textarea";
  if (role == "AXCheckBox")
    return subroleIs(subrole, {"AXSwitch", "AXToggle"}) ? "switch" : "checkbox";
  if (role == "AXRadioButton") return subroleIs(subrole, {"AXTabButton"}) ? "tab" : "checkbox";
  if (role == "AXSlider") return "slider";
  if (role == "AXImage") return "image";
  if (oneOf(role, {"AXList", "AXTable", "AXOutline", "AXBrowser", "AXGrid"})) return "list";
  if (role == "AXRow") return "row";
  if (role == "AXCell") return "cell";
  if (oneOf(role, {"AXMenu", "AXMenuBar"})) return "menu";
  if (oneOf(role, {"AXMenuItem", "AXMenuBarItem"})) return "menuitem";
  if (role == "AXScrollArea") return "scrollview";
  // AXUnknown is listed here on purpose: the tree walk substitutes it for a missing role, so an
  // element without a role becomes "group", not "other".
  if (oneOf(role, {"AXWindow", "AXSheet", "AXDrawer", "AXGroup", "AXSplitGroup", "AXTabGroup",
                   "AXLayoutArea", "AXLayoutItem", "AXToolbar", "AXRadioGroup", "AXUnknown",
                   "AXSplitter"})) {
    return "group";
  }
  return "other";
}

const std::set<std::string, std::less<>>& actionableRoles() {
  // Built on the first call and kept until exit, so the returned reference stays valid. The
  // transparent comparator lets callers look up a string_view without building a string.
  static const std::set<std::string, std::less<>> roles{
      "button",   "link",   "textfield", "securefield", "textarea",
      "checkbox", "switch", "slider",    "menuitem",    "tab"};
  return roles;
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  // Trimming only decides the answer: " OK " comes back with both spaces.
  if (!text || oculet::text::trim(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace Oculet
