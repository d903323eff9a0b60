// The role table: words matched byte for byte, the traits that decide the words which depend on
// them, the group and fallback rules, and the hyphenated role words.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "a11y/roles.h"

namespace a11y_roles_test {

using quarl::a11y::roles::Traits;
namespace roles = quarl::a11y::roles;

// Drives the role table directly, with no frame or element tree. Each case pairs an optional word
// with a set of traits; answer passes them to roles::map and turns the result into a printable
// name, which the first test compares with the expected one. The second test checks roles::name by
// itself over the whole Role range, so the words the first test relies on are known to be well
// formed.
struct RoleCase {
  const char* word;  // nullptr: no word
  Traits traits;
  const char* expected;  // nullptr: no node
};

// A null word becomes an empty optional, which is a different input from an unknown word. "(none)"
// cannot clash with a real role, since names hold only lower-case letters and hyphens.
std::string answer(const RoleCase& c) {
  auto role = roles::map(c.word ? std::optional<std::string_view>(c.word) : std::nullopt, c.traits);
  return role ? std::string(roles::name(*role)) : "(none)";
}

TEST(A11yRoles, WordsAndTraitsGiveRoles) {
  // Traits not named in an initializer keep their defaults, so each constant isolates the trait it
  // sets.
  const Traits none{};
  const Traits pressable{.pressable = true};
  const Traits pressable_default{.pressable = true, .is_default = true};
  const Traits keyed{.keyed = true};
  const Traits labelled{.labelled = true};
  const Traits editable{.editable = true};
  const Traits image{.has_image = true};
  const Traits text{.has_text = true};
  // Neighbouring rows show which input wins. Modal beats pressable under "group", scrollable beats
  // text with no word, and editable overrides even "button". An image under "group" gives no node
  // until a label is added, and "icon" needs a label or key where "img" needs neither.
  const std::vector<RoleCase> cases = {
      {"button", none, "button"},
      {"Button", none, "group"},  // exact matching: falls to the fallback rule
      {"Button", pressable_default, "button"},
      {"mystery", pressable_default, "button"},  // never default-button by fallback
      {"group", pressable_default, "default-button"},
      {"toggle", Traits{.is_default = true}, "default-button"},
      {"group", none, "(none)"},
      {"group", keyed, "group"},
      {"group", Traits{.pressable = true, .modal = true}, "dialog"},
      {"group", Traits{.scrollable = true}, "scroll-view"},
      {"group", text, "label"},
      {"group", image, "(none)"},
      {"group", Traits{.labelled = true, .has_image = true}, "image"},
      {"mystery", none, "group"},
      {nullptr, none, "group"},
      {nullptr, Traits{.modal = true}, "dialog"},
      {nullptr, Traits{.scrollable = true, .has_text = true}, "scroll-view"},
      {"mystery", image, "group"},
      {"mystery", Traits{.keyed = true, .has_image = true}, "image"},
      {"icon", none, "(none)"},
      {"icon", labelled, "image"},
      {"icon", keyed, "image"},
      {"img", none, "image"},
      {"searchbox", none, "(none)"},
      {"textbox", keyed, "group"},
      {"searchbox", editable, "search-input"},
      {"searchbox", Traits{.editable = true, .secure = true}, "password-input"},
      {"button", Traits{.editable = true, .multiline = true}, "multiline-text-input"},
      {nullptr, editable, "text-input"},
      {"separator", none, "(none)"},
      {"sidebar-grip", pressable, "splitter"},
      {"none", pressable, "(none)"},
      {"presentation", labelled, "(none)"},
      {"checkbox", none, "check-box"},
      {"option", none, "list-box-option"},
      {"progressbar", none, "progress-indicator"},
      {"menuitemcheckbox", none, "menu-item-check-box"},
      {"section-header", none, "heading"},
      {"segment", none, "radio-button"},
      {"segmented", none, "radio-group"},
      {"alertdialog", none, "alert-dialog"},
      {"contentinfo", none, "content-info"},
      {"mark", none, "label"},
      {"sidebar-list", none, "list"},
  };
  for (const auto& c : cases) {
    // Words recur across rows, so a failure message gives the word but not the traits; the
    // expected role helps find the row.
    EXPECT_EQ(answer(c), c.expected) << (c.word ? c.word : "(no word)");
  }
}

TEST(A11yRoles, NamesHyphenateInnerCapitals) {
  using quarl::a11y::bridge::Role;
  EXPECT_EQ(roles::name(Role::Window), "window");
  EXPECT_EQ(roles::name(Role::TextRun), "text-run");
  // Each capital after the first starts a new hyphenated part, so four capitals give three
  // hyphens.
  EXPECT_EQ(roles::name(Role::MenuItemCheckBox), "menu-item-check-box");
  EXPECT_EQ(roles::name(Role::GenericContainer), "generic-container");
  // Every role's word is lower case, never starts or ends with a hyphen, never doubles one.
  for (std::size_t i = 0; i < quarl::a11y::bridge::kRoleCount; ++i) {
    // The cast relies on Role values running from zero to kRoleCount - 1 without gaps.
    const std::string w(roles::name(static_cast<Role>(i)));
    // An assertion and not an expectation, because front and back on an empty string are
    // undefined.
    ASSERT_FALSE(w.empty());
    EXPECT_NE(w.front(), '-');
    EXPECT_NE(w.back(), '-');
    EXPECT_EQ(w.find("--"), std::string::npos) << w;
    for (char c : w) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << w;
  }
}

}  // namespace a11y_roles_test
