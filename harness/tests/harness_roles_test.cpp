/*
 * Pins down how macOS accessibility roles become the role names the harness reports, and which of
 * those names count as actionable. The mapping takes a role with an optional subrole and always
 * gives a name, falling back to "other" for the unknown ones tried here. A small text helper that
 * turns blank strings into no value is checked as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mac/roles.h"

namespace {

using Oculet::mapRole;

TEST(RoleMapping, Table) {
  struct Case {
    const char* role;
    std::optional<std::string> subrole;
    const char* wire;
  };
  // The subrole decides only for some roles. A text field or combo box becomes secure through it,
  // and a check box becomes a switch, but AXTabButton makes a tab only of a radio button. An
  // unknown subrole, as on the pop-up button, changes nothing. AXUnknown is a group, while a role
  // in the wrong case or an empty one is "other".
  const Case cases[] = {
      {"AXButton", std::nullopt, "button"},
      {"AXPopUpButton", "AXWhatever", "button"},
      {"AXMenuButton", std::nullopt, "button"},
      {"AXDisclosureTriangle", std::nullopt, "button"},
      {"AXLink", std::nullopt, "link"},
      {"AXStaticText", std::nullopt, "text"},
      {"AXHeading", std::nullopt, "text"},
      {"AXTextField", std::nullopt, "textfield"},
      {"AXTextField", "AXSecureTextField", "securefield"},
      {"AXComboBox", std::nullopt, "textfield"},
      {"AXComboBox", "AXSecureTextField", "securefield"},
      {"AXTextArea", std::nullopt, "textarea"},
      {"AXCheckBox", std::nullopt, "checkbox"},
      {"AXCheckBox", "AXSwitch", "switch"},
      {"AXCheckBox", "AXToggle", "switch"},
      {"AXCheckBox", "AXTabButton", "checkbox"},
      {"AXRadioButton", "AXTabButton", "tab"},
      {"AXRadioButton", std::nullopt, "checkbox"},
      {"AXSlider", std::nullopt, "slider"},
      {"AXImage", std::nullopt, "image"},
      {"AXList", std::nullopt, "list"},
      {"AXTable", std::nullopt, "list"},
      {"AXOutline", std::nullopt, "list"},
      {"AXBrowser", std::nullopt, "list"},
      {"AXGrid", std::nullopt, "list"},
      {"AXRow", "AXOutlineRow", "row"},
      {"AXCell", std::nullopt, "cell"},
      {"AXMenu", std::nullopt, "menu"},
      {"AXMenuBar", std::nullopt, "menu"},
      {"AXMenuItem", std::nullopt, "menuitem"},
      {"AXMenuBarItem", std::nullopt, "menuitem"},
      {"AXScrollArea", std::nullopt, "scrollview"},
      {"AXWindow", std::nullopt, "group"},
      {"AXSheet", std::nullopt, "group"},
      {"AXDrawer", std::nullopt, "group"},
      {"AXGroup", std::nullopt, "group"},
      {"AXSplitGroup", std::nullopt, "group"},
      {"AXTabGroup", std::nullopt, "group"},
      {"AXLayoutArea", std::nullopt, "group"},
      {"AXLayoutItem", std::nullopt, "group"},
      {"AXToolbar", std::nullopt, "group"},
      {"AXRadioGroup", std::nullopt, "group"},
      {"AXUnknown", std::nullopt, "group"},
      {"AXSplitter", std::nullopt, "group"},
      {"AXScrollBar", std::nullopt, "other"},
      {"axbutton", std::nullopt, "other"},
      {"", std::nullopt, "other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapRole(c.role, c.subrole), c.wire) << c.role << " " << c.subrole.value_or("-");
  }
}

TEST(RoleMapping, NonEmpty) {
  EXPECT_EQ(Oculet::nonEmpty(std::nullopt), std::nullopt);
  EXPECT_EQ(Oculet::nonEmpty(std::string()), std::nullopt);
  // The last character is a no-break space, which takes two bytes in UTF-8, so a bytewise test for
  // ASCII blanks would not recognise it.
  EXPECT_EQ(Oculet::nonEmpty(std::string(" \t\n\u00a0")), std::nullopt);
  // Blanks matter only for the decision; a string with other content comes back untrimmed.
  EXPECT_EQ(Oculet::nonEmpty(std::string(" a ")), std::optional<std::string>(" a "));
}

TEST(RoleMapping, ActionableRoles) {
  // These are the mapped names, not the AX ones, so renaming a result of mapRole means changing
  // this set too.
  for (const char* role : {"button", "link", "textfield", "securefield", "textarea", "checkbox",
                           "switch", "slider", "menuitem", "tab"}) {
    EXPECT_TRUE(Oculet::actionableRoles().contains(role)) << role;
  }
  // "window" appears here although AXWindow maps to "group" in the table above.
  for (const char* role : {"text", "row", "cell", "group", "list", "image", "other", "window"}) {
    EXPECT_FALSE(Oculet::actionableRoles().contains(role)) << role;
  }
}

}  // namespace
